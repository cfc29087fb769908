// The map editor window: its form, construction and destruction, the
// presentation by device kind, the connection to the one fuel module, the
// initialisation after connecting, the application messages, the periodic
// status texts, reading the map from the device and saving it to a file.
#include "tuning/TFormTBMain.h"

#include <bit>
#include <cmath>
#include <exception>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "controls/gauges/TKVRotateLabel.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5ThrottleRecord.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "platform/trace/Trace.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/DeviceChange.h"
#include "platform/text/Text.h"
#include "tuning/TransferScope.h"

namespace {

// Grid sizes by the font-size setting: font, row height, column width.
struct GridSize {
    int font, row, column;
};
GridSize GridSizeOf(int size)
{
    // The values 0 and 2 have their own sizes; everything else, 1 as well as a setting out of
    // range, gets the middle one, which equals the 45 x 18 cells that BuildForm starts with.
    switch (size) {
    case 0: return {8, 16, 40};
    case 2: return {12, 20, 55};
    default: return {10, 18, 45};
    }
}

// Parallel to buttonActions in BuildForm: the text at index i labels the button that triggers the
// action at index i, so both arrays must change together.
const char *const kButtonTexts[6] = {"Get Map", "Send Map", "Get Table", "Send Table", "Open Map", "Save Map"};

uint32_t DefaultTicks()
{
    return GetTickCount();
}

// The device's channel-list hold: DeviceBaseKR5::ReadChannelList fills a list.
std::shared_ptr<ChannelList> ReadChannels(DeviceBaseKR5 &device, uint16_t &status)
{
    auto list = std::make_shared<ChannelList>();
    // The list is returned even when the read fails, so callers must look at status, where 0 means
    // success, before they rely on it.
    status = device.ReadChannelList(*list);
    return list;
}

} // namespace

// Watches the application's mouse presses for those into the editor.
class TFormTBMain::MouseActivateFilter : public QObject {
public:
    explicit MouseActivateFilter(TFormTBMain &form) : m_form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every event passes here, those posted by the module tasks too.
        TakeOverPostedEvent();
        // isWidgetType must be tested before the cast, since an application filter also sees
        // objects that are not widgets. Returning false below lets the press go on to its target,
        // so the click both activates the window and does its normal work.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
            (watched == &m_form || m_form.isAncestorOf(static_cast<QWidget *>(watched))))
            m_form.FormMouseActivate();
        return false;
    }

private:
    TFormTBMain &m_form;
};

// The order matters: the actions must exist before BuildForm puts them on bars and buttons, the
// grid before its size is set, and the map before the presentation choice that reads its device
// type. The message handlers and the application-wide mouse filter come last, when the fields they
// use are set.
TFormTBMain::TFormTBMain(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("FormTBMain"));
    SetCaption(QStringLiteral("Trimbay"));
    resize(900, 600);
    BuildActions();
    BuildForm();
    BuildEditing();
    BuildTransferActions();
    BuildTrimActions();
    AddToolActionsToPopup();

    StringGrid1->SetColCount(2);
    StringGrid1->SetRowCount(2);
    StringGrid1->SetSelection({1, 1, 1, 1});
    KVRotateLabelXAxis->SetCaption("");
    KVRotateLabelYAxis->SetCaption("");
    // Until this line map may be null, which is why the notes handlers connected in BuildForm test
    // it.
    map = std::make_unique<KR5Map>();
    currentTable = nullptr;
    tpClosedCounts = 0;
    tpSpanCounts = 1023;
    statusHoldMs = 0;
    layoutChanged = {};
    mapChanged = deviceChanged = configWritten = looptrimMode = connecting = false;
    deviceErrorCount = 0;
    deviceLabel = "Device";
    confirmSend = true;
    TickCount = &DefaultTicks;

    ReadSettings();
    if (map->deviceType == KR5Map::kDeviceKR5)
        ActionViewBikeExecute();
    else
        ActionViewAutoExecute();
    ApplyFontSize(fontSize);

    core = dynamic_cast<HXR_Core *>(GetCore());
    Core = core;
    if (ICore *c = GetCore(); c && c->GetMessageHandler())
        c->GetMessageHandler()->RegisterWindow(Handle());
    SetFormStyle(TFormStyle::fsMDIChild);
    RememberBounds();

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        RefreshChannels();
        return LRESULT{0};
    });
    OnMessage(WM_DEVICE_CALIBRATED, [this](WindowMessage &m) {
        // A transfer must not have its map changed under it: a message that arrives meanwhile is
        // put off, and GetMapFromDevice calls RunDeferredMessages at its end. Several handlers
        // below open with the same test.
        if (DeferDuringTransfer(m))
            return LRESULT{0};
        // Tells the next OnDeviceArrived that the device was changed from this program, so that it
        // does not simply initialise again.
        deviceChanged = true;
        ForgetSentMap();
        // Only the controller's map carries the throttle scale, and only a
        // calibration with closed below open inside the 10-bit range is one;
        // the tuning module's (0, 0) only says that it was calibrated.
        const auto closed = static_cast<int64_t>(m.wParam);
        // For example closed 102 and open 920 are accepted, while closed 500 with open 300, or an
        // open of 1023, leaves the scale table alone.
        const auto open = static_cast<int64_t>(m.lParam);
        if (map->deviceType == KR5Map::kDeviceRLX && 0 < closed && closed < open && open < 1023)
            SetThrottleScale(static_cast<int>(closed), static_cast<int>(open));
        // Read after the table was rewritten, because for the controller the closed point and the
        // span are derived from that very table.
        ReadThrottleCalibration();
        MapReplaced();
        return LRESULT{0};
    });
    OnMessage(WM_USB_DEVICE_ARRIVED, [this](WindowMessage &m) {
        if (DeferDuringTransfer(m))
            return LRESULT{0};
        OnDeviceArrived(m.wParam, m.lParam);
        return LRESULT{0};
    });
    OnMessage(WM_USB_DEVICE_REMOVED, [this](WindowMessage &m) {
        OnDeviceRemoved(m.wParam, m.lParam);
        return LRESULT{0};
    });
    OnMessage(WM_MAIN_RESIZED, [this](WindowMessage &m) {
        // The two message words carry the bit patterns of 32-bit floats, not integers: 0x3F800000
        // stands for 1.0. The narrowing to 32 bits is needed because bit_cast wants equal sizes.
        ProportionalResize(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                           std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
        return LRESULT{0};
    });
    OnMessage(WM_DEVICE_CONFIG_WRITTEN, [this](WindowMessage &) {
        configWritten = true;
        deviceChanged = true;
        ForgetSentMap();
        return LRESULT{0};
    });
    OnMessage(WM_LOOPTRIM_SWITCHED, [this](WindowMessage &m) {
        if (DeferDuringTransfer(m))
            return LRESULT{0};
        OnLooptrimSwitched(m.wParam, m.lParam);
        return LRESULT{0};
    });
    OnMessage(WM_FIRMWARE_UPDATED, [this](WindowMessage &) {
        deviceChanged = true;
        ForgetSentMap();
        return LRESULT{0};
    });
    // The message bus is in-process: these come from the program's own
    // device dialogs only.
    OnMessage(WM_APPLY_TRIMS, [this](WindowMessage &m) {
        if (DeferDuringTransfer(m))
            return LRESULT{0};
        SendWithTrims(true);
        return LRESULT{0};
    });
    OnMessage(WM_CLEAR_TRIMS, [this](WindowMessage &m) {
        if (DeferDuringTransfer(m))
            return LRESULT{0};
        SendWithTrims(false);
        return LRESULT{0};
    });
    OnMessage(WM_SINGLE_MAP_POSITION, [this](WindowMessage &) {
        KeepFirstPosition();
        return LRESULT{0};
    });
    OnMessage(WM_ACTIVATE, [this](WindowMessage &m) {
        if ((m.wParam & 0xFFFF) == WA_ACTIVE)
            ActivateWindow();
        return LRESULT{0};
    });
    // A click anywhere into the window (docked or not) must activate it.
    mouseActivateFilter = std::make_unique<MouseActivateFilter>(*this);
    // Installed on the application because a press goes to the child widget under the mouse, which
    // a filter on the form itself would not see.
    qApp->installEventFilter(mouseActivateFilter.get());
}

