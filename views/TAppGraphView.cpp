/*
 * Builds the graph window and keeps its toolbar, popup menu, graph control and Settings record in
 * step. BuildForm creates the toolbar actions and the graph, BuildPopup then adds menu items that
 * drive those actions, and RegisterMessages ties application messages to redraws, timers and
 * resizing. A user's choice changes the graph first, then the matching check marks, then Settings,
 * a record registered with the core by address and so mostly written under its lock.
 * ApplyDisplaySettings goes the other way, from Settings to the controls. The destructor undoes
 * the registrations before the window goes.
 */
#include "views/TAppGraphView.h"

#include <bit>
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "hardware/CorrectionStandard.h"
#include "views/TManualScalingForm.h"

namespace {

// The starting size is given both to the form and to the frame that hosts it as a document child.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kMinimumSize = 150;
// The three bytes are equal, so these greys come out the same whichever end of the value holds
// red.
constexpr TColor kBarColor = 0xE9E9E9;
constexpr TColor kFadeColor = 0xE9E9E9;
// Each entry becomes one item of the Live Buffer Size menu. The 5 is the item checked at the start
// and must agree with the constructor's LiveBufferSeconds.
constexpr int kBufferSizes[] = {5, 10, 20, 30, 60, 100, 500, 1000, 10000};

// TColor keeps red in the lowest byte and blue in the third, the reverse of the usual RRGGBB
// notation. For example 0xFF8000 gives red 0, green 128 and blue 255.
QColor FromTColor(TColor color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

enum class Glyph { Zoom, Pan, Pointer, Axes, Cursor, Rescale, One, Two, Three };

// Draws the toolbar pictures at run time on a transparent 16 by 16 pixmap, so no image resources
// are needed. Coordinates are in pixels with y growing downwards; the half-pixel positions work
// together with antialiasing.
QIcon MakeIcon(Glyph glyph)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x30, 0x30, 0x30);
    const QColor accent(0x1E, 0x6C, 0xC8);
    p.setPen(QPen(ink, 1.3));
    switch (glyph) {
    case Glyph::Zoom:
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(ink, 2.4));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
        p.setPen(QPen(accent, 1.3));
        p.drawLine(QPointF(4, 6), QPointF(8, 6));
        p.drawLine(QPointF(6, 4), QPointF(6, 8));
        break;
    case Glyph::Pan:
        p.setPen(QPen(ink, 1.4));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({{8, 0.5}, {5.5, 3.5}, {10.5, 3.5}}));
        p.drawPolygon(QPolygonF({{8, 15.5}, {5.5, 12.5}, {10.5, 12.5}}));
        p.drawPolygon(QPolygonF({{0.5, 8}, {3.5, 5.5}, {3.5, 10.5}}));
        p.drawPolygon(QPolygonF({{15.5, 8}, {12.5, 5.5}, {12.5, 10.5}}));
        break;
    case Glyph::Pointer:
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({{4, 1.5}, {4, 13}, {7, 10.2}, {9.2, 14.5}, {11, 13.6}, {8.8, 9.4}, {12.5, 9.4}}));
        break;
    case Glyph::Axes:
        p.drawLine(QPointF(2.5, 1.5), QPointF(2.5, 13.5));
        p.drawLine(QPointF(2.5, 13.5), QPointF(14.5, 13.5));
        p.drawLine(QPointF(13.5, 1.5), QPointF(13.5, 13.5));
        p.setPen(QPen(accent, 1.3));
        p.drawLine(QPointF(2.5, 6), QPointF(13.5, 6));
        break;
    case Glyph::Cursor:
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.6));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        break;
    case Glyph::Rescale:
        p.drawRect(QRectF(4.5, 4.5, 7, 7));
        p.setPen(QPen(accent, 1.3));
        p.drawLine(QPointF(1, 1), QPointF(4.5, 4.5));
        p.drawLine(QPointF(15, 15), QPointF(11.5, 11.5));
        p.drawLine(QPointF(1, 1), QPointF(4, 1));
        p.drawLine(QPointF(1, 1), QPointF(1, 4));
        p.drawLine(QPointF(15, 15), QPointF(12, 15));
        p.drawLine(QPointF(15, 15), QPointF(15, 12));
        break;
    case Glyph::One:
    case Glyph::Two:
    case Glyph::Three: {
        // The pane count comes from the glyph, so one drawing serves all three pictures.
        const int panes = glyph == Glyph::One ? 1 : glyph == Glyph::Two ? 2 : 3;
        // The panes share 13 pixels of height. With three panes each is about 4.33 high, so they
        // start at about 1.5, 5.83 and 10.17 and end at 14.5.
        const double h = 13.0 / panes;
        p.setBrush(QColor(0xF4, 0xF4, 0xF4));
        for (int i = 0; i < panes; ++i)
            p.drawRect(QRectF(1.5, 1.5 + i * h, 13, h));
        p.setPen(QPen(accent, 1.2));
        // Each curve runs from 0.7 to 0.3 of its pane's height, which is a rise because y grows
        // downwards. With a single pane it goes from y 10.6 to y 5.4.
        for (int i = 0; i < panes; ++i)
            p.drawLine(QPointF(3, 1.5 + (i + 0.7) * h), QPointF(13, 1.5 + (i + 0.3) * h));
        break;
    }
    }
    return QIcon(pixmap);
}

TFont TahomaFont(int points, bool bold)
{
    TFont font;
    font.SetName("Tahoma");
    font.SetSize(points);
    font.SetStyle(bold ? fsBold : 0);
    return font;
}

} // namespace

