// The map editor on the simulated tuning module: connecting through the
// hardware manager and the simulated HID bus, the map read from the device and
// its table tree, the table in the grid with its colours, the trace, the
// error watch and the settings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "controls/gauges/TKVRotateLabel.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/MessageHandler.h"
#include "core/PluginManager.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5ThrottleRecord.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/HardwareManager.h"
#include "platform/bytes/Bytes.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/SysUtils.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/PLC_AppTrimbay.h"
#include "tuning/TFormEnvironmentOptions.h"
#include "tuning/TFormTBMain.h"
#include "tuning/TableNames.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Set in the axis and data addresses inside the table headers. SetRam takes the same offsets
// without it, so a header holding kMem | 0x9000 refers to the cells placed with SetRam(0x9000,
// ...).
constexpr uint32_t kMem = 0x80000000u;
constexpr uint32_t kEngineSpeedCode = 0xF00007;
constexpr uint32_t kThrottleCode = 10;

// Low byte first: 0x4100 becomes 00 41 00 00. Header and the map directory rely on this byte
// order.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// Builds one 16-byte table header: four single bytes, then the addresses of the x axis, the y axis
// and the cells. LayOutMap joins headers without gaps, so the size must stay 16 for the second and
// later ones to be found.
Bytes Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data)
{
    Bytes b = {flags, kind, subKind, channel};
    Append(b, U32(x));
    Append(b, U32(y));
    Append(b, U32(data));
    return b;
}

// Builds one axis record: the count in byte 0, the channel in byte 1, and 16-bit values with the
// low byte first from offset 4. 1500 (0x05DC) as the second value puts DC at offset 6 and 05 at
// offset 7.
Bytes Axis(uint8_t channel, const std::vector<uint16_t> &values)
{
    // The size is fixed whatever the count: 4 + 96 * 2 = 196 bytes, so up to 96 values fit. The
    // second axis in LayOutMap starts exactly one record later, at 0x8000 + 0xC4.
    Bytes b(196, 0);
    b[0] = static_cast<uint8_t>(values.size());
    b[1] = channel;
    for (size_t i = 0; i < values.size(); ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(values[i]);
        b[5 + 2 * i] = static_cast<uint8_t>(values[i] >> 8);
    }
    return b;
}

const std::vector<uint16_t> kRpm = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 5000, 6000, 7000, 8000, 9000};
// Throttle counts (of 255) that show as 0 to 100 % in steps of 10.
const std::vector<uint16_t> kThrottle = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};

// A fuel cell as the tuning module stores it: the shown value + 100 (values up to 60).
uint8_t FuelCell(int shown) { return static_cast<uint8_t>(shown + 100); }
// Gives each cell of the first fuel table a value the tests can work out again: row 3, column 7 is
// 15 - 25 + 21 = 11. The values run from -25 to 58, so negative ones are covered too. Rows are
// throttle steps and columns engine speeds, both from 0.
int FuelValue(size_t row, size_t col) { return static_cast<int>(row * 5) - 25 + static_cast<int>(col * 3); }