// Takes the window down in a fixed order: commit the typed value, stop the filter and the timer,
// save, release the trace marks, and last drop the map and the device. Saving and
// ReleaseTraceChannels come while the map and the channels still exist.
TFormTBMain::~TFormTBMain()
{
    // A value still typed counts as an edit; then no event passes here any more.
    CommitCellEdit();
    WatchTypedValue(false);
    mouseActivateFilter.reset();
    if (Timer1)
        Timer1->stop();
    // Reached without a close of the window (the program ends): the
    // question can only be asked here.
    if (mapChanged && !m_closeAnswered) {
        // No Cancel here, unlike FormCloseQuery: a destructor cannot keep the window open. 0 asks,
        // 1 saves without asking, and other values drop the changes.
        if (saveOnExit == 0) {
            if (MessageBox(Handle(), "Save map before exiting?", "Save", MB_YESNO | MB_ICONQUESTION) == IDYES)
                ActionSaveMapExecute();
        } else if (saveOnExit == 1) {
            ActionSaveMapExecute();
        }
    }
    WriteSettings();
    // The trace marks go with the window, whatever the mode or trace state.
    bool changed = false;
    ReleaseTraceChannels(changed);
    if (changed && core && core->GetMessageHandler())
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    currentTable = nullptr;
    map.reset();
    deviceInfo.clear();
    channelList.reset();
    channels.Clear(false);
    SetEditorFocus(false);
    module = SmartPointer<IModule>();
    device = SmartPointer<DeviceBaseKR5>();
}

uint32_t TFormTBMain::Ticks() const
{
    return TickCount ? TickCount() : GetTickCount();
}

// ---------------------------------------------------------------- the form

void TFormTBMain::BuildActions()
{
    auto make = [this](QAction *&action, const char *name, const char *text) {
        action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action);
    };
    make(ActionViewBike, "ActionViewBike", "View KR5");
    make(ActionViewAuto, "ActionViewAuto", "View RLX");
    make(ActTuneConfiguration, "ActTuneConfiguration", "Tune Configuration");
    make(ActTBOptions, "ActTBOptions", "Trimbay Options");
    make(ActionGetMap, "ActionGetMap", "Get Map");
    make(ActionSendMap, "ActionSendMap", "Send Map");
    make(ActionGetTable, "ActionGetTable", "Get Table");
    make(ActionSendTable, "ActionSendTable", "Send Table");
    make(ActionOpenMap, "ActionOpenMap", "Open Map");
    make(ActionSaveMap, "ActionSaveMap", "Save Map");
    make(ActionGoToCurrentCell, "ActionGoToCurrentCell", "GoTo Current Cell");
    make(ActionApplySelectedTrims, "ActionApplySelectedTrims", "Apply Selected Trims");
    make(ActionClearSelectedTrims, "ActionClearSelectedTrims", "Clear Selected Trims");
    ActionGetMap->setShortcut(QKeySequence(Qt::Key_F7));
    ActionGoToCurrentCell->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    ActionGoToCurrentCell->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionGetMap->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionViewBike->setVisible(false);
    ActionViewAuto->setVisible(false);
    ActionApplySelectedTrims->setEnabled(false);
    ActionClearSelectedTrims->setEnabled(false);
    connect(ActionGetMap, &QAction::triggered, this, [this] { ActionGetMapExecute(); });
    connect(ActionSaveMap, &QAction::triggered, this, [this] { ActionSaveMapExecute(); });
    connect(ActTBOptions, &QAction::triggered, this, [this] {
        // An exception must not travel out of a slot into Qt's event loop, so it is turned into a
        // message box here.
        try {
            ActTBOptionsExecute();
        } catch (const std::exception &e) {
            // A trace time that is not a number: the class library's conversion error.
            MessageBox(Handle(), e.what(), "Error", MB_OK | MB_ICONERROR);
        }
    });
    connect(ActionGoToCurrentCell, &QAction::triggered, this, [this] { ActionGoToCurrentCellExecute(); });
    BuildToolActions();
}