// The order matters here: the controls exist before any state is set, the state is set before
// Settings is handed to the core, and the stored settings are applied last, on top of the starting
// values.
TAppGraphView::TAppGraphView(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("AppGraphView"));
    SetCaption(QStringLiteral("Graph"));
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(kWidth, kHeight);
    // BuildPopup captures toolbar actions such as ZoomMode and ShowOneGraph and adds PrintPreview
    // to the menu, so BuildForm has to create them first.
    BuildForm();
    BuildPopup();
    // The host is asked for only after the form style is set, and may be null; when there is one,
    // it gets the starting size as well.
    SetFormStyle(TFormStyle::fsMDIChild);
    if (MDIHost())
        MDIHost()->resize(kWidth, kHeight);

    // The cast gives null when the owner's core is of another type. The view then still works, but
    // skips registration and the locked writes to Settings.
    core = dynamic_cast<HXR_Core *>(GetCore());
    Core = core;
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView");
        if (guard)
            if (MessageHandler *handler = core->GetMessageHandler())
                handler->RegisterWindow(Handle());
    }
    RegisterMessages();

    LastLiveMode = false;
    TimeSourceChannel = nullptr;
    XAxisChannel = nullptr;
    CursorBusy = false;
    // An index of -1 means that no channel is chosen on that axis. SmoothingComboSelect relies on
    // this to skip empty axes.
    YMenuIndex.fill(-1);
    XMenuIndex = -1;
    CurrentAxis = 0;
    {
        TStringList buttons;
        // There are two captions because the window starts with one graph, and each graph has two
        // Y axes.
        buttons.Add("None");
        buttons.Add("None");
        AdvancedGraph1->SetYAxisButtonsText(buttons);
    }
    AdvancedGraph1->SetXAxisButtonText("None");
    SmoothingLevel = 5;
    LiveAxisChannels.fill(nullptr);
    LiveBufferSeconds = 5;
    // Setting the index from code does not emit the combo box's activated signal, so no line is
    // rebuilt here. The index equals the level because the items run from 0 to 5 in order.
    SmoothingCombo->setCurrentIndex(5);

    // The flags are summed from zero, each at most once, from the menu's check marks. BuildPopup
    // checks only the hidden Axis Name item, so the mode starts as kShowAxisName alone.
    DisplayMode = 0;
    if (MnuDisplayMinMax->isChecked())
        DisplayMode += kShowMinMax;
    if (MnuDisplayConditions->isChecked())
        DisplayMode += kShowConditions;
    if (MnuDisplayFileName->isChecked())
        DisplayMode += kShowFileName;
    if (MnuDisplayAxisName->isChecked())
        DisplayMode += kShowAxisName;
    if (MnuAucActive->isChecked()) {
        DisplayMode += kShowAUC;
        AdvancedGraph1->SetShowAUC(true);
    }

    // This must be set before LockAxesExecute, which reads it to decide whether to rescale the
    // axes.
    ManualScaling = false;
    LockAxesExecute();
    // Checking an action from code does not emit triggered, so MouseModeChange does not run; the
    // graph's mode and the record are set by hand below.
    PointerMode->setChecked(true);
    MnuPointer->setChecked(true);
    AdvancedGraph1->SetMouseNone();
    Settings.MouseMode = AdvancedGraph1->GetMouseMode();

    // The core gets the address of a member, so the record must be withdrawn before this object is
    // freed. SettingsRegistered remembers whether there is anything to withdraw.
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::TAppGraphView(TComponent* Owner)");
        if (guard)
            SettingsRegistered = core->AddGraphSettings(&Settings);
    }
    ApplyDisplaySettings();
    // The notes name the smoothing in use from the start, not only after the
    // next change of channels.
    UpdateGraphNotes();
    RememberBounds();
    RefreshChannelList();
}

// Teardown runs from the sources of work to the data: first the timers, then the pending lines and
// their builder, then the core's references to this window, and last the channel list and core
// pointers.
TAppGraphView::~TAppGraphView()
{
    Timer1->stop();
    LiveChannelUpdate->stop();
    // The builder thread ends before the window it reports to goes.
    DropPendingLines(-1);
    LineBuilder.reset();
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::~TAppGraphView(TComponent* Owner)");
        // The record must leave the core's slots whatever the lock says: the
        // core would otherwise keep a pointer into a freed window.
        if (SettingsRegistered)
            core->RemoveGraphSettings(&Settings);
        if (MessageHandler *handler = core->GetMessageHandler())
            handler->UnregisterWindow(Handle());
    }
    MenuChannels.Clear(false);
    // With both pointers null, anything that still runs during the base class's destruction takes
    // the branches meant for a view without a core.
    core = nullptr;
    Core = nullptr;
}

