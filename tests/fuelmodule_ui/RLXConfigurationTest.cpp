// The fuel-injection controller's configuration and throttle calibration
// through its host on the simulated controller: the dialog model driven
// headless, the procedure's writes checked byte for byte in the device's
// memory, and the two forms answered with QTest as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

#include "controls/gauges/TKVGradProgressBar.h"
#include "core/AppMessages.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapTransfer.h"
#include "fuelmodule/ValueCoding.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "fuelmodule/ui/RLXConfiguration.h"
#include "fuelmodule/ui/TFormCalibTP.h"
#include "fuelmodule/ui/TFormConfigRLX.h"
#include "platform/bytes/Bytes.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/fuelmodule_ui/FuelUITestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace fuelui;
using namespace rlxconfig;

namespace {

// Set in the data addresses of the table headers. LayOut fills the same cells through SetRam at
// the offset without this bit, so 0x80000100 in a header means RAM offset 0x100.
constexpr uint32_t kMem = 0x80000000u;
constexpr uint32_t kDirectory = 0x1000;
// Records of the layout-40 directory.
constexpr uint32_t kFuelConfig = kDirectory + 48;
constexpr uint32_t kBoostSlot1 = kDirectory + 76;
constexpr uint32_t kBoostSlot2 = kDirectory + 96;
constexpr uint32_t kCrankConfig = kDirectory + 144;
constexpr uint32_t kClampConfig = kDirectory + 168;
constexpr uint32_t kLooptrimConfig = kDirectory + 188;
constexpr uint32_t kXformConfig = kDirectory + 276;
// Where the test's map lies before the first whole-map write makes it the
// controller's own layout.
constexpr uint32_t kAxes = 0x4000;
constexpr uint32_t kFlashBase = SimulatedFuelDevice::kRamBytes; // flash after RAM in Memory()

// Low byte first, as the device stores it: 20000 is 0x4E20 and becomes 20 4E 00 00.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// A table header is 16 bytes: four single bytes, then the addresses of the x axis, the y axis and
// the cells. A table with one row passes 0 for y.
Bytes Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data)
{
    Bytes b = {flags, kind, subKind, channel};
    Append(b, U32(x));
    Append(b, U32(y));
    Append(b, U32(data));
    return b;
}