// Fixture that gives each test its own simulated module, core and settings directory. SetUp plugs
// the module in and scans for it but opens no editor; a test calls Open when it is ready, and may
// change the device or the settings first.
class MapEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directories are redirected before the core is created, so settings are read from and
        // written to fresh temporary folders and no test sees the values saved by another.
        savedApp = Env("HXR_APP_DIR");
        savedSettings = Env("HXR_SETTINGS_DIR");
        setenv("HXR_APP_DIR", hxrtest::MakeTempDir("tbapp").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("tbset").c_str(), 1);
        SetHidBackend(&bus);
        SetFuelModuleUI(&ui);
        // Message boxes are recorded as caption and text and answered at once with the current
        // answer, so a test neither blocks on a box nor needs a user. A test changes answer before
        // the step that asks.
        previousHook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.emplace_back(std::string(caption), std::string(text));
            return answer;
        });
        sim = std::make_unique<SimulatedFuelDevice>(SimulatedFuelDevice::Model::TuningModule, bus);
        sim->SetGUID(fuelhost::kGUID);
        sim->InstallStorageImage();
        // The map has to be in the simulated memory before PlugIn, since the editor reads it from
        // the device when it opens.
        LayOutMap();
        ASSERT_TRUE(sim->PlugIn());

        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        ASSERT_NE(core->GetHardwareManager(), nullptr);
        // The factory is registered before the scan, because the scan needs it to turn the HID
        // device already plugged in into a module object.
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5MotoFactory());
        core->GetHardwareManager()->ScanHIDDevices();
        core->GetMessageHandler()->RegisterWindow(posted.Handle());
    }

    // Takes things down in reverse order of use: the editor releases its channel marks while the
    // core still exists, the core goes before the simulated device, and the bus is detached last.
    // The null checks matter because a failed ASSERT in SetUp leaves later members unset and
    // TearDown still runs.
    void TearDown() override
    {
        editor.reset();
        if (core)
            core->Destroy();
        core.reset();
        SetCore(nullptr);
        // The simulated device may still be in the middle of a change of state; it is left to
        // finish before the object is destroyed.
        if (sim)
            sim->WaitForTransitions();
        sim.reset();
        SetMessageBoxHook(previousHook);
        SetFuelModuleUI(nullptr);
        SetHidBackend(nullptr);
        setenv("HXR_APP_DIR", savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
    }

    // An unset variable is returned as an empty string, since building a std::string from a null
    // pointer is undefined.
    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }

    // A 4-cylinder, 6-gear tuning module with one map position:
    //   T0 fuel, cylinder 1, all gears   over rpm (12) x throttle (11)
    //   T1 fuel, cylinder 2, all gears   same axes
    //   T2 ignition, cylinder 1          same axes
    //   T3 fuel, cylinder 3, gears 1-2   same axes
    void LayOutMap()
    {
        sim->SetRecord(235, {0x1A, 0x02, 0x00, 0x0F, 0x01, 0x00, 0x00, 0x00}); // compatibility level 1
        sim->SetRecord(240, {2, 4, 6, 0, 1, 2, 3, 1, 1, 1, 2});
        // The directory holds the number of tables and the address of the first header. The count
        // must match the four headers appended below.
        Bytes directory = U32(4);
        Append(directory, U32(0x4100));
        sim->SetFlash(0x4000, directory);
        // All four headers share one pair of axis records, the engine speed at 0x8000 and the
        // throttle right behind it at 0x80C4, so the tables differ only in kind, mask, channel and
        // cells.
        const uint32_t x = kMem | 0x8000, y = kMem | 0x80C4;
        Bytes headers;
        Append(headers, Header(0x81, KR5Map::kKindKR5Fuel, 0x3F, 208, x, y, kMem | 0x9000));
        Append(headers, Header(0x81, KR5Map::kKindKR5Fuel, 0x3F, 209, x, y, kMem | 0x9100));
        Append(headers, Header(0x81, KR5Map::kKindKR5Ignition, 0x3F, 212, x, y, kMem | 0x9200));
        // The mask 0x03 has the bits of gears 1 and 2 only, where the other tables have 0x3F for
        // all six. This is what gives the table its own gear level in the tree.
        Append(headers, Header(0x81, KR5Map::kKindKR5Fuel, 0x03, 210, x, y, kMem | 0x9300));
        sim->SetFlash(0x4100, headers);
        Bytes axes = Axis(13, kRpm);
        Append(axes, Axis(14, kThrottle));
        sim->SetRam(0x8000, axes);
        for (uint32_t block = 0; block < 4; ++block) {
            // Cells are stored row after row, with engine speed running fastest. A table takes 12
            // * 11 = 132 bytes, so blocks 0x100 apart do not overlap.
            Bytes cells;
            for (size_t row = 0; row < kThrottle.size(); ++row)
                for (size_t col = 0; col < kRpm.size(); ++col)
                    cells.push_back(block == 2 ? static_cast<uint8_t>(static_cast<int8_t>(col + row))
                                               : FuelCell(FuelValue(row, col) + static_cast<int>(block)));
            sim->SetRam(0x9000 + 0x100 * block, cells);
        }
        // The area is filled with zeros first, so the note text ends at the first zero byte behind
        // it.
        Bytes notes(768, 0);
        const std::string note = "Baseline map, 93 octane, stock exhaust";
        std::copy(note.begin(), note.end(), notes.begin());
        sim->SetRam(0x7800, notes);
        // The channel list links the short ids used in the axis records with the channel codes
        // used by the core: a count of 3, then a 16-bit id and a 32-bit code for each. Without the
        // entries for 13 and 14 the axes could not be tied to live channels.
        ByteWriter list;
        list.U32(3);
        for (auto [id, code] : {std::pair<uint16_t, uint32_t>{13, kEngineSpeedCode}, {14, kThrottleCode}, {195, 0xF000C3}}) {
            list.U16(id);
            list.U32(code);
        }
        sim->SetFlash(0x20100, list.Data());
    }

    // Creates and shows the editor, then runs the pending events so that what was queued while
    // opening is done before the test looks. The returned reference is valid only until editor is
    // reset.
    TFormTBMain &Open()
    {
        editor = std::make_unique<TFormTBMain>(nullptr);
        editor->resize(1000, 640);
        editor->show();
        QApplication::processEvents();
        return *editor;
    }

    // Every node of the tree, indented two spaces a level.
    static std::vector<std::string> TreeLines(QTreeWidget *tree)
    {
        // Walks depth first and adds a node before its children, so the lines come in the order a
        // fully expanded tree shows them.
        std::vector<std::string> lines;
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int depth) {
            lines.push_back(std::string(size_t(depth) * 2, ' ') + node->text(0).toStdString());
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i), 0);
        return lines;
    }

    // Finds the module's channel with the given code, or returns null when there is none. The
    // filter narrows the search to the module's kind, and the code is compared here.
    GenericChannel *LiveChannel(uint32_t code)
    {
        KVListT<GenericChannel> list;
        ChannelID filter;
        filter.Kind = ModuleKR5Moto::kModuleKind;
        core->GetChannelFactory()->FindMatching(&list, filter, 0);
        GenericChannel *found = nullptr;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            if (c->ChanID.ParamID == code)
                found = c;
        // The channel found is used by the caller after this, so the list is emptied with false,
        // which must leave the channels themselves alive.
        list.Clear(false);
        return found;
    }

    // Stands in for a reading from the device. The channel is locked while the sample is added, as
    // other threads may be using it.
    static void AddSample(GenericChannel *channel, double value)
    {
        GenericSample sample;
        sample.value = value;
        sample.time = 1;
        std::lock_guard<GenericChannel> guard(*channel);
        channel->AddSample(&sample);
    }

    // Declared before sim, which is built on it. Members are destroyed in reverse order, so the
    // bus outlives the device even if TearDown were cut short.
    SimulatedHidBus bus;
    fuelhost::ScriptedUI ui;
    fuelhost::PostedMessages posted;
    std::unique_ptr<SimulatedFuelDevice> sim;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFormTBMain> editor;
    std::vector<std::pair<std::string, std::string>> boxes;
    // The default answer declines every question, so a test that does not expect one saves nothing
    // by accident.
    int answer = IDNO;
    MessageBoxHook previousHook;
    std::string savedApp, savedSettings;
};

