// The view windows (plug-ins of type 1, document children of the main
// window) and the window list TabSet1: opening with naming and the instance
// limit, showing the window of a selected tab, the window commands, the
// deferred freeing of closed windows, tab dragging and renaming, and the map
// menu items tied to an open map-tuning window.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "app/TKVForm.h"
#include "core/KVGUID.h"
#include "core/KVList.h"
#include "core/Plugin.h"
#include "core/PluginInfo.h"
#include "core/PluginManager.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "shell/TFrmHXRMain.h"
#include "shell/TRenameTabForm.h"
#include "views/TAppGauges.h"

namespace {

struct ViewKind {
    const char *guid;
    const char *firstName;
    const char *stem;
    bool mapTuning;
};

constexpr ViewKind kGaugeView{"9D9FE34FB8C47B4B92A7EDCDF311BBDA", "Gauges", "Gauge", false};
constexpr ViewKind kGraphView{"34AC6B9FCF77C343B743F0F63F1CB2D2", "Graph", "Graph", false};
constexpr ViewKind kHistogramView{"CEF4491665C96647A9A2D915DE1E675B", "Histogram", "Histogram", false};
constexpr ViewKind kMapTuning{"5648B37FCA1C7B42ABF5D052AFF273D4", "Trimbay", "Trimbay", true};

// The clean-up timer frees a window once the tick count minus this has
// reached its deadline.
constexpr uint32_t kCleanUpGraceMs = 200;
constexpr int kTabDragThreshold = 7;
// A cascade's step when a window's caption height cannot be told yet.
constexpr int kLeastCascadeStep = 20;

KVGUID GuidOf(const char *text)
{
    KVGUID guid;
    guid.SetText(text);
    return guid;
}

// The copies a plug-in enumeration hands out, deleted with the list.
struct InfoList {
    KVListT<PluginInfo> list;
    ~InfoList() { list.Clear(true); }
};

void ShowRestored(TKVForm *form)
{
    if (form->WindowState() == TWindowState::wsMinimized)
        form->SetWindowState(TWindowState::wsNormal);
    else
        form->setVisible(true);
    form->BringToFront();
}

} // namespace

TKVForm *TFrmHXRMain::PluginWindow(PluginInfo &info)
{
    TKVForm *form = nullptr;
    if (!info.guard.Get(form))
        return nullptr;
    return form;
}

bool TFrmHXRMain::MapEditorsMayClose()
{
    if (!Core)
        return true;
    // Asked without the core's lock: the question and a save dialog run the
    // event loop, and the module tasks wait for that lock meanwhile.
    std::vector<QPointer<TKVForm>> editors;
    {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::MapEditorsMayClose");
        if (!guard || !Core->GetPluginManager())
            return true;
        InfoList open;
        Core->GetPluginManager()->EnumerateOpenByGUID(&open.list, GuidOf(kMapTuning.guid));
        for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
            ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
            if (!windowGuard)
                continue;
            if (TKVForm *form = PluginWindow(*info))
                editors.emplace_back(form);
        }
    }
    for (const QPointer<TKVForm> &form : editors)
        if (form && !form->CloseQuery())
            return false;
    return true;
}