// Creates the control bar, the actions, the graph and the timers. Everything is given a Qt parent,
// so the members are plain pointers that are never deleted by hand.
void TAppGraphView::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ControlBar1 = new QWidget(this);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ControlBar1->setAutoFillBackground(true);
    QPalette barPalette = ControlBar1->palette();
    barPalette.setColor(QPalette::Window, FromTColor(kBarColor));
    ControlBar1->setPalette(barPalette);
    auto *bar = new QHBoxLayout(ControlBar1);
    bar->setContentsMargins(8, 2, 8, 2);
    bar->setSpacing(12);
    layout->addWidget(ControlBar1);

    ToolBar1 = new QToolBar(ControlBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    bar->addWidget(ToolBar1);

    // The action is passed as a reference to the member pointer, so the member is filled in before
    // the connections below copy it. Every action starts checkable; a plain command has to switch
    // that off afterwards.
    auto makeAction = [this](QAction *&action, const char *name, const char *caption, const char *hint, Glyph glyph) {
        action = new QAction(MakeIcon(glyph), QString::fromLatin1(caption), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(QString::fromLatin1(hint));
        action->setCheckable(true);
    };
    // An action group is exclusive by default, so checking one mode unchecks the other two.
    MouseModeGroup = new QActionGroup(this);
    // The captions of these three actions are also their keys: MouseModeChange compares the text.
    // Changing or translating one here without changing it there makes its button do nothing to
    // the graph.
    makeAction(ZoomMode, "ZoomMode", "ZoomMode", "Zoom Mode", Glyph::Zoom);
    makeAction(PanMode, "PanMode", "PanMode", "Pan Mode", Glyph::Pan);
    makeAction(PointerMode, "PointerMode", "PointerMode", "Pointer Mode", Glyph::Pointer);
    for (QAction *mode : {ZoomMode, PanMode, PointerMode}) {
        MouseModeGroup->addAction(mode);
        ToolBar1->addAction(mode);
        // The connection is to triggered, not toggled. Code can therefore call setChecked to match
        // a button to the state without running the handler again.
        connect(mode, &QAction::triggered, this, [this, mode] { MouseModeChange(mode); });
    }
    ToolBar1->addSeparator();
    makeAction(LockAxes, "LockAxes", "Axes", "Lock/Unlock Axes", Glyph::Axes);
    makeAction(CursorToggle, "CursorToggle", "Cursor", "Show/Hide Cursor", Glyph::Cursor);
    makeAction(RescaleAxes, "RescaleAxes", "Rescale", "Rescale Axes", Glyph::Rescale);
    // Rescaling is a single command with no state to show, so it must not stay pressed.
    RescaleAxes->setCheckable(false);
    ToolBar1->addAction(LockAxes);
    ToolBar1->addAction(CursorToggle);
    ToolBar1->addAction(RescaleAxes);
    connect(LockAxes, &QAction::triggered, this, [this] { LockAxesExecute(); });
    connect(CursorToggle, &QAction::triggered, this, [this] { CursorToggleExecute(); });
    connect(RescaleAxes, &QAction::triggered, this, [this] { RescaleAxesExecute(); });
    ToolBar1->addSeparator();
    GraphQtyGroup = new QActionGroup(this);
    makeAction(ShowOneGraph, "ShowOneGraph", "One Graph", "One Graph", Glyph::One);
    makeAction(ShowTwoGraphs, "ShowTwoGraphs", "Two Graphs", "Two Graphs", Glyph::Two);
    makeAction(ShowThreeGraphs, "ShowThreeGraphs", "Three Graphs", "Three Graphs", Glyph::Three);
    for (QAction *qty : {ShowOneGraph, ShowTwoGraphs, ShowThreeGraphs}) {
        GraphQtyGroup->addAction(qty);
        ToolBar1->addAction(qty);
        connect(qty, &QAction::triggered, this, [this, qty] { UpdateGraphQty(qty); });
    }
    ShowOneGraph->setChecked(true);
    // The toolbar makes its own button for each action, so the buttons can be named only after the
    // actions were added. Each takes its action's object name.
    for (QAction *action : ToolBar1->actions())
        if (QWidget *button = ToolBar1->widgetForAction(action))
            button->setObjectName(action->objectName());

    LiveChannels = new QAction(QStringLiteral("Live Channels"), this);
    LiveChannels->setObjectName(QStringLiteral("LiveChannels"));
    LiveChannels->setToolTip(QStringLiteral("Show Live/Replay Channels"));
    LiveChannels->setVisible(false);
    connect(LiveChannels, &QAction::triggered, this, [this] { LiveChannelsExecute(); });
    PrintPreview = new QAction(QStringLiteral("Print Preview"), this);
    PrintPreview->setObjectName(QStringLiteral("PrintPreview"));
    connect(PrintPreview, &QAction::triggered, this, [this] { PrintPreviewExecute(); });

    SmoothingPanel = new QWidget(ControlBar1);
    SmoothingPanel->setObjectName(QStringLiteral("SmoothingPanel"));
    SmoothingPanel->setToolTip(QStringLiteral("Changes the line smoothing coefficient"));
    auto *smoothing = new QHBoxLayout(SmoothingPanel);
    smoothing->setContentsMargins(0, 0, 0, 0);
    smoothing->setSpacing(6);
    SmoothingLabel = new QLabel(QStringLiteral("Smoothing:"), SmoothingPanel);
    SmoothingLabel->setObjectName(QStringLiteral("SmoothingLabel"));
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setPointSize(12);
    labelFont.setBold(true);
    SmoothingLabel->setFont(labelFont);
    SmoothingCombo = new QComboBox(SmoothingPanel);
    SmoothingCombo->setObjectName(QStringLiteral("SmoothingCombo"));
    // The items are added in order from 0, which makes index, text and smoothing level the same
    // number. The constructor and SmoothMenuClick both set the level by index.
    for (int i = 0; i <= 5; ++i)
        SmoothingCombo->addItem(QString::number(i));
    connect(SmoothingCombo, &QComboBox::activated, this, [this] { SmoothingComboSelect(); });
    smoothing->addWidget(SmoothingLabel);
    smoothing->addWidget(SmoothingCombo);
    bar->addWidget(SmoothingPanel);

    ChannelTypeSelector = new QComboBox(ControlBar1);
    ChannelTypeSelector->setObjectName(QStringLiteral("ChannelTypeSelector"));
    // The order is fixed: LiveChannelsExecute selects index 0 for replay and 1 for live.
    ChannelTypeSelector->addItems({QStringLiteral("Replay Channels"), QStringLiteral("Live Channels")});
    ChannelTypeSelector->setToolTip(QStringLiteral("Select to switch between live and replay channels."));
    ChannelTypeSelector->setVisible(false);
    connect(ChannelTypeSelector, &QComboBox::activated, this, [this] { ChannelTypeSelectorSelect(); });
    bar->addStretch(1);

    AdvancedGraph1 = new TAdvancedGraph(this);
    AdvancedGraph1->setObjectName(QStringLiteral("AdvancedGraph1"));
    AdvancedGraph1->SetMainTitleFont(TahomaFont(12, true));
    AdvancedGraph1->SetGraphNotesFont(TahomaFont(10, true));
    AdvancedGraph1->SetAxisLabelsFont(TahomaFont(8, true));
    AdvancedGraph1->SetAxisButtonsFont(TahomaFont(8, true));
    AdvancedGraph1->Graph1Percent = 1.0;
    AdvancedGraph1->SetMainTitle("Velmora Research");
    AdvancedGraph1->SetGraphNotes("CF: SAE, Smoothing: 0");
    AdvancedGraph1->MouseWheelZoomRate = 0.2;
    AdvancedGraph1->SetFadeColor(kFadeColor);
    // The callbacks drop the sender, button and shift state and pass on only what the view uses:
    // the axis number or the graph coordinates.
    AdvancedGraph1->OnXAxisButtonClicked = [this](QObject *, TMouseButton, TShiftState, int, int) {
        AdvancedGraph1XAxisButtonClicked();
    };
    AdvancedGraph1->OnYAxisButtonClicked = [this](QObject *, int axis, TMouseButton, TShiftState, int, int) {
        AdvancedGraph1YAxisButtonClicked(axis);
    };
    AdvancedGraph1->OnCursorChanged = [this](QObject *, double x) { AdvancedGraph1CursorChanged(x); };
    AdvancedGraph1->OnGraphMouseDown = [this](QObject *, TMouseButton, TShiftState, int, int, int, double x,
                                              double y) { AdvancedGraph1GraphMouseDown(x, y); };
    // Called once the titles, fonts, colours and callbacks above are in place.
    AdvancedGraph1->Loaded();
    // The stretch factor gives spare height to the graph, while the control bar stays at its own
    // height.
    layout->addWidget(AdvancedGraph1, 1);

    MnuChanlist = new QMenu(this);
    MnuChanlist->setObjectName(QStringLiteral("MnuChanlist"));

    // The timer is only configured here. The replay messages start and stop it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    LiveChannelUpdate = new QTimer(this);
    LiveChannelUpdate->setObjectName(QStringLiteral("LiveChannelUpdate"));
    LiveChannelUpdate->setInterval(kTimerMs);
    connect(LiveChannelUpdate, &QTimer::timeout, this, [this] { LiveChannelUpdateTimer(); });
}

// Builds the context menu as a second way to reach the toolbar's commands. Items with a toolbar
// twin pass their state to that action and then call the same handler, so the behaviour lives in
// one place.
void TAppGraphView::BuildPopup()
{
    GraphOptionsPopup = new QMenu(this);
    GraphOptionsPopup->setObjectName(QStringLiteral("GraphOptionsPopup"));
    auto item = [this](QMenu *menu, const char *name, const char *text) {
        QAction *action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto submenu = [this](const char *name, const char *text) {
        QMenu *menu = GraphOptionsPopup->addMenu(QString::fromLatin1(text));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };

    QMenu *mouse = submenu("MnuMouseMode", "Mouse Mode");
    auto *mouseGroup = new QActionGroup(this);
    MnuZoom = item(mouse, "MnuZoom", "Zoom");
    MnuPan = item(mouse, "MnuPan", "Pan");
    MnuPointer = item(mouse, "MnuPointer", "Pointer");
    // Each menu item is paired with its toolbar action. The action is checked first, which emits
    // no triggered signal, so the handler then has to be called explicitly. The handler checks the
    // menu item in turn, which changes nothing when the click came from here.
    for (auto [menuItem, mode] : {std::pair{MnuZoom, ZoomMode}, std::pair{MnuPan, PanMode},
                                  std::pair{MnuPointer, PointerMode}}) {
        menuItem->setCheckable(true);
        mouseGroup->addAction(menuItem);
        // The lambda keeps a copy of the pointer, since the loop's own variable is gone by the
        // time the item is clicked.
        QAction *target = mode;
        connect(menuItem, &QAction::triggered, this, [this, target] {
            target->setChecked(true);
            MouseModeChange(target);
        });
    }
    MnuCursor = item(GraphOptionsPopup, "MnuCursor", "Cursor");
    MnuCursor->setCheckable(true);
    connect(MnuCursor, &QAction::triggered, this, [this] { CursorToggleExecute(); });
    MnuRescale = item(GraphOptionsPopup, "MnuRescale", "Rescale Axes");
    connect(MnuRescale, &QAction::triggered, this, [this] { RescaleAxesExecute(); });
    MnuLockAxes = item(GraphOptionsPopup, "MnuLockAxes", "Lock Axes");
    MnuLockAxes->setCheckable(true);
    connect(MnuLockAxes, &QAction::triggered, this, [this] {
        // LockAxesExecute reads the toolbar action and not the menu item, so the new state must be
        // copied across before the call.
        LockAxes->setChecked(MnuLockAxes->isChecked());
        LockAxesExecute();
    });

    QMenu *count = submenu("MnuNumberOfGraphs", "Number Of Graphs");
    auto *countGroup = new QActionGroup(this);
    // The position in this array is the number of graphs less one, the same as in MnuGraphCount.
    const std::array<QAction *, 3> qty{ShowOneGraph, ShowTwoGraphs, ShowThreeGraphs};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "MnuGraphs" + std::to_string(i + 1);
        // The temporary strings live until the call returns, and by then the item has copied them
        // into QStrings.
        MnuGraphCount[static_cast<size_t>(i)] = item(count, name.c_str(), std::to_string(i + 1).c_str());
        QAction *menuItem = MnuGraphCount[static_cast<size_t>(i)];
        menuItem->setCheckable(true);
        countGroup->addAction(menuItem);
        QAction *target = qty[static_cast<size_t>(i)];
        connect(menuItem, &QAction::triggered, this, [this, target] {
            target->setChecked(true);
            UpdateGraphQty(target);
        });
    }
    MnuGraphCount[0]->setChecked(true);

    MnuSmoothing = submenu("MnuSmoothing", "Smoothing");
    MnuSmoothing->setToolTip(QStringLiteral("Select Smoothing"));
    auto *smoothGroup = new QActionGroup(this);
    for (int i = 0; i <= 5; ++i) {
        const std::string name = "MnuSmooth" + std::to_string(i);
        QAction *menuItem = item(MnuSmoothing, name.c_str(), std::to_string(i).c_str());
        menuItem->setCheckable(true);
        // The level travels as the item's data, so SmoothMenuClick need not parse the caption. It
        // is also the item's position in SmoothItems.
        menuItem->setData(i);
        if (i != 2)
            menuItem->setToolTip(QString::number(i) + QStringLiteral(" Smoothing"));
        smoothGroup->addAction(menuItem);
        SmoothItems[static_cast<size_t>(i)] = menuItem;
        connect(menuItem, &QAction::triggered, this, [this, menuItem] { SmoothMenuClick(menuItem); });
    }
    // This must match the level of 5 that the constructor gives to SmoothingLevel and the combo
    // box.
    SmoothItems[5]->setChecked(true);

    MnuLiveChannels = item(GraphOptionsPopup, "MnuLiveChannels", "Live Channels");
    MnuLiveChannels->setVisible(false);
    connect(MnuLiveChannels, &QAction::triggered, this, [this] { LiveChannelsExecute(); });

    MnuBufferSize = submenu("MnuBufferSize", "Live Buffer Size");
    MnuBufferSize->setToolTip(QStringLiteral("The amount of data visible on the X axis"));
    // A submenu's entry in its parent is its menuAction, so that is what has to be hidden; hiding
    // the menu itself would leave the entry in place.
    MnuBufferSize->menuAction()->setVisible(false);
    // LiveChannelsExecute enables the submenu in live mode and disables it again for replay.
    MnuBufferSize->setEnabled(false);
    auto *bufferGroup = new QActionGroup(this);
    for (int size : kBufferSizes) {
        const std::string text = std::to_string(size);
        QAction *menuItem = item(MnuBufferSize, ("MnuBuffer" + text).c_str(), text.c_str());
        menuItem->setCheckable(true);
        // The size is stored as a number for BufferClick to read.
        menuItem->setData(size);
        menuItem->setToolTip(QStringLiteral("Buffer size of ") + QString::number(size));
        menuItem->setChecked(size == 5);
        bufferGroup->addAction(menuItem);
        connect(menuItem, &QAction::triggered, this, [this, menuItem] { BufferClick(menuItem); });
    }

    MnuDisplay = submenu("MnuDisplay", "Display");
    MnuDisplay->setToolTip(QStringLiteral("Changes the line labels."));
    // The group makes the display choices exclusive in the menu, although DisplayMode holds them
    // as separate flags.
    auto *displayGroup = new QActionGroup(this);
    MnuDisplayMinMax = item(MnuDisplay, "MnuDisplayMinMax", "Min/Max Values");
    MnuDisplayMinMax->setToolTip(QStringLiteral("Show min/max on line labels."));
    MnuDisplayConditions = item(MnuDisplay, "MnuDisplayConditions", "Conditions");
    MnuDisplayConditions->setToolTip(QStringLiteral("Show run conditions on line labels."));
    MnuDisplayAxisName = item(MnuDisplay, "MnuDisplayAxisName", "Axis Name");
    MnuDisplayAxisName->setVisible(false);
    MnuDisplayFileName = item(MnuDisplay, "MnuDisplayFileName", "File Name");
    MnuDisplayFileName->setToolTip(QStringLiteral("Show only the run name on line labels."));
    MnuDisplayNothing = item(MnuDisplay, "MnuDisplayNothing", "Nothing");
    for (QAction *menuItem :
         {MnuDisplayMinMax, MnuDisplayConditions, MnuDisplayAxisName, MnuDisplayFileName, MnuDisplayNothing}) {
        menuItem->setCheckable(true);
        displayGroup->addAction(menuItem);
    }
    // The item is hidden yet checked: it stands for the starting state, which the constructor
    // reads from these check marks to form DisplayMode.
    MnuDisplayAxisName->setChecked(true);
    connect(MnuDisplayMinMax, &QAction::triggered, this, [this] { MnuDisplayMinMaxClick(); });
    connect(MnuDisplayConditions, &QAction::triggered, this, [this] { MnuDisplayConditionsClick(); });
    connect(MnuDisplayAxisName, &QAction::triggered, this, [this] { MnuDisplayAxisNameClick(); });
    connect(MnuDisplayFileName, &QAction::triggered, this, [this] { MnuDisplayFileNameClick(); });
    connect(MnuDisplayNothing, &QAction::triggered, this, [this] { MnuDisplayNothingClick(); });

    MnuManualScaling = item(GraphOptionsPopup, "MnuManualScaling", "Manual Scaling");
    connect(MnuManualScaling, &QAction::triggered, this, [this] { ManualScalingClick(); });

    MnuAuc = submenu("MnuAuc", "Area Under Curve");
    MnuAuc->menuAction()->setVisible(false);
    MnuAuc->setEnabled(false);
    MnuAucActive = item(MnuAuc, "MnuAucActive", "Active");
    MnuAucActive->setCheckable(true);
    MnuAucMin = item(MnuAuc, "MnuAucMin", "Set Min");
    MnuAucMax = item(MnuAuc, "MnuAucMax", "Set Max");
    // A checkable item has toggled itself before it triggers; the command
    // toggles it again.
    connect(MnuAucActive, &QAction::triggered, this, [this] {
        MnuAucActive->setChecked(!MnuAucActive->isChecked());
        MnuAucActiveClick();
    });
    connect(MnuAucMin, &QAction::triggered, this, [this] { MnuAucMinClick(); });
    connect(MnuAucMax, &QAction::triggered, this, [this] { MnuAucMaxClick(); });

    MnuNotes = submenu("MnuNotes", "Notes");
    MnuNotes->menuAction()->setVisible(false);
    MnuShowNotes = item(MnuNotes, "MnuShowNotes", "Show");
    MnuShowNotes->setCheckable(true);
    MnuAddNote = item(MnuNotes, "MnuAddNote", "Add At Cursor");
    MnuAddNote->setEnabled(false);
    MnuEditNote = item(MnuNotes, "MnuEditNote", "Edit");
    MnuEditNote->setEnabled(false);
    connect(MnuShowNotes, &QAction::triggered, this, [this] { MnuShowNotesClick(); });

    // The action was created in BuildForm with the view as its parent; adding it to the menu does
    // not pass on ownership.
    GraphOptionsPopup->addAction(PrintPreview);
}

// Connects the application's messages to this view. The handlers capture the view itself, and each
// returns 0 as its result.
void TAppGraphView::RegisterMessages()
{
    OnMessage(WM_GRAPH_LINES_BUILT, [this](WindowMessage &) {
        CommitPendingLines();
        return LRESULT{0};
    });
    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        UpdateGraphNotes();
        // An exception is stopped here so that it does not escape the message handler, and so that
        // the bottom title is still updated after a failed refresh.
        try {
            RefreshChannelList();
        } catch (const std::exception &) {
            // The next refresh starts again from scratch.
        }
        UpdateBottomTitle();
        return LRESULT{0};
    });
    OnMessage(WM_REPLAY_PLAYING, [this](WindowMessage &m) {
        // A nonzero wParam means playing. On zero the timer stops and one last tick is run by
        // hand, so that whatever changed since the previous interval is still handled.
        if (m.wParam != 0) {
            Timer1->start();
        } else {
            Timer1->stop();
            Timer1Timer();
        }
        return LRESULT{0};
    });
    OnMessage(WM_REPLAY_FILE_SELECTED, [this](WindowMessage &m) {
        // Given a pointer, any_cast returns null instead of throwing when the message holds
        // another type. The selection is then treated as an empty path.
        const auto *selection = std::any_cast<ReplayFileSelection>(&m.data);
        SelectReplayFile(selection ? selection->path : std::string());
        return LRESULT{0};
    });
    OnMessage(WM_MAIN_RESIZED, [this](WindowMessage &m) {
        // The two factors travel as the raw bits of floats in the low 32 bits of each parameter.
        // The narrowing comes first because bit_cast needs equal sizes. For example 0x3F800000 is
        // read as 1.0, whereas an ordinary conversion would give 1065353216.
        ProportionalResize(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                           std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
        return LRESULT{0};
    });
    OnMessage(WM_REPLAY_STARTED, [this](WindowMessage &) {
        Timer1->start();
        return LRESULT{0};
    });
    // This only stops the timer, without the extra tick that WM_REPLAY_PLAYING runs on a zero.
    OnMessage(WM_REPLAY_STOPPED, [this](WindowMessage &) {
        Timer1->stop();
        return LRESULT{0};
    });
    OnMessage(WM_GRAPH_CURSOR, [this](WindowMessage &m) {
        MoveCursorToTime(m.wParam);
        return LRESULT{0};
    });
}