// Lays the window out as a bar host on top, a body with a fixed left column and a stretching main
// panel, and a status line. The children of MainPanel get no layout here; instead the resize
// events of both panels are filtered and lead to MainPanelResize.
void TFormTBMain::BuildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bars = new QWidget(this);
    bars->setObjectName(QStringLiteral("ControlBarHost"));
    // Two rows: the transfer and file bars, then the editing bar.
    auto *barsColumn = new QVBoxLayout(bars);
    barsColumn->setContentsMargins(0, 0, 0, 0);
    barsColumn->setSpacing(0);
    auto *barsLayout = new QHBoxLayout;
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(0);
    barsColumn->addLayout(barsLayout);
    ControlBar1 = new QToolBar(bars);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    for (QAction *a : {ActionGetMap, ActionSendMap, ActionGetTable, ActionSendTable})
        ControlBar1->addAction(a);
    ControlBar2 = new QToolBar(bars);
    ControlBar2->setObjectName(QStringLiteral("ControlBar2"));
    for (QAction *a : {ActionOpenMap, ActionSaveMap, ActTBOptions})
        ControlBar2->addAction(a);
    barsLayout->addWidget(ControlBar1);
    barsLayout->addSpacing(25);
    barsLayout->addWidget(ControlBar2);
    barsLayout->addStretch(1);
    outer->addWidget(bars);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    outer->addWidget(body, 1);

    LeftPanel = new QWidget(body);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setFixedWidth(210);
    bodyLayout->addWidget(LeftPanel);
    MainPanel = new QWidget(body);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    bodyLayout->addWidget(MainPanel, 1);

    LogoPanel = new QWidget(LeftPanel);
    LogoPanel->setObjectName(QStringLiteral("LogoPanel"));
    LogoPanel->setFixedHeight(70);
    Logo = new QLabel(LogoPanel);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setAlignment(Qt::AlignCenter);
    Logo->resize(180, 56);
    ButtonPanel = new QWidget(LeftPanel);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    // Six rows of 30 pixels plus 10: button i sits at y = 5 + 30 * i, so the last runs from 155 to
    // 181 inside a height of 190.
    ButtonPanel->setFixedHeight(6 * 30 + 10);
    QAction *buttonActions[6] = {ActionGetMap, ActionSendMap, ActionGetTable, ActionSendTable, ActionOpenMap, ActionSaveMap};
    for (size_t i = 0; i < Buttons.size(); ++i) {
        auto *button = new QPushButton(QString::fromLatin1(kButtonTexts[i]), ButtonPanel);
        button->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        button->resize(150, 26);
        button->move(0, 5 + 30 * static_cast<int>(i));
        QAction *action = buttonActions[i];
        button->setEnabled(action->isEnabled());
        // Keeps the button in step with its action: a plain QPushButton does not follow a QAction,
        // so the enabled state is copied once above and again on later changes, and a click is
        // passed to the action's trigger.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        Buttons[i] = button;
    }
    TreePanel = new QWidget(LeftPanel);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    TreeView1 = new QTreeWidget(TreePanel);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->move(5, 5);
    // Mouse events of a Qt item view arrive at its viewport, so the filter has to be set there and
    // not on the tree.
    TreeView1->viewport()->installEventFilter(this);
    auto *leftLayout = new QVBoxLayout(LeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(LogoPanel);
    leftLayout->addWidget(ButtonPanel);
    leftLayout->addWidget(TreePanel, 1);

    GridPanel = new QWidget(MainPanel);
    GridPanel->setObjectName(QStringLiteral("GridPanel"));
    lblTreePath = new QLabel(GridPanel);
    lblTreePath->setObjectName(QStringLiteral("lblTreePath"));
    QFont pathFont = lblTreePath->font();
    pathFont.setBold(true);
    lblTreePath->setFont(pathFont);
    KVRotateLabelXAxis = new TKVRotateLabel(GridPanel);
    KVRotateLabelXAxis->setObjectName(QStringLiteral("KVRotateLabelXAxis"));
    KVRotateLabelYAxis = new TKVRotateLabel(GridPanel);
    KVRotateLabelYAxis->setObjectName(QStringLiteral("KVRotateLabelYAxis"));
    KVRotateLabelYAxis->SetOrientation(900);
    for (TKVRotateLabel *label : {KVRotateLabelXAxis, KVRotateLabelYAxis}) {
        TFont font = label->GetFont();
        font.SetStyle(fsBold);
        font.SetHeight(14);
        label->SetFont(font);
    }
    StringGrid1 = new TKVCustomStringGrid(GridPanel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->SetColCount(11);
    StringGrid1->SetRowCount(4);
    StringGrid1->SetDefaultColWidth(45);
    StringGrid1->SetDefaultRowHeight(18);
    StringGrid1->FixedColor = 0xC0C0C0;
    StringGrid1->Font().SetName("Tahoma");
    StringGrid1->Font().SetHeight(13);
    StringGrid1->Options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                           goDrawFocusSelected | goTabs | goAlwaysShowEditor;
    StringGrid1->TraceColor = 0xC10052;
    StringGrid1->TraceShadowColor = 0xFF6CAB;
    StringGrid1->DefaultDrawing = false;
    StringGrid1->OnDrawCell = [this](QObject *, int col, int row, TRect rect, TGridDrawState state) {
        StringGrid1DrawCell(col, row, rect, state);
    };
    StringGrid1->addAction(ActionGoToCurrentCell);

    LabelNotesTitle1 = new QLabel(QStringLiteral("Notes"), MainPanel);
    LabelNotesTitle1->setObjectName(QStringLiteral("LabelNotesTitle1"));
    LabelNotesTitle2 = new QLabel(QStringLiteral("Map 2 Notes"), MainPanel);
    LabelNotesTitle2->setObjectName(QStringLiteral("LabelNotesTitle2"));
    MemoNotes1 = new QPlainTextEdit(MainPanel);
    MemoNotes1->setObjectName(QStringLiteral("MemoNotes1"));
    MemoNotes2 = new QPlainTextEdit(MainPanel);
    MemoNotes2->setObjectName(QStringLiteral("MemoNotes2"));
    for (QPlainTextEdit *memo : {MemoNotes1, MemoNotes2}) {
        memo->resize(300, 80);
        memo->installEventFilter(this);
    }
    MemoNotes2->hide();
    LabelNotesTitle2->hide();
    // textChanged also fires when code fills the box, so filling it marks the map as changed
    // unless the signal is blocked or mapChanged is restored afterwards.
    connect(MemoNotes1, &QPlainTextEdit::textChanged, this, [this] {
        if (!map)
            return;
        map->notes[0] = ToCp1252(MemoNotes1->toPlainText());
        mapChanged = true;
    });
    connect(MemoNotes2, &QPlainTextEdit::textChanged, this, [this] {
        if (!map)
            return;
        map->notes[1] = ToCp1252(MemoNotes2->toPlainText());
        mapChanged = true;
    });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanels[0] = new QLabel(StatusBar1);
    StatusPanels[0]->setMinimumWidth(170);
    StatusPanels[1] = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusPanels[0]);
    StatusBar1->addWidget(StatusPanels[1], 1);
    outer->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    MainPanel->installEventFilter(this);
    LeftPanel->installEventFilter(this);
}