void TFrmHXRMain::NewFormExecute(QAction *action)
{
    LayoutChanged = true;
    const ViewKind *kind = action == NewGaugeView       ? &kGaugeView
                           : action == NewGraphView     ? &kGraphView
                           : action == NewHistogramView ? &kHistogramView
                           : action == NewTrimbay       ? &kMapTuning
                                                        : nullptr;
    if (!kind)
        return;

    const QStringList tabs = TabSet1->Tabs();
    int n = 1;
    while (tabs.contains(QString::fromLatin1(kind->stem) + QString::number(n)))
        ++n;
    QString name;
    if (kind->mapTuning) {
        name = n == 1 ? QString::fromLatin1(kind->firstName) : QString::fromLatin1(kind->stem) + QString::number(n);
        SetTBMenuItems(true);
    } else {
        name = tabs.contains(QString::fromLatin1(kind->firstName)) ? QString::fromLatin1(kind->stem) + QString::number(n)
                                                                   : QString::fromLatin1(kind->firstName);
    }

    if (!Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::NewFormExecute");
    if (!guard)
        return;
    PluginManager *plugins = Core->GetPluginManager();
    if (!plugins)
        return;
    uint32_t instanceId = 0;
    const uint16_t result = plugins->OpenPlugin(GuidOf(kind->guid), instanceId);
    if (result == 0) {
        PluginInfo info;
        if (plugins->GetInfo(instanceId, info) != 0)
            return;
        TKVForm *form = PluginWindow(info);
        if (!form)
            return;
        // A view comes at the size its form was designed for (800 x 600 for
        // the gauges), which may be more than the document area has: it
        // would run past the area's edges.
        KeepInsideDocumentArea(*form);
        form->MainWindow = this;
        form->WindowList = TabSet1;
        form->SetCaption(name);
        TabSet1->addTab(name);
        TabImages->Add(form->windowIcon());
        TabSet1->SetTabIndex(TabSet1->count() - 1);
        // The tie made before the open found no editor yet: tie the map
        // menu items to the window now, not at the next clean-up tick.
        if (kind->mapTuning)
            SetTBMenuItems(true);
    } else if (result == 2) {
        // The kind's limit is reached: bring its newest window forward.
        InfoList open;
        plugins->EnumerateOpenByGUID(&open.list, GuidOf(kind->guid));
        if (open.list.Count() > 0)
            if (TKVForm *form = PluginWindow(*open.list.Get(open.list.Count() - 1)))
                ShowRestored(form);
    }
}

bool TFrmHXRMain::GaugeLayoutEdited(TKVForm &form)
{
    auto *gauges = qobject_cast<TAppGauges *>(&form);
    return gauges && gauges->GDIplusEditorPanel1 && gauges->GDIplusEditorPanel1->DidItChange();
}

void TFrmHXRMain::KeepInsideDocumentArea(TKVForm &form)
{
    QMdiSubWindow *host = form.MDIHost();
    const QRect inside = MDIClient->viewport()->rect();
    if (!host || host->isMaximized() || host->isMinimized() || inside.isEmpty())
        return;
    QRect r = host->geometry();
    r.setSize(r.size().boundedTo(inside.size()));
    r.moveLeft(std::clamp(r.left(), inside.left(), inside.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), inside.top(), inside.bottom() + 1 - r.height()));
    if (r != host->geometry())
        form.SetBounds(r.left(), r.top(), r.width(), r.height());
}

void TFrmHXRMain::WindowCascade1Execute(QObject *)
{
    // Every shown view steps down and right by its caption's height, each at
    // one size: the document area less the steps, at least two thirds of it
    // (a longer cascade starts again at the corner). Qt's own cascade gave
    // each window its size hint, which left a graph a strip of 370 x 150
    // with its labels on top of each other.
    const QRect inside = MDIClient->viewport()->rect();
    if (inside.isEmpty())
        return;
    std::vector<QMdiSubWindow *> windows;
    for (QMdiSubWindow *window : MDIClient->subWindowList(QMdiArea::StackingOrder))
        if (window->isVisible() && !window->isMinimized())
            windows.push_back(window);
    if (windows.empty())
        return;
    LayoutChanged = true;
    QMdiSubWindow *active = MDIClient->activeSubWindow();
    int step = kLeastCascadeStep;
    for (QMdiSubWindow *window : windows)
        if (window->widget())
            step = std::max(step, window->widget()->geometry().top());
    const int run = std::min({static_cast<int>(windows.size()) - 1, inside.width() / 3 / step, inside.height() / 3 / step});
    const QSize size = inside.size() - QSize(run * step, run * step);
    for (size_t i = 0; i < windows.size(); ++i) {
        QMdiSubWindow *window = windows[i];
        if (window->isMaximized())
            window->showNormal();
        const int offset = static_cast<int>(i % static_cast<size_t>(run + 1)) * step;
        const QSize fitted = size.expandedTo(window->minimumSize()).boundedTo(inside.size());
        const QRect placed(inside.topLeft() + QPoint(offset, offset), fitted);
        if (auto *form = qobject_cast<TKVForm *>(window->widget()))
            form->SetBounds(placed.left(), placed.top(), placed.width(), placed.height());
        else
            window->setGeometry(placed);
        window->raise();
    }
    if (active && std::find(windows.begin(), windows.end(), active) != windows.end())
        MDIClient->setActiveSubWindow(active);
}

