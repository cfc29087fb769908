/*
 * Turns a run file of the older software into replay channels. OpenOldFile fetches the correction
 * standard and the stored options and hands them to ReadOldFile, which loads the run and lets
 * AddRunChannels decide which channels to compute. Both the calculated quantities and the recorded
 * float records end in AddChannel, which stamps the times and keeps the stop times up to date.
 * With a replay set, channels go straight into it; without one they wait in m_computed until
 * PublishComputed hands them over, so that call has to follow the read.
 */
#include "runs/legacy/LegacyRunChannels.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/ThreadSafe.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/DateTime.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"

namespace {

// "Show Complete List" is read from the first key, "Clutch Power" and "Show Internal Channels"
// from the second.
constexpr const char *kTreskoKey = "\\Software\\Velmora Research Inc.\\Tresko7\\Ravel32";
constexpr const char *kRavelKey = "\\Software\\Velmora Research Inc.\\Ravel32";
// The names are built in a buffer of this many bytes, terminator included.
constexpr size_t kNameBuffer = 128;

// Group in the upper 16 bits, index in the lower: Unit(9, 5) is 0x00090005.
constexpr uint32_t Unit(uint32_t group, uint32_t index) { return group << 16 | index; }

struct QuantityRow {
    uint16_t code;
    const char *name;
    uint32_t unit;
};

// Keep the array size equal to the number of rows. A spare row would be zero-filled, with code 0
// and a null name that ChannelName would append to its text.
constexpr std::array<QuantityRow, 18> kQuantities{{
    {LegacyRunChannels::kSpeed, "Speed", Unit(9, 5)},
    {LegacyRunChannels::kRPM, "RPM", Unit(15, 4)},
    {LegacyRunChannels::kAirFuel, "Air/Fuel", 0},
    {LegacyRunChannels::kGearRatio, "Gear Ratio", 0},
    {LegacyRunChannels::kAirPressure, "Air Pressure", Unit(12, 12)},
    {LegacyRunChannels::kHumidity, "Humidity", 0},
    {LegacyRunChannels::kAirTemp, "Air Temp", Unit(16, 1)},
    {LegacyRunChannels::kDistance, "Distance", Unit(1, 6)},
    {LegacyRunChannels::kDrumPower, "Drum Power", Unit(14, 3)},
    {LegacyRunChannels::kPower, "Power", Unit(14, 3)},
    {LegacyRunChannels::kClutchPower, "Clutch Power", Unit(14, 3)},
    {LegacyRunChannels::kDrumTorque, "Drum Torque", Unit(11, 6)},
    {LegacyRunChannels::kTorque, "Torque", Unit(11, 6)},
    {LegacyRunChannels::kMeasuredTorque, "Measured Torque", Unit(11, 6)},
    {LegacyRunChannels::kClutchTorque, "Clutch Torque", Unit(11, 6)},
    {LegacyRunChannels::kLambda, "Lambda", 0},
    {LegacyRunChannels::kDrumForce, "Drum Force", Unit(7, 6)},
    {LegacyRunChannels::kForce, "Force", Unit(7, 6)},
}};

// Looks at the lower 16 bits alone, so the channels of all drums or engines share the row of their
// quantity. Null means the quantity is not in the table.
const QuantityRow *Row(uint32_t code)
{
    const uint16_t quantity = static_cast<uint16_t>(code & 0xFFFF);
    for (const QuantityRow &row : kQuantities) {
        if (row.code == quantity)
            return &row;
    }
    return nullptr;
}

// The index counts from 0 and sits above the quantity: Code(1, kSpeed) is the second drum's speed,
// and ChannelName shows it as "RP_Speed - 2".
constexpr uint32_t Code(uint32_t index, uint16_t quantity) { return index << 16 | quantity; }

// A missing value and one that cannot be read as a Boolean both count as off.
bool ReadBoolOption(TRegistry &registry, const char *name)
{
    try {
        return registry.ValueExists(name) && registry.ReadBool(name);
    } catch (const ERegistryException &) {
        return false;
    }
}

} // namespace

// The replay may be null, which makes AddChannel collect the channels instead. Without a core or a
// reader, both read methods return kStatusOpen.
LegacyRunChannels::LegacyRunChannels(ICore *core, Ravel32 *ravel, DIReplay *replay)
    : m_core(core), m_ravel(ravel), m_replay(replay)
{
}