TEST_F(MapEditorTest, OpeningConnectsReadsTheMapAndShowsItsTreeExactly)
{
    TFormTBMain &e = Open();
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Success");
    // A status text is held for a while before the timer may replace it. With the hold set to 0
    // the next tick moves from Success to the lasting Connected text, without waiting in the test.
    e.statusHoldMs = 0;
    e.Timer1Timer();
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Connected");
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "KR5 Connected.");
    EXPECT_EQ(e.deviceLabel, "KR5");
    EXPECT_TRUE(e.ButtonPanel->isVisible());
    EXPECT_FALSE(e.ControlBar1->isVisible());

    // A gear level appears only for the table limited to gears 1 and 2; tables for all gears hang
    // directly below their cylinder. The path text checked below names the gears in both cases.
    const std::vector<std::string> expected = {
        "Device Map Position 1",
        "  Fuel",
        "    Cylinder 1",
        "      Table",
        "    Cylinder 2",
        "      Table",
        "    Cylinder 3",
        "      Gear 1, 2",
        "        Table",
        "  Ignition",
        "    Cylinder 1",
        "      Table",
    };
    EXPECT_EQ(TreeLines(e.TreeView1), expected);
    // The first table is shown, with its path above the grid.
    ASSERT_NE(e.currentTable, nullptr);
    EXPECT_EQ(e.currentTable->header.valueChannel, 208);
    EXPECT_EQ(e.lblTreePath->text().toStdString(), "Fuel - Cylinder 1 - Gear 1, 2, 3, 4, 5, 6");
    EXPECT_EQ(e.TablePathText(e.map->tables[3].get()), "Fuel - Cylinder 3 - Gear 1, 2");
    EXPECT_EQ(e.MemoNotes1->toPlainText().toStdString(), "Baseline map, 93 octane, stock exhaust");
    EXPECT_EQ(e.LabelNotesTitle1->text().toStdString(), "Map 1 Notes");
    EXPECT_FALSE(e.MemoNotes2->isVisible());
}

TEST_F(MapEditorTest, TheThrottleCalibrationIsReadInTheConventionTheCalibrationWritesIt)
{
    TFormTBMain &e = Open();
    ASSERT_TRUE(e.device);
    // Ends written as the calibration writes them: each end's own millivolts.
    std::array<uint8_t, kr5throttle::kRecordBytes> record{};
    ASSERT_EQ(e.device->ReadThrottleCalibration(record.data()), 0);
    // 120 and 1000 are counts of 1024 over 5000 mV, so the open end is 1000 * 5000 / 1024 =
    // 4882.8, stored as 4883. The closed end becomes 586 mV. The distance of 4297 mV converts back
    // to 880 counts.
    kr5throttle::Encode(record, {120, 1000});
    ASSERT_EQ(e.device->WriteThrottleCalibration(record.data()), 0);
    EXPECT_EQ(record[14] | record[15] << 8, 4883); // the open end, not a span
    e.ReadThrottleCalibration();
    EXPECT_EQ(e.tpClosedCounts, 120);
    EXPECT_EQ(e.tpSpanCounts, 880);
    // Read again, nothing moves.
    e.ReadThrottleCalibration();
    EXPECT_EQ(e.tpClosedCounts + e.tpSpanCounts, 1000);

    // The span is the distance in millivolts converted once: 500 and 4500 mV
    // give 102 and 819 (the difference of the two rounded ends was 820).
    record[12] = 500 & 0xFF;
    record[13] = 500 >> 8;
    record[14] = 4500 & 0xFF;
    record[15] = 4500 >> 8;
    ASSERT_EQ(e.device->WriteThrottleCalibration(record.data()), 0);
    e.ReadThrottleCalibration();
    EXPECT_EQ(e.tpClosedCounts, 102);
    EXPECT_EQ(e.tpSpanCounts, 819);
}