// An axis takes 196 bytes whatever its length: the count, the channel, two unused bytes, then
// 16-bit points from byte 4. That leaves room for 96 points. LayOut places its axes 196 bytes
// apart, so the size here and the addresses there must change together.
Bytes Axis(uint8_t channel, const std::vector<uint16_t> &values)
{
    Bytes b(196, 0);
    b[0] = static_cast<uint8_t>(values.size());
    b[1] = channel;
    for (size_t i = 0; i < values.size(); ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(values[i]);
        b[5 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
    return b;
}

// Keeps the two messages the procedures post, in order of arrival. The handlers hold `this`, so
// the object has to stay where it was built for as long as messages can reach it.
class PostedConfig : public MessageReceiver {
public:
    PostedConfig()
    {
        for (UINT code : {WM_DEVICE_CONFIG_WRITTEN, WM_DEVICE_CALIBRATED})
            OnMessage(code, [this, code](WindowMessage &m) {
                posted.push_back({code, m.wParam, m.lParam});
                return LRESULT{0};
            });
    }
    struct Post {
        UINT code;
        WPARAM wParam;
        LPARAM lParam;
        // Lets a test compare the whole list at once, so that a missing, extra or reordered
        // message fails as well as a wrong parameter.
        bool operator==(const Post &) const = default;
    };
    std::vector<Post> posted;
};

// An unset directory and an empty one both mean that no pictures are wanted.
bool Screenshots() { return hxrtest::PngDir() && *hxrtest::PngDir(); }
void SavePng(QWidget &window, const char *name)
{
    if (Screenshots())
        window.grab().save(QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(hxrtest::PngDir()),
                                                           QString::fromLatin1(name)));
}

// A controller (firmware 2.10.261, layout 40) with a small map of five
// tables: fuel over engine speed and MAP volts, boost over the same, the
// throttle table (closed 100, open 900 counts), target lambda and trim.
class RLXTest : public FuelUITest {
protected:
    // The receiver is registered after the base set-up and before a test connects, so no message
    // of the procedures is missed. The hook that was installed before is kept for TearDown.
    void SetUp() override
    {
        FuelUITest::SetUp();
        core.messages.RegisterWindow(received.Handle());
        m_hook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned type) {
            boxes.push_back(std::string(caption) + "|" + std::string(text));
            // The low four bits of the type hold the button set, so icon flags do not disturb the
            // comparison. A box that is not OK/Cancel is answered with OK and uses up no answer.
            const bool okCancel = (type & 0xF) == MB_OKCANCEL;
            if (!okCancel)
                return IDOK;
            // A prompt the test did not plan for is cancelled, so it cannot let a write through
            // unnoticed; its text still lands in `boxes`.
            if (answers.empty())
                return IDCANCEL;
            const bool ok = answers.front();
            answers.pop_front();
            return ok ? IDOK : IDCANCEL;
        });
    }
    void TearDown() override
    {
        // The hook refers to this fixture, so it has to be taken out before the fixture is
        // destroyed.
        SetMessageBoxHook(m_hook);
        FuelUITest::TearDown();
    }

    // Fills the simulated controller's flash, RAM and identity block. It needs the device
    // PrepareDevice makes and has to run before Connect, so that the host reads these values from
    // the start.
    void LayOut(uint16_t mode)
    {
        // Table count, then the address of the headers. The count has to match the number of
        // headers appended below.
        Bytes directory = U32(5);
        Append(directory, U32(0x2000));
        sim->SetFlash(kDirectory + 40, directory);
        // Three axes back to back, at 0x4000, 0x40C4 and 0x4188. Four of the tables share the
        // engine speed axis, so a change to it would touch them all.
        const uint32_t rpm = kAxes, volts = kAxes + 196, ticks = kAxes + 2 * 196;
        Bytes headers;
        // The order of these headers gives the indexes the tests use in `map.tables`: 0 fuel, 1
        // boost, 2 throttle, 3 target lambda, 4 trim.
        Append(headers, Header(0x81, KR5Map::kKindRLXFuel, 0, 2, rpm, volts, kMem | 0x000));
        Append(headers, Header(0x81, KR5Map::kKindRLXBoost, 0, 196, rpm, volts, kMem | 0x100));
        Append(headers, Header(0x01, KR5Map::kKindScale, 0, 71, ticks, 0, kMem | 0x200));
        Append(headers, Header(0x01, KR5Map::kKindRLXTargetLambda, 0, 6, rpm, 0, kMem | 0x300));
        Append(headers, Header(0x01, KR5Map::kKindRLXTrim, 0, 3, rpm, 0, kMem | 0x400));
        sim->SetFlash(0x2000, headers);
        Bytes axes = Axis(156, {1000, 2000, 3000, 4000});
        Append(axes, Axis(8, {100, 500, 900}));
        Append(axes, Axis(52, {0, 100, 900, 1023}));
        sim->SetFlash(kAxes, axes);
        Bytes fuel, trims;
        // Twelve 16-bit cells for 4 speeds by 3 voltages, holding 10 to 21. Boost gets the same
        // numbers, so a test can see the boost cells cleared while fuel keeps its own.
        for (int i = 0; i < 12; ++i)
            Append(fuel, {uint8_t(10 + i), 0});
        // None of the trims is zero, which makes clearing them visible.
        for (int i = 0; i < 4; ++i)
            Append(trims, {uint8_t(3 + i), 0});
        sim->SetRam(0x000, fuel);
        sim->SetRam(0x100, fuel);
        // One byte per cell over the points 0, 100, 900 and 1023: zero up to the closed point, 255
        // from the open point on.
        sim->SetRam(0x200, {0, 0, 255, 255});
        // 16-bit values, low byte first: 1000, 1000, 976 and 952.
        sim->SetRam(0x300, {0xE8, 0x03, 0xE8, 0x03, 0xD0, 0x03, 0xB8, 0x03});
        sim->SetRam(0x400, trims);
        Bytes notes(768, 0);
        std::memcpy(notes.data(), "Test map", 8);
        sim->SetRam(0x5100, notes);
        // Each pair is id, then code, the reverse of ChannelList::Add(code, id) in the model
        // tests. Id 10 carries code 7, so analog 4 shows as MAP; neither 5 nor 29 is in the list,
        // so the MAF type starts as none.
        sim->SetRam(0x5400, fuelhost::StoredChannelList({{156, 11},
                                                         {8, 0x2000012},
                                                         {54, 0x2000013},
                                                         {9, 0x3000012},
                                                         {10, 7},
                                                         {55, 8},
                                                         {52, 9},
                                                         {193, 14},
                                                         {2, 1}}));
        auto put32 = [this](uint32_t address, uint32_t value) { sim->SetFlash(address, U32(value)); };
        put32(kFuelConfig + 0, 20000); // injector clamp
        put32(kFuelConfig + 8, 55);    // global fuel scalar, tenths of a percent
        // Both slots are read first and written back with few bytes changed, so the rest keeps
        // what the simulator had. The low nibble of byte 0 is the boost style: 1 is offset and 2
        // open loop.
        Bytes slot1 = sim->Flash(kBoostSlot1, 20), slot2 = sim->Flash(kBoostSlot2, 20);
        slot1[0] = static_cast<uint8_t>((slot1[0] & 0xF0) | 1);
        std::copy_n(U32(10).begin(), 4, slot1.begin() + 12); // offset modifier
        sim->SetFlash(kBoostSlot1, slot1);
        put32(kCrankConfig, 36);
        // Byte 17 names the channel behind analog 4, here 10 for MAP. The transform test expects
        // it to become 26.
        sim->SetFlash(kClampConfig + 16, {8, 10});
        Bytes looptrim = sim->Flash(kLooptrimConfig, 46);
        // Bit 0x40 is clear, which is what "Looptrim on" means here; the test that switches
        // Looptrim off looks for that bit.
        looptrim[4] = 0x09; // run time and TPS filter on, Looptrim on
        std::copy_n(U32(120).begin(), 4, looptrim.begin() + 10);
        looptrim[16] = 20;
        looptrim[17] = 0xF1; // -15
        // Hundredths: 85 is shown as 0.85.
        looptrim[20] = 85;
        looptrim[22] = 300 & 0xFF;
        looptrim[23] = 300 >> 8;
        // Two's complement, low byte first: -200 is 0xFF38, stored as 38 FF.
        looptrim[24] = static_cast<uint8_t>(-200 & 0xFF);
        looptrim[25] = static_cast<uint8_t>((-200 >> 8) & 0xFF);
        looptrim[26] = 40;
        looptrim[27] = 0;
        sim->SetFlash(kLooptrimConfig, looptrim);
        // All zero: no input goes through a transform table yet.
        sim->SetFlash(kXformConfig, {0, 0, 0, 0, 0});
        Bytes identity = sim->DeviceBlock(2);
        // The controller mode is a 16-bit value at 24. The rest of the identity block is written
        // back as it was read.
        identity[24] = static_cast<uint8_t>(mode);
        identity[25] = static_cast<uint8_t>(mode >> 8);
        sim->SetDeviceBlock(2, identity);
        // A speed of zero keeps the engine prompt away; a test that wants it sets 3000 rpm itself.
        sim->SetChannelValue(156, {0, 0});   // engine stopped
        sim->SetChannelValue(193, {55, 0});  // fuel scalar, live
        // 0x0200, low byte first. This is the count "apply" in the calibration form takes as the
        // closed position.
        sim->SetChannelValue(52, {0x00, 0x02}); // throttle at 512 counts
    }

    // The controller connected to its host, its map once written whole so
    // that the device holds it in the layout a whole-map write leaves.
    void ConnectController(uint16_t mode = 1)
    {
        // The order matters: PrepareDevice makes the simulated device, LayOut fills it, and only
        // then may the host connect and read it.
        PrepareDevice(Model::InjectionController);
        LayOut(mode);
        autoHost = new ModuleKR5Auto();
        // From here `module` owns the host and `autoHost` only points at it, so whoever clears one
        // has to clear the other.
        module = SmartPointer<IModule>(autoHost);
        autoHost->DeviceRecord = {0x0500, 0x10B6, sim->ApplicationPath()};
        UseVirtualClock(*autoHost);
        ASSERT_EQ(module->Connect(), 0);
        KR5Map map;
        ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
        ASSERT_EQ(map.TableCount(), 5);
        // Writing back the map just read leaves the device in the layout of a whole-map write.
        // Without this, a later comparison of memory could report moved data instead of the edit
        // under test.
        ASSERT_EQ(autoHost->WriteMap(map, {}, nullptr, {}, nullptr), 0);
        ReconnectIfClosed();
        // Drops the traces of the preparation, so that the journal and the boxes hold only what
        // the test itself causes.
        sim->ClearJournal();
        boxes.clear();
    }

    // A whole-map write restarts the controller through its boot loader and
    // closes the host's device; the hardware manager would connect the
    // returning controller, here the test does.
    void ReconnectIfClosed()
    {
        // The device's restart is waited for and pending events are delivered first; the
        // connection is judged only after that, so that a close still on its way is not
        // overlooked.
        sim->WaitForTransitions();
        QCoreApplication::sendPostedEvents();
        // The qualified name asks DeviceBaseKR5's own version, without virtual dispatch.
        if (autoHost->DeviceBaseKR5::IsConnected()) {
            return;
        }
        // The path is asked for again rather than kept from the first connection, since the device
        // has been through its boot loader in between.
        autoHost->DeviceRecord = {0x0500, 0x10B6, sim->ApplicationPath()};
        ASSERT_EQ(module->Connect(), 0);
    }

    // RAM first, then flash, so flash address `a` is found at kFlashBase + a. Two snapshots of one
    // device have equal length.
    Bytes Memory() const
    {
        Bytes all = sim->Ram(0, SimulatedFuelDevice::kRamBytes);
        const Bytes flash = sim->Flash(0, SimulatedFuelDevice::kFlashBytes);
        all.insert(all.end(), flash.begin(), flash.end());
        return all;
    }
    // Returns positions, not values, so a failing test can name the byte. Bytes beyond the shorter
    // input are not compared.
    static std::vector<size_t> Differences(const Bytes &a, const Bytes &b)
    {
        std::vector<size_t> at;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                at.push_back(i);
        return at;
    }

    // The configuration, the dialog acted on by `act` (false: Cancel).
    void Configure(const std::function<bool(RLXConfiguration &)> &act)
    {
        // The procedure returns 0 on Cancel, on a failed read or write and without a connection
        // alike; what went wrong has to be looked for in `boxes`. Posted messages are delivered
        // before the reconnect, so `received` is complete when this returns.
        EXPECT_EQ(ConfigureRLXController(*autoHost, autoHost, act), 0);
        QCoreApplication::sendPostedEvents();
        ReconnectIfClosed();
    }

    PostedConfig received;
    // Boxes caught by the hook, as "caption|text".
    std::vector<std::string> boxes;
    // Answers for OK/Cancel prompts, used from the front: true is OK, false Cancel.
    std::deque<bool> answers;

