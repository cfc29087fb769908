/*
 * Runs the path that a session without hardware takes: HXR_SIM_FUEL selects which simulated fuel
 * devices go on the fixture's bus, a hardware manager holding both module factories scans that
 * bus, and the tests compare the outcome with the selection. The devices are reached through free
 * functions instead of the fixture's sim, so each test removes them itself before the bus goes
 * away. The variable has to be set before the devices are added, and it is unset straight
 * afterwards so that it does not reach later tests.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include <gtest/gtest.h>

#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"

using namespace fuelhost;

namespace {

TEST_F(FuelHostTest, SimulatedBusHoldsAControllerAndATuningModuleTheManagerConnects)
{
    setenv("HXR_SIM_FUEL", "both", 1);
    AddSimulatedFuelDevices(bus);
    unsetenv("HXR_SIM_FUEL");
    AddSimulatedFuelDevices(bus); // plugs nothing more
    ASSERT_NE(GetSimulatedController(), nullptr);
    ASSERT_NE(GetSimulatedTuningModule(), nullptr);

    auto manager = std::make_unique<HardwareManager>();
    core.hardware = manager.get();
    manager->RegisterUSBFactory(NewKR5AutoFactory());
    manager->RegisterUSBFactory(NewKR5MotoFactory());
    // Still two after the second add, although with the variable unset that call would have
    // plugged a controller into an empty bus.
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
    // Emptied before the manager goes, so that no list entry outlives it.
    controllers.clear();
    tuningModules.clear();

    manager.reset();
    core.hardware = nullptr;
    RemoveSimulatedFuelDevices();
    EXPECT_EQ(GetSimulatedController(), nullptr);
}

// The devices of a run without hardware carry name plates their
// information windows can show: serial, day made and model name, with the
// records' other fields (compatibility level, map type) as the image has them.
TEST_F(FuelHostTest, SimulatedDevicesCarryReadableNamePlates)
{
    setenv("HXR_SIM_FUEL", "both", 1);
    AddSimulatedFuelDevices(bus);
    unsetenv("HXR_SIM_FUEL");
    struct Case {
        SimulatedFuelDevice *device;
        std::vector<uint8_t> identity, info;
        const char *serial, *model;
    };
    SimulatedFuelDevice *controller = GetSimulatedController();
    SimulatedFuelDevice *tuning = GetSimulatedTuningModule();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(tuning, nullptr);
    // The models keep the same two records in different places: the controller's identity is
    // device block 2 and its info lies at 0x7000, while the tuning module has both in flash, at
    // 0x6000 and 0x20000.
    for (const Case &c : {Case{controller, controller->DeviceBlock(2), controller->Flash(0x7000, 32), "RLXSIM",
                               "RLX-8 Injection"},
                          Case{tuning, tuning->Flash(0x6000, 256), tuning->Flash(0x20000, 32), "KR5SIM",
                               "KR5 Moto 4-cyl"}}) {
        ASSERT_EQ(c.identity.size(), 256u);
        EXPECT_EQ(std::string(c.identity.begin(), c.identity.begin() + 6), c.serial);
        // The day is a double inside a byte vector; memcpy reads it without the alignment and
        // aliasing trouble of a cast pointer.
        double madeOn = 0.0;
        std::memcpy(&madeOn, c.identity.data() + 16, sizeof madeOn);
        EXPECT_DOUBLE_EQ(madeOn, 46082.0) << "1 March 2026";
        ASSERT_EQ(c.info.size(), 32u);
        // The name follows four bytes of other fields and must end with a zero within the
        // remaining 28, or the comparison runs past the record.
        EXPECT_STREQ(reinterpret_cast<const char *>(c.info.data() + 4), c.model);
    }
    EXPECT_EQ(controller->Flash(0x7000, 1)[0], 1) << "the controller's compatibility level stays";
    RemoveSimulatedFuelDevices();
}

// HXR_SIM_FUEL picks the models on the bus, so the map editor, which wants a
// single fuel device, can be tried with either one; unset, the controller
// alone is plugged in, so a first start's map editor connects without a warning.
TEST_F(FuelHostTest, SimulatedFuelChoiceLeavesTheChosenModelsOnTheBus)
{
    struct Case {
        const char *choice;
        bool controller;
        bool tuningModule;
        int scanned;
    };
    for (const Case &c : {Case{nullptr, true, false, 1}, Case{"controller", true, false, 1},
                          Case{"tuning", false, true, 1}, Case{"none", false, false, 0},
                          Case{"both", true, true, 2}}) {
        // setenv takes no null pointer, so the unset case removes the variable instead.
        if (c.choice)
            setenv("HXR_SIM_FUEL", c.choice, 1);
        else
            unsetenv("HXR_SIM_FUEL");
        AddSimulatedFuelDevices(bus);
        unsetenv("HXR_SIM_FUEL");
        // EXPECT and not ASSERT: a failed case still reaches the removal at the end of the loop,
        // and the next one starts from an empty bus.
        EXPECT_EQ(GetSimulatedController() != nullptr, c.controller) << (c.choice ? c.choice : "(unset)");
        EXPECT_EQ(GetSimulatedTuningModule() != nullptr, c.tuningModule) << (c.choice ? c.choice : "(unset)");

        auto manager = std::make_unique<HardwareManager>();
        core.hardware = manager.get();
        manager->RegisterUSBFactory(NewKR5AutoFactory());
        manager->RegisterUSBFactory(NewKR5MotoFactory());
        EXPECT_EQ(manager->ScanHIDDevices(), c.scanned) << (c.choice ? c.choice : "(unset)");
        manager.reset();
        core.hardware = nullptr;
        RemoveSimulatedFuelDevices();
    }
}

} // namespace