void TFormTBMain::SetStatus(const std::string &word, const std::string &text)
{
    StatusPanels[0]->setText(FromCp1252(word));
    StatusPanels[1]->setText(FromCp1252(text));
}

void TFormTBMain::ApplyFontSize(int size)
{
    const GridSize s = GridSizeOf(size);
    StringGrid1->Font().SetSize(s.font);
    StringGrid1->SetDefaultRowHeight(s.row);
    StringGrid1->SetDefaultColWidth(s.column);
    StringGrid1->Invalidate();
}

// Switches labels, bars, logo and file filters between the two device kinds without touching the
// map or the device. It also runs at the end of a successful InitialiseDevice, and so forgets the
// remembered file names then too.
void TFormTBMain::ApplyPresentation(bool kr5)
{
    deviceLabel = kr5 ? "KR5" : "RLX";
    // The parent is the bar host from BuildForm, so this hides or shows both rows at once, the
    // editing bar included; the KR5 presentation uses the button panel instead.
    ControlBar1->parentWidget()->setVisible(!kr5);
    ButtonPanel->setVisible(kr5);
    ActTuneConfiguration->setVisible(kr5);
    // The logo: the product's name in its colours.
    QPixmap logo(180, 56);
    logo.fill(kr5 ? QColor(0x1E, 0x3C, 0x78) : QColor(0x78, 0x1E, 0x1E));
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&logo);
        QFont f = p.font();
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(logo.rect(), Qt::AlignCenter, QString::fromLatin1(kr5 ? "KR5" : "RLX"));
    }
    Logo->setPixmap(logo);
    Logo->setProperty("resource", QString::fromLatin1(kr5 ? "KR5_Logo" : "RLX_Logo"));
    // Open Map also lists every file, so that a map saved under another
    // name can still be found.
    if (kr5) {
        OpenFilter = QStringLiteral("Map Files (*.k5m);;Other Map Files (*.qxm);;All files (*)");
        SaveFilter = QStringLiteral("Map Files (*.k5m)");
    } else {
        SaveFilter = QStringLiteral("HXR Map Files (*.r4m)");
        OpenFilter = SaveFilter + QStringLiteral(";;All files (*)");
    }
    OpenFileName.clear();
    SaveFileName.clear();
    MainPanelResize();
}

void TFormTBMain::ActionViewBikeExecute()
{
    ApplyPresentation(true);
}

void TFormTBMain::ActionViewAutoExecute()
{
    ApplyPresentation(false);
}

// ---------------------------------------------------------------- showing and closing

void TFormTBMain::showEvent(QShowEvent *event)
{
    TKVForm::showEvent(event);
}

void TFormTBMain::FormShow()
{
    TKVForm::FormShow();
    // A No given at an earlier close does not count for the new showing.
    m_closeAnswered = false;
    MainPanelResize();
    // The timer rests while connecting, because the steps below can process events and a tick
    // could then run in the middle of them.
    Timer1->stop();
    StringGrid1->SetTraceOn(showCellTrace);
    TryConnect();
    if (device && device->IsConnected()) {
        InitialiseDevice();
        deviceChanged = false;
    }
    Timer1->start();
}

void TFormTBMain::FormCloseQuery(bool &canClose)
{
    // A value still being typed is an unsaved edit too.
    CommitCellEdit();
    // Already answered No at this window's close: the program's end asks no more.
    if (!mapChanged || m_closeAnswered)
        return;
    // 0 asks, 1 saves without asking, and another value lets the window close with the changes
    // dropped. canClose is cleared when the user cancels or when the save fails or leaves
    // something unsaved, so the window then stays open with the edits.
    if (saveOnExit == 0) {
        const int answer =
            MessageBox(Handle(), "Save map before exiting?", "Save", MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            canClose = false;
        } else if (answer == IDYES) {
            // With two positions one save may leave the other unsaved.
            canClose = SaveMapToFile(*map) && !mapChanged;
        } else {
            // Remembers the No, since mapChanged stays true and would otherwise bring the question
            // up again, here or in the destructor.
            m_closeAnswered = true;
        }
    } else if (saveOnExit == 1) {
        canClose = SaveMapToFile(*map) && !mapChanged;
    }
}

void TFormTBMain::WMSysCommand(unsigned command)
{
    // A child window's close command is asked about here; a refusal returns before the base class
    // sees the command. If the query runs again during the same close it is silent, as the map is
    // saved, m_closeAnswered is set or the setting asks nothing.
    if (command == SC_CLOSE && IsMDIChild()) {
        bool canClose = true;
        FormCloseQuery(canClose);
        if (!canClose)
            return;
    }
    TKVForm::WMSysCommand(command);
}

void TFormTBMain::FormClose()
{
    SetEditorFocus(false);
    TKVForm::FormClose();
}

void TFormTBMain::hideEvent(QHideEvent *event)
{
    SetEditorFocus(false);
    TKVForm::hideEvent(event);
}

