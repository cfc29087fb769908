// The map editor on the fuel devices the simulated bus plugs in: each model
// carries a map, so Get Map at connect succeeds and the editor shows tables,
// and the live trace follows the simulated dyno's pull across it.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/GenericChannel.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/vcl/SysUtils.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormTBMain.h"

namespace {

// What the main window does with a change of the channels in use: tells
// every module, so the fuel device streams the channels the trace now uses.
class ChannelsChangedRelay : public MessageReceiver {
public:
    ChannelsChangedRelay()
    {
        OnMessage(WM_CHANNELS_CHANGED, [](WindowMessage &) {
            auto *core = dynamic_cast<HXR_Core *>(GetCore());
            HardwareManager::ModuleList modules;
            if (core && core->GetHardwareManager() && core->GetHardwareManager()->GetModules(modules) == 0)
                for (SmartPointer<IModule> &module : modules)
                    if (module)
                        module->ChannelsChanged();
            return LRESULT{0};
        });
    }
};

class SimulatedDemoMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedApp = Env("HXR_APP_DIR");
        savedSettings = Env("HXR_SETTINGS_DIR");
        setenv("HXR_APP_DIR", hxrtest::MakeTempDir("demomapapp").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("demomapset").c_str(), 1);
        SetHidBackend(&bus);
        SetFuelModuleUI(&ui);
        previousHook = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.emplace_back(std::string(caption) + ": " + std::string(text));
            return IDNO;
        });
    }

    void TearDown() override
    {
        editor.reset();
        if (core)
            core->Destroy();
        core.reset();
        SetCore(nullptr);
        RemoveSimulatedFuelDevices();
        SetMessageBoxHook(previousHook);
        SetFuelModuleUI(nullptr);
        SetHidBackend(nullptr);
        setenv("HXR_APP_DIR", savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", savedSettings.c_str(), 1);
    }

    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }

    // Plugs the one model in and opens the editor, which reads the map.
    TFormTBMain &Open(const char *choice)
    {
        setenv("HXR_SIM_FUEL", choice, 1);
        AddSimulatedFuelDevices(bus);
        unsetenv("HXR_SIM_FUEL");
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5AutoFactory());
        core->GetHardwareManager()->RegisterUSBFactory(NewKR5MotoFactory());
        core->GetHardwareManager()->ScanHIDDevices();
        editor = std::make_unique<TFormTBMain>(nullptr);
        editor->resize(1200, 760);
        editor->show();
        QApplication::processEvents();
        return *editor;
    }

    // The map row the trace sits in: the tuning module's tables run over
    // engine speed down their rows, and the row is the rpm point nearest the
    // trace's Y, as Go To Current Cell finds it.
    static int TraceRow(TFormTBMain &e)
    {
        TKVCustomStringGrid *grid = e.StringGrid1;
        const double y = grid->GetYPosition();
        const int last = grid->GetRowCount() - 1;
        auto at = [&](int row) { return StrToFloatDef(grid->GetCell(0, row), 0); };
        for (int r = 1; r < last; ++r)
            if (at(r) + (at(r + 1) - at(r)) * 0.5 > y)
                return r;
        return last;
    }

    SimulatedHidBus bus;
    ChannelsChangedRelay relay;
    fuelhost::ScriptedUI ui;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFormTBMain> editor;
    std::vector<std::string> boxes;
    MessageBoxHook previousHook;
    std::string savedApp, savedSettings;
};

TEST_F(SimulatedDemoMapTest, EachSimulatedModelCarriesAMapTheEditorReadsAndShows)
{
    struct Case {
        const char *choice;
        uint8_t deviceType;
        size_t tables;
        int columns; // the X points and the row captions
        int rows;    // the Y points and the column captions
        bool rpmDown; // the engine speed runs down the rows (else across the columns)
    };
    // The controller's tables run over engine speed and load; the tuning
    // module's over throttle and an engine-speed axis in 500 rpm steps.
    for (const Case &c : {Case{"controller", KR5Map::kDeviceRLX, 5, 13, 10, false},
                          Case{"tuning", KR5Map::kDeviceKR5, 4, 12, 29, true}}) {
        SCOPED_TRACE(c.choice);
        TFormTBMain &e = Open(c.choice);
        EXPECT_EQ(boxes, std::vector<std::string>{});
        EXPECT_EQ(e.StatusPanels[1]->text().toStdString(), "Map received successfully.");
        ASSERT_TRUE(e.map);
        EXPECT_EQ(e.map->deviceType, c.deviceType);
        EXPECT_EQ(e.map->TableCount(), c.tables);
        EXPECT_FALSE(e.map->notes[0].empty());
        EXPECT_GT(e.TreeView1->topLevelItemCount(), 0);
        if (c.deviceType == KR5Map::kDeviceRLX) {
            // The throttle scale the controller's calibration window reads.
            const kr5calib::ControllerThrottle throttle = kr5calib::FindControllerThrottle(*e.map);
            EXPECT_GE(throttle.tableIndex, 0);
            EXPECT_EQ(throttle.closed, 100);
            EXPECT_EQ(throttle.open, 900);
        }

        // The first table is shown, its axes and cells filled in.
        ASSERT_NE(e.currentTable, nullptr);
        TKVCustomStringGrid *grid = e.StringGrid1;
        EXPECT_EQ(grid->GetColCount(), c.columns);
        EXPECT_EQ(grid->GetRowCount(), c.rows);
        EXPECT_EQ(c.rpmDown ? grid->GetCell(0, 1) : grid->GetCell(1, 0), "1000");
        for (int col = 1; col < grid->GetColCount(); ++col)
            for (int row = 1; row < grid->GetRowCount(); ++row)
                EXPECT_FALSE(grid->GetCell(col, row).empty()) << col << "," << row;
        if (const char *dir = hxrtest::PngDir())
            e.grab().toImage().save(QString::fromLocal8Bit(dir) + "/demo-map-" + c.choice + ".png");

        editor.reset();
        core->Destroy();
        core.reset();
        SetCore(nullptr);
        RemoveSimulatedFuelDevices();
        boxes.clear();
    }
}