// Without a core, correction standard 1 is used. The smoothing shown is the one in Settings, not
// SmoothingLevel, so a caller that changes the level must store it in Settings before calling
// this.
void TAppGraphView::UpdateGraphNotes()
{
    const uint16_t standard = core ? core->GetCorrectionStandard() : 1;
    AdvancedGraph1->SetGraphNotes("CF: " + CorrectionStandard(standard).name +
                                  ", Smoothing: " + std::to_string(Settings.Smoothing));
}

// This does not look at ManualScaling. Callers that rescale as a side effect test the flag
// themselves, while the user's own Rescale command runs even when manual scaling is on.
void TAppGraphView::Rescale()
{
    AdvancedGraph1->AutoScaleAxes();
}

// Finds the mode by the action's caption, switches the graph and checks the menu twin. An unknown
// caption returns before Settings is touched.
void TAppGraphView::MouseModeChange(QAction *sender)
{
    if (!sender)
        return;
    const QString caption = sender->text();
    if (caption == QLatin1String("ZoomMode")) {
        AdvancedGraph1->SetMouseZoom();
        MnuZoom->setChecked(true);
    } else if (caption == QLatin1String("PanMode")) {
        AdvancedGraph1->SetMousePan();
        MnuPan->setChecked(true);
    } else if (caption == QLatin1String("PointerMode")) {
        AdvancedGraph1->SetMouseNone();
        MnuPointer->setChecked(true);
    } else {
        return;
    }
    // The graph has already switched by now. If the lock is not obtained, only the shared record
    // keeps its former mode.
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::MouseModeChange");
        if (guard)
            Settings.MouseMode = AdvancedGraph1->GetMouseMode();
    }
}