void TFormTBMain::FormActivate()
{
    TKVForm::FormActivate();
    // A notes box may already hold the focus when the window is activated; the flag is then set
    // here instead of waiting for a FocusIn event.
    if (MemoNotes1->hasFocus() || MemoNotes2->hasFocus())
        SetEditorFocus(true);
}

void TFormTBMain::FormResize()
{
    if (!FrozenBounds)
        RememberBounds();
}

void TFormTBMain::resizeEvent(QResizeEvent *event)
{
    TKVForm::resizeEvent(event);
    MainPanelResize();
}

void TFormTBMain::SetEditorFocus(bool on)
{
    if (core)
        core->mapEditorFocus = on;
}

bool TFormTBMain::eventFilter(QObject *watched, QEvent *event)
{
    // The typed-value watch comes first and may consume the event; what the branches below handle
    // is still passed on to the base class.
    if (m_watchingTypedValue && TypedValueEvent(watched, event))
        return true;
    if ((watched == MainPanel || watched == LeftPanel) && event->type() == QEvent::Resize) {
        MainPanelResize();
    } else if (watched == MemoNotes1 || watched == MemoNotes2) {
        if (event->type() == QEvent::FocusIn)
            SetEditorFocus(true);
        else if (event->type() == QEvent::FocusOut)
            SetEditorFocus(false);
        else if (event->type() == QEvent::MouseButtonPress)
            static_cast<QWidget *>(watched)->setFocus();
    } else if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        TreeView1MouseUp(mouse->button(), mouse->position().toPoint());
    }
    return TKVForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the device connection

bool TFormTBMain::DeviceReady() const
{
    return device && device->IsConnected() && device->IsVerified();
}

// Finds the fuel module to work with. It counts the modules of both products that have a device
// path and then has three outcomes: exactly one is connected and kept, several are dropped with a
// warning, and none leaves the status text as it is. The connecting flag keeps a nested call from
// starting a second search.
void TFormTBMain::TryConnect()
{
    // Waits at most 20 x 100 ms for another attempt, processing events meanwhile, and then gives
    // up without an error.
    for (int waited = 0; connecting && waited < 2000; waited += 100) {
        Sleep(100);
        QApplication::processEvents();
    }
    if (connecting)
        return;
    connecting = true;

    ICore *c = GetCore();
    HardwareManager *hardware = c ? c->GetHardwareManager() : nullptr;
    // An empty list results when the core or the hardware manager is missing or the guard is not
    // obtained, so these cases count as no device.
    auto query = [&](uint16_t product, HardwareManager::ModuleList &out) {
        out.clear();
        if (!c || !hardware)
            return;
        ThreadSafeGuard guard(*c, "TFormTBMain::TryConnect");
        if (guard)
            hardware->GetUSBModulesByID(kVendorID, product, out);
    };
    // An entry without a path is not counted. OnDeviceRemoved reads an empty path the same way, as
    // a device that is gone.
    auto hasPath = [](const SmartPointer<DeviceBaseKR5> &d) { return d && !d->DeviceRecord.DevicePath.empty(); };

    for (;;) {
        HardwareManager::ModuleList rlx, kr5;
        query(kProductRLX, rlx);
        query(kProductKR5, kr5);
        int countA = 0, countB = 0;
        for (auto *list : {&rlx, &kr5}) {
            for (SmartPointer<IModule> &m : *list) {
                SmartPointer<DeviceBaseKR5> d;
                if (!m || !m.CastTo(d))
                    continue;
                // Set for each module that can be cast, with or without a path, so after the loop
                // these hold the last one seen, not necessarily the one that was counted.
                module = m;
                device = d;
                if (hasPath(d))
                    (list == &rlx ? countA : countB)++;
            }
        }
        // Asks again for the product that was counted and picks the entry with a path. Example: an
        // RLX with a path and a KR5 without give countA = 1 and countB = 0, the loop above ends on
        // the KR5, and this search puts the RLX into module and device.
        if (countA + countB == 1) {
            HardwareManager::ModuleList only;
            query(countA == 1 ? kProductRLX : kProductKR5, only);
            for (SmartPointer<IModule> &m : only) {
                SmartPointer<DeviceBaseKR5> d;
                if (m && m.CastTo(d) && hasPath(d)) {
                    module = m;
                    device = d;
                    break;
                }
            }
            if (module && !module->IsConnected()) {
                module->Connect();
                if (device)
                    device->MarkReopened();
            }
            if (module && module->IsConnected() && device) {
                // Start of a new error watch: WatchErrors compares with 0 again and drops a change
                // it had not yet confirmed.
                deviceErrorCount = 0;
                errorPending = false;
                SetStatus("Status: Connected", deviceLabel + " connected.");
            } else {
                SetStatus("Status: Not connected", "Error connecting.");
            }
        } else if (countA + countB > 1) {
            // Asked once; the editor then waits, usable, for a removal
            // (OnDeviceRemoved) instead of asking again at once forever.
            module = SmartPointer<IModule>();
            device = SmartPointer<DeviceBaseKR5>();
            const std::string text =
                "More than one " + deviceLabel + "device connected. Please remove additional devices.";
            SetStatus("Status: Not connected", text);
            if (!tooManyDevicesWarned) {
                tooManyDevicesWarned = true;
                MessageBox(Handle(), text, "Warning.", MB_OK | MB_ICONWARNING);
            }
            break;
        }
        tooManyDevicesWarned = false;
        break;
    }
    connecting = false;
}