TEST_F(MapEditorTest, TheGridHoldsTheDeviceValuesAndItsAxesReachTheCore)
{
    TFormTBMain &e = Open();
    TKVCustomStringGrid *grid = e.StringGrid1;
    // One column and one row more than the axes have values: column 0 and row 0 hold the axis
    // headers. Grid cells are addressed by column first, and table cell (row, col) is found at
    // (col + 1, row + 1).
    ASSERT_EQ(grid->GetColCount(), 13);
    ASSERT_EQ(grid->GetRowCount(), 12);
    EXPECT_EQ(grid->GetCell(1, 0), "1000");
    EXPECT_EQ(grid->GetCell(12, 0), "9000");
    EXPECT_EQ(grid->GetCell(0, 1), "0");
    EXPECT_EQ(grid->GetCell(0, 6), "50");
    EXPECT_EQ(grid->GetCell(0, 11), "100");
    for (auto [row, col] : {std::pair<size_t, size_t>{0, 0}, {3, 7}, {10, 11}})
        EXPECT_EQ(grid->GetCell(int(col) + 1, int(row) + 1), std::to_string(FuelValue(row, col))) << row << "," << col;
    EXPECT_EQ(e.KVRotateLabelXAxis->GetCaption(), "Engine Speed");
    EXPECT_EQ(e.KVRotateLabelYAxis->GetCaption(), "Throttle Pos (%)");
    EXPECT_EQ(core->axisX.Count, 12u);
    EXPECT_EQ(core->axisY.Count, 11u);
    EXPECT_EQ(core->axisX.Points[11], 9000.0);
    // The core receives the axis in shown units, not in device counts: the sixth throttle value is
    // stored as 128 and arrives as 50 percent.
    EXPECT_EQ(core->axisY.Points[5], 50.0);
    EXPECT_EQ(core->axisX.Channel.ParamID, kEngineSpeedCode);
    EXPECT_EQ(core->axisY.Channel.ParamID, kThrottleCode);

    // Clicking the ignition table shows its cells.
    QTreeWidgetItem *ignition = e.TreeView1->topLevelItem(0)->child(1)->child(0)->child(0);
    // The click goes to the item's place on screen. visualItemRect gives no valid rectangle for an
    // item below a collapsed node, so this also needs the tree to be expanded.
    const QRect at = e.TreeView1->visualItemRect(ignition);
    e.TreeView1MouseUp(Qt::LeftButton, at.center());
    ASSERT_EQ(e.currentTable, e.map->tables[2].get());
    // Column 4, row 3 is engine speed index 3 and throttle index 2, and the ignition cells hold
    // the sum of the two: 5. The fuel table would show -6 here.
    EXPECT_EQ(grid->GetCell(4, 3), "5");
    // A click on a category changes nothing.
    e.TreeView1MouseUp(Qt::LeftButton, e.TreeView1->visualItemRect(e.TreeView1->topLevelItem(0)->child(0)).center());
    EXPECT_EQ(e.currentTable, e.map->tables[2].get());
}

TEST_F(MapEditorTest, TraceChannelsAreMarkedOnceReleasedOnSwitchAndOnClose)
{
    TFormTBMain &e = Open();
    GenericChannel *rpm = LiveChannel(kEngineSpeedCode);
    GenericChannel *tps = LiveChannel(kThrottleCode);
    ASSERT_NE(rpm, nullptr);
    ASSERT_NE(tps, nullptr);
    // Other parts may already use these channels, so the counts are compared with their values
    // before the trace is bound, not with zero.
    const uint32_t rpmUses = rpm->GetUseCount(), tpsUses = tps->GetUseCount();

    posted.counts.clear();
    e.StringGrid1->SetTraceOn(true);
    e.BindTraceChannels();
    QApplication::processEvents();
    // Two channels are marked but only one change message is posted, so listeners refresh once for
    // the pair.
    EXPECT_EQ(posted.Count(WM_CHANNELS_CHANGED), 1);
    EXPECT_EQ(rpm->GetUseCount(), rpmUses + 1);
    EXPECT_EQ(tps->GetUseCount(), tpsUses + 1);

    // Another table on the same axes: the old marks go, the new ones come, once.
    posted.counts.clear();
    // The current table is set directly, without ShowTable, so only the BindTraceChannels call
    // below can change the marks. A count of two above the start would mean the old marks were not
    // released.
    e.currentTable = e.map->tables[1].get();
    e.BindTraceChannels();
    QApplication::processEvents();
    EXPECT_EQ(posted.Count(WM_CHANNELS_CHANGED), 1);
    EXPECT_EQ(rpm->GetUseCount(), rpmUses + 1);

    // Switched off with the trace off and in replay mode, the marks still go.
    e.StringGrid1->SetTraceOn(false);
    // Releasing the marks must not depend on the trace switch or the channel mode. If it did, a
    // channel marked live would stay in use after a change to replay.
    core->SetChannelMode(0);
    e.BindTraceChannels();
    EXPECT_EQ(rpm->GetUseCount(), rpmUses);
    EXPECT_EQ(tps->GetUseCount(), tpsUses);
    core->SetChannelMode(1);

    e.StringGrid1->SetTraceOn(true);
    e.BindTraceChannels();
    EXPECT_EQ(rpm->GetUseCount(), rpmUses + 1);
    // Destroying the editor while the trace is on must give the marks back as well. The channels
    // belong to the core side and can still be asked afterwards.
    editor.reset();
    EXPECT_EQ(rpm->GetUseCount(), rpmUses);
    EXPECT_EQ(tps->GetUseCount(), tpsUses);
}

TEST_F(MapEditorTest, TheTraceMarkerFollowsTheEngineSpeed)
{
    TFormTBMain &e = Open();
    e.StringGrid1->SetTraceOn(true);
    e.BindTraceChannels();
    GenericChannel *rpm = LiveChannel(kEngineSpeedCode);
    GenericChannel *tps = LiveChannel(kThrottleCode);
    ASSERT_NE(rpm, nullptr);
    AddSample(rpm, 2500);
    AddSample(tps, 40);
    e.Timer1Timer();
    EXPECT_EQ(e.StringGrid1->GetXPosition(), 2500);
    EXPECT_EQ(e.StringGrid1->GetYPosition(), 40);
    e.ActionGoToCurrentCellExecute();
    // The grid selects the nearest axis values: 2500 is the fourth engine speed, so column 4, and
    // 40 percent is the fifth throttle step, so row 5.
    EXPECT_EQ(e.StringGrid1->GetSelection(), (TGridRect{4, 5, 4, 5}));

    AddSample(rpm, 7900);
    e.Timer1Timer();
    EXPECT_EQ(e.StringGrid1->GetXPosition(), 7900);
    e.ActionGoToCurrentCellExecute();
    // 7900 lies between the midpoints 7500 and 8500, so it belongs to 8000, the eleventh value.
    EXPECT_EQ(e.StringGrid1->GetSelection().Left, 11);
    // Beyond the last midpoint: the last column; below the first: column 1.
    AddSample(rpm, 99999);
    e.Timer1Timer();
    e.ActionGoToCurrentCellExecute();
    EXPECT_EQ(e.StringGrid1->GetSelection().Left, 12);
    AddSample(rpm, 0);
    e.Timer1Timer();
    e.ActionGoToCurrentCellExecute();
    EXPECT_EQ(e.StringGrid1->GetSelection().Left, 1);
}