// Takes the state from the toolbar action, so whoever calls this sets that action first. The menu
// item follows it, and the axes are rescaled unless the user has set their ranges by hand.
void TAppGraphView::LockAxesExecute()
{
    AdvancedGraph1->SetLockAxesTogether(LockAxes->isChecked());
    MnuLockAxes->setChecked(LockAxes->isChecked());
    if (!ManualScaling)
        Rescale();
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::LockAxesExecute");
        if (guard)
            Settings.AxesLocked = AdvancedGraph1->GetLockAxesTogether() ? 1 : 0;
    }
}

void TAppGraphView::RescaleAxesExecute()
{
    Rescale();
}

// Applies the level shown in the combo box: it rebuilds each axis that has a channel, then
// refreshes the labels, the scale, the record and the notes. The menu route ends here too.
void TAppGraphView::SmoothingComboSelect()
{
    // Text that is not a number converts to 0, and the clamp keeps the level a valid index into
    // the six SmoothItems.
    SmoothingLevel = std::clamp(SmoothingCombo->currentText().toInt(), 0, 5);
    SmoothItems[static_cast<size_t>(SmoothingLevel)]->setChecked(true);
    // The flag stays at 1 for the whole loop and must go back to 0 afterwards, so an early return
    // must not be added in between.
    SelectingYAxis = 1;
    // Two Y axes belong to each graph: with three graphs the loop visits axes 0 to 5.
    const int axes = 2 * AdvancedGraph1->GetNumGraphs();
    for (int j = 0; j < axes; ++j)
        if (YMenuIndex[static_cast<size_t>(j)] >= 0)
            RebuildAxis(j);
    SelectingYAxis = 0;
    CurrentAxis = 0;
    UpdateLineLabels();
    if (!ManualScaling)
        Rescale();
    // Stored before the notes are rebuilt, because UpdateGraphNotes takes the level from Settings.
    Settings.Smoothing = SmoothingLevel;
    UpdateGraphNotes();
}