void TFrmHXRMain::TabSet1Change(TTabSet *sender, int newTab, bool &allowChange)
{
    allowChange = true;
    LayoutChanged = true;
    if (!Core || newTab < 0)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain");
    if (!guard || !Core->GetPluginManager())
        return;
    InfoList open;
    Core->GetPluginManager()->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
    const QString text = TabSet1->tabText(newTab);
    for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
        ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
        if (!windowGuard)
            continue;
        TKVForm *form = PluginWindow(*info);
        if (form && form->Caption() == text) {
            ShowRestored(form);
            return;
        }
    }
}

void TFrmHXRMain::NextWindowExecute(QObject *)
{
    TabSet1->SelectNext(true);
}

void TFrmHXRMain::PreviousWindowExecute(QObject *)
{
    TabSet1->SelectNext(false);
}

void TFrmHXRMain::CloseWindowClick(QObject *)
{
    LayoutChanged = true;
    QMdiSubWindow *active = MDIClient->currentSubWindow();
    auto *form = active ? qobject_cast<TKVForm *>(active->widget()) : nullptr;
    if (!form)
        return;
    // The window's own close request: it hides, leaves the window list and
    // waits to be freed, unless it keeps itself open (unsaved edits it was
    // asked about).
    form->SysCommand(SC_CLOSE);
}

void TFrmHXRMain::FormCleanUpTimerTimer(QObject *)
{
    if (!Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::FormCleanUpTimerTimer");
    if (!guard || !Core->GetPluginManager())
        return;
    PluginManager *plugins = Core->GetPluginManager();
    InfoList open;
    plugins->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
    const uint32_t now = GetTickCount();
    std::vector<uint32_t> due;
    for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
        const bool mapTuning = info->identifier.GetText() == kMapTuning.guid;
        bool isDue = false;
        {
            ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
            if (!windowGuard)
                continue;
            TKVForm *form = PluginWindow(*info);
            isDue = form && form->DeleteDue(now, kCleanUpGraceMs);
        }
        if (mapTuning)
            SetTBMenuItems(true);
        if (isDue) {
            if (mapTuning)
                SetTBMenuItems(false);
            due.push_back(info->instanceId);
        }
    }
    // Closed outside the window guards: closing waits for every holder.
    for (uint32_t id : due)
        plugins->ClosePlugin(id);
}

void TFrmHXRMain::TabSet1MouseDown(TTabSet *sender, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    TabMouseDownX = x;
    TabMouseDownY = y;
    const int hit = TabSet1->ItemAtPos(QPoint(x, y), true);
    if (button == Qt::LeftButton) {
        if (hit >= 0) {
            TabDragging = true;
            TabDragSource = hit;
            TabDragTarget = hit;
        }
        return;
    }
    if (button != Qt::RightButton)
        return;
    if (TabDragging) {
        TabDragging = false;
        if (m_tabDragCursor) {
            QApplication::restoreOverrideCursor();
            m_tabDragCursor = false;
        }
        if (TabDragTarget >= 0 && TabDragSource >= 0 && TabDragTarget != TabDragSource) {
            TabSet1->MoveTab(TabDragTarget, TabDragSource);
            TabImages->Move(TabDragTarget, TabDragSource);
        }
        // The tab that was dragged stays the selected one, back where it was.
        if (TabDragSource >= 0 && TabDragSource < TabSet1->count())
            TabSet1->SetTabIndex(TabDragSource);
        return;
    }
    if (hit >= 0) {
        TabSet1->SetTabIndex(hit);
        TabSetPopupMenu->popup(QCursor::pos());
    }
}

void TFrmHXRMain::TabSet1MouseMove(TTabSet *sender, Qt::KeyboardModifiers, int x, int y)
{
    if (!TabDragging)
        return;
    if (!m_tabDragCursor && (std::abs(x - TabMouseDownX) > kTabDragThreshold || std::abs(y - TabMouseDownY) > kTabDragThreshold)) {
        QApplication::setOverrideCursor(Qt::DragMoveCursor);
        m_tabDragCursor = true;
    }
    const int h = TabSet1->ItemAtPos(QPoint(x, TabMouseDownY), false);
    const int t = TabDragTarget;
    if (h == t || h == -1 || t == -1)
        return;
    const QRect hr = TabSet1->tabRect(h);
    const int wh = hr.width();
    const int wt = TabSet1->tabRect(t).width();
    bool trade = true;
    if (wh >= wt) {
        if (h > t)
            trade = x + wt - hr.left() > wh;
        else
            trade = hr.left() + hr.width() + wt - x > wh;
    }
    if (!trade)
        return;
    TabSet1->MoveTab(t, h);
    TabImages->Move(t, h);
    TabSet1->SetTabIndex(h);
    TabDragTarget = h;
}

