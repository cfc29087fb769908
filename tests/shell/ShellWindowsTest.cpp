// The settings window, the device manager, the channel table, the about box
// and the splash window, through the real main window over a fresh core,
// program folder and settings folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/IdentityToken.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/SmartPointer.h"
#include "core/UnitsManager.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "hardware/ModuleIds.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/locale/Locale.h"
#include "platform/shell/BrowseForFolder.h"
#include "platform/text/Text.h"
#include "shell/TFormAbout.h"
#include "documents/KVFileHXRSettings.h"
#include "shell/TFrmConfig.h"
#include "shell/TFrmDeviceManager.h"
#include "shell/TFrmHXRMain.h"
#include "shell/TFrmSplash.h"
#include "shell/TFrmTableView.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TAppGraphView.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The two ids are written as the hex suffix of the libraries that SetUp copies, 0407 and 0409.
// GetLanguage() returns the same numbers, and the rows of the language list carry them as data.
constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kEnglish = 0x0409;

// Counts the application messages that reach every registered window.
class Probe : public MessageReceiver {
public:
    // Registering the receiver's own handle makes the broadcasts arrive here. Nothing clears the
    // record, so counts run from construction. Tests build a probe after Start() to keep the
    // start-up messages out, and as a local of the test body it is gone before TearDown frees the
    // core and its message handler.
    explicit Probe(MessageHandler *handler)
    {
        // Just these three messages are recorded, so Count() of another id stays 0 even when that
        // message was sent. Each handler answers 0 after noting the message.
        for (UINT message : {WM_REOPEN_FILES, WM_CHANNELS_CHANGED, WM_TOOL_WINDOW_CLOSED})
            OnMessage(message, [this](WindowMessage &m) {
                heard.push_back(m.message);
                return 0;
            });
        handler->RegisterWindow(Handle());
    }
    int Count(UINT message) const { return static_cast<int>(std::count(heard.begin(), heard.end(), message)); }
    std::vector<UINT> heard;
};

// A connected module of its own kind whose channels carry its token.
class FakeModule : public IModule, public KVUnknown {
public:
    // The token is newly drawn for each module, while the kind may repeat. That lets two modules
    // of one kind be told apart by the token their channels carry.
    FakeModule(uint16_t kind, std::string name, uint16_t maximum, bool infoSupported = false)
        : m_kind(kind), m_name(std::move(name)), m_maximum(maximum), m_token(NewIdentityToken()),
          m_infoSupported(infoSupported)
    {
    }
    // The class has two bases, so the cast picks the IModule part whose address is handed on for
    // the interface lookup.
    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override { return 0; }
    uint16_t Disconnect() override { return 0; }
    uint16_t Reconnect() override { return 0; }
    uint16_t ResetLog() override { return 0; }
    // The comma operator sets *usable first and then yields 0, the success code, as the return
    // value.
    uint16_t CheckLog(bool *usable) override { return *usable = true, 0; }
    uint16_t StartLog() override { return 0; }
    uint16_t StopLog() override { return 0; }
    uint16_t UpdateLog(uint32_t *) override { return 0; }
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t WriteHeader(uint16_t, KVFileRunFile8 *) override { return 0; }
    // The call is counted and its owner kept before the answer is chosen, so a refused call shows
    // in infoShown too. A module built without infoSupported therefore still ends at infoShown 1
    // after one click on the menu entry.
    uint16_t ShowInfo(QWidget *owner) override
    {
        ++infoShown;
        infoOwner = owner;
        return m_infoSupported ? 0 : kNotSupported;
    }
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override { return true; }
    std::string GetGUIDString() override { return {}; }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return 0; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return m_maximum; }
    // Counted afresh on each call from the channels' own state, so a channel switched on in the
    // device manager counts at once. With A1 on and A2 off the result is 1, which is already the
    // limit of a module built with a maximum of 1.
    uint32_t GetChannelsActive() override
    {
        uint32_t active = 0;
        for (GenericChannel *channel : channels)
            active += channel->IsActive() ? 1 : 0;
        return active;
    }
    // Information and calibration are the two features this module claims; the other Has...
    // methods answer false. The context menu test depends on this set: on the caption it expects
    // the two matching entries plus the refresh entry.
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return true; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }
    uint32_t GetIdentityToken() const override { return m_token; }

    // The factory makes the channel, and the module keeps a plain pointer that it never deletes.
    // Kind and FileKey tie the channel to this module, so a search by kind and token finds it
    // under the right one when several modules share a kind.
    GenericChannel *AddChannel(ChannelFactory &factory, const std::string &name, bool active)
    {
        GenericChannel *channel = factory.CreateChannel();
        channel->Name = name;
        channel->ChanID.Kind = m_kind;
        channel->ChanID.FileKey = m_token;
        channel->SetActive(active);
        channels.push_back(channel);
        return channel;
    }

    // Kept in the order of the AddChannel() calls and used for counting the active ones.
    std::vector<GenericChannel *> channels;
    int infoShown = 0;
    // Null until the first ShowInfo() call, then the window that was passed as owner in the latest
    // one.
    QWidget *infoOwner = nullptr;

private:
    uint16_t m_kind;
    std::string m_name;
    uint16_t m_maximum;
    uint32_t m_token;
    bool m_infoSupported;
};

// Fixture for tests that need the whole program. SetUp only prepares folders, variables and
// language files. A test then calls UseSimulatedBus() if it needs devices, changes files if it
// needs to, and calls Start(). Stop() followed by Start() within one test is a restart, because
// both folders stay the same.
class ShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the variables are overwritten below, so that TearDown can put the former
        // values back.
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("app");
        // Both folders are in place before a core is built. They are new for each test, so
        // settings saved by one test cannot reach the next.
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        // The machine's own language must not decide which library loads.
        SetDefaultLangIDSources([] { return LANGID(kEnglish); }, [] { return LANGID(kEnglish); });
        // copy_file does not create missing folders and throws on failure, so the folder has to be
        // made first. The two libraries copied here are the two rows the settings window is
        // expected to list.
        fs::create_directories(app / "Languages");
        fs::copy_file(fs::path(HXR_LANGUAGES_BUILD_DIR) / "ENUENG_0409.so", app / "Languages" / "ENUENG_0409.so");
        fs::copy_file(fs::path(HXR_LANGUAGE_FIXTURES_DIR) / "DEUGER_0407.so", app / "Languages" / "DEUGER_0407.so");
    }
    // Stop() comes first, so the window and the core are gone before the simulated bus is emptied
    // and the folder variables change. It may run a second time after a test that stopped by
    // itself: with no window it just clears pointers that are already empty.
    void TearDown() override
    {
        Stop();
        // The lambdas that tests install here capture their local variables by reference, so none
        // of them may remain installed for the next test. The language sources go back to their
        // defaults for the same reason of isolation.
        SetMessageBoxHook({});
        SetBrowseForFolderHook({});
        SetDefaultLangIDSources({}, {});
        // Done only after UseSimulatedBus(). The variable is removed, not restored to an earlier
        // value.
        if (m_simulated) {
            DepopulateSimulatedBus();
            unsetenv("HXR_HID");
        }
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // Has to be called before Start(), because the device scan belongs to the start-up. The flag
    // is set before the assertion, so TearDown cleans up even when populating the bus fails and
    // the function returns early.
    void UseSimulatedBus()
    {
        m_simulated = true;
        setenv("HXR_HID", "simulated", 1);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
    }

    // The core is built and published with SetCore() before the main window is constructed. A
    // failed assertion in here leaves only this function, not the calling test; a caller that has
    // to stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1000, 700);
        window->show();
        // The device scan, with the rest of the start-up, runs after the
        // first paint.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 20000));
        // Lets events that the last start-up steps posted be handled before the test looks at the
        // windows.
        Settle();
    }
    // Closes as the user does: the settings are written.
    void Stop()
    {
        // The close handler is called directly, and its answer in canClose is not looked at: the
        // window is destroyed below in either case. A window that is already closing is not asked
        // a second time.
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        // The order matters: the window goes while its core still exists, then the published
        // pointer is cleared, and only then is the core freed, so the global pointer never refers
        // to a freed core.
        window.reset();
        SetCore(nullptr);
        core.reset();
    }
    // Handling one event can post another, so the queue is worked through five times. The number
    // is fixed and there is no waiting between passes; anything that depends on a timer or another
    // thread needs WaitFor().
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // 1 when the live channel of the kind with the name is on, 0 when off,
    // -1 when there is none.
    int LiveState(uint16_t kind, const std::string &name) const
    {
        KVListT<GenericChannel> found;
        // Only the kind is set, so the search returns every channel of that kind. Name and
        // recorded state are sorted out in the loop, and if several live channels share the name,
        // the last one found decides the result.
        ChannelID filter;
        filter.Kind = kind;
        core->GetChannelFactory()->FindMatching(&found, filter, 0);
        int state = -1;
        for (GenericChannel *c = found.First(); c; c = found.Next())
            if (c->Name == name && !c->IsRecorded())
                state = c->IsActive() ? 1 : 0;
        // Empties the list while the channels themselves live on; the engine speed test goes on
        // using a channel taken from a list cleared in this way.
        found.Clear(false);
        return state;
    }
    // The three accessors give null when the form does not exist or is of another class, because
    // qobject_cast accepts a null pointer.
    TFrmConfig *Config() const { return qobject_cast<TFrmConfig *>(window->ConfigForm); }
    TFrmDeviceManager *Devices() const { return qobject_cast<TFrmDeviceManager *>(window->DeviceManagerForm); }
    TFrmTableView *Table() const { return qobject_cast<TFrmTableView *>(window->TableViewForm); }
    // FindGroup() takes a unit id and not a group number, so an id is composed from the group and
    // unit 0. The result is the core's own group, not one of the working copies that the settings
    // window edits.
    UnitGroup *CoreGroup(int16_t group) const
    {
        return core->GetUnitsManager()->FindGroup(UnitsManager::MakeUnitId(group, 0));
    }

    // Opens the settings window from the Tools menu; `inside` runs while it
    // is shown modally and ends it with one of its buttons.
    void WithSettingsWindow(std::function<void(TFrmConfig &)> inside)
    {
        // Shows whether the callback ran at all. Without it, a menu action that opened nothing
        // would let every check inside the callback pass unseen.
        bool ran = false;
        // Has to be queued before the action is triggered: trigger() returns only when the modal
        // window is closed, and the zero timer fires inside that window's own event loop.
        QTimer::singleShot(0, window.get(), [&] {
            ran = true;
            inside(*Config());
            // A failed ASSERT inside the callback returns from it early and leaves the window
            // open. Cancel then ends the modal loop, which would otherwise keep trigger() from
            // returning. Callbacks that press no button rely on this as well.
            if (Config()->isVisible())
                Config()->ButtonCancel->click();
        });
        window->MenuItemEnvironmentOptions->trigger();
        EXPECT_TRUE(ran);
        Settle();
    }

    fs::path app;
    // Declared before the window, so that even without Stop() the window would be destroyed first,
    // as members go in reverse order.
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;

