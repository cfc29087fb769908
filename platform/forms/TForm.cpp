/*
 * Gives a form one interface whatever holds it: its own window, a floating dock zone, a panel, a
 * tab set or an MDI subwindow. m_dockSite, m_host and m_mdiHost record the holder, and HostWidget
 * picks the widget on which geometry, visibility and window state act. A change of dock place asks
 * the old panel, notes the undocked size, calls Detach and then enters the new holder. Events of
 * the holder come back through eventFilter, so the form's handlers run as if it were a window
 * itself.
 */
#include "platform/forms/TForm.h"

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include "platform/forms/DockHosts.h"
#include "platform/forms/TDockTabSet.h"
#include "platform/forms/TPanel.h"
#include "platform/trace/Trace.h"

namespace {

// The QPointer turns null when the area is destroyed, so later callers find no area instead of a
// dangling one.
QPointer<QMdiArea> &Area()
{
    static QPointer<QMdiArea> area;
    return area;
}

} // namespace

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window), m_owner(owner)
{
    // Closing hides the form and does not free it; its lifetime rests with its owner or whoever
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm()
{
    if (m_modalLoop)
        m_modalLoop->quit();
    // Leave every holder first, so that none of them outlives the form with
    // a dangling client.
    if (TPanel *panel = HostPanel())
        panel->RemoveClient(this);
    if (TDockTabSet *tabs = HostTabSet())
        tabs->RemoveForm(this);
    // The members are cleared and the filters removed before the holders go, so that their last
    // events no longer reach the form. setParent(nullptr) must precede the delete: the form is a
    // child of the subwindow, which would otherwise delete it a second time.
    QWidget *host = m_host;
    QMdiSubWindow *mdi = m_mdiHost;
    m_host = nullptr;
    m_mdiHost = nullptr;
    if (host || mdi) {
        if (mdi)
            mdi->removeEventFilter(this);
        if (host)
            host->removeEventFilter(this);
        setParent(nullptr);
        delete mdi;
        if (host)
            host->deleteLater();
    }
}

void TForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TForm::SetFormStyle(TFormStyle style)
{
    m_style = style;
    if (style == TFormStyle::fsMDIChild)
        BecomeMDIChild();
    else if (style == TFormStyle::fsStayOnTop && isWindow())
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TForm::SetDialogBorder()
{
    // Explicit hints: Qt would otherwise keep the window's default minimise
    // and maximise hints when only the type changes to a dialog.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   (windowFlags() & (Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)));
}

// Turning this on wraps a plain window at once in a floating dock zone of the same place and size.
// A form that already has a holder is left where it is, and turning it off does not unwrap the
// form.
void TForm::SetDockable(bool dockable)
{
    m_dockable = dockable;
    if (dockable && !m_host && !m_mdiHost && !m_dockSite && isWindow()) {
        // Read before the form changes holder; setVisible afterwards acts on the zone as well as
        // the form.
        const bool shown = !isHidden();
        FloatAt(QRect(pos(), size()));
        setVisible(shown);
    }
}

// m_dockSite holds either a panel or a tab set, so at most one of HostPanel and HostTabSet answers
// non-null.
TPanel *TForm::HostPanel() const
{
    return qobject_cast<TPanel *>(m_dockSite.data());
}

TDockTabSet *TForm::HostTabSet() const
{
    return qobject_cast<TDockTabSet *>(m_dockSite.data());
}

bool TForm::Floating() const
{
    return !m_dockSite && !m_mdiHost;
}

// The widget that stands for the form to the outside. A folded form has no host of its own, so
// here it is the form itself.
QWidget *TForm::HostWidget() const
{
    if (m_mdiHost)
        return m_mdiHost;
    if (m_host)
        return m_host;
    return const_cast<TForm *>(this);
}

bool TForm::Visible() const
{
    const QWidget *host = HostWidget();
    // isHidden looks at the widget's own state and not at its ancestors, so a form whose owner is
    // hidden still counts as visible.
    return !isHidden() && (host == this || !host->isHidden());
}

void TForm::setVisible(bool visible)
{
    // While the flag is set, a call concerns the form widget alone. Qt calls back into this
    // virtual method, for instance when a reparented widget is hidden, and the holder must not
    // follow that.
    if (m_settingVisible) {
        QWidget::setVisible(visible);
        return;
    }
    // A folded form shows by unfolding into its tab set's destination.
    if (visible && HostTabSet()) {
        TDockTabSet *tabs = HostTabSet();
        if (TPanel *destination = tabs->DestinationDockSite()) {
            // ManualDock takes the form out of the tab set first, so the setVisible it makes
            // itself passes this branch by.
            ManualDock(destination);
            m_settingVisible = true;
            QWidget::setVisible(true);
            m_settingVisible = false;
            if (m_host)
                m_host->setVisible(true);
            return;
        }
    }
    m_settingVisible = true;
    QWidget *host = HostWidget();
    if (visible) {
        const bool firstShow = !m_placed && host->isHidden();
        // Moved by its own code before it first shows: that place holds.
        const bool place = firstShow && host->isWindow() && !(host == this && testAttribute(Qt::WA_Moved));
        // Placement happens once: after a hide and a new show, the form comes back where the user
        // left it. SetBounds and ManualFloat set the same flag to keep their positions.
        if (firstShow)
            m_placed = true;
        if (place)
            PlaceFirstShow(host);
        // Taken before the show because FormShow may resize the form; a different size afterwards
        // means that it has to be placed again.
        const QSize placedSize = host->frameGeometry().size();
        QWidget::setVisible(true);
        if (host != this)
            host->setVisible(true);
        // A form that sizes itself as it shows is centred at that size.
        if (place && host->frameGeometry().size() != placedSize)
            PlaceFirstShow(host);
        // An MDI child is not placed on the screen but fitted into the area, at the size it has
        // after showing.
        if (firstShow && m_mdiHost)
            KeepInsideArea();
    } else {
        // The reverse of showing: the holder goes first, so it does not stand on the screen empty.
        if (host != this)
            host->setVisible(false);
        QWidget::setVisible(false);
    }
    m_settingVisible = false;
}

void TForm::BringToFront()
{
    QWidget *host = HostWidget();
    host->raise();
    if (m_mdiHost) {
        if (QMdiArea *area = m_mdiHost->mdiArea())
            area->setActiveSubWindow(m_mdiHost);
    } else if (host->isWindow()) {
        host->activateWindow();
    }
}

TWindowState TForm::WindowState() const
{
    const QWidget *host = HostWidget();
    // A docked form has no window state of its own and reports normal; SetWindowState ignores it
    // likewise.
    if (!host->isWindow() && !m_mdiHost)
        return TWindowState::wsNormal;
    if (host->isMinimized())
        return TWindowState::wsMinimized;
    if (host->isMaximized())
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state)
{
    QWidget *host = HostWidget();
    if (!host->isWindow() && !m_mdiHost)
        return;
    switch (state) {
    case TWindowState::wsMinimized:
        host->showMinimized();
        break;
    case TWindowState::wsMaximized:
        host->showMaximized();
        break;
    case TWindowState::wsNormal:
        host->showNormal();
        break;
    }
    // The calls above show the holder only. A form hidden before would leave it empty, so the form
    // is shown too, with the flag set to leave the holder alone.
    if (host != this && !isVisibleTo(host)) {
        m_settingVisible = true;
        QWidget::setVisible(true);
        m_settingVisible = false;
    }
}

QRect TForm::BoundsRect() const
{
    return HostWidget()->geometry();
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    QWidget *host = HostWidget();
    if (!host->isWindow() && !m_mdiHost)
        return; // a docked form's bounds belong to its dock site
    host->setGeometry(left, top, std::max(width, 1), std::max(height, 1));
    // Bounds given by code count as the placement, so the first show does not move the form.
    m_placed = true;
}

// Works out a position from the owner's window, or failing that the active window, or failing that
// the middle of the primary screen.
void TForm::PlaceFirstShow(QWidget *host)
{
    if (!host->testAttribute(Qt::WA_Resized))
        host->adjustSize(); // the size it shows at
    QWidget *owner = m_owner ? m_owner->window() : nullptr;
    // An owner that is the host itself or is not on the screen gives no useful reference.
    if (owner == host || (owner && !owner->isVisible()))
        owner = nullptr;
    if (!owner)
        if (QWidget *active = QApplication::activeWindow(); active && active != host)
            owner = active;
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize frame = host->frameGeometry().size().expandedTo(host->size());
    QRect placed(QPoint(0, 0), frame);
    if (!owner) {
        placed.moveCenter(available.center());
    } else if (m_dockable && m_host) {
        // A floating tool window: beside its owner's window where the screen
        // has room, else just inside its right edge, below its menu and bars.
        const QRect ownerFrame = owner->frameGeometry();
        // QRect::right() is the last column inside, hence the + 1. With an owner from 100 to 899
        // and a tool window 300 wide, 900 + 300 fits a screen of 1920 and the form goes to 900. On
        // a screen of 1000 it goes inside, 308 left of the client area's right edge.
        const QPoint client = owner->mapToGlobal(QPoint(0, 0));
        if (ownerFrame.right() + 1 + frame.width() <= available.right() + 1)
            placed.moveTopLeft(QPoint(ownerFrame.right() + 1, ownerFrame.top()));
        else
            placed.moveTopLeft(QPoint(client.x() + owner->width() - frame.width() - 8, client.y() + 60));
    } else {
        placed.moveCenter(owner->frameGeometry().center());
    }
    // Whole on the screen, its caption first.
    placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() + 1 - placed.width())));
    // The outer max wins when the form is larger than the screen: 1200 high on a screen of 1040
    // would give -160, and is put at 0, so that the caption stays in reach.
    placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - placed.height())));
    host->move(placed.topLeft());
}

