#include "shell/TFrmHXRMain.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include "core/AppMessages.h"
#include "core/GlobalSettings.h"
#include "core/HighResTimer.h"
#include "core/ICore.h"
#include "core/KVThreads.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/PluginCreator.h"
#include "core/PluginManager.h"
#include "runs/ReplayFile.h"
#include "app/HXR_Core.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/AirfuelAtmoFactories.h"
#include "hardware/DrumFactory.h"
#include "hardware/HIDDeviceEx.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "hardware/ModuleIds.h"
#include "hardware/USBFactory.h"
#include "hardware/ui/TFormDynoConfig.h"
#include "hardware/ui/TFrmLoadControl.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TPanel.h"
#include "platform/forms/TTabSet.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "shell/PathText.h"
#include "shell/TFormAbout.h"
#include "shell/TFrmConfig.h"
#include "shell/TFrmDeviceManager.h"
#include "shell/TFrmFileManager.h"
#include "shell/TFrmSplash.h"
#include "shell/TFrmTableView.h"
#include "shell/TFrmTreeView.h"
#include "tuning/PLC_AppTrimbay.h"
#include "tuning/TFormTableProperties.h"
#include "views/PLC_AppGaugeView.h"
#include "views/PLC_AppGraphView.h"
#include "views/PLC_AppHistogramView.h"
#include "views/TAppHistogramView.h"

namespace {

constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr uint32_t kReplayClockPeriodMs = 100;
constexpr const char *kReplayClockName = "FormHXRMain-Thread";
// The start-up runs at the first paint; a window that does not paint by then
// (shown minimised, or on a screen that never exposes it) starts anyway.
constexpr int kFirstPaintWaitMs = 1000;
constexpr int kStatePanel = 1;
constexpr int kCloseRetryMs = 50;
const char *const kConnectingText = "Connecting devices...";
const char *const kReadyText = "Ready";

struct PanelSpec {
    const char *text;
    int width;
};
// Channel mode, the state panel (drawn by its owner), the sampling time, a spare.
constexpr std::array<PanelSpec, 4> kStatusPanels{{{"Channel Mode: Live", 150}, {"Ready", 160}, {"0:0.0", 60}, {"", 50}}};

} // namespace

TFrmHXRMain::TFrmHXRMain(QWidget *owner, QStringList commandLine)
    : QMainWindow(owner), m_commandLine(std::move(commandLine))
{
    setObjectName(QStringLiteral("FrmHXRMain"));
    setWindowTitle(FromCp1252(kApplicationTitle));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // Without stored bounds (a first start) the frame opens on most of the
    // screen, so the first-start windows have room; a workspace sets its own.
    // Placed before the splash shows: showing it creates this window's
    // native window, which then takes its places as its frame's (a place
    // given after that, before the window manager has framed it, would be
    // taken as the client area's, and the frame would come back higher and
    // further left by its caption and border at every start).
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(QSize(area.width() * 9 / 10, area.height() * 9 / 10).expandedTo(minimumSize()));
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    Splash = new TFrmSplash(this);
    Splash->show();
    Splash->repaint();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // It sits in the tab row, not at the window's corner: no size grip (taken
    // away before the panels come, so the bar lays itself out once less).
    StatusBar1->setSizeGripEnabled(false);
    for (size_t i = 0; i < kStatusPanels.size(); ++i) {
        auto *panel = new QLabel(QString::fromLatin1(kStatusPanels[i].text), StatusBar1);
        panel->setFixedWidth(kStatusPanels[i].width);
        StatusBar1->addWidget(panel);
        m_statusPanels[i] = panel;
    }
    BuildFrame();
    GaugeViewCreator = std::make_unique<PLC_AppGaugeView>();
    GraphViewCreator = std::make_unique<PLC_AppGraphView>();
    HistogramViewCreator = std::make_unique<PLC_AppHistogramView>();
    // The histogram view edits its axes in the map editor's dialog.
    TAppHistogramView::MakeTablePropertiesDialog = [](QWidget *owner) { return new TFormTableProperties(owner); };
    TrimbayCreator = std::make_unique<PLC_AppTrimbay>();
    BuildReplayControls();
    BuildToolBars();
    BuildDynoControls();
    BuildSampleLogging();

    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core)
        ReadDynoOptionFlags(*Core);

    ProgressForm = nullptr;
    Threads = std::make_unique<KVThreads>();
    ReplaySpeed = 1.0f;
    ReplayStopwatch = std::make_unique<HighResTimer>();

    // The bounds as of now are the last and the normal bounds; the dock
    // panel sizes start at 0.
    LastWidth = NormalWidth = frameGeometry().width();
    LastHeight = NormalHeight = frameGeometry().height();
    LastTop = NormalTop = frameGeometry().top();
    LastLeft = NormalLeft = frameGeometry().left();
    LastClientWidth = width();
    LastClientHeight = height();

    LoadToolBarLayout();

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &m) { return OnChannelsChanged(m); });
    OnMessage(WM_COPYDATA, [this](WindowMessage &m) { return OnCopyData(m); });
}