// Reads what the editor needs to know from a connected device: identity, channel list, records
// and, if so set, the whole map. The steps share one result code; after the first failure the
// later reads are skipped, the presentation stays and an error box ends the run.
void TFormTBMain::InitialiseDevice()
{
    if (!device || !device->IsConnected())
        return;
    DeviceBaseKR5 &d = *device;
    uint16_t result = 0;
    // A type other than KR5 is treated as RLX. Set before the reads, since the branches below and
    // RefreshChannels go by it.
    map->deviceType = d.GetDeviceType() == KR5Map::kDeviceKR5 ? KR5Map::kDeviceKR5 : KR5Map::kDeviceRLX;
    deviceInfo.assign(DeviceBaseKR5::kGUIDBlockBytes, 0);
    result = d.ReadGUIDBlock(deviceInfo.data());
    if (result == 0) {
        channelList = ReadChannels(d, result);
        map->channelList = channelList;
    }
    if (result == 0) {
        // Bytes 24 and 25 of this block are joined below with the low byte first: 0x34 and 0x12
        // give 0x1234.
        std::array<uint8_t, DeviceBaseKR5::kDeviceBlockBytes> status{};
        // The device's own block: the identity block of either model.
        result = d.ReadIdentityBlock(status.data());
        // The device's status word; the map type code stays the map's own.
        if (result == 0)
            map->controllerMode = static_cast<uint16_t>(status[24] | (status[25] << 8));
    }
    if (result == 0) {
        if (map->deviceType == KR5Map::kDeviceKR5) {
            result = d.ReadDeviceRecord(map->deviceRecord.data());
            if (result == 0)
                result = d.ReadMapRecord(map->mapRecord.data());
            if (result == 0)
                looptrimMode = IsLooptrimEnabled();
        } else {
            map->deviceRecord.fill(0);
        }
    }
    RefreshChannels();
    // The device that comes back after a send it accepted holds the open map.
    if (result == 0 && getMapOnConnect && !DeviceHoldsOpenMap())
        ActionGetMapExecute();
    // Must follow the Get Map above, which may replace map: for an RLX the calibration is derived
    // from the tables of the map open now. A failed Get Map reports itself and does not change
    // result.
    if (result == 0)
        ReadThrottleCalibration();
    if (result == 0) {
        if (map->deviceType == KR5Map::kDeviceRLX) {
            ActionViewAutoExecute();
            if (channelList) {
                // Without this channel in the list fuelScalar keeps its value. Otherwise a tenth
                // of the reading is stored, cut to a whole number: 147 gives 14.
                const uint8_t id = channelList->IdOfCode(14);
                if (id != ChannelList::kNoId)
                    map->fuelScalar = static_cast<int32_t>(std::trunc(d.ReadChannelValue(id) * 0.1));
            }
        } else {
            ActionViewBikeExecute();
        }
    }
    if (result != 0) {
        SetStatus("Status: Error", "Failed to initialize.");
        MessageBox(Handle(),
                   "Failed to initialize " + deviceLabel + ". \r\n\r\nPlease unplug the " + deviceLabel + " and try again.",
                   "Error.", MB_OK | MB_ICONERROR);
    }
}

void TFormTBMain::RefreshChannels()
{
    ICore *c = GetCore();
    ChannelFactory *factory = c ? c->GetChannelFactory() : nullptr;
    if (!factory)
        return;
    factory->Lock();
    channels.Clear(false);
    ChannelID filter;
    filter.Kind = map->deviceType == KR5Map::kDeviceKR5 ? 3 : 2;
    factory->FindMatching(&channels, filter, 0);
    factory->Unlock();
}

// Derives the closed point and the span of the throttle, in counts. For an RLX they come from the
// scale table in the open map, for a KR5 from a record read from the device.
void TFormTBMain::ReadThrottleCalibration()
{
    if (map->deviceType == KR5Map::kDeviceRLX) {
        for (const std::unique_ptr<KR5Table> &t : map->tables) {
            if (t->header.kind != KR5Map::kKindScale || t->header.subKind != 0 || !t->xAxis || !t->data)
                continue;
            tpClosedCounts = 1;
            tpSpanCounts = 1023;
            // The smaller of stored count and capacity bounds both loops, so a count above the
            // capacity cannot lead past the axis.
            const int n = std::min<int>(t->xAxis->count, GetAxisCapacity(*map, *t->xAxis));
            // The first loop finds the first non-zero cell and takes the point before it as
            // closed, hence the start at 1; the second finds the first 255. With axis 0, 100, 900,
            // 1023 and cells 0, 0, 255, 255, both stop at i = 2: closed is point 1, 100, and the
            // span is 900 - 100 = 800. A table without a rise keeps 1 and 1023.
            int i = 1;
            for (; i < n; ++i) {
                if (GetTableCellValue(*map, *t, 0, i) != 0) {
                    tpClosedCounts = static_cast<int>(DecodeChannelValue(*map, *t->xAxis, i - 1, false));
                    break;
                }
            }
            for (; i < n; ++i) {
                if (GetTableCellValue(*map, *t, 0, i) == 255) {
                    tpSpanCounts = static_cast<int>(DecodeChannelValue(*map, *t->xAxis, i, false)) - tpClosedCounts;
                    break;
                }
            }
        }
        return;
    }
    if (!device)
        return;
    std::array<uint8_t, 64> calibration{};
    // Without a readable calibration the span stays as it was.
    if (device->ReadThrottleCalibration(calibration.data()) != 0)
        return;
    // The record's words are both ends' own millivolts (as the calibration
    // writes them); the span is the one the calibration dialog gives too.
    const kr5throttle::Ends ends = kr5throttle::Decode(calibration);
    tpClosedCounts = ends.closedCounts;
    tpSpanCounts = ends.SpanCounts();
}

// Writes a four-point scale that ReadThrottleCalibration can take apart again: closed 100 and open
// 900 give the axis 0, 100, 900, 1023 and the cells 0, 0, 255, 255. The caller must ensure 0 <
// closed < open < 1023, or the axis would not rise. The first matching table is the one rewritten.
void TFormTBMain::SetThrottleScale(int closed, int open)
{
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        if (t->header.kind != KR5Map::kKindScale || t->header.subKind != 0 || !t->xAxis || !t->data)
            continue;
        // Four points must fit; with a smaller axis the table is left as it was.
        if (GetAxisCapacity(*map, *t->xAxis) < 4)
            return;
        t->xAxis->count = 4;
        const int points[4] = {0, closed, open, 1023};
        const int cells[4] = {0, 0, 255, 255};
        for (int i = 0; i < 4; ++i) {
            EncodeChannelValue(*map, *t->xAxis, i, points[i], false);
            // Cells are addressed from 1 here, while the axis index and the reads in
            // ReadThrottleCalibration start at 0: i = 0 goes to row 1, column 1.
            SetTableCellValue(*map, *t, 1, i + 1, 4, cells[i]);
        }
        return;
    }
}

