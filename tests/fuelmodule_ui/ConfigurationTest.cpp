// The tuning module's configuration: the values the pages show and what OK
// makes of them, the procedure's writes and map adaptation on the simulated
// tuning module (headless, with scripted answers), and the dialog itself
// answered with QTest as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "core/AppMessages.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Configuration.h"
#include "fuelmodule/ui/TFormConfigKR5.h"
#include "fuelmodule/ui/TFormDisableLTrimMapSwitch.h"
#include "platform/grids/StringGrid.h"
#include "simulator/SimulatedFuelDemoMap.h"
#include "tests/fuelmodule_ui/FuelUITestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace fuelui;
using namespace kr5config;

namespace {

// Command numbers as they appear in the simulator's journal. The first is the one FailCommand is
// told to break, the second is counted to prove that no commit went out.
constexpr uint16_t kCmdWriteMemory = 4;
constexpr uint16_t kCmdCommit = 0x5000;

// Stores the low byte first. Negative values go in as two's complement: -1000 is 0xFC18 and is
// stored as 18 FC. There is no range check, so the caller keeps both the value and at + 1 within
// bounds.
template <size_t N>
void Put16(std::array<uint8_t, N> &r, size_t at, int v)
{
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first, like Put16: 50000 is 0xC350 and is stored as 50 C3 00 00.
template <size_t N>
void Put32(std::array<uint8_t, N> &r, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// The cast back to int16_t is what restores the sign. A field that holds 0 to 65535 has to be cast
// to uint16_t by the caller, because 65535 comes back from here as -1.
template <size_t N>
int Get16s(const std::array<uint8_t, N> &r, size_t at)
{
    return static_cast<int16_t>(r[at] | r[at + 1] << 8);
}
// Each byte is widened before its shift. Otherwise it would be promoted to a signed int, and a top
// byte of 0x80 or more would land in the sign bit.
template <size_t N>
uint32_t Get32(const std::array<uint8_t, N> &r, size_t at)
{
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}

// Answers the procedure's questions from a script and keeps them.
class ScriptedPrompts : public IConfigurationPrompts, public IMapPositionPrompt {
public:
    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        // Caption and text are kept as one "caption|text" string, so a test can compare the whole
        // question at once.
        asked.push_back(caption + "|" + text);
        return Next();
    }
    bool AskOkCancel(const std::string &text, const std::string &caption) override
    {
        asked.push_back(caption + "|" + text);
        return Next();
    }
    // True gives up Looptrim. The window has no text to keep, so the log only gets the word
    // "choice".
    bool ChooseDisableLooptrim() override
    {
        asked.push_back("choice");
        return Next();
    }
    void SelectPage(Page page) override { pages.push_back(page); }
    // Takes nothing from the answers. It behaves like a cancelled file dialog, so a headless run
    // names no file to save to, and the "save" entry in the log shows that the question came up.
    std::optional<std::filesystem::path> ChooseSavePath(const std::string &, const std::string &) override
    {
        asked.push_back("save");
        return std::nullopt;
    }
    // Hands out the scripted answers in order, each one once. An empty script answers false, that
    // is "No" or Cancel, so an unexpected question is refused instead of stopping the test;
    // `asked` is where it shows.
    bool Next()
    {
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<bool> answers;
    // Grows over the whole test. A test that runs the procedure twice clears it in between if it
    // wants to judge the second run alone.
    std::vector<std::string> asked;
    std::vector<Page> pages;
};

class LooptrimMessages : public MessageReceiver {
public:
    // Keeps the messages it handles in order of arrival. The object only gets them once its handle
    // is registered with the core's messages, which the fixture's SetUp does.
    LooptrimMessages()
    {
        // The code is captured by value because the handlers run long after the loop has ended.
        // They also hold `this`, so the receiver has to stay where it was built.
        for (UINT code : {WM_LOOPTRIM_SWITCHED, WM_APPLY_TRIMS, WM_CLEAR_TRIMS})
            OnMessage(code, [this, code](WindowMessage &m) {
                posted.push_back({code, m.wParam, m.lParam});
                return LRESULT{0};
            });
    }
    // The defaulted comparison lets a test compare the whole list, which checks the number and
    // order of messages as well as their contents.
    struct Post {
        UINT code;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Post &) const = default;
    };
    std::vector<Post> posted;
};

// ------------------------------------------------------------ the values alone

// Records as a module might hold them: every byte the dialog does not name
// keeps the fill it had.
Records SampleRecords()
{
    Records r;
    r.pressure.emplace();
    // The records get differing fills, so a byte that Gather overwrites by mistake or takes from
    // another record shows up when whole arrays are compared.
    r.pressure->fill(0xA5);
    (*r.pressure)[4] = 1;
    (*r.pressure)[9] = 3;
    // Stored units are millivolts and hundredths of the display value: 500 shows as "0.500" and
    // 25050 as "250.50".
    const int volts[3] = {500, 2500, 4500}, kPa[3] = {-1000, 10000, 25050};
    // The voltages start at byte 10 and the display values at byte 30, two bytes each. That leaves
    // room for ten points, which is why a larger count has to be cut.
    for (int i = 0; i < 3; ++i) {
        Put16(*r.pressure, 10 + 2 * i, volts[i]);
        Put16(*r.pressure, 30 + 2 * i, kPa[i]);
    }
    r.engineTemp.emplace();
    r.engineTemp->fill(0x5A);
    (*r.engineTemp)[4] = 2;
    (*r.engineTemp)[9] = 2;
    // Same layout as the pressure record, but the display values are tenths: 1205 shows as
    // "120.5".
    Put16(*r.engineTemp, 10, 800);
    Put16(*r.engineTemp, 12, 4200);
    Put16(*r.engineTemp, 30, -400);
    Put16(*r.engineTemp, 32, 1205);
    r.option.emplace();
    r.option->fill(0x00);
    (*r.option)[4] = 0x30 | 0x80; // accel pump, startup fuel, and a bit the dialog keeps
    r.quickShift.emplace();
    r.quickShift->fill(0x11);
    (*r.quickShift)[6] = 1;
    // Minimum RPM at byte 7, shift interval at byte 9, and from byte 11 on five kill times of four
    // bytes each.
    Put16(*r.quickShift, 7, 3000);
    Put16(*r.quickShift, 9, 150);
    // Microseconds here, milliseconds on the page: 40500 shows as "40.5" and 30001 as "30.001".
    const uint32_t kills[5] = {50000, 45000, 40500, 35000, 30001};
    for (int i = 0; i < 5; ++i)
        Put32(*r.quickShift, 11 + 4 * size_t(i), kills[i]);
    r.looptrim.emplace();
    r.looptrim->fill(0x22);
    (*r.looptrim)[4] = 0x03 | 0x20;
    // The engine run time is in milliseconds (30000 shows as "30.000") and the temperature after
    // it in tenths (605 shows as "60.5"). The lower trim limit is stored negative but shown
    // without its sign, so -15 reads "15".
    Put32(*r.looptrim, 10, 30000);
    Put16(*r.looptrim, 14, 605);
    (*r.looptrim)[16] = 10;
    (*r.looptrim)[17] = static_cast<uint8_t>(-15);
    r.startupFuel.emplace();
    r.startupFuel->fill(0x33);
    (*r.startupFuel)[4] = 1;
    // Milliseconds, shown in seconds as "1.234". The signed byte at 9 is the fuel adjustment and
    // byte 10 the number of temperature points.
    Put32(*r.startupFuel, 5, 1234);
    (*r.startupFuel)[9] = static_cast<uint8_t>(-5);
    (*r.startupFuel)[10] = 3;
    const int temps[3] = {-100, 200, 605}, adjusts[3] = {20, 10, -3};
    // Unlike the sensor records, the pairs are interleaved here: three bytes per point, a
    // temperature in tenths followed by a signed adjustment. Point 2 therefore has its temperature
    // at byte 17 and its adjustment at byte 19.
    for (int i = 0; i < 3; ++i) {
        Put16(*r.startupFuel, 11 + 3 * size_t(i), temps[i]);
        (*r.startupFuel)[13 + 3 * size_t(i)] = static_cast<uint8_t>(adjusts[i]);
    }
    r.accelPump.emplace();
    r.accelPump->fill(0x44);
    // The sensitivity is in tenths, so 25 shows as "2.5"; the revolutions are stored as they are
    // shown.
    Put16(*r.accelPump, 5, 25);
    Put16(*r.accelPump, 7, 12);
    (*r.accelPump)[9] = static_cast<uint8_t>(-7);
    return r;
}

TEST(ConfigurationValues, PagesShowTheRecordsAndOkGivesThemBackUnchanged)
{
    Configuration c;
    c.records = SampleRecords();
    // A copy is needed because Gather writes into c.records itself.
    const Records before = c.records;
    c.Fill();
    const Values &v = c.values;
    EXPECT_TRUE(c.Loaded);
    EXPECT_TRUE(v.enablePressure);
    ASSERT_EQ(v.pressure.Points(), 3);
    // The list of point counts starts at two, so its index is the count less two: 3 points give 1,
    // and 10 points give 8.
    EXPECT_EQ(v.pressure.ItemIndex(), 1);
    EXPECT_EQ(v.pressure.points[0][0], "0.500");
    EXPECT_EQ(v.pressure.points[0][1], "-10.00");
    EXPECT_EQ(v.pressure.points[2][1], "250.50");
    EXPECT_TRUE(v.enableEngineTemp);
    EXPECT_EQ(v.engineTempMode, 1);
    EXPECT_EQ(v.engineTemp.points[1][1], "120.5");
    EXPECT_EQ(v.quickShiftMode, 1);
    EXPECT_EQ(v.shiftInterval, "150");
    EXPECT_EQ(v.minimumRPM, "3000");
    // Kill times in milliseconds; a fraction of one shows, so OK keeps it.
    EXPECT_EQ(v.killTimes[0], "50");
    EXPECT_EQ(v.killTimes[2], "40.5");
    EXPECT_EQ(v.killTimes[4], "30.001");
    EXPECT_EQ(v.accelSensitivity, "2.5");
    EXPECT_EQ(v.accelRevolutions, "12");
    EXPECT_EQ(v.accelFuelChange, "-7");
    EXPECT_EQ(v.startupFuelMode, 1);
    EXPECT_EQ(v.startupTime, "1.234");
    EXPECT_EQ(v.startFuelTimeAdjust, "-5");
    EXPECT_EQ(v.startFuelTemp.points[0][0], "-10.0");
    EXPECT_EQ(v.startFuelTemp.points[2][1], "-3");
    // The two low bits of the record's switch byte tick the run time and temperature boxes. Bit
    // 0x04 is clear in the sample, so "Require Switch" stays off.
    EXPECT_TRUE(v.engineRunTime);
    EXPECT_TRUE(v.engineTempStart);
    EXPECT_FALSE(v.requireSwitch);
    EXPECT_EQ(v.editEngineRunTime, "30.000");
    EXPECT_EQ(v.editEngineTemp, "60.5");
    EXPECT_EQ(v.trimMax, "10");
    EXPECT_EQ(v.trimMin, "15");
    EXPECT_FALSE(v.enableLooptrim);
    EXPECT_FALSE(v.mapSwitch);
    EXPECT_TRUE(v.startFuelEnable);
    EXPECT_TRUE(v.accelPumpEnable);
    EXPECT_TRUE(v.deleteTablesEnabled);

    // Check comes before Gather here as in the procedure: Gather turns text into numbers, and it
    // is Check that refuses entries the whole-number fields cannot hold.
    ASSERT_FALSE(c.Check().has_value());
    c.Gather();
    // Whole arrays are compared, so the fill bytes between the fields count too. A field that lost
    // precision on its way through text would fail here as well.
    EXPECT_TRUE(c.records.pressure == before.pressure);
    EXPECT_TRUE(c.records.engineTemp == before.engineTemp);
    EXPECT_TRUE(c.records.option == before.option);
    EXPECT_TRUE(c.records.quickShift == before.quickShift);
    EXPECT_TRUE(c.records.looptrim == before.looptrim);
    EXPECT_TRUE(c.records.startupFuel == before.startupFuel);
    EXPECT_TRUE(c.records.accelPump == before.accelPump);
    EXPECT_FALSE(c.DeleteLooptrimTablesRequested);
}

TEST(ConfigurationValues, PointCountsAreCutToTenAndAnEmptyGridGivesTwoPointsOfZero)
{
    Configuration c;
    c.records = SampleRecords();
    (*c.records.pressure)[9] = 12;
    // Fills all ten voltage slots with 100 to 1000, so the last point that survives the cut can be
    // recognised by its "1.000".
    for (int i = 0; i < 10; ++i)
        Put16(*c.records.pressure, 10 + 2 * size_t(i), 100 * (i + 1));
    (*c.records.engineTemp)[9] = 0;
    (*c.records.startupFuel)[10] = 0;
    c.Fill();
    EXPECT_EQ(c.values.pressure.Points(), 10);
    EXPECT_EQ(c.values.pressure.ItemIndex(), 8);
    EXPECT_EQ(c.values.pressure.points[9][0], "1.000");
    EXPECT_EQ(c.values.engineTemp.Points(), 2);
    EXPECT_EQ(c.values.engineTemp.points[0][0], "");
    // Gather writes back the corrected counts, so a count of 12 becomes 10 and a count of 0
    // becomes 2, even though the user touched nothing.
    c.Gather();
    EXPECT_EQ((*c.records.pressure)[9], 10);
    EXPECT_EQ((*c.records.engineTemp)[9], 2);
    // The voltages and display values of the two points. The sample had 800, 4200, -400 and 1205
    // there, so zeros prove that the empty cells were written and not skipped.
    for (size_t at : {10u, 12u, 30u, 32u})
        EXPECT_EQ(Get16s(*c.records.engineTemp, at), 0) << at;
    EXPECT_EQ((*c.records.startupFuel)[10], 2);
    EXPECT_EQ(Get16s(*c.records.startupFuel, 11), 0);
    EXPECT_EQ((*c.records.startupFuel)[13], 0);
}

TEST(ConfigurationValues, EntriesAreScaledRoundedAndTheSwitchBitsFollowTheBoxes)
{
    Configuration c;
    c.records = SampleRecords();
    c.Fill();
    Values &v = c.values;
    v.startFuelTemp.points[0][0] = "-2.3"; // -23 tenths
    v.startFuelTemp.points[1][0] = "abc";  // not a number: 0
    v.pressure.points[0][0] = "1.2345";    // 1234.5 mV: halves away from zero
    v.pressure.points[1][1] = "-0.005";    // -0.5 hundredths: -1
    // 99 V would be 99000 mV, more than the 65535 that two bytes hold. A grid entry is limited
    // this way and not refused, unlike the edits that Check guards.
    v.pressure.points[2][0] = "99";        // beyond the field: its largest value
    v.killTimes[1] = "12.3456";            // 12345.6 us: 12346
    v.startupTime = "2.001";
    // Typed without a sign; Gather puts the minus back, so the record holds -20.
    v.trimMin = "20";
    v.requireSwitch = true;
    v.mapSwitch = true;
    v.enableLooptrim = false;
    ASSERT_FALSE(c.Check().has_value());
    c.Gather();
    EXPECT_EQ(Get16s(*c.records.startupFuel, 11), -23);
    EXPECT_EQ(Get16s(*c.records.startupFuel, 14), 0);
    EXPECT_EQ(Get16s(*c.records.pressure, 10), 1235);
    EXPECT_EQ(Get16s(*c.records.pressure, 32), -1);
    // Point 2 sits at byte 10 + 2 * 2. The cast undoes the sign that Get16s gives a full field.
    EXPECT_EQ(static_cast<uint16_t>(Get16s(*c.records.pressure, 14)), 65535);
    // Kill time 1 sits at byte 11 + 4 * 1.
    EXPECT_EQ(Get32(*c.records.quickShift, 15), 12346u);
    EXPECT_EQ(Get32(*c.records.startupFuel, 5), 2001u);
    EXPECT_EQ(static_cast<int8_t>((*c.records.looptrim)[17]), -20);
    // "Require Switch" takes the switch input: the map switch bit goes,
    // though "Enable Map Switch" is ticked; the Looptrim tables are to go.
    EXPECT_EQ((*c.records.looptrim)[4] & 0x04, 0x04);
    EXPECT_EQ((*c.records.option)[4] & kMapSwitchBit, 0);
    // The bit that no box stands for has to survive while its neighbours in the same byte change.
    EXPECT_EQ((*c.records.option)[4] & 0x80, 0x80);
    EXPECT_TRUE(c.DeleteLooptrimTablesRequested);
}

TEST(ConfigurationValues, OkRefusesWholeNumbersTheFieldsCannotHold)
{
    // The pointer to member names the one edit a case spoils. The rest stays as the sample filled
    // it, so the refusal can only come from that edit.
    struct Case {
        std::string Values::*edit;
        const char *text;
        Page page;
        const char *message;
    } cases[] = {
        {&Values::minimumRPM, "30x", Page::QuickShift, "Minimum RPM must be a whole number from 0 to 65535."},
        {&Values::shiftInterval, "70000", Page::QuickShift, "Shift Interval (mS) must be a whole number from 0 to 65535."},
        {&Values::accelFuelChange, "200", Page::AccelPump, "Fuel Change (%) must be a whole number from -128 to 127."},
        {&Values::startFuelTimeAdjust, "", Page::StartupFuel, "Fuel Adjust must be a whole number from -128 to 127."},
        {&Values::startupTime, "-1", Page::StartupFuel, "Time (sec) must be a number from 0 to 4294967.295."},
    };
    // The cases cover trailing letters, a value too large for two bytes, one too large for a
    // signed byte, an empty edit and a negative time. The time limit is the largest 32-bit count
    // of milliseconds, 4294967295, written in seconds. A fresh configuration per case keeps one
    // bad entry from hiding the next.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.message);
        Configuration c;
        c.records = SampleRecords();
        c.Fill();
        c.values.*k.edit = k.text;
        const auto refusal = c.Check();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->page, k.page);
        EXPECT_EQ(refusal->text, k.message);
    }
}