private:
    std::string m_savedApp, m_savedSettings;
    bool m_simulated = false;
};

// The language id sits in the row's data under Qt::UserRole + 2, so the search does not depend on
// the shown name or the sorting. Null when no row has the id.
QTreeWidgetItem *RowOfLanguage(QTreeWidget *list, uint16_t id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole + 2).toUInt() == id)
            return list->topLevelItem(i);
    return nullptr;
}

// Compares the whole caption of the top-level rows and returns the first match, or null. Channel
// rows are children and are not searched.
QTreeWidgetItem *ModuleRow(QTreeWidget *tree, const QString &name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    return nullptr;
}

// Scrolling comes before the rectangle is taken, because the rectangle moves with the scroll
// position and a click outside the visible part would miss the row. The click goes to the
// viewport, the widget that receives an item view's mouse events.
void ClickStateImage(TFrmDeviceManager &devices, QTreeWidgetItem *row)
{
    devices.DeviceTree->scrollToItem(row);
    const QRect box = devices.DeviceTree->StateImageRect(row);
    QTest::mouseClick(devices.DeviceTree->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace

// ---- settings window ----

TEST(SettingsWindow, DefaultUnitSystemsChooseTheUnitsOfTheirTable)
{
    // One row holds a group number and the unit index expected for it under each of the three unit
    // systems.
    struct Case {
        int16_t group;
        uint16_t sae, metric, japanese;
    };
    // Unit indexes count from 1. For group 14 the row reads 3 for SAE, 2 for metric and 4 for
    // Japanese; the settings window tests below meet the same 3 as the starting value and 2 after
    // choosing metric.
    const Case cases[] = {{1, 6, 1, 1},  {4, 5, 5, 5},    {5, 4, 1, 1},  {6, 1, 1, 1},  {7, 6, 1, 1}, {9, 7, 3, 3},
                          {11, 6, 1, 3}, {12, 12, 3, 3},  {14, 3, 2, 4}, {15, 4, 4, 4}, {16, 2, 1, 1}, {2, 1, 1, 1},
                          {13, 1, 1, 1}, {17, 1, 1, 1}};
    for (const Case &c : cases) {
        // DefaultUnitIndex() is called without an object, so this test needs neither a core nor a
        // window and is a plain TEST. The group is added to each message because the loop would
        // otherwise hide which row failed.
        EXPECT_EQ(TFrmConfig::DefaultUnitIndex(TFrmConfig::kSAE, c.group), c.sae) << c.group;
        EXPECT_EQ(TFrmConfig::DefaultUnitIndex(TFrmConfig::kMetric, c.group), c.metric) << c.group;
        EXPECT_EQ(TFrmConfig::DefaultUnitIndex(TFrmConfig::kJapanese, c.group), c.japanese) << c.group;
    }
}

TEST_F(ShellWindowsTest, SettingsWindowChangesTheCoreOnlyOnApplyAndHasTheFilesReopened)
{
    Start();
    ASSERT_NE(Config(), nullptr);
    // Created after the start-up, so the totals below hold only what the two visits to the
    // settings window cause.
    Probe probe(core->GetMessageHandler());

    // Metric, then Cancel: nothing reaches the core.
    WithSettingsWindow([&](TFrmConfig &config) {
        EXPECT_EQ(config.windowTitle(), QStringLiteral("Configuration"));
        EXPECT_EQ(config.LstvLanguage->topLevelItemCount(), 2);
        ASSERT_NE(config.LstvLanguage->currentItem(), nullptr);
        EXPECT_EQ(config.LstvLanguage->currentItem(), RowOfLanguage(config.LstvLanguage, kEnglish));
        // One row for each group the core has. The second visit uses the row number as an index
        // into the working copies, which needs both lists to run in the same order.
        EXPECT_EQ(config.LstvUnitGroups->topLevelItemCount(),
                  static_cast<int>(core->GetUnitsManager()->GetGroupList().size()));
        EXPECT_EQ(config.CmbCF->currentIndex(), 1);
        // The fresh settings' "C:\DynoRuns" shows as the folder runs go to.
        EXPECT_EQ(config.EditDefaultRunPath->text(), QDir::homePath() + QStringLiteral("/DynoRuns"));

        config.DefaultUnitsCombo->setCurrentIndex(TFrmConfig::kMetric);
        // Setting the index from code does not send the activated signal that a user's choice
        // sends, so the handler is called by hand.
        config.DefaultUnitsComboSelect();
        // The copies take the new units at once, following the metric column of the table above: 2
        // for group 14, and 1 for groups 11 and 16. Other groups are passed over here.
        for (const auto &copy : config.WorkingCopies()) {
            if (copy->GetGroup() == 14) {
                EXPECT_EQ(copy->GetDisplayUnit(), 2) << "power";
            }
            if (copy->GetGroup() == 11 || copy->GetGroup() == 16) {
                EXPECT_EQ(copy->GetDisplayUnit(), 1) << copy->GetGroup();
            }
        }
        EXPECT_EQ(CoreGroup(14)->GetDisplayUnit(), 3) << "nothing changes before OK or Apply";
        config.ButtonCancel->click();
    });
    EXPECT_EQ(CoreGroup(14)->GetDisplayUnit(), 3);
    EXPECT_EQ(probe.Count(WM_REOPEN_FILES), 0);
    EXPECT_EQ(probe.Count(WM_CHANNELS_CHANGED), 1) << "closing the window always reloads the channel lists";

    // Clicking a unit marks it; Apply writes every value and reopens the files.
    WithSettingsWindow([&](TFrmConfig &config) {
        // The rows carry no group number that this test reads, so the row of group 14 is found
        // through the working copy at the same position.
        QTreeWidgetItem *power = nullptr;
        for (int i = 0; i < config.LstvUnitGroups->topLevelItemCount(); ++i)
            if (config.WorkingCopies()[static_cast<size_t>(i)]->GetGroup() == 14)
                power = config.LstvUnitGroups->topLevelItem(i);
        ASSERT_NE(power, nullptr);
        config.LstvUnitGroups->setCurrentItem(power);
        ASSERT_GE(config.LstvUnitTypes->topLevelItemCount(), 4);
        // Rows count from 0 and unit indexes from 1: row 2 is unit 3, the SAE choice that the
        // cancelled visit left in place. Choosing row 3 below therefore ends as display unit 4 in
        // the core.
        EXPECT_FALSE(config.LstvUnitTypes->topLevelItem(2)->icon(0).isNull()) << "the chosen unit has the mark";
        EXPECT_TRUE(config.LstvUnitTypes->topLevelItem(3)->icon(0).isNull());
        config.LstvUnitTypes->setCurrentItem(config.LstvUnitTypes->topLevelItem(3));
        EXPECT_FALSE(config.LstvUnitTypes->topLevelItem(3)->icon(0).isNull());
        EXPECT_TRUE(config.LstvUnitTypes->topLevelItem(2)->icon(0).isNull()) << "the mark moves";
        config.CmbCF->setCurrentIndex(2);
        config.CheckBoxRPMFiltering->setChecked(true);
        config.EditDefaultRunPath->setText(QStringLiteral("/data/runs"));
        // Up to here the changes were made in the window alone. The checks that follow run while
        // it is still open, so they see the effect of Apply and not of OK.
        config.ButtonApply->click();
        EXPECT_TRUE(config.isVisible()) << "Apply keeps the window open";
        EXPECT_EQ(CoreGroup(14)->GetDisplayUnit(), 4);
        EXPECT_EQ(core->correctionStandard, 2);
        EXPECT_TRUE(core->advancedRPMFiltering);
        EXPECT_EQ(core->GetSettings()->RunBaseFolder, "/data/runs");
        // On disk at once, not only when the program ends (a kill loses nothing).
        KVFileHXRSettings stored;
        // A second settings object is loaded from the same path, so the check reads the file and
        // not the values the core holds in memory. Load() and the getter answer 0 on success.
        stored.FileName = core->UserSettingsPath();
        ASSERT_EQ(stored.Load(), 0);
        std::string folder;
        ASSERT_EQ(stored.GetRunBaseFolder(folder), 0);
        EXPECT_EQ(folder, "/data/runs");
        // OK writes and reopens again although nothing changed since Apply, which is why two
        // reopen messages are expected below.
        config.ButtonOK->click();
    });
    EXPECT_EQ(probe.Count(WM_REOPEN_FILES), 2) << "Apply and OK each have the files reopened";
    // Closing the window reloads the channel lists; each reopen closes the
    // files through the file manager's close-all, which announces them, and
    // ends in an open request that announces them again.
    EXPECT_EQ(probe.Count(WM_CHANNELS_CHANGED), 6);
}

TEST_F(ShellWindowsTest, DefaultUnitsStepAtStartUpChangesNothingUntilTheWindowWasShown)
{
    Start();
    // The main window sent it at start-up: no copies yet, the core kept SAE.
    EXPECT_TRUE(Config()->WorkingCopies().empty());
    // Unit 2 is the SAE default of group 16. Metric would give 1, so the two can be told apart
    // after the message below.
    EXPECT_EQ(CoreGroup(16)->GetDisplayUnit(), 2);
    Config()->DefaultUnitsCombo->setCurrentIndex(TFrmConfig::kMetric);
    // The message is sent directly with metric chosen in the list. It acts on the working copies,
    // and as there are none before the window has been shown, it answers 0 and the core's unit
    // stays 2.
    EXPECT_EQ(SendMessage(Config()->Handle(), WM_UNIT_DEFAULTS, 0, 0), 0);
    EXPECT_EQ(CoreGroup(16)->GetDisplayUnit(), 2);
}

TEST_F(ShellWindowsTest, RunPathRefusesOnlyItsCharactersAndRemovesThemWhereTyped)
{
    Start();
    TFrmConfig &config = *Config();
    std::vector<std::string> boxes;
    // The hook stands in for the real message box, which would wait for a click. It notes caption
    // and text joined by a bar; the mask 0xF0 picks the icon bits out of the type, so the buttons
    // do not matter for the comparison.
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned type) {
        boxes.push_back(std::string(caption) + "|" + std::string(text));
        EXPECT_EQ(type & 0xF0u, static_cast<unsigned>(MB_ICONWARNING));
        return IDOK;
    });
    // Shown without a modal loop, so the test body can go on typing and clicking directly.
    config.show();
    Settle();
    // Each refused character is tried on its own with an emptied list, so exactly one box per key
    // is asserted.
    for (char refused : std::string("*?<>|")) {
        boxes.clear();
        config.EditDefaultRunPath->setText(QStringLiteral("C:\\DynoRuns"));
        config.EditDefaultRunPath->setFocus();
        // Position 3 is just behind the backslash, so typing * gives C:\*DynoRuns for a moment.
        // Cutting off the last character instead of the typed one would leave C:\*DynoRun and fail
        // the comparison below.
        config.EditDefaultRunPath->setCursorPosition(3); // typed in the middle, not at the end
        QTest::keyClicks(config.EditDefaultRunPath, QString(QLatin1Char(refused)));
        ASSERT_EQ(boxes.size(), 1u) << refused;
        EXPECT_EQ(boxes[0], "Error!|Path contains an invalid character. \n"
                            "Cannot contain the following characters: * ? < > |");
        EXPECT_EQ(config.EditDefaultRunPath->text(), QStringLiteral("C:\\DynoRuns")) << refused;
        // After the refusal the whole text is selected, so the next key typed would replace it.
        EXPECT_EQ(config.EditDefaultRunPath->selectedText(), QStringLiteral("C:\\DynoRuns"));
    }
    boxes.clear();
    // setText() puts the cursor at the end, so the keys typed next are appended to the path.
    config.EditDefaultRunPath->setText(QStringLiteral("/home/tuner"));
    QTest::keyClicks(config.EditDefaultRunPath, QStringLiteral("/runs:\"a\""));
    EXPECT_TRUE(boxes.empty()) << "a slash, a colon and a double quote are accepted";
    EXPECT_EQ(config.EditDefaultRunPath->text(), QStringLiteral("/home/tuner/runs:\"a\""));

    QString title;
    // The hook answers in place of the folder dialog: a value is the chosen folder, an empty
    // optional means the user cancelled. Both answers are tried, and the text may change only for
    // the first.
    SetBrowseForFolderHook([&](const QString &t, const QString &) -> std::optional<QString> {
        title = t;
        return QStringLiteral("/srv/dyno runs");
    });
    config.ButtonBrowse->click();
    EXPECT_EQ(title, QStringLiteral("Please select a folder to use for your default run path:"));
    EXPECT_EQ(config.EditDefaultRunPath->text(), QStringLiteral("/srv/dyno runs"));
    SetBrowseForFolderHook([](const QString &, const QString &) { return std::nullopt; });
    config.ButtonBrowse->click();
    EXPECT_EQ(config.EditDefaultRunPath->text(), QStringLiteral("/srv/dyno runs")) << "a cancelled browse keeps the path";
    EXPECT_TRUE(boxes.empty());
    config.ButtonCancel->click();
}

