/*
 * Drives the main window through construction, first showing, messages and close, with a core that
 * lives in temporary folders. The fixture sets the folders up before it creates and publishes the
 * core; Open then shows the window and waits for its start-up, Close asks the close query, and
 * TearDown destroys the window before the core. Start-up already posts messages, so a test that
 * must see them queues its handler with Handle before calling Open. Message handlers and the
 * message box hook write into locals of the test, which it polls with WaitFor while the window
 * works.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QWidget>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVThreads.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/SmartPointer.h"
#include "app/HXR_Core.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "hardware/ModuleIds.h"
#include "simulator/PopulateSimulatedBus.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "shell/InstanceClient.h"
#include "shell/InstanceServer.h"
#include "shell/TFrmHXRMain.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A module that only counts how often it heard that the channels changed.
class CountingModule : public IModule, public KVUnknown {
public:
    // Keeps just the pointer, so several modules can write into one log, which then shows the
    // order in which they were called and not merely how often.
    explicit CountingModule(std::vector<int> *log, int id) : m_log(log), m_id(id) {}
    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        // The cast picks the IModule base explicitly, because the class has two bases and a caller
        // asking for the interface must get that part of the object.
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override { return 0; }
    uint16_t Disconnect() override { return 0; }
    uint16_t Reconnect() override { return 0; }
    uint16_t ResetLog() override { return 0; }
    // Reports a usable log through the out parameter as well as returning 0, so a caller never
    // reads an unset flag.
    uint16_t CheckLog(bool *usable) override
    {
        *usable = true;
        return 0;
    }
    uint16_t StartLog() override { return 0; }
    uint16_t StopLog() override { return 0; }
    uint16_t UpdateLog(uint32_t *total) override { return 0; }
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t WriteHeader(uint16_t, KVFileRunFile8 *) override { return 0; }
    // The dialog calls answer kNotSupported, which agrees with the Has... methods below that all
    // return false.
    uint16_t ShowInfo(QWidget *) override { return kNotSupported; }
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    // The one method with an effect: it appends this module's id, so two modules with ids 1 and 2
    // called in that order leave {1, 2}.
    void ChannelsChanged() override { m_log->push_back(m_id); }
    // Never connected, so a test that still finds the id in the log shows that the notice does not
    // depend on a connection.
    bool IsConnected() override { return false; }
    std::string GetGUIDString() override { return {}; }
    uint16_t GetModuleKind() override { return 6; }
    uint16_t GetInstance() override { return 0; }
    std::string GetName() override { return "Counting"; }
    uint16_t GetMaxChannels() override { return 0; }
    uint32_t GetChannelsActive() override { return 0; }
    bool HasInfo() override { return false; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

private:
    std::vector<int> *m_log;
    int m_id;
};

// Each test gets its own program folder, settings folder and core, published
// as the program-wide core like the program start does.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("app");
        // Both folders have to be in the environment before the core is created below, so that
        // whatever it or the window looks up there lands in this test's own folders.
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
    }
    void TearDown() override
    {
        // The window goes first because it holds a plain pointer to the core; after that the core
        // is unpublished, and only then freed, so the program-wide pointer never refers to a
        // deleted object.
        window.reset();
        SetCore(nullptr);
        core.reset();
        // Hooks capture locals of the test body by reference, so none may stay installed for the
        // next test.
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // Builds and shows the window; `before` installs test handlers first.
    void Open(QStringList commandLine = {})
    {
        window = std::make_unique<TFrmHXRMain>(nullptr, std::move(commandLine));
        // Handlers go in between construction and show, since the start-up posts its messages once
        // the window has been painted and a handler added later could miss them. They are copied,
        // so m_handlers stays intact.
        for (auto &[message, fn] : m_handlers)
            window->OnMessage(message, fn);
        window->show();
        // The start-up runs after the first paint.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
    }
    // Only queues the handler; it takes effect in the next Open, so a call after Open does nothing
    // for the window already shown.
    void Handle(UINT message, MessageReceiver::MessageFn fn) { m_handlers.emplace_back(message, std::move(fn)); }

    // Asks the close query directly without sending a close event, so the window object stays
    // visible to the checks that follow. The answer starts as false, so a query that leaves it
    // untouched counts as a refusal.
    bool Close()
    {
        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        return canClose;
    }

    fs::path app;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;

private:
    std::string m_savedApp, m_savedSettings;
    std::vector<std::pair<UINT, MessageReceiver::MessageFn>> m_handlers;
};

TEST_F(MainWindowTest, ConstructorSetsCaptionMinimumSizeAndStatusPanels)
{
    // Built but not shown, so what is checked here comes from the constructor alone and not from
    // the start-up.
    window = std::make_unique<TFrmHXRMain>();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Velmora\u00AE: Halvexor"));
    EXPECT_EQ(window->minimumSize(), QSize(640, 480));
    EXPECT_EQ(window->Core, core.get());
    EXPECT_FALSE(core->IsValid()) << "the core is initialised at the first showing, not before";
    // Text and width of each status panel in index order; index 4, one past the last, has to give
    // a null pointer.
    const std::vector<std::pair<QString, int>> panels{{"Channel Mode: Live", 150}, {"Ready", 160}, {"0:0.0", 60}, {"", 50}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(window->StatusPanel(i), nullptr);
        EXPECT_EQ(window->StatusPanel(i)->text(), panels[i].first) << i;
        EXPECT_EQ(window->StatusPanel(i)->width(), panels[i].second) << i;
    }
    EXPECT_EQ(window->StatusPanel(4), nullptr);
    EXPECT_FLOAT_EQ(window->ReplaySpeed.load(), 1.0f);
    EXPECT_FALSE(window->ReplayPlaying.load());
}

TEST_F(MainWindowTest, FirstShowingInitialisesCoreRegistersWindowAndStartsReplayClock)
{
    Open();
    ASSERT_TRUE(core->IsValid());
    EXPECT_EQ(core->mainWindow, window->Handle());
    EXPECT_EQ(core->mainWindowObject, window.get());

    // Registered: a broadcast reaches the window.
    int heard = 0;
    // The comma expression counts the message and then returns 0 as the handler's result. Setting
    // the handler after Open is fine here, as the broadcast is sent by the test itself.
    window->OnMessage(WM_REPLAY_STOPPED, [&](WindowMessage &) { return ++heard, 0; });
    core->GetMessageHandler()->PostMessageNow(WM_REPLAY_STOPPED);
    EXPECT_TRUE(hxrtest::WaitFor([&] { return heard == 1; }));

    ASSERT_NE(window->ReplayClockThreadId, 0u);
    KVThreadItem *clock = window->Threads->FindThread(window->ReplayClockThreadId);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->Name(), "FormHXRMain-Thread");
    EXPECT_EQ(clock->Period(), 100u);
    // A cycle count above zero shows that the thread really runs; finding it in the registry would
    // only show that it was created.
    EXPECT_TRUE(hxrtest::WaitFor([&] { return clock->Cycles() > 0; }));

    // A second showing repeats nothing.
    const uint32_t id = window->ReplayClockThreadId;
    // Hiding and showing again produces a second show event; an unchanged thread id and a count of
    // 1 show that no second clock was started.
    window->hide();
    window->show();
    EXPECT_EQ(window->ReplayClockThreadId, id);
    EXPECT_EQ(window->Threads->Count(), 1);
}

TEST_F(MainWindowTest, CommandLineFilesArePostedToItselfInOneRequestInOrder)
{
    // Each message adds one entry, so two files in one request (one entry of two paths) can be
    // told from two requests of one path each.
    std::vector<QStringList> requests;
    Handle(WM_OPEN_FILES, [&](WindowMessage &m) {
        requests.push_back(std::any_cast<QStringList>(m.data));
        return 0;
    });
    Open({"/runs/first.kvl", "/runs/second.rf08"});
    EXPECT_EQ(window->PendingOpenFiles, QStringList({"/runs/first.kvl", "/runs/second.rf08"}));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !requests.empty(); }));
    // One more round of events gives an unwanted second request the chance to arrive before the
    // count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], QStringList({"/runs/first.kvl", "/runs/second.rf08"}));
}

TEST_F(MainWindowTest, StartingWithoutArgumentsPostsNoOpenRequest)
{
    int requests = 0;
    // An absent message cannot be waited for, so the test waits for one the start-up does send and
    // then checks that no open request came along with it.
    bool changed = false;
    Handle(WM_OPEN_FILES, [&](WindowMessage &) { return ++requests, 0; });
    Handle(WM_CHANNELS_CHANGED, [&](WindowMessage &) { return changed = true, 0; });
    Open();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return changed; })) << "the start-up broadcasts that the channels changed";
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);
}

TEST_F(MainWindowTest, HandedOverArgumentBecomesAnOpenRequestAndOtherTagsPassOn)
{
    std::vector<QStringList> requests;
    Handle(WM_OPEN_FILES, [&](WindowMessage &m) {
        requests.push_back(std::any_cast<QStringList>(m.data));
        return 0;
    });
    Open();
    // Each é is the byte pair C3 A9. The escapes end where they should because neither "t" nor "."
    // is a hexadecimal digit.
    const std::string path = "/runs/\xC3\xA9t\xC3\xA9.kvl"; // UTF-8 as a second start sends it
    std::vector<uint8_t> bytes(path.begin(), path.end());
    // Tag 1027 marks a record of file arguments; the result 1 says the window took it, while 0
    // below says the message was passed on.
    EXPECT_EQ(SendMessage(window->Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{1027, bytes}), 1);
    bytes.push_back(0); // a record that counts its terminating zero is read the same
    EXPECT_EQ(SendMessage(window->Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{1027, bytes}), 1);
    // The bytes are the same as in the accepted message before, so the tag alone is the reason for
    // the refusal.
    EXPECT_EQ(SendMessage(window->Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{77, bytes}), 0);
    EXPECT_EQ(SendMessage(window->Handle(), WM_COPYDATA, 0, 0, 42), 0) << "a message without a record passes on";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return requests.size() >= 2; }));
    // Waiting stops at two requests; running the events once more before the exact count would
    // reveal a third one caused by the two refused messages.
    QCoreApplication::processEvents();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], QStringList{QString::fromUtf8("/runs/\u00E9t\u00E9.kvl")});
    EXPECT_EQ(requests[1], requests[0]);
}

// A maximized view makes the window's title "Velmora®: Halvexor - [Graph]";
// a second start looked for the bare title, found nothing and dropped its
// files.
TEST_F(MainWindowTest, ASecondStartWhileAViewIsMaximizedHandsItsFilesOver)
{
    std::vector<QStringList> requests;
    Handle(WM_OPEN_FILES, [&](WindowMessage &m) {
        requests.push_back(std::any_cast<QStringList>(m.data));
        return 0;
    });
    Open();
    window->NewGraphView->trigger();
    QMdiSubWindow *view = nullptr;
    // The condition assigns view on each poll, so it holds the active sub-window as soon as there
    // is one.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return (view = window->MDIClient->activeSubWindow()) != nullptr; }));
    view->showMaximized();
    // The bracket shows that the view's name has been merged into the window title, which is the
    // state this test needs before the hand-over begins.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->windowTitle().contains(QStringLiteral("[")); }))
        << window->windowTitle().toStdString();
    const QString title = FromCp1252("Velmora\xAE: Halvexor");
    // The program name must appear once, so the merged title was not built by adding the whole
    // caption a second time.
    EXPECT_EQ(window->windowTitle().count(QStringLiteral("Halvexor")), 1) << window->windowTitle().toStdString();

    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(window.get(), window->Handle());
    // The server is given the bare title, the same one the client asks for below, although the
    // window's own title is longer by now.
    server.SetApplicationTitle(title);
    ASSERT_TRUE(server.Listen());
    // The client runs on a second thread so that this one can go on processing events, waiting at
    // most 5 ms at a time; calling get() straight away would stop the event loop until the client
    // had finished.
    auto handOver = std::async(std::launch::async, [&] {
        return HandOverArguments("KVHXR_INSTANCE", title, "TFrmHXRMain", 1027, {"/runs/while maximized.kvl"});
    });
    while (handOver.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(handOver.get(), 1);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !requests.empty(); }));
    EXPECT_EQ(requests.front(), QStringList{QStringLiteral("/runs/while maximized.kvl")});
    // Takes the window away from the server before either of them is destroyed.
    server.SetWindow(nullptr, nullptr);
}

// A truncated language library used to kill every start (SIGBUS in the
// loader) without a word until the file was removed.
TEST_F(MainWindowTest, ATruncatedLanguageLibraryIsRefusedWithAMessageAndTheProgramStartsInItsOwnTexts)
{
    const fs::path library = hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), app / "Languages", "ENUENG_0409.so");
    // Multiplying before dividing matters with whole numbers: 3000 bytes become 6000 and then
    // 2000, whereas 2 / 3 taken first would be 0. The start of the file stays intact and its last
    // third is missing.
    fs::resize_file(library, fs::file_size(library) * 2 / 3);
    std::vector<std::string> boxes;
    // Installed before Open because the message appears during the start-up; returning IDOK
    // answers it without a user.
    SetMessageBoxHook([&boxes](std::string_view text, std::string_view, unsigned) {
        boxes.emplace_back(text);
        return IDOK;
    });
    Open();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !boxes.empty(); }));
    // The message has to name the refused file by its full path, so that a user can find it.
    EXPECT_NE(boxes.front().find(library.string()), std::string::npos) << boxes.front();
    EXPECT_EQ(core->GetLanguage()->GetString(1114, "ft"), "ft") << "the built-in text";
    EXPECT_TRUE(window->isVisible());
    QCoreApplication::processEvents();
    // Counted after another round of events, so a repeated message for the same file would be
    // noticed.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Close());
}

// The three lamps take their off and on colours from the window
// description: a dark and a bright shade of one hue each.
TEST_F(MainWindowTest, TheLampsShowTheirOwnOffAndOnColours)
{
    Open();
    // In each pair the off colour has 80 in the same bytes where the on colour has FF, for example
    // 0x008080 and 0x00FFFF, so both share one hue.
    const struct {
        TGDIplusKVLabelLED *lamp;
        TColor off, on;
    } lamps[] = {{window->GDIplusDJLabelLEDBrake, 0x000080, 0x0000FF},
                 {window->GDIplusKVLabelLEDLoad, 0x008080, 0x00FFFF},
                 {window->GDIplusKVLabelLEDSampling, 0x008000, 0x00FF00}};
    for (const auto &l : lamps) {
        ASSERT_NE(l.lamp, nullptr);
        EXPECT_EQ(l.lamp->GetColor1(), l.off) << l.lamp->objectName().toStdString();
        EXPECT_EQ(l.lamp->GetColor2(), l.on) << l.lamp->objectName().toStdString();
    }
    window->resize(1100, 760);
    // Saves a picture of the status bar for viewing; nothing is compared with it.
    hxrtest::SavePng(window->StatusBar1->grab(), QStringLiteral("status_lamps.png"));
}

TEST_F(MainWindowTest, ChannelsChangedReachesEveryModuleUsbFirst)
{
    Open();
    std::vector<int> log;
    // The CAN module is added first and the USB module second, so the expected {1, 2} cannot
    // simply be the order of adding.
    core->GetHardwareManager()->AddCANExtModule(SmartPointer<IModule>(new CountingModule(&log, 2)));
    core->GetHardwareManager()->AddUSBModule(SmartPointer<IModule>(new CountingModule(&log, 1)));
    QCoreApplication::processEvents();
    // Entries from the start-up or from adding the modules are dropped, so the log holds just what
    // the message sent below causes.
    log.clear();
    SendMessage(window->Handle(), WM_CHANNELS_CHANGED, 0, 0);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(MainWindowTest, FirstShowingConnectsTheGatewayOfTheSimulatedBus)
{
    const char *saved = std::getenv("HXR_HID");
    // Copied at once, because a later setenv may invalidate the text getenv returned; afterwards
    // saved is only compared with null.
    const std::string savedValue = saved ? saved : "";
    setenv("HXR_HID", "simulated", 1);
    setenv("HXR_SIM_FUEL", "both", 1);
    // The bus must be filled before Open, since the first showing is what searches for and
    // connects the devices. The fuel setting is needed only while filling and is removed right
    // after.
    ASSERT_NE(PopulateSimulatedBus(), nullptr);
    unsetenv("HXR_SIM_FUEL");

    Open();
    HardwareManager::ModuleList found;
    EXPECT_EQ(core->GetHardwareManager()->GetUSBModulesByID(kMakerVendorID, kProductCom, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0]->IsConnected());
    EXPECT_EQ(found[0]->GetModuleKind(), kModuleKindCom);
    // Emptied between queries, so each size check counts the result of one query only.
    found.clear();
    // The fuel devices and the dyno modules behind it were found, connected,
    // and publish channels.
    for (uint16_t kind : {kModuleKindKR5Auto, kModuleKindKR5Moto, kModuleKindRPM, kModuleKindPendant, kModuleKindDrum,
                          kModuleKindAirfuel, kModuleKindAtmo}) {
        EXPECT_EQ(core->GetHardwareManager()->GetModulesByKind(kind, found), 0);
        ASSERT_EQ(found.size(), 1u) << kind;
        EXPECT_TRUE(found[0]->IsConnected()) << kind;
        found.clear();
    }
    KVListT<GenericChannel> channels;
    ChannelID rpm;
    // Only the kind is set, so the search is for engine speed channels without naming a particular
    // one.
    rpm.Kind = kModuleKindRPM;
    core->GetChannelFactory()->FindMatching(&channels, rpm, 0);
    EXPECT_GE(channels.Count(), 1);
    channels.Clear(false);
    // Closes while the simulated bus still exists, so the modules are torn down before the devices
    // behind them disappear.
    EXPECT_TRUE(Close());

    DepopulateSimulatedBus();
    // Tells a variable that was unset from one that was set but empty, and puts either state back.
    if (saved)
        setenv("HXR_HID", savedValue.c_str(), 1);
    else
        unsetenv("HXR_HID");
}

TEST_F(MainWindowTest, ChannelsChangedWithoutAnInitialisedCoreDoesNothing)
{
    // Open is avoided on purpose: without a showing the core is published but not yet initialised,
    // which differs from having no core at all.
    window = std::make_unique<TFrmHXRMain>();
    EXPECT_EQ(SendMessage(window->Handle(), WM_CHANNELS_CHANGED, 0, 0), 0);
}

TEST_F(MainWindowTest, CloseIsRefusedWhileLogsAreProcessedAndGrantedAfterwards)
{
    Open();
    QWidget progress;
    // Any non-null progress form stands for log processing under way; a plain widget is enough
    // because the close query is expected to refuse on that alone.
    window->ProgressForm = &progress;
    EXPECT_FALSE(Close());
    // A refusal must leave everything running: the core stays valid, Closing stays false and the
    // thread registry still exists, so work can go on.
    EXPECT_TRUE(core->IsValid());
    EXPECT_FALSE(window->Closing);
    ASSERT_NE(window->Threads, nullptr);

    // Cleared before the second request, and also before the local widget goes out of scope, so
    // the window keeps no pointer to it.
    window->ProgressForm = nullptr;
    EXPECT_TRUE(Close());
    EXPECT_TRUE(window->Closing);
    EXPECT_EQ(window->Threads, nullptr) << "the replay clock is stopped and its registry deleted";
    EXPECT_FALSE(core->IsValid());
    // Shows that a granted close writes the settings into the program folder, here the temporary
    // one.
    EXPECT_TRUE(fs::is_regular_file(app / "Users" / "Default.usr"));
    EXPECT_TRUE(Close()) << "a later request finds everything torn down already";
}

TEST_F(MainWindowTest, ClosingTheWindowTearsDownAndSignalsClosed)
{
    Open();
    bool closed = false;
    QObject::connect(window.get(), &TFrmHXRMain::Closed, [&] { closed = true; });
    // Goes through the widget's real close event, unlike the Close helper, so it also covers the
    // Closed signal.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(core->IsValid());
}

TEST_F(MainWindowTest, FailedSettingsWriteIsReportedAndTheCloseStillSucceeds)
{
    // A close whose settings write failed used to end silently, the settings lost unseen.
    Open();
    fs::remove_all(app / "Users");
    // A plain file now takes the folder's name, so Default.usr cannot be created beneath it. The
    // temporary stream closes at the end of the statement, which puts the file in place before the
    // close.
    std::ofstream(app / "Users") << "not a folder";
    std::vector<std::string> boxes;
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned type) {
        boxes.push_back(std::string(caption) + "|" + std::string(text));
        // The mask keeps the icon bits and drops the button bits: an error box with OK and Cancel
        // has type 0x11, and 0x11 & 0xF0 gives 0x10, which is MB_ICONERROR.
        EXPECT_EQ(type & 0xF0u, static_cast<unsigned>(MB_ICONERROR));
        return IDOK;
    });
    EXPECT_TRUE(Close());
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 tests for a prefix: the result is 0 if the text starts
    // with these words and npos otherwise.
    EXPECT_EQ(boxes[0].rfind("Error!|The settings could not be saved", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("Default.usr"), std::string::npos);
    EXPECT_FALSE(core->IsValid()) << "the services are gone even though the file was not written";
}

TEST_F(MainWindowTest, DynoModuleFactoriesAreRegisteredInTheirTableOrder)
{
    // They used to be registered drum first, pendant and engine speed last.
    Open();
    // Comparing whole vectors checks the order as well as the content, so a missing, doubled or
    // moved factory fails.
    EXPECT_EQ(core->GetHardwareManager()->GetCANExtFactoryTypes(),
              (std::vector<uint16_t>{kDeviceTypePendant, kDeviceTypeRPM, kDeviceTypeDrum, kDeviceTypeAirfuel,
                                     kDeviceTypeAtmo}));
    EXPECT_TRUE(Close());
}

TEST_F(MainWindowTest, WindowWithoutCoreStartsAndClosesWithoutOne)
{
    // Only the published pointer is cleared; the fixture still owns its core, which lets the last
    // check confirm that the window never initialised it.
    SetCore(nullptr);
    // The run does not exist: its report, whenever the open request is
    // handled, is answered instead of waiting for a user.
    std::vector<std::string> boxes;
    SetMessageBoxHook([&boxes](std::string_view text, std::string_view, unsigned) {
        boxes.emplace_back(text);
        return IDOK;
    });
    Open({"/runs/a.kvl"});
    EXPECT_EQ(window->Core, nullptr);
    // The replay clock starts even without a core, so closing still has a thread to stop.
    EXPECT_NE(window->ReplayClockThreadId, 0u);
    EXPECT_TRUE(Close());
    EXPECT_FALSE(core->IsValid());
}

} // namespace