TEST(ConfigurationValues, LooptrimAndMapSwitchNeverStayTickedTogether)
{
    // One configuration goes through all the steps below, so each step starts from what the one
    // before left ticked.
    ScriptedPrompts prompts;
    Configuration c;
    c.records = SampleRecords();
    (*c.records.option)[4] |= kLooptrimBit | kMapSwitchBit;
    c.Fill();
    // At opening: the choice window; giving up Looptrim.
    prompts.answers = {true};
    c.ResolveConflict(prompts);
    EXPECT_FALSE(c.values.enableLooptrim);
    EXPECT_TRUE(c.values.mapSwitch);
    EXPECT_TRUE(c.values.deleteTablesEnabled);
    // The page brought to the front belongs to the feature that was given up, so the user sees
    // which box went off.
    EXPECT_EQ(prompts.pages, std::vector<Page>{Page::Looptrim});

    // Ticking Looptrim with Map Switch on, "No": Looptrim goes off again.
    c.values.enableLooptrim = true;
    prompts.answers = {false};
    // The handler runs after the box has already changed, as with a real click. That is why the
    // flag is set first and a "No" has to take it back.
    c.LooptrimClicked(prompts);
    EXPECT_FALSE(c.values.enableLooptrim);
    EXPECT_TRUE(c.values.mapSwitch);
    EXPECT_EQ(prompts.asked.back(), "Warning - Looptrim, Map Switch Conflict|Looptrim cannot be enabled while Map "
                                    "Switch is enabled.\r\n\r\nWould you like to disable the Map Switch?");
    // "Yes": the map switch goes.
    c.values.enableLooptrim = true;
    prompts.answers = {true};
    c.LooptrimClicked(prompts);
    EXPECT_TRUE(c.values.enableLooptrim);
    EXPECT_FALSE(c.values.mapSwitch);
    // With Looptrim on, its tables are in use, so the delete button is off.
    EXPECT_FALSE(c.values.deleteTablesEnabled);

    // Ticking Map Switch with Looptrim on, "Yes": Looptrim goes and the
    // delete button stays off (the tables go with OK anyway).
    c.values.mapSwitch = true;
    prompts.answers = {true};
    c.MapSwitchClicked(prompts);
    EXPECT_FALSE(c.values.enableLooptrim);
    EXPECT_TRUE(c.values.mapSwitch);
    EXPECT_FALSE(c.values.deleteTablesEnabled);
    EXPECT_EQ(prompts.pages.back(), Page::Looptrim);

    // Without Looptrim the tables-go question; "No" unticks it.
    c.values.mapSwitch = false;
    c.values.mapSwitch = true;
    prompts.answers = {false};
    c.MapSwitchClicked(prompts);
    EXPECT_FALSE(c.values.mapSwitch);
    EXPECT_EQ(prompts.asked.back(),
              "Warning - Looptrim Tables Will Be Deleted|Looptrim tables will be deleted if present. Continue?");

    // The delete button asks; Cancel withdraws the request.
    prompts.answers = {true};
    // The button only notes a request. No tables are touched here, which is what lets the second
    // click take it back.
    c.DeleteTablesClicked(prompts);
    EXPECT_TRUE(c.DeleteLooptrimTablesRequested);
    prompts.answers = {false};
    c.DeleteTablesClicked(prompts);
    EXPECT_FALSE(c.DeleteLooptrimTablesRequested);
}

