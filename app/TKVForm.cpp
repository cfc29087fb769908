/*
 * Gives windows their shared behaviour for docking, tab selection, deferred closing and resizing
 * with the main window. Moves keep the remembered bounds current, and ProportionalResize scales
 * those bounds instead of the on-screen ones, freezing them while it applies the result. Showing a
 * docked window opens its panel and closing the last one collapses it. A closed document child is
 * only hidden and marked, and DeleteDue later says when it may be freed.
 */
#include "app/TKVForm.h"

#include <cmath>

#include <QAction>

#include "core/KVThreads.h"
#include "platform/clock/Clock.h"
#include "platform/forms/TPanel.h"
#include "platform/forms/TTabSet.h"

namespace {

// Vertical panels grow in width, horizontal ones in height.
constexpr int kTagVertical = 0;
constexpr int kTagHorizontal = 1;
constexpr char kBottomPanelName[] = "BottomPanel";

// A window at the top (left) within this many pixels of the old client height
// (width) keeps its edge and grows by the client area's growth.
constexpr float kNearlyFullHeight = 114.0f;
constexpr float kNearlyFullWidth = 60.0f;
constexpr float kEdge = 3.0f;

bool UsableRatio(float ratio)
{
    return std::isfinite(ratio) && ratio > 0.0f;
}

} // namespace

TKVForm::TKVForm(QWidget *owner) : TForm(owner), Threads(std::make_unique<KVThreads>())
{
    RememberBounds();
    OnMessage(WM_MOVE, [this](WindowMessage &) {
        WMMove();
        return 0;
    });
    OnMessage(WM_SYSCOMMAND, [this](WindowMessage &m) {
        WMSysCommand(static_cast<unsigned>(m.wParam));
        return 0;
    });
}

TKVForm::~TKVForm()
{
    // The registry's threads may call into the derived window: they stop
    // before anything of the window goes.
    if (Threads)
        Threads->StopAll();
    Threads.reset();
}

void TKVForm::RememberBounds()
{
    if (FrozenBounds)
        return;
    const QRect bounds = BoundsRect();
    RememberedWidth = static_cast<float>(bounds.width());
    RememberedHeight = static_cast<float>(bounds.height());
    RememberedTop = static_cast<float>(bounds.top());
    RememberedLeft = static_cast<float>(bounds.left());
}

void TKVForm::ProportionalResize(float horizontalRatio, float verticalRatio)
{
    if (!UsableRatio(horizontalRatio) || !UsableRatio(verticalRatio))
        return;
    // Without a main window both sizes are 0, so a window at the edge grows by nothing.
    QWidget *frame = MainWindow;
    const float clientWidth = frame ? static_cast<float>(frame->width()) : 0.0f;
    const float clientHeight = frame ? static_cast<float>(frame->height()) : 0.0f;

    FrozenBounds = true;
    // Example: the client height goes from 800 to 1000, a ratio of 1.25. A window at the top with
    // height 700 exceeds 800 - 114 = 686 and grows by 200 to 900; one with height 600 is scaled to
    // 750.
    if (RememberedTop >= kEdge || clientHeight / verticalRatio - kNearlyFullHeight >= RememberedHeight) {
        RememberedHeight *= verticalRatio;
        RememberedTop *= verticalRatio;
    } else {
        RememberedHeight += clientHeight - clientHeight / verticalRatio;
    }
    if (RememberedLeft >= kEdge || clientWidth / horizontalRatio - kNearlyFullWidth >= RememberedWidth) {
        RememberedWidth *= horizontalRatio;
        RememberedLeft *= horizontalRatio;
    } else {
        RememberedWidth += clientWidth - clientWidth / horizontalRatio;
    }
    // SetBounds can trigger WM_MOVE and so RememberBounds. The freeze keeps the fractional values,
    // which whole pixels would otherwise replace, adding rounding errors at each resize. A
    // maximised window gets only its remembered bounds updated.
    if (WindowState() != TWindowState::wsMaximized)
        SetBounds(static_cast<int>(RememberedLeft), static_cast<int>(RememberedTop), static_cast<int>(RememberedWidth),
                  static_cast<int>(RememberedHeight));
    FrozenBounds = false;
}

bool TKVForm::DeleteDue(uint32_t now, uint32_t graceMs) const
{
    return PendingDelete && TickReached(now - graceMs, DeleteDeadline);
}

void TKVForm::FormShow()
{
    TPanel *site = HostPanel();
    if (!site || site->VisibleDockClientCount() < 1)
        return;
    if (site->Tag == kTagHorizontal) {
        // A collapsed panel has height 1, so an undock height of 200 gives 201 here, and the
        // parent of the bottom panel becomes 223.
        if (site->Height() < UndockHeight()) {
            if (site->objectName() == QLatin1String(kBottomPanelName))
                if (auto *parent = qobject_cast<TPanel *>(site->parentWidget()))
                    parent->SetHeight(UndockHeight() + kBottomRowHeight);
            site->SetHeight(site->Height() + UndockHeight());
        }
    } else if (site->Tag == kTagVertical) {
        if (site->Width() < UndockWidth())
            site->SetWidth(site->Width() + UndockWidth());
    }
}

void TKVForm::FormClose()
{
    if (TPanel *site = HostPanel()) {
        // The panel collapses only when this window is its one visible client; otherwise the
        // remaining windows would lose their space.
        const bool onlyThis = site->VisibleDockClientCount() == 1 && Visible();
        if (onlyThis && site->Tag == kTagHorizontal) {
            if (site->objectName() == QLatin1String(kBottomPanelName))
                if (auto *parent = qobject_cast<TPanel *>(site->parentWidget()))
                    parent->SetHeight(kBottomRowHeight);
            site->SetHeight(1);
        } else if (onlyThis && site->Tag == kTagVertical) {
            site->SetWidth(1);
        }
    }
    if (ToggleAction)
        ToggleAction->setChecked(false);
}

void TKVForm::FormActivate()
{
    if (!MainWindow || !WindowList)
        return;
    // The caption links a window to its tab, so a tab with another text is not found and the
    // selection stays.
    const int index = WindowList->IndexOf(Caption());
    if (index >= 0 && index != WindowList->TabIndex())
        WindowList->SetTabIndex(index);
}

void TKVForm::WMMove()
{
    RememberBounds();
}

void TKVForm::WMSysCommand(unsigned command)
{
    if (command != SC_CLOSE || !IsMDIChild()) {
        DefaultSysCommand(command);
        return;
    }
    setVisible(false);
    if (MainWindow && WindowList) {
        const int index = WindowList->IndexOf(Caption());
        if (index >= 0) {
            // Tab and icon share one index, so both are removed; a leftover icon would shift those
            // of the later tabs.
            WindowList->removeTab(index);
            if (TImageList *images = WindowList->Images())
                images->Delete(index);
        }
    }
    PendingDelete = true;
    // The sum may wrap: 4294967250 + 100 gives 54, which DeleteDue allows for.
    DeleteDeadline = GetTickCount() + kDeleteDelayMs;
}
