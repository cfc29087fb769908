// The main window's frame: the four dock panels with their splitters, the two
// dock tab sets, the document area and the window tab strip, and how the
// panels size themselves while tool windows are dragged over, dropped into,
// taken out of, shown and closed; plus the resize announcement to the views.
#include <bit>
#include <cmath>

#include <QAction>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "app/TKVForm.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "platform/forms/TDockTabSet.h"
#include "platform/forms/TPanel.h"
#include "platform/forms/TTabSet.h"
#include "shell/TFrmHXRMain.h"

namespace {

// The closed bottom row depends on this number. Its height is computed as TabSet1 height plus 4,
// so 19 + 4 = 23, which equals kTabRowHeight below. Change the two constants together, along with
// the literal 4 used where BottomMainPanel is closed.
constexpr int kTabSetHeight = 19;
constexpr int kTabRowHeight = 23; // Panel1: the tab strip and the status bar
constexpr int kDockTabSetOpenWidth = 25;
constexpr int kCleanUpPeriodMs = 200;
// The tag tells the two panel orientations apart: 0 for panels that open by width, 1 for panels
// that open by height.
constexpr int kSidePanelTag = 0;
constexpr int kTopBottomPanelTag = 1;

// The owner becomes the Qt parent and so deletes the action with itself. Both strings are read as
// Latin-1, so a caption outside that range would come out garbled.
QAction *MakeAction(QObject *owner, const char *name, const char *caption, bool checkable = false)
{
    auto *action = new QAction(QString::fromLatin1(caption), owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(checkable);
    return action;
}

} // namespace

// Works in stages that depend on each other: panels, then the splitters that take a panel pointer,
// then layouts, event handlers, actions and finally the menus that hold those actions. StatusBar1
// is not created here but is dereferenced, so it must exist before this runs.
void TFrmHXRMain::BuildFrame()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    rows->addLayout(columns, 1);

    LeftDockTabSet = new TDockTabSet(client, QStringLiteral("LeftDockTabSet"), true);
    RightDockTabSet = new TDockTabSet(client, QStringLiteral("RightDockTabSet"), false);
    LeftPanel = new TPanel(client, TAlign::alLeft, QStringLiteral("LeftPanel"));
    RightPanel = new TPanel(client, TAlign::alRight, QStringLiteral("RightPanel"));
    TopPanel = new TPanel(client, TAlign::alTop, QStringLiteral("TopPanel"));
    BottomMainPanel = new TPanel(client, TAlign::alBottom, QStringLiteral("BottomMainPanel"));
    // BottomPanel and Panel1 are children of BottomMainPanel, not of the client area. This is why
    // code that opens or closes the bottom dock has to size the outer panel as well as
    // BottomPanel.
    BottomPanel = new TPanel(BottomMainPanel, TAlign::alClient, QStringLiteral("BottomPanel"));
    Panel1 = new TPanel(BottomMainPanel, TAlign::alTop, QStringLiteral("Panel1"));
    for (TPanel *site : {LeftPanel, RightPanel})
        site->Tag = kSidePanelTag;
    for (TPanel *site : {TopPanel, BottomPanel})
        site->Tag = kTopBottomPanelTag;
    // BottomMainPanel and Panel1 are left out: they only hold the bottom row together and take no
    // docked windows.
    for (TPanel *site : {LeftPanel, RightPanel, TopPanel, BottomPanel})
        site->SetDockSite(true);
    // A closed panel is 1 pixel thick, not 0. The rest of the code reads any size above 1 as open,
    // so this value must not change on its own.
    LeftPanel->SetWidth(1);
    RightPanel->SetWidth(1);
    TopPanel->SetHeight(1);
    LeftDockTabSet->SetWidth(1);
    RightDockTabSet->SetWidth(1);
    LeftDockTabSet->SetDestinationDockSite(LeftPanel);
    RightDockTabSet->SetDestinationDockSite(RightPanel);

    LeftSplitter = new TSplitter(client, LeftPanel, QStringLiteral("LeftSplitter"));
    RightSplitter = new TSplitter(client, RightPanel, QStringLiteral("RightSplitter"));
    TopSplitter = new TSplitter(client, TopPanel, QStringLiteral("TopSplitter"));
    BottomSplitter = new TSplitter(client, BottomMainPanel, QStringLiteral("BottomSplitter"));
    // The panels start closed, so there is nothing to drag yet. PanelResize shows a splitter once
    // its panel is thicker than 1.
    for (TSplitter *splitter : {LeftSplitter, RightSplitter, TopSplitter, BottomSplitter})
        splitter->hide();