// ------------------------------------------------------------ on the module

class FuelConfiguration : public FuelUITest {
protected:
    // The device must be connected before InstallRecords can write through it. The journal is
    // cleared last because installing the records sends a commit of its own, which would spoil a
    // test that counts commits.
    void SetUp() override
    {
        FuelUITest::SetUp();
        core.messages.RegisterWindow(messages.Handle());
        ConnectHost(Model::TuningModule);
        InstallDemoMap(*sim, Model::TuningModule);
        InstallRecords(SampleRecords());
        sim->ClearJournal();
    }

    // The sample records, but the option record keeps the module's own
    // bytes beside its feature bits: they locate the other records.
    void InstallRecords(const Records &r)
    {
        DeviceBaseKR5 &d = Device();
        // The ASSERT macros return only from this function, not from the test that called it; the
        // failure is recorded but the caller runs on. They also need a void function, so the
        // helpers below that return a value use EXPECT instead.
        ASSERT_EQ(d.WritePressureConfig(r.pressure->data()), 0);
        ASSERT_EQ(d.WriteEngineTempConfig(r.engineTemp->data()), 0);
        std::array<uint8_t, kOptionBytes> option{};
        ASSERT_EQ(d.ReadOptionConfig(option.data()), 0);
        // Only the feature byte is replaced in the record just read.
        option[4] = (*r.option)[4];
        ASSERT_EQ(d.WriteOptionConfig(option.data()), 0);
        ASSERT_EQ(d.WriteQuickShiftConfig(r.quickShift->data()), 0);
        ASSERT_EQ(d.WriteLooptrimConfig(r.looptrim->data()), 0);
        ASSERT_EQ(d.WriteStartupFuelConfig(r.startupFuel->data()), 0);
        ASSERT_EQ(d.WriteAccelPumpConfig(r.accelPump->data()), 0);
        ASSERT_EQ(d.CommitChanges(), 0);
    }