private:
    // The hook that was in place before SetUp.
    MessageBoxHook m_hook;
};

// ------------------------------------------------------------ the model

TEST_F(RLXTest, TheDialogShowsTheControllersSettings)
{
    ConnectController();
    EXPECT_TRUE(module->HasConfig());
    // A copy taken out of the callback, so the checks can run after the dialog has been cancelled.
    RLXConfiguration shown;
    Configure([&](RLXConfiguration &dialog) {
        shown = dialog;
        return false;
    });
    const auto &c = shown.C;
    EXPECT_EQ(c.text[int(Field::CrankTeeth)], "36");
    EXPECT_EQ(c.text[int(Field::InjectorClamp)], "20000");
    EXPECT_EQ(c.text[int(Field::Fuel)], "5"); // 55 tenths shown as whole percent
    EXPECT_EQ(c.text[int(Field::OffsetMod)], "10");
    EXPECT_EQ(c.boostStyleItem, 0);
    // Item 0 is voltage, 1 frequency and 2 none.
    EXPECT_EQ(c.mafTypeItem, 2); // neither code 5 nor 29: no MAF
    EXPECT_EQ(c.rpmSourceItem, 0);
    EXPECT_EQ(c.analogItem, (std::array<int, 3>{0, 0, 3})); // Ana 2, Ana 3, MAP
    EXPECT_TRUE(c.enableLooptrim);
    EXPECT_TRUE(c.requireRunTime);
    EXPECT_TRUE(c.tpsFilter);
    EXPECT_EQ(c.text[int(Field::MinRunTime)], "120");
    EXPECT_EQ(c.text[int(Field::MaxEnlean)], "-15");
    EXPECT_EQ(c.text[int(Field::MaxSample)], "0.85");
    EXPECT_EQ(c.text[int(Field::MaxTPDecel)], "-200");
    EXPECT_FALSE(c.ana2Transform);
    EXPECT_TRUE(c.generalEnabled && c.mafTypeEnabled && c.looptrimInputsEnabled && c.transformsEnabled);
    // Deleting the tables is offered only once Looptrim is switched off, while clearing and
    // accepting trims goes with Looptrim on.
    EXPECT_FALSE(c.deleteLooptrimEnabled);
    EXPECT_TRUE(c.clearTrimsEnabled && c.acceptTrimsEnabled);
    // The caption follows the function of the input: analog 4 reads MAP here.
    EXPECT_EQ(c.ana4TransformCaption, "Enable MAP In Transform Table");
    EXPECT_FALSE(shown.Changed);
    EXPECT_TRUE(received.posted.empty());
}