void TFrmHXRMain::TabSet1MouseUp(TTabSet *sender, Qt::MouseButton button, Qt::KeyboardModifiers, int, int)
{
    if (button != Qt::LeftButton || !TabDragging)
        return;
    TabDragging = false;
    if (m_tabDragCursor) {
        QApplication::restoreOverrideCursor();
        m_tabDragCursor = false;
    }
}

void TFrmHXRMain::MinimizeOneClick(QObject *sender)
{
    const bool minimise = sender != Maximize1;
    if (!Core || TabSet1->TabIndex() < 0)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::MinimizeOneClick");
    if (!guard || !Core->GetPluginManager())
        return;
    const QString text = TabSet1->tabText(TabSet1->TabIndex());
    InfoList open;
    Core->GetPluginManager()->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
    for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
        ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
        if (!windowGuard)
            continue;
        if (TKVForm *form = PluginWindow(*info); form && form->Caption() == text)
            form->SetWindowState(minimise ? TWindowState::wsMinimized : TWindowState::wsMaximized);
    }
}

void TFrmHXRMain::Maximize1Click(QObject *sender)
{
    MinimizeOneClick(Maximize1);
}

void TFrmHXRMain::RenameClick(QObject *)
{
    const int index = TabSet1->TabIndex();
    if (index < 0)
        return;
    const QString oldName = TabSet1->tabText(index);
    auto dialog = std::make_unique<TRenameTabForm>(this, oldName);
    dialog->ShowModal();
    if (!Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain");
    if (!guard || !Core->GetPluginManager())
        return;
    InfoList open;
    Core->GetPluginManager()->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
    if (!dialog->Accepted())
        return;
    LayoutChanged = true;
    for (;;) {
        const QString newName = dialog->NewName();
        TKVForm *target = nullptr;
        int duplicates = 0;
        for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
            ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
            if (!windowGuard)
                continue;
            TKVForm *form = PluginWindow(*info);
            if (!form)
                continue;
            if (form->Caption() == oldName)
                target = form;
            else if (form->Caption() == newName)
                ++duplicates;
        }
        if (duplicates > 0) {
            MessageBox(Handle(), "Duplicate tab name, please choose a new tab name.", "Error!", MB_OK);
            dialog->ShowModal();
            if (!dialog->Accepted())
                return;
            continue;
        }
        TabSet1->setTabText(index, newName);
        TabSet1->SetTabIndex(index);
        if (target)
            target->SetCaption(newName);
        return;
    }
}

void TFrmHXRMain::SetTBMenuItems(bool tie)
{
    for (const QMetaObject::Connection &link : m_mapMenuLinks)
        disconnect(link);
    m_mapMenuLinks.clear();
    for (QAction *item : {MenuItemOpenMap, MenuItemSaveMap, MenuItemTrimbayOptions, MenuItemRecoverRLX})
        item->setEnabled(false);
    if (!tie || !Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::SetTBMenuItems");
    if (!guard || !Core->GetPluginManager())
        return;
    InfoList open;
    Core->GetPluginManager()->EnumerateOpenByGUID(&open.list, GuidOf(kMapTuning.guid));
    PluginInfo *first = open.list.First();
    if (!first)
        return;
    ThreadSafeGuard windowGuard(first->guard, "TFrmHXRMain");
    TKVForm *editor = windowGuard ? PluginWindow(*first) : nullptr;
    if (!editor)
        return;
    const std::array<std::pair<QAction *, const char *>, 4> links{{{MenuItemOpenMap, "ActionOpenMap"},
                                                                    {MenuItemSaveMap, "ActionSaveMap"},
                                                                    {MenuItemTrimbayOptions, "ActTBOptions"},
                                                                    {MenuItemRecoverRLX, "ActionRecoverRLX"}}};
    for (const auto &[item, actionName] : links) {
        QAction *target = editor->findChild<QAction *>(QString::fromLatin1(actionName));
        if (!target)
            continue;
        QPointer<QAction> weak(target);
        m_mapMenuLinks.push_back(connect(item, &QAction::triggered, this, [weak] {
            if (weak)
                weak->trigger();
        }));
        item->setEnabled(true);
    }
}