    // RAM and flash in one block, so a single comparison covers both the working values and the
    // stored ones.
    Bytes Memory() const
    {
        Bytes all = sim->Ram(0, SimulatedFuelDevice::kRamBytes);
        const Bytes flash = sim->Flash(0, SimulatedFuelDevice::kFlashBytes);
        all.insert(all.end(), flash.begin(), flash.end());
        return all;
    }

    // The procedure without its window: read, `edit` as the user, OK.
    Outcome Headless(const std::function<void(Configuration &)> &edit)
    {
        Configuration c;
        EXPECT_EQ(ReadRecords(Device(), c.records).status, 0);
        // Has to be taken before Gather, which overwrites this byte with the new state.
        // WriteConfiguration is given both, so it can tell whether Looptrim was switched on or
        // off.
        const bool before = ((*c.records.option)[4] & kLooptrimBit) != 0;
        c.Fill();
        // Runs before the edit, as at the opening of the dialog: the user never starts with both
        // features ticked.
        c.ResolveConflict(prompts);
        edit(c);
        EXPECT_FALSE(c.Check().has_value());
        c.Gather();
        const Outcome outcome = WriteConfiguration(Device(), c, before, prompts);
        return outcome;
    }

    // Reads the map anew on each call, so a test sees what the module holds now and not a copy
    // from before the procedure.
    std::unique_ptr<KR5Map> DeviceMap()
    {
        auto map = std::make_unique<KR5Map>();
        map->deviceType = KR5Map::kDeviceKR5;
        EXPECT_EQ(Device().ReadMap(*map), 0);
        return map;
    }