TEST_F(RLXTest, OkWithoutEditsWritesNothingAndPostsNothing)
{
    ConnectController();
    const Bytes before = Memory();
    Configure([](RLXConfiguration &) { return true; });
    EXPECT_TRUE(Memory() == before);
    // Command 4 writes memory and 34 programs flash. The journal shows a write that puts the same
    // bytes back, which a comparison of memory cannot.
    for (uint16_t command : sim->JournalCommands())
        EXPECT_TRUE(command != 4 && command != 34 && command != 35 && command != 39) << "command " << command;
    EXPECT_TRUE(received.posted.empty());
    EXPECT_TRUE(boxes.empty());
}

// The global fuel scalar is shown in whole percent of a value kept in
// tenths: an OK after another edit used to write 50 for a stored 55.
TEST_F(RLXTest, OneChangedFieldChangesOnlyItsBytesAndKeepsTheFuelScalarTenths)
{
    ConnectController();
    const Bytes before = Memory();
    Configure([](RLXConfiguration &dialog) {
        EXPECT_FALSE(dialog.EditChange(Field::InjectorClamp, "25000").refused);
        return true;
    });
    const std::vector<size_t> changed = Differences(before, Memory());
    ASSERT_FALSE(changed.empty());
    // Just the four bytes of the injector clamp may differ. From 20000 (0x4E20) to 25000 (0x61A8)
    // the lower two do.
    for (size_t at : changed)
        EXPECT_TRUE(at >= kFlashBase + kFuelConfig && at < kFlashBase + kFuelConfig + 4) << "byte " << std::hex << at;
    EXPECT_EQ(GetU32LE(sim->Flash(kFuelConfig, 12), 0), 25000u);
    EXPECT_EQ(GetU32LE(sim->Flash(kFuelConfig, 12), 8), 55u);
    EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CONFIG_WRITTEN, 0, 0}}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RLXTest, TheMessageCarriesTheBitsAndActionOfWhatWasWritten)
{
    // `act` edits the dialog, `answers` serves the prompts that follow, `bits` and `action` are
    // the expected message parameters, and `check` looks at the device or host afterwards.
    struct Case {
        const char *name;
        std::function<void(RLXConfiguration &)> act;
        std::deque<bool> answers;
        WPARAM bits;
        LPARAM action;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"boost style to open loop",
         [](RLXConfiguration &d) { d.ComboBoxBoostStyleChange(1); },
         {true},
         kBoostChanged,
         kNoAction,
         [this] {
             KR5Map map;
             ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
             // Item 1 of the box is stored as style 2. The boost table moves from channel 196 to
             // 197 and its cells, 10 and up before, are zeroed, because the old offsets would mean
             // something else in open loop.
             EXPECT_EQ(map.boostConfig[0] & 0x0F, 2);
             EXPECT_EQ(map.tables[1]->header.valueChannel, 197);
             EXPECT_EQ(GetTableCellValue(map, *map.tables[1], 0, 0), 0.0);
         }},
        {"engine speed from the injector",
         [](RLXConfiguration &d) { d.ComboBoxRPMSourceChange(1); },
         {},
         kRpmSourceChanged,
         kNoAction,
         [this] {
             ASSERT_NE(autoHost->GetChannelList(), nullptr);
             // Code 11 moves from id 156 to 157.
             EXPECT_EQ(autoHost->GetChannelList()->IdOfCode(11), 157); // the host's list renewed
         }},
        {"MAF type to frequency",
         [](RLXConfiguration &d) { EXPECT_FALSE(d.ComboBoxMAFTypeChange(1)); },
         {true},
         kMafTypeChanged,
         kNoAction,
         [this] { EXPECT_EQ(autoHost->GetChannelList()->IdOfCode(29), 82); }},
        {"Looptrim off, its tables deleted",
         [](RLXConfiguration &d) {
             d.CheckBoxEnableLooptrimClick(false);
             EXPECT_TRUE(d.C.deleteLooptrimEnabled);
             d.ButtonDeleteLooptrimTablesClick();
         },
         {},
         kLooptrimChanged,
         kTablesRemoved,
         [this] {
             KR5Map map;
             ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
             // Target lambda and trim are gone from the five tables; fuel, boost and throttle
             // stay.
             EXPECT_EQ(map.TableCount(), 3);
             EXPECT_NE(map.looptrimConfig->at(4) & 0x40, 0);
         }},
        {"trims cleared",
         [](RLXConfiguration &d) { d.ButtonClearTrimsClick(); },
         {},
         kLooptrimChanged,
         kTrimsCleared,
         [this] {
             KR5Map map;
             ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
             // Clearing empties the trim cells but keeps the table, unlike the deletion above.
             ASSERT_EQ(map.TableCount(), 5);
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(GetTableCellValue(map, *map.tables[4], 0, i), 0.0) << i;
             EXPECT_EQ(GetTableCellValue(map, *map.tables[0], 0, 0), 1.0); // the fuel table keeps its 10 tenths
         }},
    };
    // Each case starts with a new simulated controller, so no edit leaks into the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectController();
        answers = c.answers;
        Configure([&](RLXConfiguration &dialog) {
            c.act(dialog);
            return true;
        });
        EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CONFIG_WRITTEN, c.bits, c.action}}));
        c.check();
        // An answer left over means that an expected prompt did not appear.
        EXPECT_TRUE(answers.empty());
        received.posted.clear();
        // The host is let go before the simulated device it talks to, and `autoHost` is cleared
        // because its object went with `module`. The device's transitions have to finish before it
        // is destroyed.
        module = SmartPointer<IModule>();
        autoHost = nullptr;
        sim->WaitForTransitions();
        sim.reset();
    }
}

