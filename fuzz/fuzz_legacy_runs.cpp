// A run file of the older dyno software ("M301", "MH100", "MH70x") opened as
// a user opens one: the identify step, the file windows' summary read and the
// whole load on fresh runs, then every computed channel the run offers,
// smoothed as the graph smooths it.
// An MH70x file carries its CRC-32 at offset 46; it is put right so the
// fuzzer reaches the blocks behind it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runs/legacy/Ravel32.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMH703CrcPos = 46;
constexpr size_t kMH703HeaderSize = 50;
constexpr uint32_t kQuantities[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 16, 20, 21, 22, 25, 30, 31};
constexpr uint32_t kMaxSamples = 4096;

template <class T> bool SameBits(const std::vector<T> &a, const std::vector<T> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void SameAsTheWholeLoad(Ravel32 &ravel, const TRunData &whole, TRunData &later)
{
    if (later.FloatCount() != whole.FloatCount() || later.resampleStep != whole.resampleStep ||
        later.resampleCount != whole.resampleCount)
        __builtin_trap();
    for (uint32_t f = 0; f < whole.FloatCount(); ++f) {
        const TFloatData &want = *whole.floats[f];
        TFloatData &got = *later.floats[f];
        if (ravel.ReadFloatSamples(&later, got) != 0 || got.samplesInFile || got.sampleCount != want.sampleCount ||
            got.channelId != want.channelId || got.name != want.name || got.channelHeader != want.channelHeader ||
            !SameBits(got.values, want.values) || !SameBits(got.times, want.times))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= kMH703HeaderSize && std::memcmp(bytes.data(), "MH70", 4) == 0) {
        fuzz::PutU32LE(bytes.data() + kMH703CrcPos, 0);
        fuzz::PutU32LE(bytes.data() + kMH703CrcPos, fuzz::Crc32(bytes.data(), bytes.size()));
    }
    const auto path = fuzz::ScratchFile("input.run").string();
    fuzz::WriteFile(path, bytes);

    static Ravel32 *const ravel = new Ravel32(nullptr); // kept for the whole run, as the core keeps one
    volatile double sink = 0;
    {
        TRunData identified;
        ravel->IdentifyRunFile(path, &identified);
        sink = sink + identified.title.size() + identified.notes.size() + identified.headerNumber;
        TRunData summary;
        Ravel32::ReadRunTexts(path, &summary);
        sink = sink + summary.title.size() + summary.notes.size() + summary.headerNumber;
    }
    TRunData run;
    const uint16_t status = ravel->LoadRunFile(path, &run, 1);
    {
        // The load that leaves the float samples in the file, as the main
        // window's open does, refuses what the whole load refuses and reads
        // the same records, bit for bit.
        TRunData later;
        later.floatSamplesInFile = true;
        if (ravel->LoadRunFile(path, &later, 1) != status)
            __builtin_trap();
        if (status == 0)
            SameAsTheWholeLoad(*ravel, run, later);
    }
    if ((status & ~Ravel32::kStatusCrc) != 0)
        return 0;
    sink = sink + run.DrumCount() + run.RPMCount() + run.IntCount() + run.FloatCount() + run.barometricPressure +
           run.airTemperature + run.vapourPressure + run.correctionFactor + ravel->HasCoastDown(&run);

    const uint32_t count = std::min(run.resampleCount, kMaxSamples);
    std::vector<float> values(count), times(count);
    std::vector<uint32_t> codes;
    const uint32_t drums = std::max<uint32_t>(1, static_cast<uint32_t>(std::min<size_t>(run.DrumCount(), 3)));
    for (uint32_t idx = 0; idx <= drums; ++idx)
        for (uint32_t q : kQuantities)
            codes.push_back(q | (idx << 16));
    for (const auto &f : run.floats)
        codes.push_back(f->channelId);
    for (uint32_t code : codes) {
        if (ravel->GetChannel(&run, code, values.data(), times.data(), count) != 0)
            continue;
        for (uint32_t i = 0; i < count; ++i)
            sink = sink + values[i] + times[i];
        ravel->SmoothChannel(values.data(), count, 3);
    }
    ravel->GetGearRatioChannel(&run, 5, values.data(), times.data(), count);
    return 0;
}
