// A dyno module behind the gateway (drum, engine speed, air/fuel,
// atmosphere, hand pendant) connected and run pass by pass as its 50 ms task
// runs it (ModuleUse.h): every channel chosen, the values read and decoded,
// the samples timed on the device clock and appended, then the channels read
// as the views read them. Every frame the gateway hands over comes from the
// fuzzer (FramePass), malformed ones included.
//
// Input: the module byte, then the frames of the connect and of the passes;
// the passes go on while input is left (at most 32).

#include "core/ChannelFactory.h"
#include "core/GlobalSettings.h"
#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "tests/support/FakeCore.h"
#include "fuzz/FramePass.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ModuleUse.h"

namespace {

volatile double g_sink;

constexpr int kMaxPasses = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t which = in.U8();
    ChannelFactory factory;
    GlobalSettings settings;
    FakeCore core;
    core.channelFactory = &factory;
    core.settings = &settings;
    fuzz::FramePass pass(in);
    int passes = 0;
    const auto another = [&] { return !in.Empty() && passes++ < kMaxPasses; };
    switch (which % 5) {
    case 0: g_sink = fuzz::RunModule<ModuleDrum>(pass, factory, another); break;
    case 1: g_sink = fuzz::RunModule<ModuleRPM>(pass, factory, another); break;
    case 2: g_sink = fuzz::RunModule<ModuleAirfuel>(pass, factory, another); break;
    case 3: g_sink = fuzz::RunModule<ModuleAtmo>(pass, factory, another); break;
    default: g_sink = fuzz::RunModule<ModulePendant>(pass, factory, another); break;
    }
    return 0;
}