TFrmHXRMain::~TFrmHXRMain()
{
    // Normally stopped by the close request already; a window destroyed
    // without one must not leave its clock running on a dead object.
    if (Threads)
        Threads->StopAll();
    Threads.reset();
    ReplayStopwatch.reset();
    // The plug-in manager must not outlive the creators it was given: a
    // window destroyed without its close request closes their plug-ins now.
    if (!Closing && Core && Core->GetPluginManager())
        Core->GetPluginManager()->CloseAll();
    // Forms that live in the frame but belong to others (view windows belong
    // to their plug-ins) must not go down with it.
    for (TForm *form : findChildren<TForm *>())
        if (form->HostWidget() != form)
            form->LeaveHost();
    if (TForm::MDIArea() == MDIClient)
        TForm::SetMDIArea(nullptr);
}

QLabel *TFrmHXRMain::StatusPanel(int index) const
{
    return index >= 0 && index < static_cast<int>(m_statusPanels.size()) ? m_statusPanels[static_cast<size_t>(index)]
                                                                          : nullptr;
}

void TFrmHXRMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    m_startPending = true;
    if (QWindow *native = windowHandle())
        native->installEventFilter(this);
    // The show event comes before the window reaches the screen: the
    // start-up up to the workspace's views runs now, so that the first paint
    // already shows them; the device scan follows that paint.
    FormShow(this);
    QTimer::singleShot(kFirstPaintWaitMs, this, [this] { StartAfterFirstPaint(); });
}