    MDIClient = new QMdiArea(client);
    MDIClient->setObjectName(QStringLiteral("MDIClient"));
    MDIClient->setBackground(QColor(0xAB, 0xAB, 0xAB));
    TForm::SetMDIArea(MDIClient);

    // The top panel shares the middle column with the document area, so it spans only the space
    // between the side panels, while the bottom row added to rows runs the full width. Each
    // splitter sits between its panel and the document area.
    auto *middle = new QVBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(TopPanel);
    middle->addWidget(TopSplitter);
    middle->addWidget(MDIClient, 1);
    columns->addWidget(LeftDockTabSet);
    columns->addWidget(LeftPanel);
    columns->addWidget(LeftSplitter);
    columns->addLayout(middle, 1);
    columns->addWidget(RightSplitter);
    columns->addWidget(RightPanel);
    columns->addWidget(RightDockTabSet);
    rows->addWidget(BottomSplitter);
    rows->addWidget(BottomMainPanel);

    // The bottom row: the tab strip and the status bar above the bottom dock
    // panel, which fills the rest of BottomMainPanel.
    auto *bottom = new QVBoxLayout(BottomMainPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    // Without this the layout would impose the minimum size of its contents on BottomMainPanel,
    // and the panel could not be shrunk to the tab row alone.
    bottom->setSizeConstraint(QLayout::SetNoConstraint);
    bottom->addWidget(Panel1);
    bottom->addWidget(BottomPanel, 1);
    Panel1->SetHeight(kTabRowHeight);
    auto *tabRow = new QHBoxLayout(Panel1);
    // Margins of 2 above and below the 19 pixel tab strip add up to the 23 pixels of Panel1.
    tabRow->setContentsMargins(0, 2, 0, 2);
    tabRow->setSpacing(0);
    TabSet1 = new TTabSet(Panel1, QStringLiteral("TabSet1"));
    TabSet1->setFixedHeight(kTabSetHeight);
    TabSet1->setToolTip(QStringLiteral("Right Click to Rename"));
    TabImages = new TImageList(this);
    TabSet1->SetImages(TabImages);
    tabRow->addWidget(TabSet1, 1, Qt::AlignTop);
    // The status bar is moved out of its usual place under the main window, so that it shares one
    // row with the tabs instead of taking a row of its own.
    StatusBar1->setParent(Panel1);
    StatusBar1->setFixedHeight(kTabSetHeight);
    tabRow->addWidget(StatusBar1, 0, Qt::AlignTop);
    // The closed state of the bottom: 19 + 4 = 23, just enough for Panel1, with no room left for
    // BottomPanel.
    BottomMainPanel->SetHeight(TabSet1->height() + 4);
    setCentralWidget(client);

    // Panel events.
    using namespace std::placeholders;
    // The handlers are attached after the starting sizes are set, so the sizing calls above do not
    // reach PanelResize or mark the layout as changed.
    for (TPanel *side : {LeftPanel, RightPanel}) {
        side->OnDockOver = [this](TPanel *s, TForm *f, QPoint p, TDragState d, bool &a) { SidePanelDockOver(s, f, p, d, a); };
        side->OnDockDrop = [this](TPanel *s, TForm *f, QPoint p) { SidePanelDockDrop(s, f, p); };
        side->OnUnDock = [this](TPanel *s, TForm *f, QWidget *t, bool &a) { SidePanelUnDock(s, f, t, a); };
    }
    // Top and bottom panels get one more handler than the side panels: OnGetSiteInfo, which lets
    // them turn down windows that do not fit a horizontal strip.
    for (TPanel *edge : {TopPanel, BottomPanel}) {
        edge->OnDockOver = [this](TPanel *s, TForm *f, QPoint p, TDragState d, bool &a) { TopOrBottomPanelDockOver(s, f, p, d, a); };
        edge->OnDockDrop = [this](TPanel *s, TForm *f, QPoint p) { ToporBottomPanelDockDrop(s, f, p); };
        edge->OnUnDock = [this](TPanel *s, TForm *f, QWidget *t, bool &a) { TopOrBottomPanelUnDock(s, f, t, a); };
        edge->OnGetSiteInfo = [this](TPanel *s, TForm *f, QRect &r, QPoint p, bool &c) { TopOrBottomPanelGetSiteInfo(s, f, r, p, c); };
    }
    for (TPanel *site : {LeftPanel, RightPanel, TopPanel, BottomPanel})
        site->OnResize = [this](TPanel *s) { PanelResize(s); };
    for (TDockTabSet *tabs : {LeftDockTabSet, RightDockTabSet}) {
        tabs->OnTabAdded = [this](TDockTabSet *s) { SideDockTabSetTabAdded(s); };
        tabs->OnTabRemoved = [this](TDockTabSet *s) { SideDockTabSetTabRemoved(s); };
    }
    TabSet1->OnChange = [this](TTabSet *s, int tab, bool &allow) { TabSet1Change(s, tab, allow); };
    TabSet1->OnMouseDown = [this](TTabSet *s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) { TabSet1MouseDown(s, b, m, x, y); };
    TabSet1->OnMouseMove = [this](TTabSet *s, Qt::KeyboardModifiers m, int x, int y) { TabSet1MouseMove(s, m, x, y); };
    TabSet1->OnMouseUp = [this](TTabSet *s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) { TabSet1MouseUp(s, b, m, x, y); };

    FormCleanUpTimer = new QTimer(this);
    // The timer is only configured here; nothing in this method starts it.
    FormCleanUpTimer->setObjectName(QStringLiteral("FormCleanUpTimer"));
    FormCleanUpTimer->setInterval(kCleanUpPeriodMs);
    connect(FormCleanUpTimer, &QTimer::timeout, this, [this] { FormCleanUpTimerTimer(FormCleanUpTimer); });

    // Actions.
    FileManager = MakeAction(this, "FileManager", "File Manager", true);
    DeviceManager = MakeAction(this, "DeviceManager", "Device Manager", true);
    TreeView = MakeAction(this, "TreeView", "Tree View", true);
    ActTableView = MakeAction(this, "ActTableView", "Table View", true);
    ActionLoadControlConfig = MakeAction(this, "ActionLoadControlConfig", "Load Control Configuration", true);
    ReplayAndLog = MakeAction(this, "ReplayAndLog", "Replay/Log", true);
    // The connection is to triggered, not toggled. Qt emits triggered for a user's choice but not
    // for setChecked, so the code that corrects check marks elsewhere does not run
    // ToolFormActionExecute again.
    for (QAction *toggle : {FileManager, DeviceManager, TreeView, ActTableView, ActionLoadControlConfig, ReplayAndLog})
        connect(toggle, &QAction::triggered, this, [this, toggle] { ToolFormActionExecute(toggle); });

    NewGaugeView = MakeAction(this, "NewGaugeView", "Gauges");
    NewGaugeView->setToolTip(QStringLiteral("New Gauges"));
    NewGraphView = MakeAction(this, "NewGraphView", "Graph");
    NewGraphView->setToolTip(QStringLiteral("New Graph"));
    NewHistogramView = MakeAction(this, "NewHistogramView", "Histogram");
    NewHistogramView->setToolTip(QStringLiteral("New Histogram"));
    NewTrimbay = MakeAction(this, "NewTrimbay", "Show Trimbay");
    NewTrimbay->setToolTip(QStringLiteral("Show Trimbay"));
    for (QAction *view : {NewGaugeView, NewGraphView, NewHistogramView, NewTrimbay}) {
        view->setVisible(false); // made visible at the end of the start-up
        connect(view, &QAction::triggered, this, [this, view] { NewFormExecute(view); });
    }

    NextWindow = MakeAction(this, "NextWindow", "Next Window");
    NextWindow->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(NextWindow, &QAction::triggered, this, [this] { NextWindowExecute(NextWindow); });
    PreviousWindow = MakeAction(this, "PreviousWindow", "Previous Window");
    PreviousWindow->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    connect(PreviousWindow, &QAction::triggered, this, [this] { PreviousWindowExecute(PreviousWindow); });
    CloseWindow = MakeAction(this, "CloseWindow", "C&lose");
    connect(CloseWindow, &QAction::triggered, this, [this] { CloseWindowClick(CloseWindow); });
    WindowCascade1 = MakeAction(this, "WindowCascade1", "&Cascade");
    connect(WindowCascade1, &QAction::triggered, this, [this] { WindowCascade1Execute(WindowCascade1); });
    WindowTileHorizontal1 = MakeAction(this, "WindowTileHorizontal1", "Tile &Horizontal");
    WindowTileVertical1 = MakeAction(this, "WindowTileVertical1", "&Tile Vertical");
    // Qt tiles in a grid; both tile commands use it.
    connect(WindowTileHorizontal1, &QAction::triggered, MDIClient, &QMdiArea::tileSubWindows);
    connect(WindowTileVertical1, &QAction::triggered, MDIClient, &QMdiArea::tileSubWindows);
    WindowMinimizeAll1 = MakeAction(this, "WindowMinimizeAll1", "&Minimize All");
    connect(WindowMinimizeAll1, &QAction::triggered, this, [this] {
        // Hidden windows are skipped because showMinimized would also make them visible.
        for (QMdiSubWindow *window : MDIClient->subWindowList())
            if (window->isVisible())
                window->showMinimized();
    });
    RenameTab = MakeAction(this, "RenameTab", "Rename Tab");
    connect(RenameTab, &QAction::triggered, this, [this] { RenameClick(RenameTab); });
    MinimizeOne = MakeAction(this, "MinimizeOne", "Minimize");
    connect(MinimizeOne, &QAction::triggered, this, [this] { MinimizeOneClick(MinimizeOne); });
    Maximize1 = MakeAction(this, "Maximize1", "Maximize");
    connect(Maximize1, &QAction::triggered, this, [this] { Maximize1Click(Maximize1); });

    ActHXRAbout = MakeAction(this, "ActHXRAbout", "About");
    connect(ActHXRAbout, &QAction::triggered, this, [this] { ActHXRAboutExecute(ActHXRAbout); });
    MenuItemEnvironmentOptions = MakeAction(this, "MenuItemEnvironmentOptions", "Environment Options");
    connect(MenuItemEnvironmentOptions, &QAction::triggered, this,
            [this] { MenuItemEnvironmentOptionsClick(MenuItemEnvironmentOptions); });

    MenuItemOpenMap = MakeAction(this, "MenuItemOpenMap", "Map");
    MenuItemSaveMap = MakeAction(this, "MenuItemSaveMap", "Save Map...");
    MenuItemTrimbayOptions = MakeAction(this, "MenuItemTrimbayOptions", "Trimbay Options");
    MenuItemRecoverRLX = MakeAction(this, "MenuItemRecoverRLX", "Recover RLX");
    for (QAction *item : {MenuItemOpenMap, MenuItemSaveMap, MenuItemTrimbayOptions, MenuItemRecoverRLX})
        item->setEnabled(false);

    // The popup reuses the same action objects as the Window menu for minimising and tiling, so
    // enabling or renaming one of them changes both places.
    TabSetPopupMenu = new QMenu(this);
    TabSetPopupMenu->setObjectName(QStringLiteral("TabSetPopupMenu"));
    TabSetPopupMenu->addAction(RenameTab);
    TabSetPopupMenu->addAction(MinimizeOne);
    TabSetPopupMenu->addAction(Maximize1);
    TabSetPopupMenu->addAction(WindowMinimizeAll1);
    TabSetPopupMenu->addAction(WindowTileVertical1);
    TabSetPopupMenu->addAction(WindowTileHorizontal1);
    // A separate action is needed because this one passes TabSetPopupMenu as the sender, while the
    // Window menu's entry passes CloseWindow.
    QAction *closeFromTabs = TabSetPopupMenu->addAction(QStringLiteral("Close Window"));
    connect(closeFromTabs, &QAction::triggered, this, [this] { CloseWindowClick(TabSetPopupMenu); });

    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MenuFile"));
    QMenu *open = file->addMenu(QStringLiteral("Open"));
    open->addAction(MenuItemOpenMap);
    file->addAction(MenuItemSaveMap);
    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MenuView"));
    QMenu *newView = view->addMenu(QStringLiteral("New"));
    newView->addAction(NewHistogramView);
    newView->addAction(NewGaugeView);
    newView->addAction(NewGraphView);
    view->addAction(NewTrimbay);
    view->addSeparator();
    view->addAction(FileManager);
    view->addAction(DeviceManager);
    view->addAction(TreeView);
    view->addAction(ActTableView);
    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("MenuTools"));
    tools->addAction(MenuItemEnvironmentOptions);
    tools->addAction(MenuItemTrimbayOptions);
    // The call comes after the two option entries, so whatever it appends to the Tools menu
    // follows them. It is also handed the File menu's Open submenu.
    BuildRunConfigActions(tools, open);
    QMenu *deviceTools = bar->addMenu(QStringLiteral("&Device Tools"));
    BuildDeviceTools(deviceTools);
    QMenu *windows = bar->addMenu(QStringLiteral("&Window"));
    windows->setObjectName(QStringLiteral("MenuWindow"));
    for (QAction *item : {NextWindow, PreviousWindow, CloseWindow, WindowCascade1, WindowTileHorizontal1,
                          WindowTileVertical1, WindowMinimizeAll1})
        windows->addAction(item);
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    help->addSeparator();
    help->addAction(ActHXRAbout);