TEST_F(RLXTest, ADeclinedPromptWritesAndPostsNothing)
{
    ConnectController();
    const Bytes before = Memory();
    // The one answer is for the boost warning; changing the engine speed source asks nothing.
    // Declining still drops both edits, although the dialog itself was left with OK.
    answers = {false};
    Configure([](RLXConfiguration &dialog) {
        dialog.ComboBoxRPMSourceChange(1);
        dialog.ComboBoxBoostStyleChange(1);
        return true;
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{std::string("Warning!|") + kBoostWarning}));
    EXPECT_TRUE(Memory() == before);
    EXPECT_TRUE(received.posted.empty());

    // The engine still running, then Cancel: the same.
    sim->SetChannelValue(156, {0xB8, 0x0B}); // 3000 rpm
    boxes.clear();
    // OK on the first box makes the procedure look at the engine again. It still runs, so the same
    // box returns, and Cancel then gives up the write.
    answers = {true, false};
    Configure([](RLXConfiguration &dialog) {
        dialog.EditChange(Field::CrankTeeth, "60");
        return true;
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{std::string("Warning!|") + kEngineText,
                                               std::string("Warning!|") + kEngineText}));
    EXPECT_TRUE(Memory() == before);
    EXPECT_TRUE(received.posted.empty());
}