void TForm::KeepInsideArea()
{
    QMdiArea *area = m_mdiHost ? m_mdiHost->mdiArea() : nullptr;
    if (!area || !area->isVisible() || m_mdiHost->isMaximized() || m_mdiHost->isMinimized())
        return;
    const QRect inside = area->viewport()->rect();
    if (inside.width() <= 0 || inside.height() <= 0)
        return;
    QRect r = m_mdiHost->geometry();
    // Shrunk first, so that the clamping below can find a place where the whole window fits.
    r.setSize(r.size().boundedTo(inside.size()));
    r.moveLeft(std::max(inside.left(), std::min(r.left(), inside.right() + 1 - r.width())));
    r.moveTop(std::max(inside.top(), std::min(r.top(), inside.bottom() + 1 - r.height())));
    // Setting an unchanged geometry is avoided; a real change comes back through eventFilter as
    // WMMove and FormResize.
    if (r != m_mdiHost->geometry())
        m_mdiHost->setGeometry(r);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape counts only where the form is a window of its own or floats; docked forms and
    // MDI children leave it to the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && HostWidget()->isWindow() &&
        !m_mdiHost && !m_dockSite) {
        // Its Cancel or Close button; in an information window, whose one
        // button is its OK, that one.
        QAbstractButton *dismiss = nullptr;
        QList<QPushButton *> shown;
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(this) || !button->isEnabled())
                continue;
            shown.append(button);
            // The mnemonic mark is removed before comparing, so "&Cancel" matches "Cancel". The
            // first match in findChildren's order wins.
            const QString text = button->text().remove(QLatin1Char('&')).trimmed();
            if (!dismiss && (text.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0 ||
                             text.compare(QLatin1String("Close"), Qt::CaseInsensitive) == 0))
                dismiss = button;
        }
        if (!dismiss && shown.size() == 1 &&
            shown.front()->text().remove(QLatin1Char('&')).trimmed().compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0)
            dismiss = shown.front();
        if (dismiss) {
            // A real click, so the button's own handler decides what happens, just as with the
            // mouse.
            dismiss->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

int TForm::ShowModal()
{
    // A form inside a holder cannot run modally; the caller gets mrCancel at once and nothing is
    // shown.
    if (!isWindow())
        return mrCancel;
    // A modal dialog is closed or answered, never minimised or maximised.
    const Qt::WindowFlags modal = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                  (windowFlags() & Qt::WindowStaysOnTopHint);
    // Applies to plain windows only: a form that SetDialogBorder has made a dialog keeps its
    // flags. It comes before the show because changing the flags hides a window.
    if (windowFlags() != modal && (windowFlags() & Qt::WindowType_Mask) == Qt::Window)
        setWindowFlags(modal);
    // Cleared so that the answer of an earlier run does not end this one.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    setVisible(true);
    // The trace follows what waits for the operator: from the first line on,
    // what is posted to the form reaches it (a test of the whole program
    // answers a dialog only once it shows); the second says it has gone.
    const std::string name = metaObject()->className();
    Trace("TForm: " + name + " shows modally");
    // FormShow may already have set a result or closed the form. The loop is not entered then,
    // since a quit() made before exec() has no effect on it.
    if (m_modalResult == mrNone && Visible())
        loop.exec();
    m_modalLoop = nullptr;
    setVisible(false);
    setWindowModality(Qt::NonModal);
    // A loop that ended without an answer counts as cancelled, so callers do not get mrNone.
    const int result = m_modalResult == mrNone ? mrCancel : m_modalResult;
    Trace("TForm: " + name + " closed with " + std::to_string(result));
    return result;
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    // mrNone only clears the result; any other value also ends a running ShowModal.
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

void TForm::SetMDIArea(QMdiArea *area)
{
    Area() = area;
    if (!area)
        return;
    // The area is the connection's context, so the connection ends with it. Activation of MDI
    // children is reported from here and not from changeEvent.
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [](QMdiSubWindow *window) {
        // Qt sends null when no subwindow is active any more.
        if (!window)
            return;
        if (auto *form = qobject_cast<TForm *>(window->widget()))
            form->FormActivate();
    });
}

QMdiArea *TForm::MDIArea()
{
    return Area();
}

void TForm::DefaultSysCommand(unsigned command)
{
    switch (command) {
    case SC_CLOSE:
        close();
        break;
    case SC_MINIMIZE:
        SetWindowState(TWindowState::wsMinimized);
        break;
    case SC_MAXIMIZE:
        SetWindowState(TWindowState::wsMaximized);
        break;
    case SC_RESTORE:
        SetWindowState(TWindowState::wsNormal);
        break;
    default:
        break;
    }
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimising, and are
    // no new show for the form.
    if (!event->spontaneous())
        FormShow();
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The form hides itself through its host, so the event itself is never
    // accepted: a holder must not be closed behind the form's back.
    event->ignore();
    bool canClose = true;
    FormCloseQuery(canClose);
    // After a veto nothing has changed: the form stays visible and a modal loop goes on.
    if (!canClose)
        return;
    FormClose();
    // A result set by FormClose or earlier is kept; only a close without an answer becomes
    // mrCancel.
    if (m_modalLoop && m_modalResult == mrNone)
        m_modalResult = mrCancel;
    setVisible(false);
    if (m_modalLoop)
        m_modalLoop->quit();
}

void TForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // With a holder, the form's own moves are only shifts inside it. The holder's moves arrive
    // through eventFilter instead; resizeEvent follows the same rule.
    if (HostWidget() == this)
        WMMove();
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (HostWidget() == this)
        FormResize();
}

void TForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) {
        if (auto *zone = qobject_cast<TDockZone *>(m_host.data())) {
            zone->Grip()->UpdateCaption();
            zone->setWindowTitle(windowTitle());
        }
        if (TDockTabSet *tabs = HostTabSet()) {
            const int index = tabs->IndexOfForm(this);
            if (index >= 0)
                tabs->setTabText(index, windowTitle());
        }
    } else if (event->type() == QEvent::ActivationChange && !m_mdiHost && isActiveWindow() &&
               (window() == this || window() == m_host)) {
        // Reached only by a form that is its own window or whose floating zone is the window. A
        // docked form shares the window of its site and is not reported here.
        FormActivate();
    }
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mdiHost || watched == m_host) {
        switch (event->type()) {
        case QEvent::Close:
            if (watched == m_mdiHost) {
                // The document child's close box and system menu: the form
                // decides (a view window only hides and waits to be freed).
                event->ignore();
                // Leads to the form's close handling; returning true keeps the event from the
                // subwindow, so the holder does not close on its own.
                WMSysCommand(SC_CLOSE);
                return true;
            }
            break;
        case QEvent::Move:
            WMMove();
            break;
        case QEvent::Resize:
            FormResize();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes the form out of whatever holds it and leaves it a hidden child window of its owner.
// Callers that want it shown must note its visibility beforehand and set it again after attaching
// the new holder.
void TForm::Detach()
{
    if (TPanel *panel = HostPanel())
        panel->RemoveClient(this);
    if (TDockTabSet *tabs = HostTabSet())
        tabs->RemoveForm(this);
    m_dockSite = nullptr;
    // Cleared before the reparenting, so that events during it find the form without a holder.
    QWidget *host = m_host;
    QMdiSubWindow *mdi = m_mdiHost;
    m_host = nullptr;
    m_mdiHost = nullptr;
    if (host)
        host->removeEventFilter(this);
    if (mdi)
        mdi->removeEventFilter(this);
    m_settingVisible = true;
    setParent(m_owner, Qt::Window);
    m_settingVisible = false;
    if (host) {
        host->hide();
        // Deletion waits for the event loop, because the call may come from within an event of
        // this very holder.
        host->deleteLater();
    }
    if (mdi) {
        mdi->hide();
        mdi->deleteLater();
    }
}

void TForm::AttachHost(QWidget *host)
{
    m_host = host;
    if (host)
        host->installEventFilter(this);
}

void TForm::BecomeMDIChild()
{
    QMdiArea *area = Area();
    if (!area || m_mdiHost)
        return;
    // Read before Detach and addSubWindow put the form elsewhere, to size the subwindow by it.
    const QSize size = this->size();
    if (m_dockSite || m_host)
        Detach();
    m_mdiHost = area->addSubWindow(this);
    // addSubWindow creates the wrapper with this attribute set, and closing would then delete it
    // together with the form.
    m_mdiHost->setAttribute(Qt::WA_DeleteOnClose, false);
    m_mdiHost->installEventFilter(this);
    m_mdiHost->resize(size);
    setVisible(true);
}

void TForm::FloatAt(const QRect &screenRect)
{
    QWidget *ownerWindow = m_owner ? m_owner->window() : nullptr;
    auto *zone = new TDockZone(ownerWindow, this, true);
    AttachHost(zone);
    zone->setGeometry(screenRect);
}

// Only a panel can refuse; a folded or floating form leaves freely. newTarget is null when the
// form is about to float.
bool TForm::AskUndock(QWidget *newTarget)
{
    TPanel *panel = HostPanel();
    if (!panel || !panel->OnUnDock)
        return true;
    bool allow = true;
    panel->OnUnDock(panel, this, newTarget, allow);
    return allow;
}

// A negative size means not yet known. The first move records the current size and later ones keep
// it: a form of 300 by 400 docked into a strip 200 wide still floats at 300 by 400 afterwards.
void TForm::FixUndockSize()
{
    if (m_undockWidth < 0)
        m_undockWidth = width();
    if (m_undockHeight < 0)
        m_undockHeight = height();
}

// Both refusals come before the first change, so false means that the form is where it was.
bool TForm::ManualDock(TPanel *site, int index)
{
    if (!site || !site->DockSite())
        return false;
    if (!AskUndock(site))
        return false;
    TDockTabSet *oldTabs = HostTabSet();
    // A folded form is hidden only because it is folded, so it counts as shown and appears in the
    // panel. Both values must be read before Detach clears m_dockSite.
    const bool shown = oldTabs != nullptr || Visible();
    FixUndockSize();
    Detach();
    site->InsertClient(this, index);
    setVisible(shown);
    // The events fire last, so that handlers find the form already in its new site.
    if (oldTabs && oldTabs->OnTabRemoved)
        oldTabs->OnTabRemoved(oldTabs);
    if (site->OnDockDrop)
        site->OnDockDrop(site, this, QPoint());
    return true;
}

bool TForm::ManualDock(TDockTabSet *tabSet)
{
    if (!tabSet)
        return false;
    if (!AskUndock(tabSet))
        return false;
    TDockTabSet *oldTabs = HostTabSet();
    FixUndockSize();
    Detach();
    // AddForm hides the form and fires OnTabAdded, so the new set reports before the old one does.
    tabSet->AddForm(this);
    if (oldTabs && oldTabs->OnTabRemoved)
        oldTabs->OnTabRemoved(oldTabs);
    return true;
}

bool TForm::ManualFloat(const QRect &screenRect)
{
    if (!AskUndock(nullptr))
        return false;
    TDockTabSet *oldTabs = HostTabSet();
    const bool shown = oldTabs != nullptr || Visible();
    FixUndockSize();
    Detach();
    FloatAt(screenRect);
    // Must precede setVisible, which would otherwise treat this as a first show and move the form
    // away from screenRect.
    m_placed = true;
    setVisible(shown);
    if (oldTabs && oldTabs->OnTabRemoved)
        oldTabs->OnTabRemoved(oldTabs);
    return true;
}
