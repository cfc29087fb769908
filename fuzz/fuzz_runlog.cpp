// A binary run file's module records and buffers rebuilt into channels as
// the program opens a run: the container loaded, the recorded-run log
// rebuilt, its channels handed to the replay and stepped through the run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "fuzz/FuzzSupport.h"
#include "runs/DIReplay.h"
#include "runs/DeviceLog.h"
#include "runs/ReplayFile.h"
#include "tests/support/FakeCore.h"

namespace {

volatile double g_value;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const std::vector<uint8_t> bytes = fuzz::WithContainerTrailer(data, size);
    const auto path = fuzz::ScratchFile("runlog");
    fuzz::WriteFile(path, bytes);
    KVFileRunFile8 file;
    file.FileName = path;
    if (file.Load() != 0)
        return 0;
    DeviceLog log;
    log.correctionStandard = static_cast<uint16_t>(data[0] % 7);
    if (log.Load(&file) != 0) {
        fuzz::Require(log.ChannelCount() == 0, "a failed load left channels");
        return 0;
    }
    double last = 0;
    for (size_t i = 0; i < log.ChannelCount(); ++i) {
        const std::vector<GenericSample> &samples = log.Samples(i);
        fuzz::Require(!samples.empty(), "a rebuilt channel without samples");
        for (size_t j = 1; j < samples.size(); ++j)
            fuzz::Require(!(samples[j].time < samples[j - 1].time), "rebuilt samples run backwards");
        if (std::isfinite(samples.back().time))
            last = std::max(last, samples.back().time);
    }
    ChannelFactory factory;
    FakeCore core;
    core.channelFactory = &factory;
    DIReplay replay(&core);
    ReplayFile record;
    log.Publish(replay, record);
    for (int step = 0; step <= 8; ++step)
        replay.SetReplayTime(last * step / 8);
    g_value = record.correctionFactor + record.airPressure;
    return 0;
}