void TAppGraphView::SmoothMenuClick(QAction *item)
{
    if (!item)
        return;
    // Setting the index does not emit activated, so the combo box's handler is called directly
    // below.
    SmoothingCombo->setCurrentIndex(std::clamp(item->data().toInt(), 0, 5));
    SmoothingComboSelect();
}

// Clears the Y axis choices, refreshes the channel list, then sets the controls for the mode in
// LastLiveMode. Smoothing is available only for replay, and the buffer size only for live
// channels.
void TAppGraphView::LiveChannelsExecute()
{
    YMenuIndex.fill(-1);
    RefreshChannelList();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TAppGraphView::LiveChannelsExecute");
    if (!guard)
        return;
    const bool live = LastLiveMode;
    MnuSmoothing->setEnabled(!live);
    SmoothingCombo->setEnabled(!live);
    MnuBufferSize->setEnabled(live);
    // The selector is set to the mode in force. This emits no activated signal, so it does not
    // lead back into ChannelTypeSelectorSelect.
    ChannelTypeSelector->setCurrentIndex(live ? 1 : 0);
}

// The picked index is not read. The action runs LiveChannelsExecute, which then sets the selector
// to the mode that LastLiveMode holds.
void TAppGraphView::ChannelTypeSelectorSelect()
{
    LiveChannels->trigger();
}

