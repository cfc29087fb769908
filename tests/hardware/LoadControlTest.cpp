/*
 * Google Test cases that drive a LoadControl through its public calls and check its channel
 * settings, its packed state word and what it keeps in the registry. The fixture points
 * HXR_SETTINGS_DIR at a new temporary folder before each test body runs, so a LoadControl built
 * there finds no stored values unless the test wrote them first. Persistence is checked from
 * outside, by reading keys through TRegistry or by building a second LoadControl on the same
 * folder.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hardware/LoadControl.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnvironment.h"

namespace {

const std::string kKey = "\\Software\\Velmora Research Inc.\\HXR\\LoadControl";

// Each test starts from an empty settings folder.
class LoadControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = std::getenv("HXR_SETTINGS_DIR");
        // The redirect must come before any LoadControl or TRegistry is created in the test body.
        // The last argument, 1, replaces a value that is already set.
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("lc").c_str(), 1);
    }
    void TearDown() override { setenv("HXR_SETTINGS_DIR", m_saved.c_str(), 1); }

    // Held as a string of its own because the pointer from getenv may no longer be valid once
    // setenv changes the variable.
    std::string m_saved;
};

// Uses EXPECT rather than ASSERT, so one wrong gain does not hide the others.
void ExpectGains(const LoadChannelSettings &s, float p1, float i1, float d1, float p2, float i2, float d2)
{
    EXPECT_FLOAT_EQ(s.P1, p1);
    EXPECT_FLOAT_EQ(s.I1, i1);
    EXPECT_FLOAT_EQ(s.D1, d1);
    EXPECT_FLOAT_EQ(s.P2, p2);
    EXPECT_FLOAT_EQ(s.I2, i2);
    EXPECT_FLOAT_EQ(s.D2, d2);
}

} // namespace

TEST_F(LoadControlTest, FreshRegistryGivesThreeChannelsAndCreatesTheirKeys)
{
    LoadControl control;
    EXPECT_EQ(control.GetSettingsCount(), 3u);
    for (uint8_t index = 0; index < 3; ++index) {
        const LoadChannelSettings s = control.GetChannelSettings(index);
        EXPECT_EQ(s.Index(), index);
        ExpectGains(s, 10, 1, 5, 10, 1, 5);
        EXPECT_EQ(s.SetPoint1, 0);
        EXPECT_EQ(s.SetPoint2, 0);
    }
    TRegistry registry(HKEY_LOCAL_MACHINE);
    // No save is called before this, so constructing the LoadControl alone has to create the keys.
    EXPECT_TRUE(registry.KeyExists(kKey + "\\Speed"));
    EXPECT_TRUE(registry.KeyExists(kKey + "\\RPM"));
    EXPECT_TRUE(registry.KeyExists(kKey + "\\Torque"));
    TRegistry user(HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists(kKey));
}

TEST_F(LoadControlTest, ChannelWithoutSettingsAnswersTheDefaults)
{
    LoadControl control;
    const LoadChannelSettings s = control.GetChannelSettings(7);
    // These fallback gains differ from the 10, 1, 5 of the three built-in channels, so the two
    // sets of defaults cannot be confused.
    ExpectGains(s, 5, 0.5f, 10, 5, 0.5f, 10);
    EXPECT_EQ(s.SetPoint1, 0);
    EXPECT_EQ(s.SetPoint2, 0);
}

TEST_F(LoadControlTest, StateWordFollowsOnFlagAndSelectedChannel)
{
    LoadControl control;
    EXPECT_EQ(control.GetLoadControlState(), 0x00006400u); // off, value 100, channel 0
    control.SetLoadControlOn(true);
    EXPECT_EQ(control.GetLoadControlState(), 0x00006401u);

    control.AssignInstance(5, 242); // engine-speed module of instance 5
    control.SelectChannel(1);
    // The top byte joins instance and channel: 5 in the high four bits and 1 in the low four give
    // 0x51. Bit 0 is the on flag and 0x64 is the value 100.
    EXPECT_EQ(control.GetLoadControlState(), 0x51006401u);

    control.SelectChannel(9); // no settings: nothing happens
    EXPECT_EQ(control.GetLoadControlState(), 0x51006401u);
    control.SetLoadControlOn(false);
    // Switching off clears bit 0 only; the selected channel stays in the top byte.
    EXPECT_EQ(control.GetLoadControlState(), 0x51006400u);
}

TEST_F(LoadControlTest, AddedModulesGiveTheirInstanceToTheirChannels)
{
    LoadControl control;
    control.AssignInstance(2, 243); // drum 2: speed and torque
    // Instance 2 shifted left four bits plus channel 0 gives 0x20. Module 243 leaves channel 1 at
    // instance 0, hence 0x01 below.
    EXPECT_EQ(control.GetChannelSettings(0).Channel, 0x20);
    EXPECT_EQ(control.GetChannelSettings(1).Channel, 0x01);
    EXPECT_EQ(control.GetChannelSettings(2).Channel, 0x22);
    control.AssignInstance(4, 242); // engine speed
    EXPECT_EQ(control.GetChannelSettings(1).Channel, 0x41);
    EXPECT_EQ(control.GetChannelSettings(0).Channel, 0x20);
    control.AssignInstance(3, 244); // air/fuel provides no channel
    EXPECT_EQ(control.GetChannelSettings(0).Channel, 0x20);
}

TEST_F(LoadControlTest, SettingsSurviveSaveAndLoad)
{
    {
        LoadControl control;
        LoadChannelSettings s;
        // Instance 0, channel 1, so these values must land under the RPM key.
        s.Channel = 1;
        s.P1 = 2.5f;
        s.I1 = 0.25f;
        s.D1 = 7.0f;
        s.P2 = 3.0f;
        s.I2 = 0.75f;
        s.D2 = 8.0f;
        s.SetPoint1 = 4500;
        s.SetPoint2 = 3000;
        ASSERT_EQ(control.SetChannelSettings(s), 0);
        ASSERT_EQ(control.SetSetPoints(120, 80), 0); // current channel 0
    }
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(kKey + "\\RPM", false));
    EXPECT_DOUBLE_EQ(registry.ReadFloat("SetPoint1"), 4500.0);
    // 0.25 is exact in single precision, so widening it to double brings no rounding difference.
    EXPECT_DOUBLE_EQ(registry.ReadFloat("I1"), 0.25);

    // The first object is already destroyed, so these values can only come from storage.
    LoadControl again;
    const LoadChannelSettings rpm = again.GetChannelSettings(1);
    ExpectGains(rpm, 2.5f, 0.25f, 7, 3, 0.75f, 8);
    EXPECT_EQ(rpm.SetPoint1, 4500);
    EXPECT_EQ(rpm.SetPoint2, 3000);
    EXPECT_EQ(again.GetChannelSettings(0).SetPoint1, 120);
    EXPECT_EQ(again.GetChannelSettings(0).SetPoint2, 80);
}

TEST_F(LoadControlTest, NegativeSetPointIsRefusedAndChangesNothing)
{
    LoadControl control;
    ASSERT_EQ(control.SetSetPoints(50, 60), 0);
    EXPECT_EQ(control.SetSetPoints(-1, 60), LoadControl::kSetPointRefused);
    // Starting from zero shows that 50 and 60 really come from GetSetPoints.
    int32_t sp1 = 0, sp2 = 0;
    control.GetSetPoints(&sp1, &sp2);
    EXPECT_EQ(sp1, 50);
    EXPECT_EQ(sp2, 60);

    LoadChannelSettings s = control.GetChannelSettings(2);
    s.SetPoint2 = -300;
    EXPECT_EQ(control.SetChannelSettings(s), LoadControl::kSetPointRefused);
    EXPECT_EQ(control.GetChannelSettings(2).SetPoint2, 0);
}

TEST_F(LoadControlTest, StoredValuesThatAreNoUsableNumberFallBackToDefaults)
{
    {
        // The values must be stored before the LoadControl is built, since it reads them during
        // construction.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kKey + "\\Speed", true));
        registry.WriteFloat("SetPoint1", -250.0);         // never a set point
        registry.WriteString("P1", "fast");               // another type
        registry.WriteFloat("I1", std::nan(""));          // not a number
        registry.WriteFloat("SetPoint2", 77.9);           // truncated
    }
    LoadControl control;
    const LoadChannelSettings s = control.GetChannelSettings(0);
    EXPECT_EQ(s.SetPoint1, 0);
    // Each value is judged separately: 77.9 is kept as 77 although its neighbours under the same
    // key are rejected.
    EXPECT_EQ(s.SetPoint2, 77);
    EXPECT_FLOAT_EQ(s.P1, 10);
    EXPECT_FLOAT_EQ(s.I1, 1);
}

TEST_F(LoadControlTest, ASettingsFileThatCannotBeWrittenIsReported)
{
    // The settings used to be lost without a word when the machine's
    // settings file could not be written.
    LoadControl control;
    // Succeeding first shows that the later failure comes from the blocked path alone.
    EXPECT_TRUE(control.SaveSettings());
    const std::filesystem::path file = RegistrySettingsDir() / "HKEY_LOCAL_MACHINE.ini";
    // The file has to go first, because a directory cannot be created under a name that a file
    // already holds.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file); // no file can be written there
    EXPECT_FALSE(control.SaveSettings());
    std::filesystem::remove(file);
}