TEST_F(MapEditorTest, CellsAreColouredByValueAndTheSelectionCross)
{
    TFormTBMain &e = Open();
    struct Case {
        double value;
        TColor colour;
    };
    // Thresholds -100 / 0 / 100: the middle points are 50 and -50.
    const Case cases[] = {
        {0, 0xFFFFFF},
        {50, 0x97FF97},
        {25, BlendColors(0xFFFFFF, 0x97FF97, 0.5f)},
        {-150, 0x5353FF},
        {150, 0xFF6262},
        {-75, BlendColors(0x5353FF, 0x84FFFF, 0.5f)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(e.ValueColor(c.value), c.colour) << c.value;
    // Each colour channel is mixed on its own: (255 + 151) / 2 = 203 for the two that differ,
    // while the one at 255 in both stays.
    EXPECT_EQ(BlendColors(0xFFFFFF, 0x97FF97, 0.5f), RGBColor(203, 255, 203));
    e.showCellColors = false;
    EXPECT_EQ(e.ValueColor(150), clWhite);
    e.showCellColors = true;

    // Painted: a cell outside the selection cross in its value colour, a
    // header cell of the selected column darker than the others.
    TKVCustomStringGrid *grid = e.StringGrid1;
    // 50 is a middle point, so the expected colour is a plain one with no mixing. With the
    // selection at column 1, row 1, this cell is in neither the selected row nor the selected
    // column.
    grid->SetCell(5, 5, "50");
    grid->SetSelection({1, 1, 1, 1});
    const QImage image = grid->grab().toImage();
    const TRect cell = grid->CellRect(5, 5);
    // The pixel is taken a few steps in from the lower left corner, as it has to miss both the
    // grid line and the digits.
    const QColor inside = image.pixelColor(cell.Left + 3, cell.Bottom - 3);
    EXPECT_EQ(inside, ToQColor(0x97FF97));
    const TRect selectedHeader = grid->CellRect(1, 0);
    const TRect otherHeader = grid->CellRect(5, 0);
    EXPECT_EQ(image.pixelColor(selectedHeader.Left + 2, selectedHeader.Bottom - 2), ToQColor(0xBBBBBB));
    EXPECT_EQ(image.pixelColor(otherHeader.Left + 2, otherHeader.Bottom - 2), ToQColor(0xDDDDDD));
    // This cell shares the selected column without being selected itself. Its value colour stays
    // visible below the cross, mixed with 0xF2F200 at a weight of 0.17, so both steps of the
    // painting are checked.
    const TRect crossed = grid->CellRect(1, 5);
    EXPECT_EQ(image.pixelColor(crossed.Left + 2, crossed.Bottom - 2),
              ToQColor(BlendColors(e.ValueColor(StrToFloatDef(grid->GetCell(1, 5), 0)), 0xF2F200, 0.17f)));
}

TEST_F(MapEditorTest, ASecondOpenGivesNoSecondWindow)
{
    PLC_AppTrimbay creator;
    PluginManager *plugins = core->GetPluginManager();
    plugins->RegisterCreator(&creator);
    KVGUID guid;
    guid.SetText(PLC_AppTrimbay::kGUIDText);
    uint32_t first = 0, second = 0;
    ASSERT_EQ(plugins->OpenPlugin(guid, first), 0);
    // The second open is refused with code 2 and creates no instance, which the live count below
    // confirms.
    EXPECT_EQ(plugins->OpenPlugin(guid, second), 2);
    EXPECT_EQ(creator.liveInstances, 1);
    PluginInfo info;
    ASSERT_EQ(plugins->GetInfo(first, info), 0);
    TKVForm *window = nullptr;
    ASSERT_TRUE(info.guard.Get(window));
    EXPECT_NE(dynamic_cast<TFormTBMain *>(window), nullptr);
    // Open on the open plug-in makes nothing new.
    auto *plugin = dynamic_cast<PLTB *>(info.instance);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->Open(), 0);
    EXPECT_EQ(plugin->window, window);
    // Another creator's plug-in is refused.
    PLC_AppTrimbay other;
    // The object is built from another creator's info and lives on the stack. DestroyPlugin has to
    // refuse it before deleting anything, because deleting a stack object would be undefined.
    class Foreign : public Plugin {
    public:
        using Plugin::Plugin;
        uint16_t Open() override { return 0; }
        void Close() override {}
    } foreign(other.info);
    EXPECT_EQ(creator.DestroyPlugin(&foreign), 1);
    EXPECT_EQ(creator.liveInstances, 1);
    plugins->ClosePlugin(first);
    EXPECT_EQ(creator.liveInstances, 0);
    // The limit is on windows open at the same time: once the first is closed and the live count
    // is back at 0, opening works again.
    ASSERT_EQ(plugins->OpenPlugin(guid, second), 0);
    plugins->ClosePlugin(second);
}

TEST_F(MapEditorTest, UnpluggingUpdatesTheStatusAndOtherRemovalsAreIgnored)
{
    TFormTBMain &e = Open();
    e.statusHoldMs = 0;
    e.Timer1Timer();
    // Another product's removal, or ours while the device still has its path.
    WindowMessage other{WM_USB_DEVICE_REMOVED, TFormTBMain::kVendorID, 0x123, {}};
    e.WndProc(other);
    WindowMessage ours{WM_USB_DEVICE_REMOVED, TFormTBMain::kVendorID, TFormTBMain::kProductKR5, {}};
    e.WndProc(ours);
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Connected");

    sim->Unplug();
    // The removal reaches the editor through the event queue some time after Unplug, so events are
    // run until the text changes. The wait ends after 50 rounds of 10 ms even if it never does,
    // and the checks below then fail.
    for (int i = 0; i < 50 && e.StatusPanels[1]->text() != QLatin1String("KR5 Disconnected."); ++i) {
        QApplication::processEvents();
        Sleep(10);
    }
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Not Connected");
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "KR5 Disconnected.");
    e.statusHoldMs = 0;
    e.Timer1Timer();
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "No KR5 Connected.");
}

