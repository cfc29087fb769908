// The map editor on the fuel devices the simulated bus plugs in: each model
// carries a map, so Get Map at connect succeeds and the editor shows tables.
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
#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormTBMain.h"

namespace {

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

    SimulatedHidBus bus;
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
        int columns; // the rpm points and the row captions
        int rows;    // the load points and the column captions
    };
    for (const Case &c : {Case{"controller", KR5Map::kDeviceRLX, 5, 13, 10},
                          Case{"tuning", KR5Map::kDeviceKR5, 4, 13, 12}}) {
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
        EXPECT_EQ(grid->GetCell(1, 0), "1000");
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

} // namespace