// With the stored default "C:\DynoRuns" the folder browser used to start in
// the home folder, not where runs are saved.
TEST_F(ShellWindowsTest, TheRunFolderBrowserStartsWhereRunsAreSaved)
{
    Start();
    TFrmConfig &config = *Config();
    const fs::path home = hxrtest::MakeTempDir("browse-home");
    fs::create_directories(home / "DynoRuns");
    // A HOME that is not set reads as an empty string here, because a std::string cannot be built
    // from a null pointer.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Has to be in place when the button is clicked, since the Windows path is turned into a
    // folder below HOME at that time: C:\DynoRuns becomes DynoRuns inside the temporary home.
    setenv("HOME", home.c_str(), 1);
    QString start;
    // Notes the folder in which the browser would open and then cancels, so the text in the field
    // should stay as it is.
    SetBrowseForFolderHook([&](const QString &, const QString &folder) -> std::optional<QString> {
        start = folder;
        return std::nullopt;
    });
    config.EditDefaultRunPath->setText(QStringLiteral("C:\\DynoRuns"));
    config.ButtonBrowse->click();
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(start.toStdString(), (home / "DynoRuns").string());
    EXPECT_EQ(config.EditDefaultRunPath->text(), QStringLiteral("C:\\DynoRuns")) << "a cancelled browse keeps the text";
}

// The settings window used to show the stored Windows default "C:\DynoRuns"
// while runs went to the home folder's "DynoRuns": it shows the folder runs
// really go to, and OK keeps the stored text as it was unless it was changed.
TEST_F(ShellWindowsTest, TheRunPathShowsTheFolderRunsGoToAndKeepsTheStoredText)
{
    const fs::path home = hxrtest::MakeTempDir("runpath-home");
    fs::create_directories(home / "DynoRuns");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Set before Start(), so that the whole run of the program, and not only the browse button,
    // sees the temporary home.
    setenv("HOME", home.c_str(), 1);
    Start();
    // Put straight into the core's settings, as a stored value would be; the window reads it when
    // it is opened below.
    core->GetSettings()->RunBaseFolder = "C:\\DynoRuns";
    QString start;
    SetBrowseForFolderHook([&](const QString &, const QString &folder) -> std::optional<QString> {
        start = folder;
        return std::nullopt;
    });
    QString shown;
    WithSettingsWindow([&](TFrmConfig &config) {
        shown = config.EditDefaultRunPath->text();
        // Brings up the last page so that the picture shows it. The picture is saved only when a
        // folder for pictures is given.
        config.PageControl1->setCurrentIndex(config.PageControl1->count() - 1);
        if (const char *dir = hxrtest::PngDir())
            config.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/settings-run-path.png"));
        config.ButtonBrowse->click();
        // OK is pressed while the field shows the translated folder and nobody has edited it.
        // Writing back the shown text would replace C:\DynoRuns by the path below the temporary
        // home, and the last check would fail.
        config.ButtonOK->click();
    });
    SetBrowseForFolderHook({});
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(shown.toStdString(), (home / "DynoRuns").string());
    EXPECT_EQ(start.toStdString(), (home / "DynoRuns").string()) << "the browser starts there";
    EXPECT_EQ(core->GetSettings()->RunBaseFolder, "C:\\DynoRuns") << "the stored text is the user's";
}

