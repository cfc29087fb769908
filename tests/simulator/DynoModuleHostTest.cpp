// What every dyno module shares through its host base, pinned on all five
// modules behind the simulated gateway: reconnecting a module whose device
// was closed under it, the time base of the samples, and the windows the
// layer above installs per kind of module.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GenericSample.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "platform/clock/Clock.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/simulator/DynoModuleFixture.h"

using namespace dynotest;

namespace {

// A core clock beyond the 32-bit range with a fraction, so that a time base
// taken as whole 32-bit milliseconds shows.
constexpr double kCoreOffsetMs = 5.0e9 + 0.25;

// One module under test: the object, its device and its host base.
struct Subject {
    SmartPointer<IModule> module;
    DeviceCANExt *device = nullptr;
    DynoModuleHost *host = nullptr;
};

template <class M> Subject Make()
{
    M *module = new M();
    Subject subject;
    subject.module = SmartPointer<IModule>(module);
    subject.device = module;
    subject.host = module;
    return subject;
}

class DynoModuleHostTest : public DynoModuleFixture {
protected:
    void SetUp() override
    {
        DynoModuleFixture::SetUp();
        airfuel.SetInfoBlock(InfoBlock(1024));
        atmo.SetInfoBlock(InfoBlock(4095));
        drum.SetInfoBlock(SimulatedDrumNode::MakeInfoBlock(1000, 50, 0, 1));
        drum.SetTemperatures({200, 400, 600, 800});
        for (SimulatedCANExtNode *node : Nodes())
            gateway.AddNode(node);
    }
    void TearDown() override
    {
        subject = Subject();
        for (SimulatedCANExtNode *node : Nodes())
            gateway.RemoveNode(node);
        DynoModuleFixture::TearDown();
    }

    std::vector<SimulatedCANExtNode *> Nodes() { return {&airfuel, &atmo, &rpm, &pendant, &drum}; }

    void Connect(Subject made, const SimulatedCANExtNode &node)
    {
        subject = std::move(made);
        Attach(*subject.device, node);
        ASSERT_EQ(subject.module->Connect(), 0);
        ASSERT_TRUE(subject.module->IsConnected());
    }

    std::vector<GenericChannel *> Published() { return Channels(subject.host->GetIdentityToken()); }

    // The newest sample's time of the module's channel, waiting for one.
    double NewestSampleTime(const std::string &name)
    {
        GenericChannel *channel = Channel(subject.host->GetIdentityToken(), name);
        EXPECT_NE(channel, nullptr) << name;
        if (!channel)
            return 0.0;
        SetActive(channel, true);
        EXPECT_TRUE(hxrtest::WaitFor([&] { return SampleCount(channel) > 0; }, 5000)) << name;
        const std::vector<double> times = SampleTimes(channel);
        return times.empty() ? 0.0 : times.front();
    }

    SimulatedAirfuelNode airfuel{1};
    SimulatedAtmoNode atmo{2};
    SimulatedRPMNode rpm{3, 3000.0f};
    SimulatedPendantNode pendant{gateway, 4};
    SimulatedDrumNode drum{5};
    Subject subject;
};

struct ModuleCase {
    const char *name;
    std::function<Subject()> make;
    SimulatedCANExtNode *node;
};

} // namespace

TEST_F(DynoModuleHostTest, DeviceClosedUnderTheModuleIsDisconnectedFirstAndNeverGetsASecondTask)
{
    // Engine speed, pendant and drum checked only IsConnected, which is false
    // once the device is closed: their old task kept running beside the new
    // one, and the old channels stayed beside the new ones.
    const ModuleCase cases[] = {
        {"air/fuel", Make<ModuleAirfuel>, &airfuel}, {"atmosphere", Make<ModuleAtmo>, &atmo},
        {"engine speed", Make<ModuleRPM>, &rpm},     {"pendant", Make<ModulePendant>, &pendant},
        {"drum", Make<ModuleDrum>, &drum},
    };
    for (const ModuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.make(), *c.node);
        ASSERT_EQ(subject.host->GetTaskCount(), 1u);
        const std::vector<GenericChannel *> first = Published();

        ASSERT_EQ(subject.device->Close(), 0);
        ASSERT_FALSE(subject.module->IsConnected());
        ASSERT_EQ(subject.module->Connect(), 0);
        EXPECT_TRUE(subject.module->IsConnected());
        EXPECT_EQ(subject.host->GetTaskCount(), 1u);
        const std::vector<GenericChannel *> second = Published();
        EXPECT_EQ(second.size(), first.size());
        for (GenericChannel *channel : first)
            EXPECT_EQ(std::count(second.begin(), second.end(), channel), 0) << channel->Name;

        EXPECT_EQ(subject.module->Disconnect(), 0);
        EXPECT_EQ(subject.host->GetTaskCount(), 0u);
        EXPECT_TRUE(Published().empty());
        subject = Subject();
    }
}

namespace {

class OffsetCore : public FakeCore {
public:
    double GetTimeMs() override { return ClockMs() + kCoreOffsetMs; }
    uint32_t GetMilliseconds() override { return static_cast<uint32_t>(std::fmod(GetTimeMs(), 4294967296.0)); }
};

class DynoModuleTimeBaseTest : public DynoModuleHostTest {
protected:
    // Replaces the fixture's core as the program-wide one while it lives.
    OffsetCore offsetCore;
    void SetUp() override
    {
        offsetCore.channelFactory = &factory;
        offsetCore.settings = &settings;
        DynoModuleHostTest::SetUp();
    }
};

} // namespace

TEST_F(DynoModuleTimeBaseTest, SamplesOfEveryModuleAreTimedOnTheCoreClockAsADouble)
{
    // The drum anchored its samples to the 32-bit whole-millisecond count,
    // so its times wrapped where the others followed the core clock.
    const std::pair<ModuleCase, const char *> cases[] = {
        {{"drum", Make<ModuleDrum>, &drum}, "Temp Probe 1"},
        {{"engine speed", Make<ModuleRPM>, &rpm}, "RPM"},
        {{"atmosphere", Make<ModuleAtmo>, &atmo}, "Pressure"},
    };
    for (const auto &[c, channel] : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.make(), *c.node);
        const double time = NewestSampleTime(channel);
        const double now = offsetCore.GetTimeMs();
        EXPECT_GT(time, 4294967296.0);
        EXPECT_LT(std::abs(now - time), 2000.0);
        subject = Subject();
    }
}

TEST_F(DynoModuleHostTest, WindowsAreInstalledPerKindAndOpenWithTheModuleItself)
{
    Connect(Make<ModuleDrum>(), drum);
    ModuleDrum *opened = nullptr;
    ModuleDrum::SetCalibrationWindowHook([&](ModuleDrum &module, QWidget *) -> uint16_t {
        opened = &module;
        return 0;
    });
    SmartPointer<IModule> other = SmartPointer<IModule>(new ModuleRPM());
    EXPECT_TRUE(subject.module->HasCalibration());
    EXPECT_FALSE(subject.module->HasInfo());
    EXPECT_FALSE(other->HasCalibration()); // another kind has none installed
    EXPECT_EQ(other->Calibrate(nullptr), 26);
    EXPECT_EQ(subject.module->Calibrate(nullptr), 0);
    EXPECT_EQ(opened, static_cast<ModuleDrum *>(subject.host));
    ModuleDrum::SetCalibrationWindowHook(nullptr);
    EXPECT_FALSE(subject.module->HasCalibration());
}