// Index 0 gets no number, so the first drum's speed is "RP_Speed". A quantity outside the table
// leaves just "RP_" and any number.
std::string LegacyRunChannels::ChannelName(uint32_t code)
{
    std::string name = "RP_";
    if (const QuantityRow *row = Row(code))
        name += row->name;
    const uint32_t index = code >> 16;
    if (index > 0)
        name += " - " + std::to_string(index + 1);
    if (name.size() > kNameBuffer - 1)
        name.resize(kNameBuffer - 1);
    return name;
}

uint32_t LegacyRunChannels::ChannelUnit(uint32_t code)
{
    const QuantityRow *row = Row(code);
    return row ? row->unit : 0;
}

LegacyRunChannels::Options LegacyRunChannels::ReadOptions()
{
    Options options;
    TRegistry registry(HKEY_CURRENT_USER);
    if (registry.OpenKey(kTreskoKey, true)) {
        options.showCompleteList = ReadBoolOption(registry, "Show Complete List");
        registry.CloseKey();
    }
    if (registry.OpenKey(kRavelKey, true)) {
        try {
            // Only the integer 1 turns this on. The catch keeps a value of another type from
            // stopping the read of the option after it.
            options.clutchPower = registry.ValueExists("Clutch Power") && registry.ReadInteger("Clutch Power") == 1;
        } catch (const ERegistryException &) {
        }
        options.showInternalChannels = ReadBoolOption(registry, "Show Internal Channels");
        registry.CloseKey();
    }
    return options;
}

LegacyRunChannels::~LegacyRunChannels() = default;

uint16_t LegacyRunChannels::OpenOldFile(ReplayFile &file, RunSpan &span, bool advancedRPMFiltering)
{
    if (!m_core || !m_ravel)
        return Ravel32::kStatusOpen;
    int32_t standard = 0;
    {
        // The lock covers just the reading of the standard and is released at the end of this
        // block, before the long file read starts. If it cannot be had, nothing is loaded.
        ThreadSafeGuard guard(*m_core, "LegacyRunChannels::OpenOldFile");
        if (!guard)
            return Ravel32::kStatusOpen;
        standard = m_core->GetCorrectionStandard();
    }
    return ReadOldFile(file, span, advancedRPMFiltering, standard, ReadOptions());
}

// Takes the standard and the options as arguments, so it needs neither the core's lock nor the
// registry for them. A status of 0 also follows a cancelled read, with the channels built up to
// then; a caller that cancels must check its own flag.
uint16_t LegacyRunChannels::ReadOldFile(ReplayFile &file, RunSpan &span, bool advancedRPMFiltering,
                                        int32_t correctionStandard, const Options &options,
                                        const std::function<bool()> &cancelled)
{
    if (!m_core || !m_ravel)
        return Ravel32::kStatusOpen;
    TRunData run;
    // The user's RPM filtering option decides whether the reader despikes
    // the engine speed, so it is set before the read: set afterwards it
    // would change nothing.
    run.despikeFlag = advancedRPMFiltering;
    // Each float record is read from the file when its channel is built and
    // let go after it: the open never holds every record at once.
    run.floatSamplesInFile = true;
    uint16_t status = m_ravel->LoadRunFile(file.path, &run, correctionStandard);
    if (status != 0)
        return status;
    // The callback is held just while channels are built, where Cancelled() consults it between
    // channels, and dropped afterwards so that it is not called once the caller's objects are
    // gone.
    m_cancelled = cancelled;
    status = AddRunChannels(run, file, span, options);
    m_cancelled = nullptr;
    run.Clear();
    if (status != 0) {
        // A run whose samples could not all be read is not half shown.
        m_computed.clear();
        // A negative stop time marks that nothing was computed, and PublishComputed then leaves
        // the replay's stop time alone.
        m_computedStopTime = -1.0;
    }
    return status;
}

// Hands over what a read without a replay collected. The samples are moved, and the channel
// objects are destroyed by the clear() at the end, so AddChannel has to take what it needs from a
// channel during the call.
void LegacyRunChannels::PublishComputed(DIReplay &replay, ReplayFile &file)
{
    replay.startTime = 0.0;
    if (m_computedStopTime >= 0.0)
        replay.stopTime = m_computedStopTime;
    for (Computed &computed : m_computed)
        replay.AddChannel(computed.channel.get(), &file, std::move(computed.samples));
    m_computed.clear();
}