TEST_F(ShellWindowsTest, SwitchingToASecondLanguageChangesTheTextsAndSurvivesARestart)
{
    Start();
    {
        // The box lives in its own scope and is gone before the language changes. Later checks
        // build a new one, so the texts are those of a box made after the switch.
        TFormAbout about(window.get());
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About HXR"));
    }
    // Cancel after choosing German leaves the language as it was.
    WithSettingsWindow([&](TFrmConfig &config) {
        config.LstvLanguage->setCurrentItem(RowOfLanguage(config.LstvLanguage, kGerman));
        config.ButtonCancel->click();
    });
    // The selection was moved to German before Cancel, so this shows that selecting a row alone
    // does not switch the language.
    EXPECT_EQ(core->GetLanguage()->GetLanguage(), kEnglish);

    WithSettingsWindow([&](TFrmConfig &config) {
        ASSERT_NE(RowOfLanguage(config.LstvLanguage, kGerman), nullptr);
        EXPECT_EQ(config.LstvUnitGroups->topLevelItem(0)->text(0), QStringLiteral("Length"));
        config.LstvLanguage->setCurrentItem(RowOfLanguage(config.LstvLanguage, kGerman));
        config.ButtonOK->click();
    });
    EXPECT_EQ(core->GetLanguage()->GetLanguage(), kGerman);
    // Used before and after the restart. It checks texts from two places, the about box and the
    // unit groups, and its callback presses no button, so the helper leaves the settings window
    // with Cancel and nothing is written again.
    auto expectGerman = [&] {
        TFormAbout about(window.get());
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8("\u00DCber HXR"));
        EXPECT_EQ(about.LstvVersions->headerItem()->text(0), QStringLiteral("Dateiname"));
        EXPECT_EQ(about.LstvVersions->headerItem()->text(3), QStringLiteral("Pfad"));
        WithSettingsWindow([&](TFrmConfig &config) {
            EXPECT_EQ(config.LstvLanguage->currentItem(), RowOfLanguage(config.LstvLanguage, kGerman));
            EXPECT_EQ(config.LstvUnitGroups->topLevelItem(0)->text(0), QString::fromUtf8("L\u00E4nge"));
        });
    };
    expectGerman();

    // Stop() writes the settings and the next Start() reads them from the same folder. SetUp fixed
    // the default language to English, so German after the restart can come only from the stored
    // choice.
    Stop();
    Start();
    EXPECT_EQ(core->GetLanguage()->GetLanguage(), kGerman) << "the choice is read back from the settings file";
    expectGerman();
}

// ---- channel table ----

TEST_F(ShellWindowsTest, ChannelTableShowsValuesInTheDisplayUnitAndFollowsAUnitChange)
{
    Start();
    ChannelFactory &factory = *core->GetChannelFactory();
    // Adds one live channel for the table. Without a value no sample is added, which is a
    // different case from a sample of 0.
    auto addChannel = [&](const char *name, uint16_t kind, uint32_t unit, std::optional<double> value, bool active = true) {
        GenericChannel *channel = factory.CreateChannel();
        // The factory already knows the channel, so it stays locked while its fields and first
        // sample are filled in.
        std::lock_guard<GenericChannel> lock(*channel);
        channel->Name = name;
        channel->ChanID.Kind = kind;
        channel->Unit = unit;
        channel->SetActive(active);
        if (value) {
            GenericSample sample;
            sample.value = *value;
            channel->AddSample(&sample);
        }
        return channel;
    };
    // The value is stored in unit 1 of group 16, degrees Celsius. The group's SAE display unit is
    // Fahrenheit, so the table has to show 25 * 9 / 5 + 32 = 77.
    addChannel("Oil Temp", 8, static_cast<uint32_t>(UnitsManager::MakeUnitId(16, 1)), 25.0);
    addChannel("Gear", 8, 0, 3.0);
    addChannel("Boost", 8, 0, 12.5);
    addChannel("Spare", 8, 0, std::nullopt);
    addChannel("Hidden", 8, 0, 1.0, false);
    GenericChannel *internal = addChannel("Internal", 8, 0, 1.0);
    // With the top bit of ParamID set, the channel counts as internal and is left out of the table
    // although it is active. The device tree test uses the same bit when it counts the channels to
    // expect.
    internal->ChanID.ParamID = 0x80000001u;

    TFrmTableView &table = *Table();
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    // Six channels were added; the inactive one and the internal one are left out, which leaves 4.
    // The rows are built even while the table is hidden, but its refresh timer does not run then.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return table.LstvTable->rowCount() == 4; }));
    EXPECT_FALSE(table.TmrUpdate->isActive()) << "hidden: no refresh";
    window->ActTableView->trigger();
    EXPECT_TRUE(table.Visible());
    EXPECT_TRUE(table.TmrUpdate->isActive());
    EXPECT_EQ(table.TmrUpdate->interval(), 250);

    // Looks a row up by the channel name in column 1 and returns the value in column 2. A missing
    // row gives a text of its own, so it cannot be mistaken for an empty cell or for the dashes of
    // a channel without a sample.
    auto valueOf = [&](const char *name) {
        for (int i = 0; i < table.LstvTable->rowCount(); ++i)
            if (table.LstvTable->item(i, 1)->text() == QLatin1String(name))
                return table.LstvTable->item(i, 2)->text();
        return QStringLiteral("(no row)");
    };
    // The values arrive with the table's refresh every 250 ms, so the first one is waited for. The
    // rows checked next are filled by then.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return valueOf("Oil Temp") == QStringLiteral("77"); })) << valueOf("Oil Temp").toStdString();
    EXPECT_EQ(valueOf("Gear"), QStringLiteral("3"));
    EXPECT_EQ(valueOf("Boost"), QStringLiteral("12.5"));
    EXPECT_EQ(valueOf("Spare"), QStringLiteral("---"));
    EXPECT_EQ(valueOf("Hidden"), QStringLiteral("(no row)"));
    EXPECT_EQ(valueOf("Internal"), QStringLiteral("(no row)"));
    // Without a connected module to take a name from, the first column falls back to the kind
    // number.
    EXPECT_EQ(table.LstvTable->item(0, 0)->text(), QStringLiteral("Module 8")) << "no module of the kind is connected";
    // Each value's unit stands beside it (a bare number used to say nothing
    // of its unit); a channel without one leaves the cell empty.
    auto unitOf = [&](const char *name) {
        for (int i = 0; i < table.LstvTable->rowCount(); ++i)
            if (table.LstvTable->item(i, 1)->text() == QLatin1String(name))
                return table.LstvTable->item(i, 3)->text();
        return QStringLiteral("(no row)");
    };
    EXPECT_EQ(table.LstvTable->horizontalHeaderItem(3)->text(), QStringLiteral("Unit"));
    EXPECT_EQ(unitOf("Oil Temp"), QString::fromUtf8("\u00B0F"));
    EXPECT_EQ(unitOf("Gear"), QString());
    EXPECT_EQ(unitOf("Spare"), QString());

    // Metric through the settings window: the open table converts.
    WithSettingsWindow([&](TFrmConfig &config) {
        config.DefaultUnitsCombo->setCurrentIndex(TFrmConfig::kMetric);
        config.DefaultUnitsComboSelect();
        config.ButtonOK->click();
    });
    // The stored sample is still 25; only the display unit changed from 2 to 1, so the table goes
    // from 77 back to 25 without a new sample.
    EXPECT_TRUE(hxrtest::WaitFor([&] { return valueOf("Oil Temp") == QStringLiteral("25"); }))
        << valueOf("Oil Temp").toStdString();
    EXPECT_EQ(unitOf("Oil Temp"), QString::fromUtf8("\u00B0C"));
    // At the window's first size a long channel name and the unit column fit
    // side by side: the unit column came after that size was chosen and was
    // cut off at the right edge behind a scroll bar.
    addChannel("Lambdex 2 Lambda", 8, static_cast<uint32_t>(UnitsManager::MakeUnitId(16, 1)), 1.0);
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return unitOf("Lambdex 2 Lambda") == QString::fromUtf8("\u00B0C"); }));
    QCoreApplication::processEvents();
    // A scroll bar maximum of 0 means the columns fit the view entirely. The event pass before it
    // lets the layout finish after the new row has arrived.
    EXPECT_EQ(table.LstvTable->horizontalScrollBar()->maximum(), 0)
        << "columns " << table.LstvTable->horizontalHeader()->length() << " px in a view of "
        << table.LstvTable->viewport()->width() << " px";
    hxrtest::SavePng(table.grab(), QStringLiteral("table-view-units.png"));

    // Closing hides it and unchecks its action; showing it restarts the refresh.
    Probe probe(core->GetMessageHandler());
    table.close();
    EXPECT_FALSE(table.Visible());
    EXPECT_FALSE(table.TmrUpdate->isActive());
    // The close is reported by a message that arrives later, so the probe is waited for before the
    // action is looked at. The action has to be unchecked by then, because the next trigger
    // toggles it and should show the table again.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return probe.Count(WM_TOOL_WINDOW_CLOSED) == 1; }));
    EXPECT_FALSE(window->ActTableView->isChecked());
    window->ActTableView->trigger();
    EXPECT_TRUE(table.Visible());
    EXPECT_TRUE(table.TmrUpdate->isActive());
}