    // A tool window that is asked to close reports it with this message, and the frame then does
    // the hiding. The lambda captures this, so the window must outlive the registration.
    OnMessage(WM_TOOL_WINDOW_CLOSED, [this](WindowMessage &m) { return OnToolWindowClosedMessage(m); });
}

// Closes a panel to 1 pixel and first stores its open size for ReopenPanels. Calling it on a
// closed panel is harmless to that memory: a size of 1 is not stored, so an earlier 260 stays 260.
void TFrmHXRMain::CollapsePanel(TPanel *panel)
{
    if (panel == LeftPanel || panel == RightPanel) {
        if (panel->Width() > 1)
            (panel == LeftPanel ? LeftPanelWidth : RightPanelWidth) = panel->Width();
        panel->SetWidth(1);
        return;
    }
    if (panel->Height() > 1)
        (panel == TopPanel ? TopPanelHeight : BottomPanelHeight) = panel->Height();
    panel->SetHeight(1);
    // BottomPanel cannot give space back by itself, since its parent sets the outer height. The
    // parent goes back to the tab row's 23 pixels.
    if (panel == BottomPanel)
        BottomMainPanel->SetHeight(TabSet1->height() + 4);
}

// Brings back the stored size of panels that hold at least one visible window. A panel that is
// already open normally keeps its size, because PanelResize stores each open size as it changes. A
// panel with no stored size above 1 is left as it is.
void TFrmHXRMain::ReopenPanels()
{
    if (LeftPanel->VisibleDockClientCount() > 0 && LeftPanelWidth > 1)
        LeftPanel->SetWidth(LeftPanelWidth);
    if (RightPanel->VisibleDockClientCount() > 0 && RightPanelWidth > 1)
        RightPanel->SetWidth(RightPanelWidth);
    if (TopPanel->VisibleDockClientCount() > 0 && TopPanelHeight > 1)
        TopPanel->SetHeight(TopPanelHeight);
    if (BottomPanel->VisibleDockClientCount() > 0 && BottomPanelHeight > 1) {
        BottomMainPanel->SetHeight(TabSet1->height() + BottomPanelHeight);
        BottomPanel->SetHeight(BottomPanelHeight);
    }
}