// OK replaces the open map and its edits by the device's; Cancel leaves both sides as they are. It
// goes straight to GetMapFromDevice, because ActionGetMapExecute could ask this question again.
void TFormTBMain::OutOfSyncPrompt()
{
    if (MessageBox(Handle(), "Device Map is out of synch with open map.\r\nGet map from device now?", "Attention!",
                   MB_OKCANCEL | MB_ICONWARNING) == IDOK)
        GetMapFromDevice();
}

void TFormTBMain::OnDeviceArrived(WPARAM vendor, LPARAM product)
{
    // The dyno's gateway or any other product arriving leaves the editor as it is.
    if (vendor != kVendorID || (product != kProductRLX && product != kProductKR5))
        return;
    if (device && device->IsRestartedFromBootloader())
        return;
    Timer1->stop();
    TryConnect();
    // Three cases: a device not changed by this program is initialised; an RLX whose configuration
    // was written leads to the question; another change needs neither. The marks are cleared
    // afterwards, so they apply to one arrival.
    if (device && !deviceChanged) {
        InitialiseDevice();
    } else if (device && deviceChanged && configWritten && map->deviceType == KR5Map::kDeviceRLX) {
        OutOfSyncPrompt();
        BindTraceChannels();
    }
    deviceChanged = false;
    configWritten = false;
    Timer1->start();
}

void TFormTBMain::OnDeviceRemoved(WPARAM vendor, LPARAM product)
{
    if (tooManyDevicesWarned && vendor == kVendorID && (product == kProductRLX || product == kProductKR5)) {
        // One of several fuel devices went: the one left (if alone) is used.
        TryConnect();
        if (device && device->IsConnected())
            InitialiseDevice();
        return;
    }
    if (!device || vendor != kVendorID || (product != kProductRLX && product != kProductKR5))
        return;
    // The open device still has its path, so another fuel device was removed and this one goes on.
    if (!device->DeviceRecord.DevicePath.empty())
        return;
    statusHoldMs = 5000;
    SetStatus("Status: Not Connected", deviceLabel + " Disconnected.");
}

// ---------------------------------------------------------------- the map from the device and to a file

void TFormTBMain::ActionGetMapExecute()
{
    if (transferRunning)
        return;
    // Also when the command came another way than a press or a key.
    CommitCellEdit();
    // The device's map would replace edits that are nowhere else, unless it
    // is the very map the device accepted from this editor: then nothing is
    // out of step, and what is read is the same edit, still in no file.
    const bool unsaved = mapChanged;
    if (unsaved && !DeviceHoldsOpenMap()) {
        OutOfSyncPrompt();
        return;
    }
    GetMapFromDevice();
    if (unsaved)
        mapChanged = true;
}

// Reads the device's map into a new KR5Map and swaps it in only if the read succeeded, so a
// failure leaves the open map in place. Around the read it stops the timer, opens a transfer scope
// and stops a running stream, and it undoes these in the reverse order on both outcomes. One
// result code carries the first failure through the steps.
void TFormTBMain::GetMapFromDevice()
{
    if (transferRunning)
        return;
    // Callers such as OnDeviceArrived have stopped the timer already and start it themselves; it
    // is restarted here only if it was running.
    const bool wasRunning = Timer1->isActive();
    Timer1->stop();
    StringGrid1->SetSelection({1, 1, 1, 1});
    StringGrid1->SetEditorMode(false);
    StringGrid1->Invalidate();
    if (!DeviceReady()) {
        statusHoldMs = 5000;
        const std::string text = deviceLabel + " not connected or communicating.";
        SetStatus("Status: Error", text);
        MessageBox(Handle(), text, "Error!", MB_OK | MB_ICONERROR);
        if (wasRunning)
            Timer1->start();
        return;
    }
    DeviceBaseKR5 &d = *device;
    // An optional, so that the scope can be ended by reset() before the trace is bound and the
    // deferred messages run, not at the end of the method.
    std::optional<TransferScope> scope(std::in_place, *this);
    std::array<uint8_t, 9> streams{};
    uint16_t result = d.ReadStreamList(streams.data(), static_cast<uint32_t>(streams.size()));
    // Byte 0 above zero means a stream is listed, and bytes 1 and 2 hold its number, low byte
    // first: 01 05 00 is stream 5.
    const uint16_t stream = static_cast<uint16_t>(streams[1] | (streams[2] << 8));
    // Says whether this method has stopped a stream and must start it again. A listed stream that
    // cannot be stopped counts as a failure, and the map is not read.
    const bool stopped = result == 0 && streams[0] > 0 && d.StopStream(stream) == 0;
    if (result == 0 && streams[0] > 0 && !stopped)
        result = 1;

    auto fresh = std::make_unique<KR5Map>();
    fresh->deviceValue = map->deviceValue;
    fresh->deviceInfoCode = map->deviceInfoCode;
    fresh->deviceType = map->deviceType;
    fresh->controllerMode = map->controllerMode;
    if (result == 0) {
        if (d.GetDeviceType() == KR5Map::kDeviceKR5) {
            result = d.ReadDeviceRecord(fresh->deviceRecord.data());
            if (result == 0)
                result = d.ReadMapRecord(fresh->mapRecord.data());
        } else {
            fresh->deviceRecord.fill(0);
        }
    }
    std::shared_ptr<ChannelList> list;
    if (result == 0)
        list = ReadChannels(d, result);
    fresh->channelList = list;
    if (result == 0 && fresh->deviceType == KR5Map::kDeviceRLX) {
        if (channelList) {
            const uint8_t id = channelList->IdOfCode(14);
            if (id != ChannelList::kNoId)
                fresh->fuelScalar = static_cast<int32_t>(std::trunc(d.ReadChannelValue(id) * 0.1));
        }
        if (result == 0)
            result = d.ReadFuelConfig(fresh->fuelConfig.data());
        if (result == 0)
            result = d.ReadBoostConfig(fresh->boostConfig.data());
        if (result == 0)
            result = d.ReadCrankConfig(fresh->crankConfig.data());
        if (result == 0)
            result = d.ReadClampConfig(fresh->clampConfig.data());
        if (result == 0) {
            fresh->looptrimConfig = std::make_unique<std::array<uint8_t, 46>>();
            result = d.ReadLooptrimConfig(fresh->looptrimConfig->data());
            // Result 47 is not treated as a failure: the buffer is dropped, a null pointer then
            // marks the block as absent, and the read goes on. The same holds for xformConfig.
            if (result == 47) {
                fresh->looptrimConfig.reset();
                result = 0;
            }
        }
        if (result == 0) {
            fresh->xformConfig = std::make_unique<std::array<uint8_t, 5>>();
            result = d.ReadXformConfig(fresh->xformConfig->data());
            if (result == 47) {
                fresh->xformConfig.reset();
                result = 0;
            }
        }
    }
    if (result == 0)
        result = d.ReadMap(*fresh);

    if (result == 0) {
        // The table shown and the trace marks refer to the old map.
        currentTable = nullptr;
        // The old map is destroyed by this assignment, so pointers into it must have been cleared
        // before.
        map = std::move(fresh);
        channelList = list;
        // The device's map type code: a map must carry it to be sent back.
        std::array<uint8_t, DeviceBaseKR5::kInfoBlockBytes> devCfg{};
        if (d.ReadInfoBlock(devCfg.data()) == 0)
            map->deviceInfoCode = static_cast<uint16_t>(devCfg[20] | (devCfg[21] << 8));
        map->BuildUserTableList(true);
        layoutChanged[0] = layoutChanged[1] = layoutChanged[2] = false;
        // The open map is now the device's: nothing is left unsaved.
        mapChanged = false;
        RememberUnchangedPositions();
        editTable = nullptr;
        RefreshTableTree();
        statusHoldMs = 3000;
        SetStatus("Status: Success", "Map received successfully.");
    } else {
        statusHoldMs = 5000;
        SetStatus("Status: Error", "Failed Getting Map.");
        TraceWarning("TFormTBMain: Get Map failed with " + std::to_string(result));
        MessageBox(Handle(), "Failed Getting Map.", "Error!", MB_OK | MB_ICONERROR);
    }
    if (stopped)
        d.StartStream(stream);
    scope.reset();
    BindTraceChannels();
    // Messages put off during the transfer are handled now that the scope has ended and the new
    // map is in place.
    RunDeferredMessages();
    if (wasRunning)
        Timer1->start();
}