uint16_t LegacyRunChannels::AddRunChannels(TRunData &run, ReplayFile &file, RunSpan &span, const Options &options)
{
    file.correctionFactor = run.correctionFactor;
    file.title = run.title;
    file.notes = run.notes;
    file.airPressure = run.barometricPressure;
    file.vapourPressure = run.vapourPressure;
    file.airTemperature = run.airTemperature;
    file.humidity = run.relativeHumidity;
    // The older software kept no altitude.
    file.altitude = 0.0;
    file.creationTimeText = DateTimeToStr(TDateTime{run.createdTime});
    file.modificationTimeText = DateTimeToStr(TDateTime{run.modifiedTime});

    // The start and stop belong to this run and begin afresh. longestRun is not reset, because
    // AddChannel raises it as a maximum over the runs read with the same span.
    span.runStartTime = 0.0;
    span.runStopTime = 0.0;
    if (m_replay)
        m_replay->startTime = 0.0;
    file.startTime = 0;

    const uint32_t count = run.resampleCount;
    // Both buffers are shared by all channels of the run and hold one float per resampled point,
    // the count the reader is told to work with.
    std::vector<float> values(count), work(count);
    const uint32_t drums = run.DrumCount();
    const uint32_t engines = run.RPMCount();
    // The result is dropped on purpose: a quantity the reader cannot compute is left out and the
    // next one is tried. The order of the calls below is the order in which the channels are
    // added.
    auto calc = [&](uint32_t code) { GetCalcedChannel(code, values, run, file, span, work); };

    if (drums > 0) {
        if (options.showInternalChannels)
            calc(kForce);
        calc(kPower);
        if (engines > 0)
            calc(kTorque);
        // The clutch channels need both the user's option and a coast-down in the run.
        if (options.clutchPower && m_ravel && m_ravel->HasCoastDown(&run)) {
            calc(kClutchPower);
            calc(kClutchTorque);
        }
    }
    // Per-drum power and torque are listed for runs on two or more drums. With two drums, one
    // engine speed, this option on and internal channels off, the additions are "RP_Drum Power",
    // "RP_Drum Torque", "RP_Drum Power - 2" and "RP_Drum Torque - 2".
    if (options.showCompleteList && drums >= 2) {
        for (uint32_t i = 0; i < drums; ++i) {
            if (options.showInternalChannels)
                calc(Code(i, kDrumForce));
            calc(Code(i, kDrumPower));
            if (engines > 0)
                calc(Code(i, kDrumTorque));
        }
    }
    for (uint32_t i = 0; i < drums; ++i)
        calc(Code(i, kSpeed));
    if (options.showInternalChannels) {
        for (uint32_t i = 0; i < drums; ++i)
            calc(Code(i, kDistance));
    }
    for (uint32_t i = 0; i < engines; ++i)
        calc(Code(i, kRPM));
    // Gear ratios are added per drum, and only when the run has an engine speed.
    if (engines > 0) {
        for (uint32_t i = 0; i < drums; ++i)
            calc(Code(i, kGearRatio));
    }
    // Here the type of an integer record decides whether its quantity is offered. For the three
    // weather types AddChannel later replaces the computed values with the run's single reading.
    for (const auto &record : run.ints) {
        switch (record->typeCode) {
        case 256: calc(kAirTemp); break;
        case 257: calc(kHumidity); break;
        case 258: calc(kAirPressure); break;
        case 260:
        case 1028: calc(kAirFuel); break;
        case 261:
            if (options.showInternalChannels)
                calc(kMeasuredTorque);
            break;
        default: break;
        }
    }
    for (size_t r = 0; r < run.floats.size(); ++r) {
        if (Cancelled())
            return 0;
        TFloatData &record = *run.floats[r];
        // A channel is computed from the last record of its id, which lies
        // at or after its own: only that record's samples are needed (read
        // from the file when the load left them there).
        size_t source = r;
        // With the ids A, B, A, record 0 takes its samples from record 2. Record 2 keeps them
        // until its own turn, because the release below frees record r and not the source.
        for (size_t later = r + 1; later < run.floats.size(); ++later)
            if (run.floats[later]->channelId == record.channelId)
                source = later;
        // A failed read ends the whole open with its status, unlike a failed GetChannel below,
        // which merely leaves that one channel out.
        if (m_ravel) {
            if (const uint16_t read = m_ravel->ReadFloatSamples(&run, *run.floats[source]))
                return read;
        }
        // Clears what the previous channel left, so none of it can show up in this one.
        std::fill(values.begin(), values.end(), 0.0f);
        std::fill(work.begin(), work.end(), 0.0f);
        // The reader computes without the core's lock (see Ravel32).
        const uint16_t status =
            m_ravel ? m_ravel->GetChannel(&run, record.channelId, values.data(), work.data(), count) : 1;
        if (status == 0)
            AddChannel(record.channelId, values, "RP_" + record.name, 0, run, file, span);
        // The record's samples take three times the bytes the file stores
        // them in; let go of them once their channel is built, so the open
        // does not hold every record beside every channel. No later channel
        // reads them (see above).
        ReleaseSamples(record);
    }
    return 0;
}