TEST_F(MapEditorTest, TheErrorWatchConfirmsOnALaterTickAndRemembersEachCount)
{
    TFormTBMain &e = Open();
    uint32_t now = 1000;
    static uint32_t *clock = nullptr;
    clock = &now;
    // The lambda captures nothing and reads the local time through the static pointer, so moving
    // now forward moves the editor's clock. The timer is stopped so that only the explicit
    // WatchErrors calls count.
    e.TickCount = [] { return *clock; };
    e.Timer1->stop();
    sim->SetChannelValue(TFormTBMain::kErrorCountChannel, {3});
    boxes.clear();
    // The first sight of the count at 1000 only starts the wait. At 5000, 4000 ms later, it is
    // still unconfirmed; at 6500, 5500 ms later, it is reported.
    e.WatchErrors();
    EXPECT_TRUE(boxes.empty());
    now += 4000;
    e.WatchErrors();
    EXPECT_TRUE(boxes.empty());
    now += 1500;
    e.WatchErrors();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, "There is an error on the KR5!");
    EXPECT_EQ(e.deviceErrorCount, 3);
    EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "KR5 has 3 errors.");
    EXPECT_EQ(e.statusHoldMs, 3000);

    // A later count is confirmed and remembered too, without a second box.
    sim->SetChannelValue(TFormTBMain::kErrorCountChannel, {5});
    // Seen at 6500 and confirmed at 12500. The remembered count moves from 3 to 5, so the same 5
    // is not taken for a new error on later ticks.
    e.WatchErrors();
    now += 6000;
    e.WatchErrors();
    EXPECT_EQ(e.deviceErrorCount, 5);
    EXPECT_EQ(boxes.size(), 1u);
    // Unchanged: nothing more.
    now += 6000;
    e.WatchErrors();
    e.WatchErrors();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MapEditorTest, ClosingWritesEveryValueAndAFreshUserGetsTheDefaults)
{
    {
        TFormTBMain &e = Open();
        EXPECT_EQ(e.StringGrid1->GetDefaultColWidth(), 45);
        EXPECT_EQ(e.StringGrid1->GetDefaultRowHeight(), 18);
        EXPECT_TRUE(e.showCellColors);
        EXPECT_FALSE(e.showCellTrace);
        EXPECT_TRUE(e.getMapOnConnect);
        EXPECT_EQ(e.StringGrid1->GetDwellTime(), 1500);
        // 2 means never save. Together with mapChanged it shows that closing with unsaved changes
        // asks nothing in this mode.
        e.saveOnExit = 2;
        e.fontSize = 2;
        e.sgMaxVal = 40;
        e.sgMaxColor = 0x123456;
        e.StringGrid1->SetDwellTime(200);
        e.mapChanged = true;
        // Settings are written as the editor closes. The reference e is dead after this, which is
        // why the block ends here.
        editor.reset();
    }
    EXPECT_TRUE(boxes.empty()); // "never" asks nothing
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(TFormTBMain::kSettingsKey, false));
    const char *names[] = {"SaveOnExit",    "FontSize",   "ShowSendConfirmation", "GetMapOnConnect", "SGMinVal",
                           "SGMidVal",      "SGMaxVal",   "SGMinColor",           "SGMidMinColor",   "SGMidColor",
                           "SGMidMaxColor", "SGMaxColor", "DwellTime",            "UpdateTime",      "DeviceType",
                           "ShowCellColors", "ShowCellTrace", "ShowNotes"};
    for (const char *name : names)
        EXPECT_TRUE(registry.ValueExists(name)) << name;
    EXPECT_EQ(registry.ReadInteger("SaveOnExit"), 2);
    EXPECT_EQ(registry.ReadInteger("DwellTime"), 200);
    EXPECT_EQ(registry.ReadInteger("DeviceType"), 2);
    EXPECT_EQ(registry.ReadInteger("SGMaxColor"), 0x123456);
    double max = 0;
    // The limits are stored as the raw 8 bytes of a double, unlike the integers above, so the size
    // read is checked along with the value.
    EXPECT_EQ(registry.ReadBinaryData("SGMaxVal", &max, sizeof max), 8);
    EXPECT_EQ(max, 40.0);

    // Read back: the KR5 presentation before any device, the large grid.
    registry.WriteInteger("FontSize", 5);
    // With no device present, the second editor can take its KR5 label only from the stored
    // settings, not from a connection.
    sim->Unplug();
    TFormTBMain again(nullptr);
    EXPECT_EQ(again.deviceLabel, "KR5");
    EXPECT_EQ(again.sgMaxVal, 40.0);
    EXPECT_EQ(again.StringGrid1->GetDefaultColWidth(), 45); // 5 counts as medium
}