    // The dialog through the host; `act` is the user on it.
    void ShowConfig(std::function<void(TFormConfigKR5 &)> act, std::vector<ModalScript::Step> after = {},
                    std::vector<ModalScript::Step> first = {})
    {
        // The script is set up before ShowConfig because that call returns only when the dialog
        // has closed. The steps answer the windows in the order they open: `first` for what comes
        // before the dialog, then `act`, then `after` for what OK brings up.
        ModalScript script;
        for (auto &step : first)
            script.Then(std::move(step));
        script.Then([&](QWidget *modal) {
            auto *form = qobject_cast<TFormConfigKR5 *>(modal);
            ASSERT_NE(form, nullptr) << modal->metaObject()->className();
            act(*form);
        });
        for (auto &step : after)
            script.Then(std::move(step));
        EXPECT_EQ(module->ShowConfig(nullptr), 0);
        // Delivers events still waiting in Qt's queue, so the receiver has its messages before the
        // test looks at them.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(script.Done());
        // Copied out because the script ends with this function. Each entry is a message box as
        // "caption|text"; the file chooser leaves none.
        boxes = script.boxes;
    }

    LooptrimMessages messages;
    ScriptedPrompts prompts;
    std::vector<std::string> boxes;
};

TEST_F(FuelConfiguration, OkWithoutChangesLeavesTheModuleByteForByte)
{
    const Bytes before = Memory();
    const Outcome outcome = Headless([](Configuration &) {});
    EXPECT_EQ(outcome.recordStatus, 0);
    EXPECT_EQ(outcome.commitStatus, 0);
    EXPECT_FALSE(outcome.looptrimNow);
    EXPECT_FALSE(outcome.mapRewritten);
    EXPECT_TRUE(prompts.asked.empty());
    // Compares contents only. It does not say that nothing was written, just that whatever was
    // written equals what was there.
    EXPECT_TRUE(Memory() == before) << "the module's memory changed";
}

