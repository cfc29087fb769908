// The engine-speed computation of the engine RPM module: pulse interval,
// timer tick, crank degrees per pulse and the wrap of the pulse timer.
#include <cstdint>

#include <gtest/gtest.h>

#include "core/SmartPointer.h"
#include "hardware/DeviceRPM.h"
#include "hardware/ModuleIds.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"

namespace {

// One row of inputs and the expected speed. The two counter readings are in ticks of tickUs
// microseconds, and modulus is where the counter wraps.
struct SpeedCase {
    const char *what;
    uint32_t latest;
    uint32_t previous;
    uint32_t modulus;
    uint32_t tickUs;
    uint16_t degreesPerPulse;
    float rpm;
};

} // namespace

TEST(ModuleRPMSpeed, SpeedFollowsTickIntervalAndDegreesPerPulse)
{
    // Speed is 60 s times the revolutions per pulse, divided by the interval. In the first row
    // 20000 ticks of 1 us are 0.02 s and 720 degrees are two revolutions, so 120 / 0.02 = 6000;
    // with 360 degrees it is half. In the 24-bit wrap row the interval is 0x01000000 - 0x00FFFF00
    // + 0x100 = 0x200 ticks.
    const SpeedCase cases[] = {
        {"1 us tick, 20 ms between pulses, 720 degrees", 120000, 100000, 0x01000000, 1, 720, 6000.0f},
        {"4 us tick, 5000 counts (20 ms)", 15000, 10000, 0x01000000, 4, 720, 6000.0f},
        {"one pulse a revolution", 120000, 100000, 0x01000000, 1, 360, 3000.0f},
        {"idle, 133.3 ms a pulse", 233333, 100000, 0x01000000, 1, 720, 900.0f},
        {"latest below previous: counted across the wrap", 0x100, 0x00FFFF00, 0x01000000, 1, 720,
         120.0f / (0x200 * 1e-6f)},
        {"wrap of a full 32-bit timer", 19999, 0xFFFFFFFF, 0xFFFFFFFF, 1, 720, 6000.0f},
        {"equal counts: no interval", 5000, 5000, 0x01000000, 1, 720, 0.0f},
        {"no timer tick in the information block", 120000, 100000, 0x01000000, 0, 720, 0.0f},
    };
    for (const SpeedCase &c : cases) {
        // Adds the row's text to a failure message; the loop goes on after a failed row.
        SCOPED_TRACE(c.what);
        const float rpm = DeviceRPM::ComputeEngineSpeed(c.latest, c.previous, c.modulus, c.tickUs, c.degreesPerPulse);
        // The relative part allows 0.6 at 6000 rpm, so one tick more or less in 20000 passes. The
        // fixed part gives the rows that expect 0 some tolerance, where the relative part alone
        // would be zero.
        EXPECT_NEAR(rpm, c.rpm, c.rpm * 1e-4f + 1e-3f);
    }
}

TEST(ModuleRPMSpeed, NewDeviceCountsSevenHundredTwentyDegreesPerPulse)
{
    DeviceRPM device;
    EXPECT_EQ(device.GetDeviceType(), 242);
    EXPECT_EQ(device.GetDegreesPerPulse(), 720);
    const auto &settings = device.GetSettingsBlock();
    // 720 is 0x02D0, stored low byte first: D0, then 02.
    EXPECT_EQ(settings[0], 0xD0);
    EXPECT_EQ(settings[1], 0x02);
    for (size_t i = 2; i < settings.size(); ++i)
        ASSERT_EQ(settings[i], 0) << i;
    float value = 1.0f;
    // A new device has no value to give, and the two channels fail with different codes. Channel 2
    // lies beyond the single channel that the host object reports as its maximum.
    EXPECT_EQ(device.GetValue(1, &value), 66);
    EXPECT_EQ(device.GetValue(2, &value), 22);
    EXPECT_EQ(device.ReadValue(2), 22);
    EXPECT_EQ(device.ReadChannelConfig(1, nullptr), 26);
    EXPECT_EQ(device.DownloadLog(1), 26);
}

TEST(ModuleRPMSpeed, HostObjectAnswersItsIdentityAndCapabilities)
{
    // The module is created through the factory but has no device behind it, so the answers below
    // are those of an object that was never connected.
    SmartPointer<ICANExtModuleFactory> factory = CreateRPMFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Matches(kDeviceTypeRPM));
    EXPECT_FALSE(factory->Matches(kDeviceTypeDrum));
    SmartPointer<IModule> module = factory->Create();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetModuleKind(), 10);
    EXPECT_EQ(module->GetName(), "RPM");
    EXPECT_EQ(module->GetMaxChannels(), 1);
    EXPECT_FALSE(module->IsConnected());
    EXPECT_FALSE(module->HasInfo()); // no information window installed
    EXPECT_FALSE(module->HasConfig());
    EXPECT_FALSE(module->HasCalibration());
    EXPECT_FALSE(module->HasFirmwareUpdate());
    EXPECT_FALSE(module->HasErrorStatus());
    EXPECT_FALSE(module->HasClearErrors());
    EXPECT_EQ(module->ShowConfig(nullptr), 26);
    EXPECT_EQ(module->Calibrate(nullptr), 26);
    EXPECT_EQ(module->UpdateFirmware(nullptr), 26);
    EXPECT_EQ(module->ShowErrors(nullptr), 26);
    EXPECT_EQ(module->ClearErrors(nullptr), 26);
    // The null file is refused with 64 by both write calls.
    EXPECT_EQ(module->WriteHeader(0, nullptr), 64);
    EXPECT_EQ(module->WriteCalibration(0, nullptr), 64);
    // Without a gateway every command fails with 18.
    bool usable = true;
    // usable went in as true, so finding it false shows that CheckLog sets its output even when it
    // fails.
    EXPECT_EQ(module->CheckLog(&usable), 18);
    EXPECT_FALSE(usable);
    // Without a kept announcement Connect fails and creates nothing.
    EXPECT_EQ(module->Connect(), 64);
    EXPECT_FALSE(module->IsConnected());
}

// Unlike the engine-speed module, the pendant answers the log calls with success although it is
// not connected: it has no channels, so its log is usable and its total is 0.
TEST(ModulePendantIdentity, HostObjectAnswersItsIdentityAndCapabilities)
{
    SmartPointer<ICANExtModuleFactory> factory = CreatePendantFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Matches(kDeviceTypePendant));
    EXPECT_EQ(factory->GetIDCount(), 1);
    SmartPointer<IModule> module = factory->Create();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetModuleKind(), 9);
    EXPECT_EQ(module->GetName(), "Pendant");
    EXPECT_EQ(module->GetMaxChannels(), 0);
    EXPECT_EQ(module->GetChannelsActive(), 0u);
    // Starts as the opposite of the expected answer, as does total below with 7, so an output left
    // untouched would fail the test.
    bool usable = false;
    EXPECT_EQ(module->CheckLog(&usable), 0);
    EXPECT_TRUE(usable);
    uint32_t total = 7;
    EXPECT_EQ(module->UpdateLog(&total), 0);
    EXPECT_EQ(total, 0u);
    EXPECT_FALSE(module->HasInfo()); // no information window installed
    EXPECT_FALSE(module->HasConfig());
    EXPECT_EQ(module->ShowConfig(nullptr), 26);
    EXPECT_EQ(module->ClearErrors(nullptr), 26);
    EXPECT_EQ(module->WriteHeader(0, nullptr), 64);
}