TEST_F(ShellWindowsTest, ChannelTableShowsTheSimulatedEngineSpeedChanging)
{
    UseSimulatedBus();
    Start();
    HardwareManager::ModuleList rpm;
    // On a loaded machine the start-up scan can miss the simulated gateway's
    // announcement window; a second scan finds it.
    if (core->GetHardwareManager()->GetModulesByKind(kModuleKindRPM, rpm) != 0 || rpm.empty()) {
        // The gateway is looked for first and the modules behind it second.
        core->GetHardwareManager()->ScanHIDDevices();
        core->GetHardwareManager()->ScanCANExtModules();
        rpm.clear();
        core->GetHardwareManager()->GetModulesByKind(kModuleKindRPM, rpm);
    }
    ASSERT_EQ(rpm.size(), 1u);
    KVListT<GenericChannel> channels;
    ChannelID filter;
    filter.Kind = kModuleKindRPM;
    core->GetChannelFactory()->FindMatching(&channels, filter, 0);
    ASSERT_GE(channels.Count(), 1);
    // The pointer is taken before the list is emptied and stays valid afterwards, since emptying
    // with false leaves the channels alive.
    GenericChannel *engine = channels.PeekFirst();
    channels.Clear(false);
    {
        std::lock_guard<GenericChannel> lock(*engine);
        engine->SetActive(true);
    }
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    window->ActTableView->trigger();
    TFrmTableView &table = *Table();
    // Channel names are stored in code page 1252, while the table holds Unicode text, so the name
    // is converted before it is compared.
    const QString name = FromCp1252(engine->Name);
    // Gives -1 when the channel has no row, a value no expected speed comes near. A cell that is
    // not a number, such as the dashes, reads as 0.
    auto value = [&] {
        for (int i = 0; i < table.LstvTable->rowCount(); ++i)
            if (table.LstvTable->item(i, 1)->text() == name)
                return table.LstvTable->item(i, 2)->text().toDouble();
        return -1.0;
    };
    // Shown in the rotational-speed group's display unit.
    auto shown = [&](double rpm) {
        // Converts rpm into the unit the table shows, using the core's own conversion, so the
        // expected values follow the display unit. A channel whose unit belongs to no group is
        // shown unconverted.
        UnitsManager &units = *core->GetUnitsManager();
        UnitGroup *group = units.FindGroup(static_cast<int32_t>(engine->Unit));
        double converted = rpm;
        if (group)
            units.Convert(rpm, static_cast<int32_t>(engine->Unit), converted,
                          UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
        return converted;
    };
    ASSERT_NE(GetPopulatedRPMNode(), nullptr);
    // In thousands of rpm, 12 rpm becomes 0.012, so the tolerance is 0.023. Around 900 rpm the
    // cell may then read from about 0.877 to 0.923, far from the 3.2 expected after the change.
    const double tolerance = shown(12.0) + 0.011;
    // The simulated engine runs at 900 rpm until it is told otherwise. Waiting for that value
    // first means the second wait can succeed only through a real change in the table.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return std::abs(value() - shown(900.0)) < tolerance; }, 10000)) << value();
    GetPopulatedRPMNode()->SetEngineSpeed(3200.0f);
    EXPECT_TRUE(hxrtest::WaitFor([&] { return std::abs(value() - shown(3200.0)) < tolerance; }, 10000)) << value();
    // Thousands of rpm by default: the unit column says so ("0.9" alone read
    // as a wrong engine speed at idle).
    UnitsManager &units = *core->GetUnitsManager();
    UnitGroup *group = units.FindGroup(static_cast<int32_t>(engine->Unit));
    ASSERT_NE(group, nullptr);
    const QString unit =
        FromCp1252(units.UnitLabel(UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()))));
    EXPECT_EQ(unit, QStringLiteral("RPM x1000"));
    for (int i = 0; i < table.LstvTable->rowCount(); ++i)
        if (table.LstvTable->item(i, 1)->text() == name) {
            EXPECT_EQ(table.LstvTable->item(i, 0)->text(), FromCp1252(rpm[0]->GetName()));
            EXPECT_TRUE(hxrtest::WaitFor([&] { return table.LstvTable->item(i, 3)->text() == unit; }, 10000))
                << table.LstvTable->item(i, 3)->text().toStdString();
        }
}

// ---- device manager ----

TEST_F(ShellWindowsTest, AFirstStartHasTheChannelsATunerRecordsOnADynoOn)
{
    UseSimulatedBus();
    Start();
    // Fresh settings: no module kind was chosen for before.
    const std::pair<uint16_t, const char *> on[] = {
        {kModuleKindDrum, "Speed"},          {kModuleKindDrum, "Power 1"},     {kModuleKindDrum, "Torque 1"},
        {kModuleKindRPM, "RPM"},             {kModuleKindAirfuel, "Airfuel 1"}, {kModuleKindAirfuel, "Lambda 1"},
        {kModuleKindAtmo, "Air Temperature"}, {kModuleKindAtmo, "Pressure"},    {kModuleKindAtmo, "Correction Factor"}};
    // These channels belong to modules that also appear in the list above. By the time they are
    // checked, those modules have been found, and the expected 0 means present but off; a missing
    // channel would give -1 and fail.
    const std::pair<uint16_t, const char *> off[] = {
        {kModuleKindDrum, "Cell Torque"}, {kModuleKindDrum, "Force 1"}, {kModuleKindAirfuel, "Sensor 1 Temp"}};
    for (auto [kind, name] : on)
        EXPECT_TRUE(hxrtest::WaitFor([&] { return LiveState(kind, name) == 1; }, 20000)) << name;
    for (auto [kind, name] : off)
        EXPECT_EQ(LiveState(kind, name), 0) << name;
}

TEST_F(ShellWindowsTest, EveryChannelOfAModuleSwitchedOffStaysOffAfterARestart)
{
    UseSimulatedBus();
    Start();
    // Both channels have to be on before they are switched off; otherwise an off state after the
    // restart could simply be the state they started with.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return LiveState(kModuleKindAtmo, "Pressure") == 1; }, 20000));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return LiveState(kModuleKindDrum, "Power 1") == 1; }, 20000));
    // The user's choice: nothing of the atmosphere module, and the drum
    // without its first power.
    auto switchOff = [&](uint16_t kind, const char *only) {
        KVListT<GenericChannel> found;
        ChannelID filter;
        filter.Kind = kind;
        core->GetChannelFactory()->FindMatching(&found, filter, 0);
        // A null name switches off every live channel of the kind, a name only that one. Recorded
        // channels are left alone, as LiveState() ignores them too.
        for (GenericChannel *c = found.First(); c; c = found.Next())
            if (!c->IsRecorded() && (!only || c->Name == only))
                c->SetActive(false);
        found.Clear(false);
    };
    switchOff(kModuleKindAtmo, nullptr);
    switchOff(kModuleKindDrum, "Power 1");
    Stop();

    Start();
    // The modules are found again: their channels exist, as saved.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return LiveState(kModuleKindDrum, "Speed") == 1; }, 20000));
    for (const char *name : {"Pressure", "Air Temperature", "Correction Factor"}) {
        // Waits for the channel to exist, not for it to be off. Waiting for 0 would hide the
        // failure this test looks for: a channel that comes back switched on after the restart.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return LiveState(kModuleKindAtmo, name) != -1; }, 20000)) << name;
        EXPECT_EQ(LiveState(kModuleKindAtmo, name), 0) << name;
    }
    EXPECT_EQ(LiveState(kModuleKindDrum, "Power 1"), 0);
    // The channels that were not touched have to be on again, so switching one channel off does
    // not count as a choice for the whole module or for other modules.
    EXPECT_EQ(LiveState(kModuleKindDrum, "Torque 1"), 1);
    EXPECT_EQ(LiveState(kModuleKindRPM, "RPM"), 1);
}