// Swapping with an empty vector gives the memory back, which clear() would not promise. The count
// and the flag are reset with it, so the record does not claim samples it no longer has, in memory
// or in the file.
void LegacyRunChannels::ReleaseSamples(TFloatData &record)
{
    std::vector<float>().swap(record.values);
    std::vector<double>().swap(record.times);
    record.sampleCount = 0;
    record.samplesInFile = false;
}

// Computes one quantity and adds it as a channel; false means cancelled or not computed, and
// nothing was added. Both buffers must hold at least resampleCount floats, because the reader gets
// bare pointers and that count.
bool LegacyRunChannels::GetCalcedChannel(uint32_t code, std::vector<float> &values, TRunData &run,
                                         ReplayFile &file, RunSpan &span, std::vector<float> &work)
{
    if (Cancelled())
        return false;
    const std::string name = ChannelName(code);
    const uint32_t unit = ChannelUnit(code);
    const uint16_t status = m_ravel ? m_ravel->GetChannel(&run, code, values.data(), work.data(), run.resampleCount) : 1;
    if (status != 0)
        return false;
    AddChannel(code, values, name, unit, run, file, span);
    return true;
}

void LegacyRunChannels::AddChannel(uint32_t code, const std::vector<float> &values, const std::string &name,
                                   uint32_t unit, const TRunData &run, ReplayFile &file, RunSpan &span)
{
    // The smaller of the two counts keeps the loop inside the values.
    const uint32_t count = std::min<uint32_t>(run.resampleCount, static_cast<uint32_t>(values.size()));
    const uint16_t quantity = static_cast<uint16_t>(code & 0xFFFF);
    std::vector<GenericSample> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        GenericSample &s = samples[i];
        // The step is in seconds and the sample times in milliseconds: at a step of 0.02, sample
        // 500 lies at 10000.
        s.time = i * run.resampleStep * 1000.0;
        // The weather of the run is one reading: a flat line at its value.
        if (quantity == kAirPressure)
            s.value = run.barometricPressure;
        else if (quantity == kHumidity)
            s.value = run.relativeHumidity;
        else if (quantity == kAirTemp)
            s.value = run.airTemperature;
        else
            s.value = values[i];
        // The stop time only grows, so it ends as the latest sample time over all channels of the
        // run.
        if (s.time > span.runStopTime)
            span.runStopTime = s.time;
    }
    if (m_replay)
        m_replay->stopTime = span.runStopTime;
    // Remembered for PublishComputed, which has no span to take it from.
    m_computedStopTime = span.runStopTime;
    // The cast drops the fraction of a millisecond: 9999.7 becomes 9999.
    file.stopTime = static_cast<int32_t>(span.runStopTime);
    span.longestRun = std::max(span.longestRun, span.runStopTime - span.runStartTime);

    auto channel = std::make_unique<GenericChannel>();
    channel->Name = name;
    channel->Unit = unit;
    channel->SetLongHistory(false);
    channel->SetFrozen(false);
    channel->SetRecorded(true);
    channel->ChanID.Kind = 0;
    // The code is stored split and whole: quantity in TypeID, drum or engine index in Index, and
    // the full code in ParamID. For Code(1, kSpeed) these are kSpeed, 1 and the combined value.
    channel->ChanID.TypeID = quantity;
    channel->ChanID.Index = static_cast<uint16_t>(code >> 16);
    channel->ChanID.ParamID = code;
    // The averaged interval is the resample step as the run stores it (s).
    channel->UpdateRate = static_cast<float>(run.resampleStep);
    // In the replay case the channel object is destroyed when this method returns, so the replay
    // must not hold on to the pointer. In the other case m_computed takes ownership of the channel
    // and its samples.
    if (m_replay)
        m_replay->AddChannel(channel.get(), &file, std::move(samples));
    else
        m_computed.push_back({std::move(channel), std::move(samples)});
}