TEST_F(RLXTest, AFailedWriteIsReportedAndPostsNothing)
{
    ConnectController();
    sim->FailCommand(4, 5, 1000); // memory writes: the channel list first
    Configure([](RLXConfiguration &dialog) {
        dialog.EditChange(Field::CrankTeeth, "60");
        return true;
    });
    ASSERT_EQ(boxes.size(), 1u);
    // rfind from position 0 tests for a prefix, since the box adds details after the fixed text.
    EXPECT_EQ(boxes[0].rfind(std::string("Error!|") + kWriteFailedText, 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("Nothing was written"), std::string::npos) << boxes[0];
    EXPECT_TRUE(received.posted.empty());
    // The crank teeth stay at 36: the channel list comes first, and its failure stops the rest.
    EXPECT_EQ(GetU32LE(sim->Flash(kCrankConfig, 4), 0), 36u);
}

TEST_F(RLXTest, NotConnectedAndFailedReadsAreReported)
{
    ConnectController();
    // With no version the dialog cannot decide which controls to enable, so it is not opened at
    // all.
    sim->FailCommand(48, 5); // the firmware version
    Configure([](RLXConfiguration &) {
        ADD_FAILURE() << "no dialog after a failed read";
        return true;
    });
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error!|Failed Getting Map."}));
    boxes.clear();
    // Configure reconnects the host at its end, so this second run also leaves it connected.
    module->Disconnect();
    Configure([](RLXConfiguration &) { return true; });
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error|No RLX connected."}));
}

TEST(RLXConfigurationModel, VersionAndModeGates)
{
    KR5Map map;
    map.channelList = std::make_shared<ChannelList>();
    map.channelList->Add(11, 156);
    map.channelList->Add(0x2000012, 8);
    const std::array<std::array<uint8_t, 20>, 3> boostSlots{};
    struct Case {
        uint16_t mode;
        uint32_t version;
        bool general, mafRpm, looptrim, transforms;
    } cases[] = {
        {0, 0x02000000, false, false, true, true},
        {1, 0x01020000, true, false, false, false},
        {1, 0x01030000, true, true, false, false},
        {1, 0x01040000, true, true, true, false},
        {1, 0x01050000, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        map.controllerMode = c.mode;
        RLXConfiguration d;
        // Prepare takes the data over and FormShow then fills the controls from it, so they go in
        // this order.
        d.Prepare(map, c.version, boostSlots);
        d.FormShow();
        EXPECT_EQ(d.C.generalEnabled, c.general);
        EXPECT_TRUE(d.C.boostStyleEnabled);
        EXPECT_EQ(d.C.mafTypeEnabled, c.mafRpm);
        EXPECT_EQ(d.C.rpmSourceEnabled, c.mafRpm);
        EXPECT_EQ(d.C.looptrimInputsEnabled, c.looptrim);
        EXPECT_EQ(d.C.transformsEnabled, c.transforms);
        EXPECT_EQ(d.C.analogEnabled[0], c.general);
        // Without a Looptrim record the inputs start from zero, Looptrim on.
        EXPECT_TRUE(d.C.enableLooptrim);
        EXPECT_EQ(d.C.text[int(Field::MaxSample)], "0");
    }
}

TEST(RLXConfigurationModel, EditsTakeTheirRangesAndRefusedTextsAreNeverStored)
{
    KR5Map map;
    map.channelList = std::make_shared<ChannelList>();
    map.controllerMode = 1;
    map.looptrimConfig = std::make_unique<std::array<uint8_t, 46>>();
    map.boostConfig[0] = 1;
    RLXConfiguration d;
    d.Prepare(map, 0x01050000, {});
    d.FormShow();
    // The rows share one dialog and build on each other: 128 falls back to the 127 of the row
    // before. Looptrim fields restore their last accepted text, while fuel and crank teeth leave
    // the refused text standing. A lone "-" is accepted, because it is how typing a negative
    // number begins.
    struct Case {
        Field field;
        const char *text;
        bool refused;
        const char *shownAfter; // what the edit shows afterwards
    } cases[] = {
        {Field::MaxEnrich, "127", false, "127"},  {Field::MaxEnrich, "128", true, "127"},
        {Field::MaxEnlean, "-128", false, "-128"}, {Field::MaxSample, "1", false, "1"},
        {Field::MaxSample, "0.85", false, "0.85"}, {Field::MaxSample, "1.3", true, "0.85"},
        {Field::MaxSample, "0.29", false, "0.29"}, {Field::MaxTPAccel, "40000", true, "0"},
        {Field::MinRunTime, "4294967295", false, "4294967295"}, {Field::MinRunTime, "1.5", true, "4294967295"},
        {Field::TPFilterTime, "65536", true, "0"}, {Field::Fuel, "-", false, "-"},
        {Field::Fuel, "101", true, "101"},         {Field::CrankTeeth, "100", true, "100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const EditResult result = d.EditChange(c.field, c.text);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_EQ(d.C.text[int(c.field)], c.shownAfter);
    }
    EXPECT_EQ(d.LooptrimConfig[20], 29); // 0.29 x 100 is 28.999...: stored as 29
    // The last accepted value, not the refused 128.
    EXPECT_EQ(d.LooptrimConfig[16], 127);
    EXPECT_EQ(GetU16LE(d.LooptrimConfig, 22), 0);
    EXPECT_EQ(d.EditChange(Field::Fuel, "101").message, kPercentText);
    EXPECT_EQ(d.EditChange(Field::MaxEnrich, "200").caption, kPlainCaption);
    // OK takes neither the refused crank teeth nor the refused fuel scalar.
    d.ButtonOKClick();
    // Still the zero from the map, although the edit shows "100".
    EXPECT_EQ(d.CrankTeeth(), 0u);
    EXPECT_EQ(d.GlobalFuelScalar(), 0);
    EXPECT_FALSE(d.EditChange(Field::Fuel, "-7").refused);
    d.ButtonOKClick();
    // Whole percent typed, tenths stored: -7 becomes -70.
    EXPECT_EQ(d.GlobalFuelScalar(), -70);
}

TEST(RLXConfigurationModel, AnalogFunctionsStayUniqueAndTheMafTypeFollows)
{
    KR5Map map;
    map.channelList = std::make_shared<ChannelList>();
    map.controllerMode = 1;
    // Pairs here are code, then id. Analog 2 has two ids, 8 and 54, and analog 4 has 10 and 55; a
    // new function has to be given to both.
    for (auto [code, id] : std::vector<std::pair<uint32_t, uint8_t>>{
             {0x2000012, 8}, {0x2000013, 54}, {0x3000012, 9}, {0x4000012, 10}, {0x4000013, 55}})
        map.channelList->Add(code, id);
    RLXConfiguration d;
    d.Prepare(map, 0x01050000, {});
    d.FormShow();
    ASSERT_EQ(d.MafType, 2);
    // The first argument is the box (0 for analog 2), the second the function: 0 is the input's
    // own, 1 MAF, 3 MAP.
    d.ComboBoxAnaChange(0, 1); // analog 2 becomes MAF: MAF type voltage
    EXPECT_EQ(d.MafType, 0);
    d.ComboBoxAnaChange(1, 1); // MAF on analog 3 puts analog 2 back to its own input
    EXPECT_EQ(d.C.analogItem, (std::array<int, 3>{0, 1, 0}));
    EXPECT_FALSE(d.ComboBoxMAFTypeChange(1)); // frequency: the MAF box goes back, frequency channels added
    EXPECT_EQ(d.C.analogItem[1], 0);
    EXPECT_EQ(d.Channels.IdOfCode(29), 82);
    EXPECT_EQ(d.Channels.IdOfCode(30), 83);
    // The result tells whether an analog box was forced to MAF: true here, false for frequency
    // above.
    EXPECT_TRUE(d.ComboBoxMAFTypeChange(0)); // voltage: analog 2 forced to MAF, frequency channels gone
    EXPECT_EQ(d.C.analogItem[0], 1);
    EXPECT_EQ(d.Channels.IndexOfCode(29), -1);
    d.ComboBoxAnaChange(2, 3); // analog 4 reads MAP
    // The choices in the analog boxes are checked in the channel list only after OK. Id 9 has its
    // own code again, because MAF has moved from analog 3 to analog 2.
    d.ButtonOKClick();
    EXPECT_EQ(d.Channels.CodeOfId(8), 5u);
    EXPECT_EQ(d.Channels.CodeOfId(54), 6u);
    EXPECT_EQ(d.Channels.CodeOfId(9), 0x3000012u);
    EXPECT_EQ(d.Channels.CodeOfId(10), 7u);
    EXPECT_EQ(d.Channels.CodeOfId(55), 8u);
    // Boost style: open loop shows "0" disabled, offset shows slot 1's again.
    d.ComboBoxBoostStyleChange(1);
    EXPECT_FALSE(d.C.offsetModEnabled);
    EXPECT_EQ(d.C.text[int(Field::OffsetMod)], "0");
    // The slot is changed behind the control's back: "-25" can only appear if the switch to offset
    // reads the slot again instead of bringing back the text shown before.
    PutU32LE(d.BoostStyleConfigs[0], 12, static_cast<uint32_t>(-25));
    d.ComboBoxBoostStyleChange(0);
    EXPECT_TRUE(d.C.offsetModEnabled);
    EXPECT_EQ(d.C.text[int(Field::OffsetMod)], "-25");
}

TEST_F(RLXTest, TickingATransformWithoutTableCreatesOneAndRoutesTheInputThroughIt)
{
    ConnectController();
    Configure([](RLXConfiguration &dialog) {
        dialog.CheckBoxEnableAna4xformClick(true);
        return true;
    });
    EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CONFIG_WRITTEN, 0, 0}}));
    KR5Map map;
    ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
    // The input now goes to the engine through channel 26, the output of the new table, instead of
    // channel 10.
    EXPECT_EQ(map.clampConfig[17], 26);
    ASSERT_TRUE(map.xformConfig);
    // Found by its kind, as the test assumes nothing about where the new table is put.
    const auto transform = std::find_if(map.tables.begin(), map.tables.end(), [](const auto &t) {
        return t->header.kind == KR5Map::kKindRLXTransform;
    });
    ASSERT_NE(transform, map.tables.end());
    // The first byte of the transform record refers to the table by its sub-kind, so the two must
    // agree.
    EXPECT_EQ((*map.xformConfig)[0], (*transform)->header.subKind);
    EXPECT_EQ((*transform)->header.valueChannel, 26);
}

// ------------------------------------------------------------ the forms