// Previews the drop by widening the panel while a window is dragged over it, and undoes that when
// the drag leaves. With the panel at 150 and a window 300 wide, entering stores 150 and widens to
// the window's undocked width; leaving returns to 150. SideDockWidth is shared by the left and
// right panels.
void TFrmHXRMain::SidePanelDockOver(TPanel *sender, TForm *source, QPoint, TDragState state, bool &)
{
    if (!source)
        return;
    switch (state) {
    case TDragState::dsDragEnter:
        if (sender->Width() < source->width()) {
            SideDockWidth = sender->Width();
            sender->SetWidth(source->UndockWidth());
        }
        break;
    case TDragState::dsDragLeave:
        // A panel without visible windows goes straight to the closed size, whatever width was
        // stored on entry.
        if (sender->VisibleDockClientCount() == 0)
            sender->SetWidth(1);
        else if (SideDockWidth < sender->Width())
            sender->SetWidth(SideDockWidth);
        break;
    case TDragState::dsDragMove:
        break;
    }
}

// The same preview as for the side panels, but by height and with its own stored value,
// TopBottomDockHeight. For the bottom panel the parent must follow each change: a window with an
// undocked height of 200 needs 200 + 19 = 219 in BottomMainPanel.
void TFrmHXRMain::TopOrBottomPanelDockOver(TPanel *sender, TForm *source, QPoint, TDragState state, bool &)
{
    if (!source)
        return;
    switch (state) {
    case TDragState::dsDragEnter:
        if (sender->Height() < source->height()) {
            TopBottomDockHeight = sender->Height();
            // The parent grows before the panel inside it, so that there is room for the new
            // height.
            if (sender == BottomPanel)
                BottomMainPanel->SetHeight(source->UndockHeight() + TabSet1->height());
            sender->SetHeight(source->UndockHeight());
        }
        break;
    case TDragState::dsDragLeave:
        if (sender->VisibleDockClientCount() == 0) {
            sender->SetHeight(1);
            if (sender == BottomPanel)
                BottomMainPanel->SetHeight(TabSet1->height() + 4);
        } else if (TopBottomDockHeight < sender->Height()) {
            if (sender == BottomPanel)
                BottomMainPanel->SetHeight(TopBottomDockHeight + TabSet1->height());
            sender->SetHeight(TopBottomDockHeight);
        }
        break;
    case TDragState::dsDragMove:
        break;
    }
}

