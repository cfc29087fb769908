#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"

using namespace fuelhost;

namespace {

TEST_F(FuelHostTest, SimulatedBusHoldsAControllerAndATuningModuleTheManagerConnects)
{
    AddSimulatedFuelDevices(bus);
    AddSimulatedFuelDevices(bus); // plugs nothing more
    ASSERT_NE(GetSimulatedController(), nullptr);
    ASSERT_NE(GetSimulatedTuningModule(), nullptr);

    auto manager = std::make_unique<HardwareManager>();
    core.hardware = manager.get();
    manager->RegisterUSBFactory(NewKR5AutoFactory());
    manager->RegisterUSBFactory(NewKR5MotoFactory());
    EXPECT_EQ(manager->ScanHIDDevices(), 2);
    EXPECT_TRUE(notifier.shown.empty());

    HardwareManager::ModuleList controllers;
    HardwareManager::ModuleList tuningModules;
    manager->GetModulesByKind(kModuleKindKR5Auto, controllers);
    manager->GetModulesByKind(kModuleKindKR5Moto, tuningModules);
    ASSERT_EQ(controllers.size(), 1u);
    ASSERT_EQ(tuningModules.size(), 1u);
    EXPECT_TRUE(controllers[0]->IsConnected());
    EXPECT_TRUE(tuningModules[0]->IsConnected());
    EXPECT_NE(controllers[0]->GetGUIDString(), tuningModules[0]->GetGUIDString());
    controllers.clear();
    tuningModules.clear();

    manager.reset();
    core.hardware = nullptr;
    RemoveSimulatedFuelDevices();
    EXPECT_EQ(GetSimulatedController(), nullptr);
}

// HXR_SIM_FUEL picks the models on the bus, so the map editor, which wants a
// single fuel device, can be tried with either one.
TEST_F(FuelHostTest, SimulatedFuelChoiceLeavesTheChosenModelsOnTheBus)
{
    struct Case {
        const char *choice;
        bool controller;
        bool tuningModule;
        int scanned;
    };
    for (const Case &c : {Case{"controller", true, false, 1}, Case{"tuning", false, true, 1},
                          Case{"none", false, false, 0}, Case{"both", true, true, 2}}) {
        setenv("HXR_SIM_FUEL", c.choice, 1);
        AddSimulatedFuelDevices(bus);
        unsetenv("HXR_SIM_FUEL");
        EXPECT_EQ(GetSimulatedController() != nullptr, c.controller) << c.choice;
        EXPECT_EQ(GetSimulatedTuningModule() != nullptr, c.tuningModule) << c.choice;

        auto manager = std::make_unique<HardwareManager>();
        core.hardware = manager.get();
        manager->RegisterUSBFactory(NewKR5AutoFactory());
        manager->RegisterUSBFactory(NewKR5MotoFactory());
        EXPECT_EQ(manager->ScanHIDDevices(), c.scanned) << c.choice;
        manager.reset();
        core.hardware = nullptr;
        RemoveSimulatedFuelDevices();
    }
}

} // namespace