// Only stores the new length, such as 30 for the item "30"; nothing is redrawn here. Missing or
// non-numeric data converts to 0 and is ignored.
void TAppGraphView::BufferClick(QAction *item)
{
    if (item && item->data().toInt() > 0)
        LiveBufferSeconds = item->data().toInt();
}

// Flips the graph's own state and copies the result to the check mark, so the two cannot drift
// apart. It also works when called without a click, as ApplyDisplaySettings does.
void TAppGraphView::MnuShowNotesClick()
{
    AdvancedGraph1->SetNotesVisible(!AdvancedGraph1->GetNotesVisible());
    MnuShowNotes->setChecked(AdvancedGraph1->GetNotesVisible());
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGraphView::MnuShowNotesClick");
        if (guard)
            Settings.NotesVisible = AdvancedGraph1->GetNotesVisible() ? 1 : 0;
    }
}

// The dialog is modal and lives on the stack, so the graph and view pointers it is given outlive
// it. It reports the choice through a plain function pointer together with the owner to pass back.
void TAppGraphView::ManualScalingClick()
{
    TManualScalingForm dialog(this);
    dialog.Graph = AdvancedGraph1;
    dialog.OnManualScaling = &TAppGraphView::SetManualScaling;
    dialog.CallbackOwner = this;
    dialog.CheckBoxManualScaling->setChecked(ManualScaling);
    dialog.ShowModal();
}