TEST_F(MapEditorTest, CountsBeyondTheRecordsAreRefusedBeforeTheTableIsShown)
{
    TFormTBMain &e = Open();
    KR5Table *table = e.map->tables[0].get();
    // Engine speed is a 16-bit axis: 96 values at most.
    table->xAxis->count = 97;
    e.ShowTable(table);
    EXPECT_EQ(e.StringGrid1->GetColCount(), 2);
    EXPECT_EQ(e.StringGrid1->GetRowCount(), 2);
    EXPECT_EQ(e.StatusPanels[0]->text().toStdString(), "Status: Error");
    // 96 columns of 96 rows of 1-byte cells would still fit; of 2-byte cells not.
    table->xAxis->count = 96;
    table->yAxis->channelId = 13;
    table->yAxis->count = 96;
    table->header.valueChannel = 13; // 16-bit cells: 18432 bytes fit the block
    e.ShowTable(table);
    EXPECT_EQ(e.StringGrid1->GetColCount(), 97);
    table->header.valueChannel = 30; // 32-bit cells: 36864 bytes, the whole block
    e.ShowTable(table);
    // 96 * 96 * 4 = 36864 bytes is exactly the limit and still accepted. A refusal would have
    // shrunk the grid to 2 columns, so 97 shows that the table was laid out.
    EXPECT_EQ(e.StringGrid1->GetColCount(), 97);
    // An 8-bit y axis holds 192 values: 192 x 96 x 4 bytes would overrun the block.
    table->yAxis->channelId = 1;
    // The count alone is allowed for 8-bit values, so the product has to be checked as well: 192 *
    // 96 * 4 = 73728 bytes, twice the block.
    table->yAxis->count = 192;
    e.ShowTable(table);
    EXPECT_EQ(e.StringGrid1->GetColCount(), 2);
}

// Runs the options dialog: `edit` fills it in once it is shown, then OK.
static void RunOptions(TFormTBMain &e, std::function<void(TFormEnvironmentOptions &)> edit)
{
    // Triggering the action does not return until the dialog is closed, so the edit is queued
    // first and runs inside the dialog's own event loop. The function is captured by value and
    // stays valid until then.
    QTimer::singleShot(0, [edit] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TFormEnvironmentOptions *>(w); dialog && dialog->isVisible()) {
                edit(*dialog);
                dialog->ButtonOK->click();
                return;
            }
    });
    e.ActTBOptions->trigger();
}

TEST_F(MapEditorTest, TheOptionsDialogEditsTheSettingsInMemory)
{
    TFormTBMain &e = Open();
    RunOptions(e, [](TFormEnvironmentOptions &d) {
        // The dialog shows seconds where the grid keeps milliseconds: 1500 is shown as 1.5, and
        // 0.2 typed here comes back as 200.
        EXPECT_EQ(d.EditDwell->text(), "1.5");
        EXPECT_EQ(d.EditUpdate->text(), "0.15");
        EXPECT_EQ(d.ColorBoxMidMax->Selected(), 0x97FF97u);
        d.EditDwell->setText("0.2");
        d.EditUpdate->setText("0.0015");
        d.ComboBoxFontSize->setCurrentIndex(2);
        d.ColorBoxMax->Select(0x00FF00);
        d.CheckBoxShowTrace->setChecked(true);
        d.SetSaveOnExitIndex(1);
    });
    EXPECT_EQ(e.StringGrid1->GetDwellTime(), 200);
    // 0.0015 s is 1.5 ms, and the fraction is cut off, not rounded up to 2.
    EXPECT_EQ(e.StringGrid1->GetUpdateTime(), 1);
    EXPECT_EQ(e.StringGrid1->GetDefaultColWidth(), 55);
    EXPECT_EQ(e.StringGrid1->GetDefaultRowHeight(), 20);
    EXPECT_EQ(e.sgMaxColor, 0x00FF00u);
    EXPECT_TRUE(e.StringGrid1->GetTraceOn());
    EXPECT_EQ(e.saveOnExit, 1);

    // The colour defaults win over changed colour boxes.
    RunOptions(e, [](TFormEnvironmentOptions &d) {
        d.ColorBoxMin->Select(0x123456);
        d.CheckBoxColorDefaults->setChecked(true);
        d.CheckBoxTraceDefaults->setChecked(true);
    });
    EXPECT_EQ(e.sgMaxColor, 0xFF6262u);
    EXPECT_EQ(e.sgMinColor, 0x5353FFu);
    // The dwell of 200 set by the first dialog is back at 1500 through the trace defaults, as the
    // colour defaults do not touch it.
    EXPECT_EQ(e.StringGrid1->GetDwellTime(), 1500);

    // A dwell that is not a number: the steps before it are taken, and the
    // user is told.
    RunOptions(e, [](TFormEnvironmentOptions &d) {
        d.EditDwell->setText("abc");
        d.CheckBoxShowColors->setChecked(false);
    });
    EXPECT_FALSE(e.showCellColors);
    // The colour switch is applied before the dwell is read, so it takes effect, while the dwell
    // keeps its earlier value instead of becoming zero.
    EXPECT_EQ(e.StringGrid1->GetDwellTime(), 1500);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().second.find("abc"), std::string::npos);
}