TEST_F(ShellWindowsTest, DeviceManagerListsEverySimulatedModuleWithItsChannelsAndKeepsTheLimit)
{
    UseSimulatedBus();
    Start();
    TFrmDeviceManager &devices = *Devices();
    HardwareManager::ModuleList modules;
    core->GetHardwareManager()->GetModules(modules);
    int connected = 0;
    for (SmartPointer<IModule> &module : modules) {
        if (!module->IsConnected())
            continue;
        ++connected;
        QTreeWidgetItem *row = ModuleRow(devices.DeviceTree, FromCp1252(module->GetName()));
        ASSERT_NE(row, nullptr) << module->GetName();
        KVListT<GenericChannel> own;
        ChannelID filter;
        filter.Kind = module->GetModuleKind();
        // The token narrows the search to this very module, since the kind alone could match the
        // channels of another one.
        filter.FileKey = module->GetIdentityToken();
        core->GetChannelFactory()->FindMatching(&own, filter, 0);
        int listed = 0;
        // Counts what the tree should show: live channels whose ParamID has the top bit clear.
        // Internal and recorded channels are found by the search but have no row.
        for (GenericChannel *channel = own.First(); channel; channel = own.Next())
            listed += (channel->ChanID.ParamID & 0x80000000u) == 0 && !channel->IsRecorded() ? 1 : 0;
        EXPECT_EQ(row->childCount(), listed) << module->GetName();
        for (int i = 0; i < row->childCount(); ++i) {
            GenericChannel *channel = devices.ChannelOfRow(row->child(i));
            ASSERT_NE(channel, nullptr);
            EXPECT_EQ(row->child(i)->checkState(0), channel->IsActive() ? Qt::Checked : Qt::Unchecked);
        }
        own.Clear(false);
    }
    EXPECT_GE(connected, 7) << "gateway, the fuel-injection controller and the dyno modules";
    // The loop proved that each connected module has a row; the equal count adds that there are no
    // rows beyond those.
    EXPECT_EQ(devices.DeviceTree->topLevelItemCount(), connected);

    // The air/fuel module takes every one of its channels up to its limit.
    window->DeviceManager->trigger();
    Settle();
    // Returns the first module of the kind, or an empty pointer when none was found, which the
    // callers assert against.
    auto moduleOfKind = [&](uint16_t kind) {
        HardwareManager::ModuleList found;
        core->GetHardwareManager()->GetModulesByKind(kind, found);
        return found.empty() ? SmartPointer<IModule>() : found.front();
    };
    SmartPointer<IModule> airfuel = moduleOfKind(kModuleKindAirfuel);
    ASSERT_TRUE(airfuel);
    QTreeWidgetItem *row = ModuleRow(devices.DeviceTree, FromCp1252(airfuel->GetName()));
    ASSERT_NE(row, nullptr);
    // The module has exactly as many channel rows as it may have active, so switching all of them
    // on reaches the limit without going over it.
    ASSERT_EQ(row->childCount(), static_cast<int>(airfuel->GetMaxChannels()));
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem *channelRow = row->child(i);
        // A click toggles, so a channel that is already on has to be skipped or it would be
        // switched off.
        if (channelRow->checkState(0) == Qt::Checked)
            continue;
        ClickStateImage(devices, channelRow);
        ASSERT_TRUE(hxrtest::WaitFor([&] { return channelRow->checkState(0) == Qt::Checked; }))
            << "the check box follows once the change comes back";
        EXPECT_EQ(devices.StatusText(), channelRow->text(0) + QStringLiteral(" - Enabled"));
    }
    EXPECT_EQ(airfuel->GetChannelsActive(), airfuel->GetMaxChannels());

    // The engine-speed module offers one channel. While another module or a
    // view holds it (the drum reads it for its torque), it is counted, but
    // it is the very channel being enabled: enabling it works, and only a
    // second channel would be beyond the limit.
    SmartPointer<IModule> engine = moduleOfKind(kModuleKindRPM);
    ASSERT_TRUE(engine);
    QTreeWidgetItem *engineRow = ModuleRow(devices.DeviceTree, FromCp1252(engine->GetName()));
    ASSERT_NE(engineRow, nullptr);
    ASSERT_EQ(engineRow->childCount(), 1);
    QTreeWidgetItem *heldRow = engineRow->child(0);
    GenericChannel *held = devices.ChannelOfRow(heldRow);
    ASSERT_NE(held, nullptr);
    // Brings the channel to a known off state first; whether it starts on depends on the defaults
    // of the start-up.
    if (held->IsActive()) {
        ClickStateImage(devices, heldRow);
        ASSERT_TRUE(hxrtest::WaitFor([&] { return heldRow->checkState(0) == Qt::Unchecked; }));
    }
    ASSERT_FALSE(held->IsActive());
    // Takes a use as another module or a view would. The module then counts 1 of 1 active although
    // nobody enabled the channel, and the click below has to work in spite of the full count.
    held->AddUse();
    ASSERT_EQ(engine->GetChannelsActive(), engine->GetMaxChannels());
    ClickStateImage(devices, heldRow);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return heldRow->checkState(0) == Qt::Checked; }));
    EXPECT_EQ(devices.StatusText(), heldRow->text(0) + QStringLiteral(" - Enabled"));
    EXPECT_TRUE(held->IsActive());
    EXPECT_EQ(engine->GetChannelsActive(), engine->GetMaxChannels());
    // Gives back the use taken above, so that the count is balanced when the program closes.
    held->ReleaseUse();

    // Closing it by its close box hides it and unchecks its action.
    EXPECT_TRUE(window->DeviceManager->isChecked());
    devices.close();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !window->DeviceManager->isChecked(); }));
    EXPECT_FALSE(devices.Visible());
}

TEST_F(ShellWindowsTest, ChannelLimitIsEachModulesOwnAndTheMenuOffersWhatTheModuleHas)
{
    Start();
    ChannelFactory &factory = *core->GetChannelFactory();
    // Two modules of one kind: A is at its limit, B (no name) has room.
    auto *a = new FakeModule(kModuleKindAirfuel, "Airfuel A", 1);
    auto *b = new FakeModule(kModuleKindAirfuel, "", 2, true);
    // These references keep both modules alive for the whole test. The plain pointers a and b
    // therefore stay usable after the hardware manager has let go of A near the end.
    SmartPointer<IModule> holdA(a), holdB(b);
    a->AddChannel(factory, "A1", true);
    GenericChannel *a2 = a->AddChannel(factory, "A2", false);
    GenericChannel *b1 = b->AddChannel(factory, "B1", false);
    GenericChannel *b2 = b->AddChannel(factory, "B2", false);
    core->GetHardwareManager()->AddCANExtModule(holdA);
    core->GetHardwareManager()->AddCANExtModule(holdB);

    TFrmDeviceManager &devices = *Devices();
    window->DeviceManager->trigger();
    // The modules were added behind the window's back, so the tree is rebuilt by hand before the
    // rows are looked up.
    devices.Refresh1->trigger();
    Settle();
    QTreeWidgetItem *rowA = ModuleRow(devices.DeviceTree, QStringLiteral("Airfuel A"));
    QTreeWidgetItem *rowB = ModuleRow(devices.DeviceTree, QStringLiteral("Unknown"));
    ASSERT_NE(rowA, nullptr);
    ASSERT_NE(rowB, nullptr) << "a module without a name";
    ASSERT_EQ(rowA->childCount(), 2) << "each module row lists its own channels";
    ASSERT_EQ(rowB->childCount(), 2);
    EXPECT_EQ(devices.DeviceTree->indexOfTopLevelItem(rowB), 0) << "the last module comes first";

    // A has 1 of 1 channels active through A1, so switching on A2 is refused and the status bar
    // gives the reason.
    ClickStateImage(devices, rowA->child(1));
    Settle();
    EXPECT_FALSE(a2->IsActive());
    EXPECT_EQ(devices.StatusText(), QStringLiteral("Device at Maximum number of enabled channels."));
    // B's limit is B's, not that of the first module of the kind.
    devices.DeviceTree->clearSelection();
    rowB->child(0)->setSelected(true);
    rowB->child(1)->setSelected(true);
    devices.DeviceTree->setFocus();
    // Space acts on all selected rows together. B has 0 of 2 active, so both fit; judged by A's
    // limit of 1 the second would have been refused.
    QTest::keyClick(devices.DeviceTree, Qt::Key_Space);
    EXPECT_TRUE(b1->IsActive());
    EXPECT_TRUE(b2->IsActive());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return rowB->child(1)->checkState(0) == Qt::Checked; }));
    // Space again disables both.
    QTest::keyClick(devices.DeviceTree, Qt::Key_Space);
    EXPECT_FALSE(b1->IsActive());
    EXPECT_FALSE(b2->IsActive());

    // One channel row selected: its state in the status bar.
    devices.DeviceTree->clearSelection();
    devices.DeviceTree->setCurrentItem(rowA->child(0));
    EXPECT_EQ(devices.StatusText(), QStringLiteral("A1 - Enabled"));

    // The context menu: only "Refresh" on a channel row; the module's own
    // entries on its caption.
    auto visible = [&] {
        // Collects the object names of the visible entries in menu order, without separators.
        // Object names do not change with the language, as the captions would.
        std::vector<std::string> names;
        for (QAction *action : devices.MnuPopup->actions())
            if (action->isVisible() && !action->isSeparator())
                names.push_back(action->objectName().toStdString());
        return names;
    };
    const QPoint onChannel = devices.DeviceTree->visualItemRect(rowA->child(0)).center();
    EXPECT_TRUE(devices.DeviceTreeContextPopup(onChannel));
    EXPECT_EQ(visible(), (std::vector<std::string>{"Refresh1"}));
    EXPECT_EQ(devices.ChosenModule(), nullptr);
    const QRect caption = devices.DeviceTree->visualItemRect(rowA);
    // The row's rectangle is wider than its text, so a point near its right edge is still in the
    // row but beside the caption, where the module's own entries are not offered.
    const QPoint beside(caption.right() - 2, caption.center().y());
    EXPECT_TRUE(devices.DeviceTreeContextPopup(beside));
    EXPECT_EQ(visible(), (std::vector<std::string>{"Refresh1"})) << "beside the caption";
    const QPoint onCaption(caption.left() + 12, caption.center().y());
    EXPECT_TRUE(devices.DeviceTreeContextPopup(onCaption));
    EXPECT_EQ(devices.ChosenModule(), a);
    // The two module entries match the two features the fake module claims to have; the other
    // Has... answers hide their entries.
    EXPECT_EQ(visible(), (std::vector<std::string>{"MenuItemInfo", "MenuItemCalib", "Refresh1"}));
    EXPECT_TRUE(devices.MenuItemInfo->isEnabled());

    // A module without the window behind an entry answers 26: the entry is
    // disabled for it from then on.
    devices.MenuItemInfo->trigger();
    // The fake counts the call even though it refuses it, which shows that the entry reached the
    // module before it was disabled.
    EXPECT_EQ(a->infoShown, 1);
    EXPECT_EQ(a->infoOwner, &devices);
    EXPECT_TRUE(devices.DeviceTreeContextPopup(onCaption));
    EXPECT_FALSE(devices.MenuItemInfo->isEnabled());
    EXPECT_EQ(devices.StatusText(), QStringLiteral("Not available for this module."));
    const QRect captionB = devices.DeviceTree->visualItemRect(rowB);
    EXPECT_TRUE(devices.DeviceTreeContextPopup(QPoint(captionB.left() + 12, captionB.center().y())));
    EXPECT_EQ(devices.ChosenModule(), b);
    devices.MenuItemInfo->trigger();
    // The refusal of A must not disable the entry for B, although both are of the same kind: what
    // is remembered belongs to the single module.
    EXPECT_EQ(b->infoShown, 1);
    EXPECT_TRUE(devices.DeviceTreeContextPopup(QPoint(captionB.left() + 12, captionB.center().y())));
    EXPECT_TRUE(devices.MenuItemInfo->isEnabled()) << "a module that has the window keeps the entry";
    // A point just above the lower edge of the view lies below the last row. The handler answers
    // false there, and the menu is left with the refresh entry alone.
    EXPECT_FALSE(devices.DeviceTreeContextPopup(QPoint(5, devices.DeviceTree->viewport()->height() - 3)));
    EXPECT_EQ(visible(), (std::vector<std::string>{"Refresh1"}));

    // Arrival and removal rebuild the tree.
    core->GetHardwareManager()->RemoveCANExtModule(a);
    // The module is taken out first and the message sent afterwards, because the tree is rebuilt
    // from the modules the hardware manager holds when the message arrives.
    SendMessage(devices.Handle(), WM_USB_DEVICE_REMOVED, 0, 0);
    EXPECT_EQ(ModuleRow(devices.DeviceTree, QStringLiteral("Airfuel A")), nullptr);
}