TEST_F(RLXTest, TheFormShowsThePagesAndRefusesAnOutOfRangeEntry)
{
    ConnectController();
    ModalScript script;
    std::vector<std::string> seen;
    // Queued before ShowConfig, which blocks while the form is open; the script's timer runs the
    // step from inside that modal loop.
    script.Then([&](QWidget *modal) {
        auto *form = qobject_cast<TFormConfigRLX *>(modal);
        ASSERT_NE(form, nullptr) << modal->metaObject()->className();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Device Configuration"));
        EXPECT_EQ(form->PageControl1->count(), 3);
        EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
        EXPECT_EQ(form->EditCrankTeeth->text(), QStringLiteral("36"));
        EXPECT_EQ(form->EditFuel->text(), QStringLiteral("5"));
        // The scalar's unit beside it (it used to stand without one).
        EXPECT_EQ(form->LabelFuelUnit->text(), QStringLiteral("%"));
        EXPECT_TRUE(form->LabelFuelUnit->isVisible());
        EXPECT_GE(form->LabelFuelUnit->geometry().left(), form->EditFuel->geometry().right());
        EXPECT_EQ(form->ComboBoxMAFType->currentText(), QStringLiteral("No MAF"));
        EXPECT_EQ(form->ComboBoxRPMSource->currentText(), QStringLiteral("Crank"));
        EXPECT_EQ(form->CheckBoxEnableAna4xform->text(), QStringLiteral("Enable MAP In Transform Table"));
        EXPECT_FALSE(form->ComboBox1->isEnabled());
        EXPECT_FALSE(form->Model.Changed);
        SavePng(*form, "rlx_config_general");
        form->PageControl1->setCurrentWidget(form->TabSheet2);
        EXPECT_EQ(form->ComboBoxAna4->currentText(), QStringLiteral("MAP"));
        SavePng(*form, "rlx_config_channels");
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        EXPECT_TRUE(form->CheckBoxEnableLooptrim->isChecked());
        EXPECT_FALSE(form->ButtonDeleteLooptrimTables->isEnabled());
        SavePng(*form, "rlx_config_looptrim");
        // A click on "Enable Looptrim" offers the table deletion instead of the trims.
        QTest::mouseClick(form->CheckBoxEnableLooptrim, Qt::LeftButton, {},
                          QPoint(8, form->CheckBoxEnableLooptrim->height() / 2));
        EXPECT_FALSE(form->CheckBoxEnableLooptrim->isChecked());
        EXPECT_TRUE(form->ButtonDeleteLooptrimTables->isEnabled());
        EXPECT_FALSE(form->ButtonClearTrims->isEnabled());
        // 128 is refused and 20 comes back.
        form->EditMaxEnrich->setFocus();
        form->EditMaxEnrich->selectAll();
        QTest::keyClicks(form->EditMaxEnrich, "128");
        // Each key is an edit of its own: 1 and 12 are taken, 128 is refused, and the text falls
        // back to 12.
        EXPECT_EQ(form->EditMaxEnrich->text(), QStringLiteral("12"));
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->EditCrankTeeth->setFocus();
        form->EditCrankTeeth->selectAll();
        QTest::keyClicks(form->EditCrankTeeth, "150");
        // Crank teeth behave differently: the refused 150 stays, selected, so that the next key
        // replaces it.
        EXPECT_EQ(form->EditCrankTeeth->selectedText(), QStringLiteral("150"));
        QTest::mouseClick(form->ButtonCancel, Qt::LeftButton);
    });
    // Taken before the form opens. Cancel has to drop the Looptrim click and the accepted
    // keystrokes alike.
    const Bytes before = Memory();
    EXPECT_EQ(module->ShowConfig(nullptr), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(boxes, (std::vector<std::string>{std::string("HXR|") + kTrimText,
                                               "Error!|Value should be an integer greater than 0 and less than 100."}));
    EXPECT_TRUE(Memory() == before);
    EXPECT_TRUE(received.posted.empty());
}

TEST_F(RLXTest, TheFormsOkWritesTheTypedValue)
{
    ConnectController();
    ModalScript script;
    script.Then([&](QWidget *modal) {
        auto *form = qobject_cast<TFormConfigRLX *>(modal);
        ASSERT_NE(form, nullptr);
        form->EditCrankTeeth->setFocus();
        form->EditCrankTeeth->selectAll();
        QTest::keyClicks(form->EditCrankTeeth, "60");
        form->ComboBoxAna3->setFocus();
        // One step down from the input's own function, item 0, to item 1.
        QTest::keyClick(form->ComboBoxAna3, Qt::Key_Down); // Ana 3 -> MAF
        EXPECT_EQ(form->ComboBoxAna3->currentText(), QStringLiteral("MAF"));
        QTest::mouseClick(form->ButtonOK, Qt::LeftButton);
    });
    EXPECT_EQ(module->ShowConfig(nullptr), 0);
    QCoreApplication::sendPostedEvents();
    // Needed before the checks below, because the channel list is asked of a connected host.
    ReconnectIfClosed();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(GetU32LE(sim->Flash(kCrankConfig, 4), 0), 60u);
    EXPECT_EQ(autoHost->GetChannelList()->CodeOfId(9), 5u);
    EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CONFIG_WRITTEN, 0, 0}}));
}

// ------------------------------------------------------------ calibration