// Widens the panel to fit the dropped window but never narrows it: at width 1 an undocked width of
// 250 gives 250, while a panel of 300 stays at 300. A hidden window does not open the panel.
void TFrmHXRMain::SidePanelDockDrop(TPanel *sender, TForm *source, QPoint)
{
    LayoutChanged = true;
    if (source && sender->Width() < source->UndockWidth() && source->Visible())
        sender->SetWidth(source->UndockWidth());
    // Storing the final width makes it the new resting width, so a later drag leave does not
    // shrink the panel to the size it had before this drop.
    SideDockWidth = sender->Width();
    update();
}

// For the bottom panel the outer BottomMainPanel is resized and its layout hands the extra space
// to BottomPanel; the top panel is sized directly.
void TFrmHXRMain::ToporBottomPanelDockDrop(TPanel *sender, TForm *source, QPoint)
{
    LayoutChanged = true;
    if (source && sender->Height() < source->UndockHeight() && source->Visible()) {
        if (sender == BottomPanel)
            BottomMainPanel->SetHeight(source->UndockHeight() + TabSet1->height());
        else
            sender->SetHeight(source->UndockHeight());
    }
    TopBottomDockHeight = sender->Height();
    update();
}

// A count of one is taken to be the window that is leaving, so the panel closes when its last
// visible window is pulled out. CollapsePanel stores the width first, which lets the panel reopen
// at the same size.
void TFrmHXRMain::SidePanelUnDock(TPanel *sender, TForm *, QWidget *, bool &)
{
    LayoutChanged = true;
    if (sender == LeftPanel && LeftPanel->VisibleDockClientCount() <= 1)
        CollapsePanel(LeftPanel);
    if (sender == RightPanel && RightPanel->VisibleDockClientCount() <= 1)
        CollapsePanel(RightPanel);
    update();
}