// A static function, as the callback has no object of its own: the view comes back as an untyped
// pointer, and null is ignored. It only sets the flag; the axes are left as they are.
void TAppGraphView::SetManualScaling(void *view, bool on)
{
    if (auto *self = static_cast<TAppGraphView *>(view))
        self->ManualScaling = on;
}

// Brings the controls into line with the Settings record. Each value is compared with the current
// state and its handler runs only on a difference, because several handlers toggle: calling one
// when the states already agree would turn the option the wrong way.
void TAppGraphView::ApplyDisplaySettings()
{
    // The choices in Settings are the ones to show now, whatever either
    // mode held before.
    m_channelChoices.Reset();
    // Stored values outside their ranges come from a damaged or foreign
    // settings file: they are left alone rather than half applied.
    if ((Settings.AxesLocked != 0) != LockAxes->isChecked()) {
        LockAxes->setChecked(Settings.AxesLocked != 0);
        LockAxesExecute();
    }
    // A count outside 1 to 3, such as 0 or 4, leaves the present number of graphs. Checking the
    // action does not run its handler, so UpdateGraphQty is called as well.
    if (Settings.GraphCount >= 1 && Settings.GraphCount <= 3 && Settings.GraphCount != AdvancedGraph1->GetNumGraphs()) {
        QAction *qty = Settings.GraphCount == 1 ? ShowOneGraph : Settings.GraphCount == 2 ? ShowTwoGraphs : ShowThreeGraphs;
        qty->setChecked(true);
        UpdateGraphQty(qty);
    }
    // For example, a stored 3 against a current level of 5 goes through SmoothMenuClick to the
    // combo box and SmoothingComboSelect, which rebuilds the lines and stores 3 again. The range
    // test also protects the index into SmoothItems.
    if (Settings.Smoothing >= 0 && Settings.Smoothing <= 5 && Settings.Smoothing != SmoothingLevel) {
        QAction *smooth = SmoothItems[static_cast<size_t>(Settings.Smoothing)];
        smooth->setChecked(true);
        SmoothMenuClick(smooth);
    }
    // Both sides are reduced to true or false, so any nonzero stored value counts as on. A stored
    // 1 with the flag clear in DisplayMode runs the click. DisplayMode is read afresh in each
    // test, since an earlier click may have changed it.
    if ((Settings.ShowMinMax != 0) != ((DisplayMode & kShowMinMax) != 0))
        MnuDisplayMinMaxClick();
    if ((Settings.ShowConditions != 0) != ((DisplayMode & kShowConditions) != 0))
        MnuDisplayConditionsClick();
    if ((Settings.ShowFileName != 0) != ((DisplayMode & kShowFileName) != 0))
        MnuDisplayFileNameClick();
    if ((Settings.ShowAxisName != 0) != ((DisplayMode & kShowAxisName) != 0))
        MnuDisplayAxisNameClick();
    if ((Settings.ShowAUC != 0) != ((DisplayMode & kShowAUC) != 0))
        MnuAucActiveClick();
    if (AdvancedGraph1->AUCStartX != Settings.AUCStart)
        AdvancedGraph1->AUCStartX = Settings.AUCStart;
    if (AdvancedGraph1->AUCEndX != Settings.AUCEnd)
        AdvancedGraph1->AUCEndX = Settings.AUCEnd;
    if ((Settings.NotesVisible != 0) != AdvancedGraph1->GetNotesVisible())
        MnuShowNotesClick();
    // The graph is set directly instead of through CursorToggleExecute, so the toolbar and menu
    // marks are both updated by hand.
    if ((Settings.CursorShown != 0) != AdvancedGraph1->GetShowCursor()) {
        AdvancedGraph1->SetShowCursor(Settings.CursorShown != 0);
        CursorToggle->setChecked(Settings.CursorShown != 0);
        MnuCursor->setChecked(Settings.CursorShown != 0);
    }
    // The labels come after the display flags have settled, and the channel list last, once the
    // number of graphs is final.
    UpdateLineLabels();
    RefreshChannelList();
}

// Stops the work in progress and drops the view's references to channels, so that nothing here
// points at one after closing. The registrations with the core stay until the destructor; the base
// class closes the form last.
void TAppGraphView::FormClose()
{
    Timer1->stop();
    LiveChannelUpdate->stop();
    DropPendingLines(-1);
    MenuChannels.Clear(false);
    LineAxisMap.clear();
    LiveAxisChannels.fill(nullptr);
    TimeSourceChannel = nullptr;
    XAxisChannel = nullptr;
    TKVForm::FormClose();
}

void TAppGraphView::FormResize()
{
    RememberBounds();
}

// The menu opens at the pointer in screen coordinates, and popup returns at once without waiting
// for a choice. Accepting the event keeps it from going on to the parent widget.
void TAppGraphView::contextMenuEvent(QContextMenuEvent *event)
{
    GraphOptionsPopup->popup(event->globalPos());
    event->accept();
}