bool TFrmHXRMain::eventFilter(QObject *watched, QEvent *event)
{
    // The window's first exposure paints it and sends the picture to the
    // screen while it is handled; what follows comes after that.
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_startPending && !m_startingUp &&
        !m_firstPainted && windowHandle()->isExposed()) {
        m_firstPainted = true;
        windowHandle()->removeEventFilter(this);
        int views = 0;
        for (QMdiSubWindow *view : MDIClient->subWindowList())
            views += view->isVisible() ? 1 : 0;
        QTimer::singleShot(0, this, [this, views] {
            Trace("TFrmHXRMain: first paint, " + std::to_string(views) + " view windows shown");
            StartAfterFirstPaint();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmHXRMain::StartAfterFirstPaint()
{
    if (!m_startPending || m_startingUp)
        return;
    m_startPending = false;
    m_startingUp = true;
    ShowFloatingToolWindowsAgain();
    Q_EMIT StartingUp();
    // The window is up: the splash goes, and the files the program was
    // started with open now, not after the scan; the scan starts once they
    // are read (a message about one that did not open waits beside it).
    RemoveSplash();
    if (!m_commandLine.isEmpty()) {
        for (const QString &argument : m_commandLine)
            PendingOpenFiles.append(argument);
        OpenRequestedFiles(PendingOpenFiles);
    }
    // What was made ready for the scan, the window gets a turn before it.
    QTimer::singleShot(0, this, [this] { ScanWhenFilesRead(); });
}

void TFrmHXRMain::ShowFloatingToolWindowsAgain()
{
    // The last workspace's floating tool windows were shown in this window's
    // show event, before it reached the screen. A window manager takes the
    // window a tool window belongs to (its transient-for) when it maps the
    // tool window, and this one was not managed yet: it kept them as windows
    // of their own, and every click into this window put it over them. Shown
    // again now that this window is on the screen, they are its tool windows
    // and stay in front of it. They do not take the focus from it.
    QWindow *native = windowHandle();
    if (!native || !native->isVisible())
        return;
    for (TKVForm *form : {FileManagerForm, DeviceManagerForm, TreeViewForm, TableViewForm, LoadControlForm}) {
        if (!form || !form->Floating() || !form->isVisible())
            continue;
        QWidget *frame = form->window(); // the floating frame it sits in
        if (frame == this)
            continue;
        const bool quiet = frame->testAttribute(Qt::WA_ShowWithoutActivating);
        frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
        frame->hide();
        frame->show();
        frame->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}

void TFrmHXRMain::ScanWhenFilesRead()
{
    // A scan inside a file's read would hold the read's end (and the run's
    // picture) until the scan is over: it waits for the read instead.
    if (m_readingFiles > 0) {
        m_scanWaitsForReads = true;
        return;
    }
    m_scanWaitsForReads = false;
    ConnectDevices();
    // The last workspace showed its floating tool windows before this
    // window was on the screen, and the window manager put it over them:
    // they were hidden behind it at every start. Now that it is up, they
    // are put back in front of it (also where they could not be shown
    // again as its tool windows).
    for (TKVForm *form : {FileManagerForm, DeviceManagerForm, TreeViewForm, TableViewForm, LoadControlForm})
        if (form && form->Floating() && form->isVisible())
            form->window()->raise(); // the floating frame it sits in
    m_startingUp = false;
    m_startedUp = true;
    Q_EMIT StartUpDone();
}

void TFrmHXRMain::RemoveSplash()
{
    if (Splash) {
        Splash->hide();
        delete Splash;
        Splash = nullptr;
    }
}

void TFrmHXRMain::closeEvent(QCloseEvent *event)
{
    // A close during the start-up, or while a device connect or a file being
    // opened lets the event loop run, would tear the core down under it: it
    // is asked again shortly, and the file's open is dropped meanwhile.
    if (StartUpPending() || EventWaitsRunning() > 0 || m_readingOffThread) {
        if (m_readingOffThread)
            m_fileWorkCancel = true;
        event->ignore();
        QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
        return;
    }
    // Unsaved map edits are offered for saving before anything is torn down.
    if (!Closing && !MapEditorsMayClose()) {
        event->ignore();
        return;
    }
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    Q_EMIT Closed();
}

void TFrmHXRMain::FormShow(QObject *sender)
{
    if (Core) {
        // The program's own module: its string resources back the language
        // component when no language library is loaded.
        Core->Initialize(nullptr);
        // A damaged language library leaves the built-in texts; the user
        // learns which file once the window is up.
        if (Language *language = Core->GetLanguage(); language && !language->GetRefusedLibrary().empty()) {
            const std::string text = "The language library \"" + ToCp1252(QString::fromStdString(language->GetRefusedLibrary().string())) +
                                     "\" is damaged or cannot be loaded. The program shows its built-in texts; "
                                     "replace or remove the file to use that language.";
            QTimer::singleShot(0, this, [this, text] { MessageBox(Handle(), text, "Error!", MB_OK | MB_ICONWARNING); });
        }
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->RegisterWindow(Handle());
        Core->mainWindow = Handle();
        Core->mainWindowObject = this;
        // The factories now; their scans once the window has painted
        // (ConnectDevices), the devices then arrive into the views shown.
        if (HardwareManager *hardware = Core->GetHardwareManager()) {
            hardware->RegisterUSBFactory(NewKR5AutoFactory());
            hardware->RegisterUSBFactory(NewKR5MotoFactory());
            hardware->RegisterUSBFactory(new USBFactory<ModuleCom>(kMakerVendorID, kComProductIDs, std::size(kComProductIDs)));
            hardware->RegisterCANExtFactory(CreatePendantFactory());
            hardware->RegisterCANExtFactory(CreateRPMFactory());
            hardware->RegisterCANExtFactory(NewDrumFactory());
            hardware->RegisterCANExtFactory(CreateAirfuelFactory());
            hardware->RegisterCANExtFactory(CreateAtmoFactory());
        }
        if (PluginManager *plugins = Core->GetPluginManager()) {
            for (PluginCreator *creator : {GaugeViewCreator.get(), GraphViewCreator.get(), TrimbayCreator.get(),
                                           HistogramViewCreator.get(), ReplayCreator.get()})
                plugins->RegisterCreator(creator);
            // The replay is open for the program's whole life; the result is
            // not examined (without it files open with no channels).
            plugins->OpenPlugin(ReplayCreator->info.identifier, ReplayInstanceId);
        }
        Core->DoLoading();
    }

    ShowChannelMode(!Core || Core->GetChannelMode() == 1);
    // The device tools and the dyno buttons as they are before any device
    // is connected; ConnectDevices runs them again with the devices found.
    DevicesChanged(true);

    CreateToolWindows();

    for (QAction *view : {NewGraphView, NewGaugeView, NewHistogramView, NewTrimbay})
        view->setVisible(true);

    if (Core) {
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    }

    // The settings window's default-units step: nothing changes before it
    // has been shown once.
    LoadAvailableTemplates();
    if (auto *config = qobject_cast<TFrmConfig *>(ConfigForm))
        SendMessage(config->Handle(), WM_UNIT_DEFAULTS, 0, 0);

    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::FormShow");
        if (guard) {
            LoadingWorkspace = true;
            m_workspaceFallback = true;
            try {
                LoadWorkspace(LastWorkspacePath());
                const QString last = QString::fromStdString(Core->GetSettings() ? Core->GetSettings()->LastWorkspace : "");
                TemplateSelector->setCurrentIndex(TemplateSelector->findText(last));
            } catch (const std::exception &e) {
                TraceWarning(std::string("TFrmHXRMain: the last workspace was not loaded: ") + e.what());
                LoadingPanel->hide();
            }
            m_workspaceFallback = false;
            LoadingWorkspace = false;
        }
    }
}

void TFrmHXRMain::ConnectDevices()
{
    RemoveSplash();

    HardwareManager *hardware = Core ? Core->GetHardwareManager() : nullptr;
    if (hardware) {
        // The connects' settle times let the window paint this text.
        if (QLabel *state = StatusPanel(kStatePanel))
            state->setText(QString::fromLatin1(kConnectingText));
        hardware->ScanHIDDevices();
        hardware->ScanCANExtModules();
        if (QLabel *state = StatusPanel(kStatePanel))
            state->setText(QString::fromLatin1(kReadyText));
    }
    // The device tools, the dyno check and the brake as the pendant has it,
    // now with the devices found, and the open windows taking the devices
    // in: device requests, during which the window keeps painting (a window
    // waiting for a device that a module's task is using among them).
    std::optional<HardwareManager::ScanScope> painting;
    if (hardware)
        painting.emplace(*hardware);
    DevicesChanged(true);
    if (hardware && Core->GetMessageHandler()) {
        // The windows already open (the map editor, the device manager, the
        // load control) take each device in as on any arrival; this window
        // has just run the arrival's device sequence for them.
        HardwareManager::ModuleList modules;
        if (hardware->GetUSBModules(modules) == 0)
            for (SmartPointer<IModule> &module : modules)
                if (const auto *hid = dynamic_cast<const HIDDeviceEx *>(module.Get()); hid && module->IsConnected()) {
                    ++m_startUpArrivals;
                    Core->GetMessageHandler()->PostMessageNow(WM_USB_DEVICE_ARRIVED, hid->DeviceRecord.VendorID,
                                                              hid->DeviceRecord.ProductID);
                }
        // And the views their channels.
        Core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        // Handled now, inside the start-up: what an arrival sets off in
        // those windows (a connect, a question to the user) is over before a
        // close can tear them down, as when they connected at their own
        // first showing. What those windows post in turn (the load
        // control's state for this window's lamps) is handled inside too.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }
    painting.reset();

    FormCleanUpTimer->start();

    ReplayClockThreadId = Threads->AddThread(kReplayClockPeriodMs, kReplayClockName, false,
                                             &TFrmHXRMain::ReplayClockTick, this);

    BottomMainPanel->SetHeight(TabSet1->height() + 4);
}

void TFrmHXRMain::CreateToolWindows()
{
    if (!ConfigForm)
        ConfigForm = new TFrmConfig(this);
    if (!TreeViewForm) {
        TreeViewForm = new TFrmTreeView(this);
        AdoptToolWindow(TreeViewForm, TreeView);
    }
    if (!FileManagerForm) {
        FileManagerForm = new TFrmFileManager(this);
        AdoptToolWindow(FileManagerForm, FileManager);
    }
    if (!DeviceManagerForm) {
        DeviceManagerForm = new TFrmDeviceManager(this);
        AdoptToolWindow(DeviceManagerForm, DeviceManager);
    }
    if (!LoadControlForm) {
        LoadControlForm = new TFrmLoadControl(this);
        AdoptToolWindow(LoadControlForm, ActionLoadControlConfig);
    }
    if (!TableViewForm) {
        // Its close is reported by message only: no toggle action of its own.
        TableViewForm = new TFrmTableView(this);
        AdoptToolWindow(TableViewForm, nullptr);
    }
}

QString TFrmHXRMain::LastWorkspacePath() const
{
    const QString folder = ProgramFolder();
    if (folder.isEmpty())
        return {};
    return QString::fromStdString((std::filesystem::path(folder.toStdU16String()) / "lastWorkspace.kvwksp").string());
}

void TFrmHXRMain::ActHXRAboutExecute(QObject *)
{
    TFormAbout about(this);
    about.ShowModal();
}

void TFrmHXRMain::MenuItemEnvironmentOptionsClick(QObject *)
{
    if (auto *config = qobject_cast<TFrmConfig *>(ConfigForm))
        config->ShowModal();
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

void TFrmHXRMain::FormCloseQuery(QObject *sender, bool &canClose)
{
    if (Closing) {
        canClose = true; // already torn down
        return;
    }
    if (ProgressForm) {
        canClose = false;
        return;
    }

    std::vector<std::string> failures;
    QString workspacePath;
    // A refused last workspace that could not be renamed aside stays where
    // it is: nothing is saved over it.
    if (Core && !m_lastWorkspaceStands) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::FormCloseQuery");
        if (guard)
            workspacePath = LastWorkspacePath();
    }
    // A failed save is told after the tear-down; the program still closes,
    // and the file that was there is left as it was.
    if (QString failure; !workspacePath.isEmpty() && !SaveWorkspace(workspacePath, QStringLiteral("lastWorkspace"), &failure))
        failures.push_back(ToCp1252(failure));
    SaveToolBarLayout();

    Closing = true;
    // A close while sampling tears the channels down under the watch: it must
    // not look at them again.
    if (m_sampleWatch)
        m_sampleWatch->stop();
    if (Threads)
        Threads->StopAll();
    Threads.reset();
    FormCleanUpTimer->stop();
    FreeToolWindows();
    ClearDeviceToolsEntries();

    if (Core) {
        // Destroy takes the core's lock itself while it saves. It must not run
        // under a lock held here: it joins the module tasks, and a fuel
        // module's task waits for the core's lock when it sets its stream up,
        // so holding it across the tear-down would never let that task end.
        if (Core->IsValid()) {
            const std::string settingsFile = Core->UserSettingsPath().string();
            if (uint16_t status = Core->Destroy(); status != 0)
                failures.push_back("The settings could not be saved (" + std::to_string(status) + "):\n" +
                                   Utf8ToCp1252(settingsFile));
        }
    }
    for (const std::string &text : failures)
        ShowCloseFailure(text);
    canClose = true;
}

void TFrmHXRMain::ShowCloseFailure(const std::string &text)
{
    Trace("TFrmHXRMain: " + text);
    MessageBox(Handle(), text, "Error!", MB_OK | MB_ICONERROR);
}

LRESULT TFrmHXRMain::OnChannelsChanged(WindowMessage &msg)
{
    if (!Core)
        return 0;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::WndProc");
    if (!guard)
        return 0;
    HardwareManager *hardware = Core->GetHardwareManager();
    if (!hardware)
        return 0;
    HardwareManager::ModuleList modules;
    if (hardware->GetModules(modules) != 0)
        return 0;
    for (SmartPointer<IModule> &module : modules)
        if (module)
            module->ChannelsChanged();
    return 0;
}

LRESULT TFrmHXRMain::OnCopyData(WindowMessage &msg)
{
    const auto *record = std::any_cast<COPYDATASTRUCT>(&msg.data);
    if (!record || record->dwData != kHandOverTag)
        return 0;
    std::vector<uint8_t> bytes = record->data;
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    if (bytes.empty())
        return 1;
    // Byte for byte: a name need not be UTF-8.
    const QString path = PathText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    Trace("TFrmHXRMain: handed over by a second start: " + path.toStdString());
    // Opened like the command line's files, in the order they arrive.
    HandedOver(path);
    return 1;
}