void TFrmHXRMain::TopOrBottomPanelUnDock(TPanel *sender, TForm *, QWidget *, bool &)
{
    LayoutChanged = true;
    if (sender == TopPanel && TopPanel->VisibleDockClientCount() <= 1)
        CollapsePanel(TopPanel);
    if (sender == BottomPanel && BottomPanel->VisibleDockClientCount() <= 1)
        CollapsePanel(BottomPanel);
    update();
}

// Only ever withdraws permission; for other windows canDock keeps the value it came with. The null
// test on client matters because the two form members can be null too, and a null client would
// then match them.
void TFrmHXRMain::TopOrBottomPanelGetSiteInfo(TPanel *, TForm *client, QRect &, QPoint, bool &canDock)
{
    // The run-folder tree and the load-control window are too narrow for a
    // horizontal panel.
    if (client && (client == TreeViewForm || client == LoadControlForm))
        canDock = false;
}

// Keeps splitters and stored sizes in step with the panels, whether the change came from a
// splitter, a drag preview or code. One call shows or hides the sender's splitter but refreshes
// the stored sizes of all four panels.
void TFrmHXRMain::PanelResize(TPanel *sender)
{
    if (!LeftSplitter)
        return; // still building
    LayoutChanged = true;
    if (sender == LeftPanel)
        LeftSplitter->setVisible(LeftPanel->Width() >= 2);
    else if (sender == RightPanel)
        RightSplitter->setVisible(RightPanel->Width() > 1);
    else if (sender == TopPanel)
        TopSplitter->setVisible(TopPanel->Height() > 1);
    else
        BottomSplitter->setVisible(BottomPanel->Height() > 1);
    // Sizes of 1 are not stored. If they were, closing a panel would overwrite the size it should
    // reopen with: 260, closed to 1, must still reopen at 260.
    if (LeftPanel->Width() > 1)
        LeftPanelWidth = LeftPanel->Width();
    if (RightPanel->Width() > 1)
        RightPanelWidth = RightPanel->Width();
    if (TopPanel->Height() > 1)
        TopPanelHeight = TopPanel->Height();
    if (BottomPanel->Height() > 1)
        BottomPanelHeight = BottomPanel->Height();
}

