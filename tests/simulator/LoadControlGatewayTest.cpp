// Load control as the gateway receives it: state word, set points scaled per
// control channel, and gains.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/SmartPointer.h"
#include "hardware/LoadControl.h"
#include "hardware/ModuleCom.h"
#include "platform/bytes/Bytes.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedGateway.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Follows commands from a LoadControl object through a connected ModuleCom to the simulated
// gateway and compares the bytes that arrive there. SetUp redirects the settings folder, connects
// the module, hands it to the control object as its gateway and then clears what was recorded.
// Each test changes the control object and looks up the last payload received under a code: 34 for
// the state word with two set points, 36 for the gains. The control object must go before the
// module, because its destruction still sends a command.
class LoadControlGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = std::getenv("HXR_SETTINGS_DIR");
        // Set before LoadControl is created, so each test starts from the defaults and not from
        // settings another test saved.
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("lcg").c_str(), 1);
        SetHidBackend(&bus);
        ASSERT_TRUE(gateway.PlugIn(bus));
        module = SmartPointer<ModuleCom>(new ModuleCom());
        module->DeviceRecord.DevicePath = gateway.Path();
        ASSERT_EQ(module->Connect(), 0);
        control = std::make_unique<LoadControl>();
        SmartPointer<DeviceCom> com;
        ASSERT_TRUE(module.CastTo(com));
        control->SetGateway(com);
        // Drops what connecting and attaching have sent, so the tests see only their own commands.
        gateway.ClearRecorded();
    }
    void TearDown() override
    {
        control.reset();
        module.Reset();
        gateway.Unplug();
        SetHidBackend(nullptr);
        setenv("HXR_SETTINGS_DIR", m_saved.c_str(), 1);
    }

    // The last command of a code the gateway received.
    Bytes Last(uint16_t code)
    {
        const auto commands = gateway.LoadControlCommands();
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->Code == code)
                return it->Payload;
        }
        // With no such command the result is empty, which differs from any payload expected here.
        return {};
    }

    // Twelve bytes, low byte first: 0x00006401 arrives as 01 64 00 00, followed by the two signed
    // set points.
    static Bytes State(uint32_t word, int32_t sp1, int32_t sp2)
    {
        ByteWriter out;
        out.U32(word);
        out.I32(sp1);
        out.I32(sp2);
        return out.Take();
    }

    static Bytes Gains(std::vector<int16_t> values)
    {
        ByteWriter out;
        for (int16_t v : values)
            out.I16(v);
        return out.Take();
    }

    std::string m_saved;
    SimulatedHidBus bus;
    SimulatedGateway gateway;
    SmartPointer<ModuleCom> module;
    std::unique_ptr<LoadControl> control;
};

} // namespace

TEST_F(LoadControlGatewayTest, StateWordAndSetPointsScaledPerChannel)
{
    control->SetLoadControlOn(true);
    EXPECT_EQ(Last(34), (Bytes{0x01, 0x64, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Speed (channel 0): set points reach the gateway times 10.
    ASSERT_EQ(control->SetSetPoints(123, 45), 0);
    EXPECT_EQ(Last(34), State(0x00006401, 1230, 450));

    // Engine speed (channel 1), provided by module instance 3: divided by 10.
    control->AssignInstance(3, 242);
    control->SelectChannel(1);
    ASSERT_EQ(control->SetSetPoints(123, 5000), 0);
    // The top byte 0x31 holds instance 3 in its upper half and channel 1 in its lower half. 123 /
    // 10 loses its fraction and arrives as 12.
    EXPECT_EQ(Last(34), State(0x31006401, 12, 500));

    // Torque (channel 2): as they are.
    control->SelectChannel(2);
    ASSERT_EQ(control->SetSetPoints(77, 0), 0);
    EXPECT_EQ(Last(34), State(0x02006401, 77, 0));

    // A refused set point sends nothing.
    const size_t sent = gateway.LoadControlCommands().size();
    EXPECT_EQ(control->SetSetPoints(-10, 0), LoadControl::kSetPointRefused);
    EXPECT_EQ(gateway.LoadControlCommands().size(), sent);
}

TEST_F(LoadControlGatewayTest, GainsArriveAsRoundedTenths)
{
    // Registry defaults of a fresh settings folder: 10, 1, 5.
    control->SelectChannel(0);
    // Each gain is sent as tenths in 16 bits, so 10, 1 and 5 become 100, 10 and 50, once for each
    // of the two set points.
    EXPECT_EQ(Last(36), Gains({100, 10, 50, 100, 10, 50, 0, 0, 0}));

    // The default 0.5 must arrive as 5; it used to be truncated to 0 first.
    LoadChannelSettings s = control->GetChannelSettings(9);
    // Channel 9 only lends its defaults; stored under channel 0, the selected one, they are sent
    // at once.
    s.Channel = 0;
    s.P1 = 2.46f;
    s.D2 = 4000.0f; // beyond 16 bits in tenths
    s.P2 = -0.36f;
    ASSERT_EQ(control->SetChannelSettings(s), 0);
    // 2.46 is 24.6 tenths and rounds to 25, -0.36 is -3.6 and rounds to -4, and 4000 would be
    // 40000, so it is held at 32767.
    EXPECT_EQ(Last(36), Gains({25, 5, 100, -4, 5, 32767, 0, 0, 0}));
}

TEST_F(LoadControlGatewayTest, SettingsOfAnotherChannelAreKeptButNotSent)
{
    const size_t before = gateway.LoadControlCommands().size();
    LoadChannelSettings s = control->GetChannelSettings(1);
    s.SetPoint1 = 900;
    ASSERT_EQ(control->SetChannelSettings(s), 0);
    EXPECT_EQ(gateway.LoadControlCommands().size(), before);
    EXPECT_EQ(control->GetChannelSettings(1).SetPoint1, 900);
}

TEST_F(LoadControlGatewayTest, DestructionTurnsControlOffInTheGateway)
{
    control->SetLoadControlOn(true);
    control.reset();
    // Bit 0 of the state word is cleared, 0x6401 to 0x6400, and both set points are zero.
    EXPECT_EQ(Last(34), State(0x00006400, 0, 0));
}

TEST_F(LoadControlGatewayTest, NothingIsSentWithoutAnOpenGateway)
{
    module->Disconnect();
    gateway.ClearRecorded();
    control->SetLoadControlOn(true);
    EXPECT_TRUE(gateway.LoadControlCommands().empty());
    // The object keeps the on state in bit 0 although nothing could be sent.
    EXPECT_EQ(control->GetLoadControlState() & 1u, 1u);
}

TEST_F(LoadControlGatewayTest, GatewayAnswerIsTheResultOfTheSend)
{
    const uint8_t record[12] = {0x01, 0x64, 0, 0};
    EXPECT_EQ(module->SendLoadControlState(record), 0);
    gateway.SetLoadControlAnswer(3);
    // The gateway's own answer code is passed through unchanged; when no answer comes at all, the
    // result is 8.
    EXPECT_EQ(module->SendLoadControlState(record), 3);
    gateway.DropAnswers(1);
    EXPECT_EQ(module->SendLoadControlState(record), 8);
    EXPECT_EQ(module->SendLoadControlState(nullptr), 64);
}