// 100 and 900 counts at 5.34 mV: 534 and 4806 mV.
TEST_F(RLXTest, CalibrationShowsTheThrottleTableAndWritesOnlyItsAxis)
{
    ConnectController(0);
    EXPECT_TRUE(module->HasCalibration());
    const Bytes before = Memory();
    ModalScript script;
    script.Then([&](QWidget *modal) {
        auto *form = qobject_cast<TFormCalibTP *>(modal);
        ASSERT_NE(form, nullptr) << modal->metaObject()->className();
        // Stops the periodic reading, so that the live throttle value cannot interfere with the
        // typed one.
        form->Timer1.stop();
        EXPECT_EQ(form->PageControl1->count(), 1);
        EXPECT_EQ(form->EditMinTP->text(), QStringLiteral("0.534"));
        EXPECT_EQ(form->EditMaxTP->text(), QStringLiteral("4.806"));
        SavePng(*form, "rlx_calibration");
        // Typed key by key: 5 V is 936 counts (5 x 187.27 = 936.3), taken;
        // 5.5 V is 1030 counts: refused; 4 V is 749 counts (4 x 187.27 = 749.06).
        form->EditMaxTP->setFocus();
        form->EditMaxTP->selectAll();
        QTest::keyClicks(form->EditMaxTP, "5.5");
        // The first key, 5, was taken as 936 counts; 5.5 is refused and leaves that count in
        // place.
        EXPECT_EQ(form->Model.OpenCount, 936);
        form->EditMaxTP->selectAll();
        QTest::keyClicks(form->EditMaxTP, "4");
        EXPECT_EQ(form->Model.OpenCount, 749);
        QTest::mouseClick(form->ButtonOK, Qt::LeftButton);
    });
    EXPECT_EQ(module->Calibrate(nullptr), 0);
    QCoreApplication::sendPostedEvents();
    ReconnectIfClosed();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error|Value should be between 0 and 5 volts, inclusive."}));
    // The message carries the closed count first and the open count second.
    EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CALIBRATED, 100, 749}}));
    KR5Map map;
    ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
    const kr5calib::ControllerThrottle after = kr5calib::FindControllerThrottle(map);
    EXPECT_EQ(after.closed, 100);
    EXPECT_EQ(after.open, 749);
    // Only the open point's two bytes in the throttle table's axis.
    const std::vector<size_t> changed = Differences(before, Memory());
    ASSERT_FALSE(changed.empty());
    for (size_t at : changed)
        EXPECT_TRUE(at >= kFlashBase + kAxes && at < kFlashBase + kAxes + 3 * 196) << "byte " << std::hex << at;
    // 900 is 0x0384 and 749 is 0x02ED, so both bytes of the one point differ.
    EXPECT_LE(changed.size(), 2u);
}

TEST_F(RLXTest, CalibrationSweepAfterResetIsWrittenToTheThrottleTable)
{
    ConnectController(0);
    ModalScript script;
    script.Then([&](QWidget *modal) {
        auto *form = qobject_cast<TFormCalibTP *>(modal);
        ASSERT_NE(form, nullptr);
        form->Timer1.stop();
        int reading = 0;
        // 0 and 1024 must not count as throttle positions. The others bring the closed end from
        // 140 down to 95 and the open end from 600 up to 1010.
        const int sweep[] = {0, 140, 95, 600, 1010, 1024};
        // The index stops at 5, so a further tick would repeat the last reading instead of leaving
        // the array.
        form->ReadLive = [&] { return kr5calib::Readings{sweep[std::min(reading++, 5)], 0, 0, 0}; };
        QTest::mouseClick(form->ButtonReset, Qt::LeftButton);
        for (int i = 0; i < 6; ++i)
            form->Timer1Timer();
        EXPECT_EQ(form->KVGradProgressBar1->GetRangeStart(), 95);
        EXPECT_EQ(form->KVGradProgressBar1->GetRangeStop(), 1010);
        // The edits keep the controller's values while the ends follow the sweep.
        EXPECT_EQ(form->EditMinTP->text(), QStringLiteral("0.534"));
        // The function refers to locals of this step and has to be removed before they go out of
        // scope.
        form->ReadLive = nullptr;
        QTest::mouseClick(form->ButtonOK, Qt::LeftButton);
    });
    EXPECT_EQ(module->Calibrate(nullptr), 0);
    QCoreApplication::sendPostedEvents();
    ReconnectIfClosed();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(received.posted, (std::vector<PostedConfig::Post>{{WM_DEVICE_CALIBRATED, 95, 1010}}));
    KR5Map map;
    ASSERT_EQ(ReadControllerMap(*autoHost, nullptr, map), 0);
    const KR5Table &table = *map.tables[2];
    ASSERT_EQ(table.xAxis->count, 4);
    // The inner two points move to the sweep's ends; the outer points 0 and 1023 and the four
    // cells stay as they were.
    const double points[] = {0, 95, 1010, 1023}, cells[] = {0, 0, 255, 255};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DecodeChannelValue(map, *table.xAxis, i, false), points[i]) << i;
        EXPECT_EQ(GetTableCellValue(map, table, 0, i), cells[i]) << i;
    }
}

TEST_F(RLXTest, CalibrationCancelAndAFailedWritePostNothing)
{
    ConnectController(0);
    const Bytes before = Memory();
    // Cancel runs first, because it leaves the device untouched for the second round, which uses
    // the same controller.
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "failed write");
        ModalScript script;
        script.Then([&](QWidget *modal) {
            auto *form = qobject_cast<TFormCalibTP *>(modal);
            ASSERT_NE(form, nullptr);
            form->Timer1.stop();
            QTest::mouseClick(form->ButtonApplyMinTP, Qt::LeftButton); // 512 counts now closed
            if (cancel) {
                QTest::mouseClick(form->ButtonCancel, Qt::LeftButton);
                return;
            }
            // Set only once the form is open, so that reading the map for the form is not
            // affected.
            sim->FailCommand(34, 5, 1000); // flash programming in the boot loader
            QTest::mouseClick(form->ButtonOK, Qt::LeftButton);
        });
        const uint16_t result = module->Calibrate(nullptr);
        QCoreApplication::sendPostedEvents();
        ReconnectIfClosed();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(received.posted.empty());
        if (cancel) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(Memory() == before);
        } else {
            // Unlike the configuration, the calibration hands a failed write back to its caller,
            // besides showing the box.
            EXPECT_NE(result, 0);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("Error|Failed writing the calibration", 0), 0u) << boxes[0];
        }
    }
}

} // namespace