// The options were written only when the editor closed: a kill (or a crash)
// after OK lost them. Now they are in the settings file once OK is pressed.
TEST_F(MapEditorTest, ConfirmedOptionsAreOnDiskWhenTheDialogHasClosed)
{
    TFormTBMain &e = Open();
    const std::filesystem::path file = std::filesystem::path(Env("HXR_SETTINGS_DIR")) / "HKEY_CURRENT_USER.ini";
    // Reads the file afresh on each call, past the registry object's own state. A missing file
    // gives an empty text, so the checks fail instead of stopping the test.
    const auto onDisk = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto hasLine = [](const std::string &text, const std::string &key, const std::string &value) {
        std::istringstream lines(text);
        // Looks for a line that contains the key and ends with the value, so whatever stands
        // between them does not matter. The length is compared first because the unsigned
        // subtraction would wrap on a line shorter than the value.
        for (std::string line; std::getline(lines, line);)
            if (line.find(key) != std::string::npos && line.size() >= value.size() &&
                line.compare(line.size() - value.size(), value.size(), value) == 0)
                return true;
        return false;
    };
    RunOptions(e, [](TFormEnvironmentOptions &d) {
        d.ComboBoxFontSize->setCurrentIndex(2);
        d.EditDwell->setText("0.2");
    });
    EXPECT_TRUE(hasLine(onDisk(), "FontSize", "2")) << onDisk();
    EXPECT_TRUE(hasLine(onDisk(), "DwellTime", "200")) << onDisk();
    // Also when a later text stops the steps: what was taken is written.
    RunOptions(e, [](TFormEnvironmentOptions &d) {
        // The font size is applied before the dwell text fails. The editor is still open when the
        // file is read, so the 0 cannot come from the writing done on closing.
        d.ComboBoxFontSize->setCurrentIndex(0);
        d.EditDwell->setText("abc");
    });
    EXPECT_TRUE(hasLine(onDisk(), "FontSize", "0")) << onDisk();
}

TEST(TableNames, CategoriesAndMaskTexts)
{
    EXPECT_EQ(TableKindName(64), "Fuel");
    EXPECT_EQ(TableKindName(2), "Ignition");
    EXPECT_EQ(TableKindName(76), "Looptrim");
    EXPECT_EQ(TableKindName(8), "Looptrim");
    EXPECT_EQ(TableKindName(10), "Transform");
    EXPECT_EQ(TableKindName(5), "Unknown");
    // Bit 0 stands for cylinder 1: 0x5 has bits 0 and 2 set, which gives 1 and 3. Bits above the
    // fourth name no cylinder, so 0xF0 reads like an empty mask and leaves only the word with its
    // space.
    EXPECT_EQ(CylinderText(0x5), "Cylinder 1, 3");
    EXPECT_EQ(CylinderText(0), "Cylinder ");
    EXPECT_EQ(CylinderText(0xF0), "Cylinder ");
    EXPECT_EQ(GearText(0x3F), "Gear 1, 2, 3, 4, 5, 6");
}

} // namespace

TEST_F(MapEditorTest, TheLooptrimSwitchOverRebuildsTheMapForTheNewMode)
{
    TFormTBMain &e = Open();
    // The simulated module's configuration has the closed-loop trim enabled.
    ASSERT_TRUE(e.IsLooptrimEnabled());
    ASSERT_TRUE(e.looptrimMode);
    // Switched off: the closed-loop tables go, and the tree follows.
    e.deviceChanged = false;
    // The first parameter is the new state of the trim and the second tells whether the setting
    // changed. SendMessage returns after the handler has run, so the results can be checked at
    // once.
    SendMessage(e.Handle(), WM_LOOPTRIM_SWITCHED, 0, 1);
    EXPECT_FALSE(e.looptrimMode);
    EXPECT_TRUE(e.deviceChanged);
    EXPECT_FALSE(e.map->HasLooptrimTables());
    // The timer drives the trace, the status and the error watch, so it has to be running once the
    // rebuild is over.
    EXPECT_TRUE(e.Timer1->isActive());
    // Switched on again: the map is laid out with them (saving first is
    // declined); the tuning record names the closed-loop layout (one fuel
    // table for all cylinders).
    e.map->mapRecord[4] = 1;
    answer = IDNO;
    SendMessage(e.Handle(), WM_LOOPTRIM_SWITCHED, 1, 1);
    EXPECT_TRUE(e.looptrimMode);
    EXPECT_TRUE(e.map->HasLooptrimTables());
    EXPECT_TRUE(e.mapChanged);
    ASSERT_NE(e.currentTable, nullptr);
    bool listed = false;
    for (const std::string &line : TreeLines(e.TreeView1))
        listed = listed || line == "  Looptrim";
    EXPECT_TRUE(listed);
    // Without a change of the setting nothing is rebuilt.
    KR5Map *before = e.map.get();
    SendMessage(e.Handle(), WM_LOOPTRIM_SWITCHED, 1, 0);
    EXPECT_EQ(e.map.get(), before);
}