// While the simulated dyno runs a pull, the tuning module streams the
// engine's speed and throttle and the editor's live trace climbs the rpm
// axis across the map.
TEST_F(SimulatedDemoMapTest, TheLiveTraceFollowsTheSimulatedPullUpTheRpmAxisAcrossTheMap)
{
    // The dyno's pull drives the engine the fuel devices stream.
    SimulatedDrumNode drum;
    SimulatedRPMNode rpm(0, 1200.0f);
    SimulatedDynoPull pull(drum, rpm, nullptr, nullptr, nullptr, kSimulatedDrumCircumferenceFt);

    TFormTBMain &e = Open("tuning");
    core->GetMessageHandler()->RegisterWindow(relay.Handle());
    ASSERT_TRUE(e.map);
    ASSERT_EQ(e.map->deviceType, KR5Map::kDeviceKR5);
    ASSERT_NE(e.currentTable, nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    ASSERT_EQ(core->GetChannelMode(), 1);
    e.StringGrid1->SetTraceOn(true);
    e.BindTraceChannels();

    // At rest the engine idles at the bottom of the map. The editor's own
    // timer feeds the trace: calling its tick in the wait's tight loop would
    // read the device's error count over and over, and the module's task,
    // which skips a pass while another exchange holds the device, would
    // rarely get a turn on a loaded machine and the values would stop.
    ASSERT_TRUE(e.Timer1->isActive());
    TKVCustomStringGrid *grid = e.StringGrid1;
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            return grid->GetYPosition() > 500 && grid->GetYPosition() < 2000;
        },
        20000))
        << "no live engine speed from the tuning module (trace Y " << grid->GetYPosition() << ")";
    const int idle = TraceRow(e);
    EXPECT_EQ(idle, 1);
    const double idleThrottle = grid->GetXPosition();
    double openThrottle = idleThrottle;

    pull.StartPull();
    std::vector<int> rows{idle};
    int pulls = 1;
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            openThrottle = std::max(openThrottle, grid->GetXPosition());
            if (const int r = TraceRow(e); r != rows.back())
                rows.push_back(r);
            // The map's last engine speed is the limiter's.
            if (rows.back() == grid->GetRowCount() - 1)
                return true;
            // The engine is near the top for about a second of a pull, in
            // real time on the simulator's thread: a test thread starved
            // through it sees the next pull instead.
            if (!pull.PullRunning() && pulls < 5) {
                rows = {TraceRow(e)};
                pull.StartPull();
                ++pulls;
            }
            return false;
        },
        90000))
        << "the trace stopped at " << grid->GetYPosition() << " rpm";
    if (const char *dir = hxrtest::PngDir())
        e.grab().toImage().save(QString::fromLocal8Bit(dir) + "/live-trace-at-the-top.png");

    // The map spans the pull: its last row is reached near the limiter,
    // not half way up.
    EXPECT_GT(grid->GetYPosition(), SimulatedDynoPull::kEndRpm - 1500);
    EXPECT_GE(StrToFloatDef(grid->GetCell(0, grid->GetRowCount() - 1), 0), SimulatedDynoPull::kEndRpm);
    // The cell climbed the rpm axis through the map's rows to its last,
    // never stepping back while the throttle was open. The pull runs in real
    // time on the simulator's thread, so a starved test thread may look only
    // every few rows: which rows it sees between is not checked.
    EXPECT_GE(rows.size(), 3u) << "the trace went through the rows between";
    for (size_t i = 2; i < rows.size(); ++i)
        EXPECT_GT(rows[i], rows[i - 1]) << i;
    // The throttle opened with it: the trace's column went from idle to wide open.
    EXPECT_LT(idleThrottle, 10.0);
    EXPECT_GT(openThrottle, 90.0);
}

} // namespace