// Returns null both for an action with no window in this list and for a listed window that has not
// been created or has been freed, so callers must test the result.
TKVForm *TFrmHXRMain::ToolWindowOf(QAction *action) const
{
    if (action == FileManager)
        return FileManagerForm;
    if (action == DeviceManager)
        return DeviceManagerForm;
    if (action == TreeView)
        return TreeViewForm;
    if (action == ActTableView)
        return TableViewForm;
    if (action == ActionLoadControlConfig)
        return LoadControlForm;
    return nullptr;
}

// Ties a tool window to the frame and to the action that shows it. Null is accepted, so a window
// that was not created needs no test by the caller.
void TFrmHXRMain::AdoptToolWindow(TKVForm *form, QAction *toggleAction)
{
    if (!form)
        return;
    form->MainWindow = this;
    form->ToggleAction = toggleAction;
    form->SetDockable(true);
}

void TFrmHXRMain::ToolFormActionExecute(QAction *action)
{
    LayoutChanged = true;
    TKVForm *form = ToolWindowOf(action);
    if (!form)
        return;
    // Qt flips the check mark of a checkable action before emitting triggered, so an unchecked
    // action here means the user has just switched the window off.
    if (!action->isChecked()) {
        // Every tool window refuses and reports WM_TOOL_WINDOW_CLOSED.
        form->close();
        action->setChecked(false);
        return;
    }
    form->setVisible(true);
    form->BringToFront();
    action->setChecked(true);
    // This must come after setVisible, because ReopenPanels counts visible windows and would leave
    // the panel closed while the form is still hidden.
    ReopenPanels();
}

LRESULT TFrmHXRMain::OnToolWindowClosedMessage(WindowMessage &msg)
{
    std::string name;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so both
    // string types can be tried. With any other payload the name stays empty, matches no window,
    // and only the check for empty panels has an effect.
    if (const auto *text = std::any_cast<std::string>(&msg.data))
        name = *text;
    else if (const auto *qtext = std::any_cast<QString>(&msg.data))
        name = qtext->toStdString();
    OnToolWindowClosed(name);
    return 0;
}

// Finishes the closing of a tool window by name: clears its mark, hides it, then closes panels
// left empty. The names are compared exactly, so they must match the strings the windows send.
void TFrmHXRMain::OnToolWindowClosed(const std::string &name)
{
    struct Entry {
        const char *name;
        TKVForm *form;
        QAction *action;
    };
    const Entry entries[] = {{"FrmFileManager", FileManagerForm, FileManager},
                             {"FrmDeviceManager", DeviceManagerForm, DeviceManager},
                             {"FrmTreeView", TreeViewForm, TreeView},
                             {"FrmLoadControl", LoadControlForm, ActionLoadControlConfig}};
    for (const Entry &entry : entries) {
        if (name == entry.name) {
            entry.action->setChecked(false);
            if (entry.form)
                entry.form->setVisible(false);
        }
    }
    if (name == "FrmTableView")
        ActTableView->setChecked(false); // the channel table hides itself
    // Runs after the hiding above, since the count covers visible windows only. All four panels
    // are checked because the message does not say where the window was docked.
    for (TPanel *panel : {LeftPanel, RightPanel, TopPanel, BottomPanel})
        if (panel->VisibleDockClientCount() == 0)
            CollapsePanel(panel);
}

void TFrmHXRMain::SideDockTabSetTabAdded(TDockTabSet *sender)
{
    LayoutChanged = true;
    sender->SetWidth(kDockTabSetOpenWidth);
}

// Folds the strip back to 1 pixel once its last tab is gone, then checks the marks, since a
// removed tab can mean that the window was closed rather than shown.
void TFrmHXRMain::SideDockTabSetTabRemoved(TDockTabSet *sender)
{
    if (sender->count() == 0)
        sender->SetWidth(1);
    UncheckHiddenToolWindows();
}

