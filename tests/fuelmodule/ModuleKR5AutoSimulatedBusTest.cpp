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

} // namespace