// ---- about box and splash window ----

TEST_F(ShellWindowsTest, AboutBoxListsTheProgramAndItsLanguageLibrariesWithTheirVersions)
{
    fs::copy_file(HXR_EXECUTABLE, app / "hxr");
    // A full copy of a valid library, so its absence from the list can be due only to the capital
    // letters of its extension.
    fs::copy_file(app / "Languages" / "ENUENG_0409.so", app / "Languages" / "CAPITAL.SO");
    // The stream is a temporary, so the file is written and closed by the end of the statement. It
    // has the right extension but no version to read.
    std::ofstream(app / "Languages" / "Plain.so") << "no version record";
    std::ofstream(app / "notes.txt") << "not a module";
    std::ofstream(app / "script") << "#!/bin/sh\n";
    // The execute permission makes the script look like a program to a check of permissions alone;
    // the list still has to leave it out.
    fs::permissions(app / "script", fs::perms::owner_exec, fs::perm_options::add);
    // A write time given in UTC: the box shows it as such, whatever the zone.
    const timespec times[2] = {{1709674207, 0}, {1709674207, 0}}; // 2024-03-05 21:30:07 UTC
    // Done before the program starts, so the about box reads the fixed time from the file.
    // utimensat sets the time on disk and answers 0 on success.
    ASSERT_EQ(utimensat(AT_FDCWD, (app / "Languages" / "DEUGER_0407.so").c_str(), times, 0), 0);
    Start();

    TFormAbout about(window.get());
    std::string expected = HXR_PROJECT_VERSION;
    // The box shows four numbers. A project version with two dots has three, so 1.2.3 is expected
    // as 1.2.3.0.
    if (std::count(expected.begin(), expected.end(), '.') == 2)
        expected += ".0";
    EXPECT_EQ(about.LabelVersion->text().toStdString(), "Version: " + expected);
    EXPECT_EQ(about.LabelApplication->text(), QString::fromUtf8("Velmora\u00AE: Halvexor"));
    EXPECT_EQ(about.ButtonOk->text(), QStringLiteral("OK"));
    ASSERT_EQ(about.LstvVersions->columnCount(), 4);
    EXPECT_EQ(about.LstvVersions->headerItem()->text(0), QStringLiteral("File Name"));
    EXPECT_EQ(about.LstvVersions->headerItem()->text(1), QStringLiteral("Version"));
    EXPECT_EQ(about.LstvVersions->headerItem()->text(2), QStringLiteral("File Date"));
    EXPECT_EQ(about.LstvVersions->headerItem()->text(3), QStringLiteral("Path"));

    // Maps each file name to its row, so the checks do not depend on the exact order of the list.
    std::map<std::string, int> rowOf;
    for (int i = 0; i < about.LstvVersions->topLevelItemCount(); ++i)
        rowOf[about.LstvVersions->topLevelItem(i)->text(0).toStdString()] = i;
    // at() throws for a name that is not listed, which is why the files read through it are
    // asserted to be present first.
    auto cell = [&](const char *file, int column) {
        return about.LstvVersions->topLevelItem(rowOf.at(file))->text(column).toStdString();
    };
    ASSERT_TRUE(rowOf.count("hxr"));
    ASSERT_TRUE(rowOf.count("ENUENG_0409.so"));
    ASSERT_TRUE(rowOf.count("Plain.so"));
    EXPECT_FALSE(rowOf.count("CAPITAL.SO")) << "the extension is compared exactly";
    EXPECT_FALSE(rowOf.count("notes.txt"));
    EXPECT_FALSE(rowOf.count("script")) << "not a program file";
    EXPECT_EQ(cell("hxr", 1), expected);
    EXPECT_EQ(cell("hxr", 3), app.string() + "/");
    EXPECT_EQ(cell("ENUENG_0409.so", 1), expected);
    EXPECT_EQ(cell("ENUENG_0409.so", 3), (app / "Languages").string() + "/");
    EXPECT_GT(rowOf.at("ENUENG_0409.so"), rowOf.at("hxr")) << "subfolders after the folder's own files";
    EXPECT_EQ(cell("Plain.so", 1), "") << "never the version of the file before it";
    EXPECT_EQ(cell("DEUGER_0407.so", 2), "03/05/2024 21:30:07");
    // The time of this copy is not fixed, so only the form of the text is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromStdString(cell("hxr", 2)))
                    .hasMatch());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About HXR"));

    // The box used to keep a plain window's minimise and maximise buttons.
    Qt::WindowFlags shownFlags;
    // Runs inside the modal loop of ShowModal(). The flags are read there, while the box is shown
    // as a dialog, and the click on OK ends the loop.
    QTimer::singleShot(0, &about, [&] {
        shownFlags = about.windowFlags();
        about.ButtonOk->click();
    });
    EXPECT_EQ(about.ShowModal(), mrOk);
    // The mask leaves only the window type, so the button hints cannot disturb the comparison;
    // they are checked one by one after it.
    EXPECT_EQ(shownFlags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(shownFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(shownFlags & Qt::WindowCloseButtonHint);
}

TEST_F(ShellWindowsTest, SplashShowsFromConstructionToTheEndOfTheFirstShowing)
{
    // Built step by step instead of with Start(), because the splash window has to be looked at
    // between the construction of the main window and its first showing.
    core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    window = std::make_unique<TFrmHXRMain>();
    ASSERT_NE(window->Splash, nullptr);
    EXPECT_TRUE(window->Splash->isVisible());
    EXPECT_EQ(window->Splash->size(), QSize(600, 400));
    {
        // The artwork: the sky's top, the roller's centre, the band at the foot.
        const QImage shown = window->Splash->grab().toImage();
        if (const char *dir = hxrtest::PngDir())
            shown.save(QString::fromLocal8Bit(dir) + QStringLiteral("/splash.png"));
        // Compares one pixel with a colour and allows 12 steps on each of red, green and blue, so
        // small differences in drawing do not fail the test.
        const auto near = [&](QPoint at, QColor want) {
            const QColor got = shown.pixelColor(at);
            return std::abs(got.red() - want.red()) <= 12 && std::abs(got.green() - want.green()) <= 12 &&
                   std::abs(got.blue() - want.blue()) <= 12;
        };
        EXPECT_TRUE(near({5, 5}, QColor(0x12, 0x1C, 0x2E))) << "sky";
        EXPECT_TRUE(near({300, 300}, QColor(0x9A, 0xA4, 0xB0))) << "roller";
        EXPECT_TRUE(near({5, 395}, QColor(0x0E, 0x15, 0x23))) << "band";
    }
    // A QPointer turns null when its object is destroyed. The main window clearing its own pointer
    // would not show that the splash window was really freed.
    QPointer<TFrmSplash> splash = window->Splash;
    window->show();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
    Settle();
    EXPECT_EQ(window->Splash, nullptr);
    EXPECT_TRUE(splash.isNull()) << "freed, not only hidden";
    ASSERT_NE(window->DeviceManagerForm, nullptr);
    ASSERT_NE(window->TableViewForm, nullptr);
    EXPECT_EQ(window->DeviceManagerForm->ToggleAction, window->DeviceManager);
    EXPECT_EQ(window->TableViewForm->ToggleAction, nullptr) << "the channel table reports its close by message only";
    EXPECT_FALSE(window->DeviceManagerForm->Visible());
    EXPECT_FALSE(window->TableViewForm->Visible());
}

// ---- start-up ----

// The window's first paint shows the workspace's views (a first start: one
// of every kind, tiled), and the device scan comes after it; during the scan
// the event loop keeps running (a 10 ms timer ticks) and status panel 1 says
// that devices are being connected; a close asked for meanwhile waits for
// the end of the start-up instead of tearing the core down under the scan.
TEST_F(ShellWindowsTest, StartUpShowsTheViewsAtTheFirstPaintAndScansAfterItWithoutFreezingTheWindow)
{
    fs::remove(app / "lastWorkspace.kvwksp"); // a first start
    UseSimulatedBus();
    // Start() is not used here, because the filter and the ticker have to be in place before the
    // window is shown.
    core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    window = std::make_unique<TFrmHXRMain>();
    window->resize(1000, 700);

    // What the window holds when it is first exposed, that is painted on
    // the screen.
    struct FirstPaintWatch : QObject {
        TFrmHXRMain *window = nullptr;
        HXR_Core *core = nullptr;
        bool seen = false;
        bool coreReady = false;
        size_t modules = 0;
        QStringList views;
        // Runs for each event of the native window but acts just once, at the first expose while
        // the window is really exposed; Qt sends the same event when a window becomes hidden. It
        // returns false throughout, so the event goes on to the window.
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            if (seen || e->type() != QEvent::Expose || !window->windowHandle() || !window->windowHandle()->isExposed())
                return false;
            seen = true;
            coreReady = core->IsValid();
            if (coreReady && core->GetHardwareManager()) {
                HardwareManager::ModuleList found;
                core->GetHardwareManager()->GetModules(found);
                modules = found.size();
            }
            // The view positions are relative to the viewport of the document area, so its
            // rectangle starts at 0,0. A view counts only when it lies fully inside and is larger
            // than 100 by 100, which rules out views that are not laid out yet.
            const QRect area(QPoint(0, 0), window->MDIClient->viewport()->size());
            for (QMdiSubWindow *view : window->MDIClient->subWindowList())
                if (view->isVisible() && area.contains(view->geometry()) && view->width() > 100 && view->height() > 100)
                    views.append(view->windowTitle());
            return false;
        }
    } first;
    first.window = window.get();
    first.core = core.get();
    // Asking for the id creates the native window. Without it windowHandle() would be null before
    // show(), and there would be nothing to install the filter on.
    window->winId(); // its native window, to watch before it is shown
    ASSERT_NE(window->windowHandle(), nullptr);
    window->windowHandle()->installEventFilter(&first);

    int ticksDuringStartUp = 0;
    QStringList textsDuringStartUp;
    bool closeAsked = false;
    bool closingDuringStartUp = false;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks count only while the start-up is pending and the core is ready, so the count says
        // something about the later part with the device scan and not about the loading before it.
        if (!window->StartUpPending() || !core->IsValid())
            return;
        ++ticksDuringStartUp;
        const QString text = window->StatusPanel(1)->text();
        // A text is added only when it differs from the last one, so the list reads as the
        // sequence of status messages and not as one entry per tick.
        if (textsDuringStartUp.isEmpty() || textsDuringStartUp.back() != text)
            textsDuringStartUp.push_back(text);
        // The close is asked for once, at the first counted tick, so it falls into the start-up.
        if (!closeAsked) {
            closeAsked = true;
            window->close();
        }
        // Stays true once it was true, so a closing state seen at a single tick is not lost by the
        // end.
        closingDuringStartUp = closingDuringStartUp || window->Closing;
    });
    bool closed = false;
    QObject::connect(window.get(), &TFrmHXRMain::Closed, [&] { closed = true; });
    ticker.start();

    window->show();
    HardwareManager::ModuleList modules;
    // Read right after show() returns, before the test runs the event loop. The list has to be
    // empty, so no scan was done inside the call itself.
    if (core->IsValid())
        core->GetHardwareManager()->GetModules(modules);
    EXPECT_TRUE(modules.empty()) << "no device is scanned inside show()";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 20000));
    ASSERT_TRUE(first.seen);
    EXPECT_TRUE(first.coreReady);
    EXPECT_EQ(first.modules, 0u) << "the first paint comes before the device scan";
    // The order of the sub-windows does not matter here, so the titles are sorted to match the
    // alphabetical list.
    first.views.sort();
    EXPECT_EQ(first.views, QStringList({"Gauges", "Graph", "Histogram", "Trimbay"}))
        << "every view laid out inside the document area at the first paint";
    EXPECT_GT(ticksDuringStartUp, 0) << "the event loop ran during the device scan";
    EXPECT_TRUE(textsDuringStartUp.contains("Connecting devices...")) << textsDuringStartUp.join(" | ").toStdString();
    EXPECT_EQ(window->StatusPanel(1)->text(), "Ready");
    EXPECT_FALSE(closingDuringStartUp) << "the close waited for the start-up";
    core->GetHardwareManager()->GetModules(modules);
    EXPECT_FALSE(modules.empty()) << "the scan found the simulated devices";
    EXPECT_TRUE(hxrtest::WaitFor([&] { return closed; })) << "the close asked for during the start-up follows it";
    EXPECT_TRUE(window->Closing);
}