void TFrmHXRMain::UncheckHiddenToolWindows()
{
    // A tool window taken out of a dock tab set by closing it must not stay
    // checked; one that is shown, or folded into a tab set, keeps its mark.
    const std::pair<TKVForm *, QAction *> windows[] = {{FileManagerForm, FileManager},
                                                       {DeviceManagerForm, DeviceManager},
                                                       {TreeViewForm, TreeView},
                                                       {TableViewForm, ActTableView},
                                                       {LoadControlForm, ActionLoadControlConfig}};
    for (const auto &[form, action] : windows) {
        if (!form || form->Visible() || !action->isChecked())
            continue;
        // A window folded into a tab set is not visible but still counts as open, so being hidden
        // is not enough to clear its mark.
        QWidget *host = form->HostDockSite();
        if (host == LeftDockTabSet || host == RightDockTabSet)
            continue;
        action->setChecked(false);
    }
}

// Any name other than LeftDockTabSet, including an empty one, sends the window to the right. On
// the left, a window already hosted there is not docked a second time.
void TFrmHXRMain::DockToTabSet(TKVForm *form, const std::string &tabSetName)
{
    LayoutChanged = true;
    if (!form)
        return;
    if (tabSetName == "LeftDockTabSet") {
        if (form->HostDockSite() != LeftDockTabSet)
            form->ManualDock(LeftDockTabSet);
        return;
    }
    form->ManualDock(RightDockTabSet);
}

void TFrmHXRMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize(this);
}

// Tracks the window's geometry and tells the views by what factor it grew or shrank since the last
// accepted resize. The Last values are written at the end, so at the top they still describe the
// previous resize.
void TFrmHXRMain::FormResize(QObject *)
{
    // While the window is maximised the copy is skipped, so the Normal values keep a frame from
    // before it was maximised.
    if (!isMaximized()) {
        NormalWidth = LastWidth;
        NormalHeight = LastHeight;
        NormalTop = LastTop;
        NormalLeft = LastLeft;
    }
    // Returning here leaves LastClientWidth and LastClientHeight alone, so the first resize after
    // a workspace has loaded is measured against the size stored before loading.
    if (Closing || LoadingWorkspace)
        return;
    // A minimised or zero-sized window announces nothing and keeps the sizes
    // it had, so that the views come back to them when it is restored: a
    // ratio against 0 would be infinite, and one of 0 would shrink every
    // view to nothing.
    const int clientWidth = width();
    const int clientHeight = height();
    if (isMinimized() || clientWidth <= 0 || clientHeight <= 0)
        return;
    // With no earlier size there is nothing to compare, so the first resize only stores its
    // values. Going from 800 x 600 to 1000 x 450 gives 1.25 and 0.75.
    if (LastClientWidth > 0 && LastClientHeight > 0) {
        const float horizontal = static_cast<float>(clientWidth) / static_cast<float>(LastClientWidth);
        const float vertical = static_cast<float>(clientHeight) / static_cast<float>(LastClientHeight);
        if (Core && std::isfinite(horizontal) && std::isfinite(vertical) && horizontal > 0 && vertical > 0)
            if (MessageHandler *handler = Core->GetMessageHandler())
                handler->PostMessageNow(WM_MAIN_RESIZED, std::bit_cast<uint32_t>(horizontal),
                                        static_cast<LPARAM>(std::bit_cast<uint32_t>(vertical)));
    }
    LastClientWidth = clientWidth;
    LastClientHeight = clientHeight;
    // These values include the window frame, unlike width() and height() used for the factors, so
    // the two sets must not be mixed.
    const QRect frame = frameGeometry();
    LastWidth = frame.width();
    LastHeight = frame.height();
    LastTop = frame.top();
    LastLeft = frame.left();
}

// Deletes the windows and resets the members through pointers to them. The null matters:
// ToolWindowOf, OnToolWindowClosed and UncheckHiddenToolWindows test these members and would
// otherwise use freed windows. A second call does nothing, as deleting null has no effect.
void TFrmHXRMain::FreeToolWindows()
{
    delete ConfigForm;
    ConfigForm = nullptr;
    for (TKVForm **form : {&FileManagerForm, &TreeViewForm, &DeviceManagerForm, &TableViewForm, &LoadControlForm}) {
        delete *form;
        *form = nullptr;
    }
}