TEST_F(FuelConfiguration, OneChangedFieldChangesOnlyItsBytes)
{
    struct Case {
        const char *name;
        std::function<void(Values &)> edit;
        std::function<void(Records &)> expected;
    } cases[] = {
        {"minimum rpm", [](Values &v) { v.minimumRPM = "3250"; },
         [](Records &r) { Put16(*r.quickShift, 7, 3250); }},
        {"accel pump off", [](Values &v) { v.accelPumpEnable = false; },
         [](Records &r) { (*r.option)[4] &= ~kAccelPumpBit; }},
        {"one pressure point", [](Values &v) { v.pressure.points[1][1] = "101.25"; },
         [](Records &r) { Put16(*r.pressure, 32, 10125); }},
        {"engine temperature start", [](Values &v) { v.editEngineTemp = "70"; },
         [](Records &r) { Put16(*r.looptrim, 14, 700); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The module is not reset between cases, so the expected records are built from what it
        // holds at this point plus the one change, not from the sample.
        Records expected;
        ASSERT_EQ(ReadRecords(Device(), expected).status, 0);
        k.expected(expected);
        const Bytes before = Memory();
        messages.posted.clear();
        const Outcome outcome = Headless([&](Configuration &c) { k.edit(c.values); });
        EXPECT_EQ(outcome.recordStatus, 0);
        EXPECT_FALSE(outcome.looptrimNow);
        EXPECT_FALSE(outcome.mapRewritten);
        Records after;
        ASSERT_EQ(ReadRecords(Device(), after).status, 0);
        EXPECT_TRUE(after.pressure == expected.pressure);
        EXPECT_TRUE(after.engineTemp == expected.engineTemp);
        EXPECT_TRUE(after.option == expected.option);
        EXPECT_TRUE(after.quickShift == expected.quickShift);
        EXPECT_TRUE(after.looptrim == expected.looptrim);
        EXPECT_TRUE(after.startupFuel == expected.startupFuel);
        EXPECT_TRUE(after.accelPump == expected.accelPump);
        // Nothing else anywhere in the module (a field in memory and, at
        // most, in a stored copy).
        const Bytes now = Memory();
        size_t differing = 0;
        for (size_t i = 0; i < now.size(); ++i)
            differing += now[i] != before[i];
        // At least one byte must differ, or the edit got lost. Four is a two-byte field changed in
        // two places: 3000 to 3250 is 0x0BB8 to 0x0CB2, where both bytes change. 10000 to 10125 is
        // 0x2710 to 0x278D, where only one does.
        EXPECT_GE(differing, 1u);
        EXPECT_LE(differing, 4u);
    }
}

TEST_F(FuelConfiguration, LooptrimOnAddsTheTablesAndMapSwitchOnRemovesThem)
{
    // A module whose Looptrim runs one target channel.
    std::array<uint8_t, 15> mapRecord{};
    ASSERT_EQ(Device().ReadMapRecord(mapRecord.data()), 0);
    mapRecord[4] = 1;
    mapRecord[7] = 0;
    ASSERT_EQ(Device().WriteMapRecord(mapRecord.data()), 0);
    // Without this the later check for the tables would pass even if nothing had been converted.
    ASSERT_FALSE(DeviceMap()->HasLooptrimTables());
    // Looptrim on: the demo map is converted ("No" at the save question).
    prompts.answers = {false};
    Outcome outcome = Headless([](Configuration &c) { c.values.enableLooptrim = true; });
    EXPECT_EQ(outcome.recordStatus, 0);
    EXPECT_EQ(outcome.mapStatus, 0);
    EXPECT_TRUE(outcome.looptrimNow);
    EXPECT_TRUE(outcome.mapRewritten);
    EXPECT_TRUE(DeviceMap()->HasLooptrimTables());
    // The demo map is laid out for the map switch, not for Looptrim.
    EXPECT_EQ(prompts.asked, std::vector<std::string>{std::string(kNotSupportedCaption) + "|" + kNotSupportedText});

    // Map Switch ticked while Looptrim is on, "Yes": Looptrim goes, and OK
    // rebuilds the map without the Looptrim tables.
    prompts.answers = {true};
    prompts.asked.clear();
    // Starts from the module as the first run left it, so finding Looptrim ticked also proves that
    // its bit was written and read back.
    outcome = Headless([&](Configuration &c) {
        ASSERT_TRUE(c.values.enableLooptrim);
        c.values.mapSwitch = true;
        c.MapSwitchClicked(prompts);
        EXPECT_FALSE(c.values.enableLooptrim);
    });
    // One question, the one about the conflict: taking the tables out of the map asks nothing
    // more.
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_FALSE(outcome.looptrimNow);
    EXPECT_TRUE(outcome.mapRewritten);
    EXPECT_FALSE(DeviceMap()->HasLooptrimTables());
    std::array<uint8_t, kOptionBytes> option{};
    ASSERT_EQ(Device().ReadOptionConfig(option.data()), 0);
    // Masking both bits checks at once that the map switch came on and that Looptrim went off.
    EXPECT_EQ(option[4] & (kLooptrimBit | kMapSwitchBit), kMapSwitchBit);
}

TEST_F(FuelConfiguration, AFailedRecordWriteStopsTheWritesAndCommitsNothing)
{
    const Bytes before = Memory();
    sim->ClearJournal();
    // Only the write command fails, so the procedure can still read the records and gets as far as
    // its first write.
    sim->FailCommand(kCmdWriteMemory, 5, 100);
    const Outcome outcome = Headless([](Configuration &c) { c.values.enableLooptrim = true; });
    EXPECT_NE(outcome.recordStatus, 0);
    EXPECT_FALSE(outcome.looptrimNow); // the option record did not go through
    EXPECT_FALSE(outcome.mapRewritten);
    const auto commands = sim->JournalCommands();
    // A commit after a broken run of writes could store a half-changed configuration, so none may
    // be sent at all.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmdCommit), 0);
    EXPECT_TRUE(Memory() == before);
}

// ------------------------------------------------------------ the dialog

// HXR_TEST_PNG_DIR keeps pictures of the dialog's pages and boxes, to look at.
QString Snapshot(const char *name)
{
    // Without a picture directory the path is empty, and SavePng takes an empty path to mean that
    // no picture is wanted.
    const char *dir = hxrtest::PngDir();
    return dir ? QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(dir), QString::fromLatin1(name)) : QString();
}

void SavePng(QWidget &window, const QString &name)
{
    const QString path = Snapshot(name.toLatin1().constData());
    if (!path.isEmpty())
        window.grab().save(path);
}

// A click on the box's indicator, as a user ticks it.
void Tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }

TEST_F(FuelConfiguration, DialogOkWithoutChangesWritesBackWhatWasReadAndPostsNoSwitch)
{
    EXPECT_TRUE(module->HasConfig());
    const Bytes before = Memory();
    ShowConfig([&](TFormConfigKR5 &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Device Configuration"));
        EXPECT_EQ(form.PageControl1->count(), 7);
        EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheetPressure);
        // One column of headings and one for each of the three points. GetCell takes the column
        // first, so (3, 1) is the display value of the last point.
        EXPECT_EQ(form.PressureStringGrid->GetColCount(), 4);
        EXPECT_EQ(form.PressureStringGrid->GetCell(0, 1), "Display Value:");
        EXPECT_EQ(form.PressureStringGrid->GetCell(3, 1), "250.50");
        EXPECT_EQ(form.ComboBoxNumPressureColumns->currentText(), QStringLiteral("3"));
        EXPECT_EQ(form.EditShift[2]->text(), QStringLiteral("40.5"));
        EXPECT_TRUE(form.CheckBoxAccelPumpEnable->isChecked());
        EXPECT_TRUE(form.ButtonDeleteTables->isEnabled());
        const char *names[] = {"pressure", "engine_temp", "looptrim", "map_switch",
                               "quick_shift", "startup_fuel", "accel_pump"};
        for (int i = 0; i < 7; ++i) {
            form.PageControl1->setCurrentIndex(i);
            SavePng(form, QStringLiteral("fuel_config_%1").arg(QString::fromLatin1(names[i])));
        }
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    });
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Memory() == before) << "the module's memory changed";
    // OK posts its message even when nothing changed, exactly once and with both parameters 0.
    // Both are 1 when Looptrim was switched on and the map converted.
    EXPECT_EQ(messages.posted, (std::vector<LooptrimMessages::Post>{{WM_LOOPTRIM_SWITCHED, 0, 0}}));
}

TEST_F(FuelConfiguration, DialogTypedFieldIsWrittenAndABadNumberKeepsTheDialogOpen)
{
    ShowConfig([&](TFormConfigKR5 &form) {
        form.PageControl1->setCurrentWidget(form.TabSheetQuickShift);
        form.EditMinimumRPM->selectAll();
        QTest::keyClicks(form.EditMinimumRPM, "4x");
        // The refusal box opens inside the click on OK, and the click does not return until the
        // box is answered. The inner script therefore has to be ready beforehand.
        ModalScript inner;
        inner.Then(ModalScript::ClickBox(QMessageBox::Ok, Snapshot("fuel_config_refused")));
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        EXPECT_TRUE(inner.Done());
        EXPECT_EQ(inner.boxes, (std::vector<std::string>{"Error|Minimum RPM must be a whole number from 0 to 65535."}));
        EXPECT_TRUE(form.isVisible());
        // Either sign will do, because keyboard focus also depends on the window being active,
        // which a test run cannot count on.
        EXPECT_TRUE(form.EditMinimumRPM->hasFocus() || form.EditMinimumRPM->selectedText() == "4x");
        form.EditMinimumRPM->selectAll();
        QTest::keyClicks(form.EditMinimumRPM, "4100");
        // A pressure point typed into its cell.
        form.PageControl1->setCurrentWidget(form.TabSheetPressure);
        form.PressureStringGrid->setFocus();
        // Column 0 holds the headings, so this is the voltage of the first point: 0.75 V, expected
        // below as 750 at byte 10.
        form.PressureStringGrid->SetCol(1);
        form.PressureStringGrid->SetRow(0);
        form.PressureStringGrid->SetEditorMode(true);
        // The line edit is a child of the grid while a cell is being edited, so it is looked up
        // only after the editor has been switched on.
        auto *cell = form.PressureStringGrid->findChild<QLineEdit *>();
        ASSERT_NE(cell, nullptr);
        cell->selectAll();
        QTest::keyClicks(cell, "0.75");
        // Fewer startup points.
        form.PageControl1->setCurrentWidget(form.TabSheetStartupFuel);
        // Index 0 means two points, which leaves three columns with the headings.
        form.ComboBoxStartFuelTempNumColumns->setCurrentIndex(0);
        EXPECT_EQ(form.StringGridStartFuelTemp->GetColCount(), 3);
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    });
    std::array<uint8_t, kQuickShiftBytes> shift{};
    ASSERT_EQ(Device().ReadQuickShiftConfig(shift.data()), 0);
    EXPECT_EQ(shift[7] | shift[8] << 8, 4100);
    std::array<uint8_t, kStartupFuelBytes> start{};
    ASSERT_EQ(Device().ReadStartupFuelConfig(start.data()), 0);
    EXPECT_EQ(start[10], 2);
    std::array<uint8_t, kSensorBytes> pressure{};
    ASSERT_EQ(Device().ReadPressureConfig(pressure.data()), 0);
    EXPECT_EQ(pressure[10] | pressure[11] << 8, 750);
    // The neighbouring point keeps its value, so the typed text went into one cell only.
    EXPECT_EQ(pressure[12] | pressure[13] << 8, 2500);
    // One message for two clicks on OK: the refused one posted nothing.
    EXPECT_EQ(messages.posted, (std::vector<LooptrimMessages::Post>{{WM_LOOPTRIM_SWITCHED, 0, 0}}));
}