void TFormTBMain::FormMouseActivate()
{
    // focusWidget() is the child that would have the focus if this window were active. If it lacks
    // the focus, the window is taken as inactive and is activated by a message to itself; without
    // such a child nothing is sent.
    QWidget *active = focusWidget();
    if (active && !active->hasFocus())
        SendMessage(Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
}

void TFormTBMain::ActivateWindow()
{
    // A docked window is activated through its MDI area; a free one has no host, so its top-level
    // window is activated and FormActivate is called directly.
    if (QMdiSubWindow *host = MDIHost(); host && host->mdiArea()) {
        host->mdiArea()->setActiveSubWindow(host);
    } else {
        window()->activateWindow();
        FormActivate();
    }
}

// ---------------------------------------------------------------- the timer

void TFormTBMain::Timer1Timer()
{
    const bool wasRunning = Timer1->isActive();
    // Stopped during the work, because the message box in WatchErrors runs an event loop in which
    // further ticks would enter this method again.
    Timer1->stop();
    UpdateStatus();
    FeedTrace();
    WatchErrors();
    if (wasRunning)
        Timer1->start();
}

void TFormTBMain::UpdateStatus()
{
    // A message with a hold time stays until the time is used up, one interval per tick; the
    // connection text returns on the tick after that. With 3000 set, 3000 / kTimerMs ticks pass
    // first, rounded up.
    if (statusHoldMs > 0) {
        statusHoldMs -= kTimerMs;
        return;
    }
    if (!device || !device->IsConnected())
        SetStatus("Status: Not Connected", "No " + deviceLabel + " Connected.");
    else if (device->IsVerified())
        SetStatus("Status: Connected", deviceLabel + " Connected.");
    else
        SetStatus("Status: Error", deviceLabel + " Not Open.");
}

// Watches the KR5's error count in two steps without blocking: a changed value is noted, and at
// least kErrorConfirmMs later the value then read is compared with it. Example: 0 to 2 and still 2
// stores 2 and shows the box; 0 to 2 but 3 by then stores nothing, shows 3 errors in the status
// line, and the next tick starts over.
void TFormTBMain::WatchErrors()
{
    if (!device || map->deviceType != KR5Map::kDeviceKR5 || !device->IsConnected())
        return;
    const double v = device->ReadChannelValue(kErrorCountChannel);
    if (!errorPending) {
        if (static_cast<double>(deviceErrorCount) == v)
            return;
        // A change is confirmed only when it still holds on a tick 5 s later;
        // meanwhile the window stays responsive.
        errorPending = true;
        pendingErrorCount = v;
        pendingSince = Ticks();
        return;
    }
    if (Ticks() - pendingSince < kErrorConfirmMs)
        return;
    errorPending = false;
    const double w = v;
    const double first = pendingErrorCount;
    if (first == w) {
        // The box appears just for the step from 0 to a positive count; a later rise, say from 2
        // to 3, shows in the status line alone.
        const bool firstReport = deviceErrorCount == 0 && w > 0;
        deviceErrorCount = static_cast<int>(std::trunc(w));
        if (firstReport)
            MessageBox(Handle(), "There is an error on the KR5!", "Error!", MB_OK | MB_ICONERROR);
    }
    if (w > 0 || first > 0) {
        SetStatus("Status: Error", "KR5 has " + std::to_string(static_cast<int>(std::trunc(w))) + " errors.");
        // Without the hold the next UpdateStatus would overwrite the text with the connection
        // state.
        statusHoldMs = 3000;
    }
}