// The devices the start-up scan finds arrive into the views shown before it:
// the graph offers their channels, and the map editor connects to the fuel
// device and reads its map.
TEST_F(ShellWindowsTest, TheScansDevicesArriveIntoTheViewsShownBeforeIt)
{
    fs::remove(app / "lastWorkspace.kvwksp"); // a first start
    UseSimulatedBus();
    // A failed assertion inside Start() would leave just that function; the macro ends this test
    // as well, so the window is not used half started.
    ASSERT_NO_FATAL_FAILURE(Start());
    TAppGraphView *graph = nullptr;
    QWidget *editor = nullptr;
    // Two ways of finding a view: the graph by the class of its widget, the editor by its window
    // title. If either is missing, its pointer stays null and the assertion below stops the test.
    for (QMdiSubWindow *view : window->MDIClient->subWindowList()) {
        if (auto *found = qobject_cast<TAppGraphView *>(view->widget()))
            graph = found;
        if (view->windowTitle() == QLatin1String("Trimbay"))
            editor = view;
    }
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(editor, nullptr);
    QStringList offered;
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        // Emptied on each poll, so the list holds the latest state of the menu, which grows as
        // devices arrive. After a timeout the message prints what was offered last.
        offered.clear();
        for (QAction *item : graph->MnuChanlist->actions())
            offered.append(item->text());
        return !offered.filter(QRegularExpression(QStringLiteral("^Speed"))).isEmpty();
    })) << "the drum's speed in the graph's channel menu: " << offered.join(" | ").toStdString();
    QStringList texts;
    EXPECT_TRUE(hxrtest::WaitFor([&] {
        // The labels are read again on each poll because the editor connects in its own time. An
        // exact label text is looked for, so other states of the same label do not count.
        texts.clear();
        for (QLabel *label : editor->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.contains(QStringLiteral("Status: Success"));
    })) << "the map editor connected: " << texts.join(" | ").toStdString();
    Stop();
}