TEST_F(FuelConfiguration, DialogOpenedWithBothOnOffersTheChoiceAndMapSwitchPromptUnticksLooptrim)
{
    Records r = SampleRecords();
    (*r.option)[4] |= kLooptrimBit | kMapSwitchBit;
    InstallRecords(r);
    // The choice window is passed as the last argument but answered first, since it opens before
    // the dialog can be used.
    ShowConfig(
        [&](TFormConfigKR5 &form) {
            // The choice window gave up the map switch (the second button).
            EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheetMapSwitch);
            EXPECT_FALSE(form.CheckBoxMapSwitch->isChecked());
            EXPECT_TRUE(form.CheckBoxEnableLooptrim->isChecked());
            EXPECT_FALSE(form.ButtonDeleteTables->isEnabled());
            ModalScript inner;
            inner.Then(ModalScript::ClickBox(QMessageBox::Yes, Snapshot("fuel_config_conflict")));
            Tick(form.CheckBoxMapSwitch);
            EXPECT_TRUE(inner.Done());
            EXPECT_TRUE(form.CheckBoxMapSwitch->isChecked());
            EXPECT_FALSE(form.CheckBoxEnableLooptrim->isChecked());
            EXPECT_FALSE(form.ButtonDeleteTables->isEnabled());
            // The page follows the feature given up: it was the map switch page after the choice
            // window, and is the Looptrim page now that Looptrim has gone.
            EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheetLooptrim);
            QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
            // Accept leaves the dialog open, so Cancel is needed to close it and let ShowConfig
            // return.
            QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
        },
        {},
        // Before the dialog is usable: the choice window, answered by its
        // map-switch button.
        {[](QWidget *modal) {
            auto *choice = qobject_cast<TFormDisableLTrimMapSwitch *>(modal);
            ASSERT_NE(choice, nullptr) << modal->metaObject()->className();
            EXPECT_EQ(choice->windowTitle(), QStringLiteral("Disable Looptrim or Map Switch"));
            SavePng(*choice, QStringLiteral("fuel_config_choice"));
            QTest::mouseClick(choice->btnDisableMapSwitch, Qt::LeftButton);
        }});
    // Cancel: nothing written; Accept acted at once.
    std::array<uint8_t, kOptionBytes> option{};
    ASSERT_EQ(Device().ReadOptionConfig(option.data()), 0);
    // Both bits are still set, so the choice made at opening changed only the dialog's values. No
    // switch message came either, as that belongs to OK.
    EXPECT_EQ(option[4] & (kLooptrimBit | kMapSwitchBit), kLooptrimBit | kMapSwitchBit);
    EXPECT_EQ(messages.posted, (std::vector<LooptrimMessages::Post>{{WM_APPLY_TRIMS, 0, 0}}));
}

TEST_F(FuelConfiguration, DialogLooptrimOnSavesTheOldMapConvertsItAndSaysSo)
{
    std::array<uint8_t, 15> mapRecord{};
    ASSERT_EQ(Device().ReadMapRecord(mapRecord.data()), 0);
    mapRecord[4] = 1;
    mapRecord[7] = 0;
    ASSERT_EQ(Device().WriteMapRecord(mapRecord.data()), 0);
    const std::filesystem::path saved = std::filesystem::path(hxrtest::MakeTempDir("kr5config")) / "before.k5m";
    ShowConfig(
        [&](TFormConfigKR5 &form) {
            form.PageControl1->setCurrentWidget(form.TabSheetLooptrim);
            Tick(form.CheckBoxEnableLooptrim);
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        },
        {ModalScript::ClickBox(QMessageBox::Yes, Snapshot("fuel_config_not_supported")),
         ModalScript::ChooseFile(saved.string())});
    EXPECT_EQ(boxes, (std::vector<std::string>{std::string(kNotSupportedCaption) + "|" + kNotSupportedText}));
    // The map as it was, kept in the chosen file; the module's map converted.
    KR5Map old;
    // Loading the file back proves that it is a complete map and not merely that a file was
    // created.
    EXPECT_EQ(old.LoadMapFile(saved), 0);
    EXPECT_FALSE(old.HasLooptrimTables());
    // An empty map has no Looptrim tables either, so the check above means something only if there
    // are tables at all.
    EXPECT_GT(old.TableCount(), 0);
    EXPECT_TRUE(DeviceMap()->HasLooptrimTables());
    EXPECT_EQ(messages.posted, (std::vector<LooptrimMessages::Post>{{WM_LOOPTRIM_SWITCHED, 1, 1}}));
}

TEST_F(FuelConfiguration, DialogFailedWriteIsReportedAndTheMessageSaysNothingSwitched)
{
    ShowConfig(
        [&](TFormConfigKR5 &form) {
            form.PageControl1->setCurrentWidget(form.TabSheetLooptrim);
            Tick(form.CheckBoxEnableLooptrim);
            EXPECT_TRUE(form.CheckBoxEnableLooptrim->isChecked());
            EXPECT_FALSE(form.ButtonDeleteTables->isEnabled());
            // Set only now, because the fixture's own setup needs the write command to work.
            sim->FailCommand(kCmdWriteMemory, 5, 100);
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        },
        {ModalScript::ClickBox(QMessageBox::Ok, Snapshot("fuel_config_failed"))});
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests how the text begins. What follows in the message is left open,
    // so its details may change without breaking this.
    EXPECT_EQ(boxes[0].rfind("Error|Failed writing the configuration", 0), 0u) << boxes[0];
    // The message comes even after a failure, but with both parameters 0, so a receiver does not
    // take Looptrim for switched on although its box was ticked.
    EXPECT_EQ(messages.posted, (std::vector<LooptrimMessages::Post>{{WM_LOOPTRIM_SWITCHED, 0, 0}}));
}

TEST_F(FuelConfiguration, NotConnectedSaysSoAndOpensNoDialog)
{
    module->Disconnect();
    ModalScript script;
    script.Then(ModalScript::ClickBox(QMessageBox::Ok));
    // Called directly and not through the host. The result is 0 here too, so the box is the only
    // sign that nothing was configured.
    EXPECT_EQ(ConfigureKR5TuningModule(Device()), 0);
    EXPECT_EQ(script.boxes, (std::vector<std::string>{"Error|KR5 not found."}));
    EXPECT_TRUE(messages.posted.empty());
}

} // namespace
