/*
 * Runs the drum as a dyno module: it builds a channel list to suit the fitted hardware, fetches
 * the log stored on the device and writes the run-file records. It also supplies the device code
 * with engine speed and atmospheric correction, which come from other modules' channels.
 * ChannelsChanged looks those channels up and GetRpmAndCorrection reads them, with m_sourceLock
 * guarding the two shared pointers. For a log, StartLog comes first, then UpdateLog for the
 * lengths, ProcessLog for the data and finally the writers.
 */
#include "hardware/ModuleDrum.h"

#include <mutex>
#include <string>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/GlobalSettings.h"
#include "core/ICore.h"
#include "hardware/DynoModuleRecords.h"
#include "platform/bytes/Bytes.h"
#include "platform/trace/Trace.h"

namespace {

constexpr uint32_t kUnitSpeed = 0x90005;
constexpr uint32_t kUnitTorque = 0xB0006;
constexpr uint32_t kUnitForce = 0x70006;
constexpr uint32_t kUnitPower = 0xE0003;
constexpr uint32_t kUnitCurrent = 0x120001;
constexpr uint32_t kUnitPercent = 0x110001;
constexpr uint32_t kUnitTemperature = 0x100001;

constexpr uint16_t kKindRPM = 10;
// This kind and kItemCorrection below must agree with ModuleAtmo, which has kind 5 and lists its
// correction factor as item 8.
constexpr uint16_t kKindAtmosphere = 5;
constexpr uint32_t kItemEngineRpm = 1;
constexpr uint32_t kItemCorrection = 8;

// Uses one text for all three name fields. The parameters take target before inUse, while the
// structure stores inUse before target, so a lone trailing true marks a target and not a channel
// in use.
DynoChannelSpec Same(const std::string &text, uint16_t typeId, uint16_t item, uint32_t unit, bool target = false,
                     bool inUse = false)
{
    return {text, text, text, typeId, item, unit, inUse, target};
}

// The channels the drum offers for its loaded drums and fitted options, in
// the order they are created.
std::vector<DynoChannelSpec> DrumChannelTable(bool drum1, bool drum2, uint8_t options)
{
    std::vector<DynoChannelSpec> specs;
    const bool both = drum1 && drum2;
    // With a single drum, speed and cell torque carry no number: drum 1 alone gives "Speed" but
    // still "Force 1", while both drums give "Speed 1" and "Speed 2".
    const std::string one = drum2 ? " 1" : "";
    if (drum1) {
        specs.push_back(Same("Speed" + one, 2, DeviceDrum::kItemSpeed1, kUnitSpeed, true, true));
        specs.push_back(Same("Cell Torque" + one, 20, DeviceDrum::kItemCellTorque1, kUnitTorque));
        specs.push_back(Same("Force 1", 30, DeviceDrum::kItemForce1, kUnitForce));
        specs.push_back(Same("Power 1", 12, DeviceDrum::kItemPower1, kUnitPower));
        specs.push_back(Same("Torque 1", 20, DeviceDrum::kItemTorque1, kUnitTorque));
    }
    if (both) {
        specs.push_back(Same("Speed 2", 2, DeviceDrum::kItemSpeed2, kUnitSpeed, true, true));
        specs.push_back(Same("Cell Torque 2", 20, DeviceDrum::kItemCellTorque2, kUnitTorque));
        specs.push_back(Same("Force 2", 30, DeviceDrum::kItemForce2, kUnitForce));
        // The unnumbered Force, and Power and Torque below, are offered only with both drums, next
        // to the numbered channels of each drum.
        specs.push_back(Same("Force", 30, DeviceDrum::kItemForce, kUnitForce));
        specs.push_back(Same("Power 2", 12, DeviceDrum::kItemPower2, kUnitPower));
        specs.push_back(Same("Power", 12, DeviceDrum::kItemPower, kUnitPower));
        specs.push_back(Same("Torque 2", 20, DeviceDrum::kItemTorque2, kUnitTorque));
        specs.push_back(Same("Torque", 20, DeviceDrum::kItemTorque, kUnitTorque));
    }
    if (options & DeviceDrum::kOptionRetarder1) {
        specs.push_back({"Retarder 1", "Retarder 1", "Retarder 1 Current", 9, DeviceDrum::kItemRetarder1, kUnitCurrent,
                         false});
        specs.push_back(Same("Brake 1", 9, DeviceDrum::kItemBrake1, 0, true));
    }
    if (options & DeviceDrum::kOptionRetarder2) {
        specs.push_back({"Retarder 2", "Retarder 2", "Retarder 2 Current", 9, DeviceDrum::kItemRetarder2, kUnitCurrent,
                         false});
        specs.push_back(Same("Brake 2", 9, DeviceDrum::kItemBrake2, 0, true));
    }
    if (options & DeviceDrum::kOptionPropAir1)
        specs.push_back(Same("PropAir 1", 9, DeviceDrum::kItemPropAir1, kUnitPercent));
    if (options & DeviceDrum::kOptionPropAir2)
        specs.push_back(Same("PropAir 2", 9, DeviceDrum::kItemPropAir2, kUnitPercent));

    // Counts the fitted brakes of either sort, from 0 to 4, because the temperature probes are
    // named after them. One retarder and one PropAir make 2.
    int brakes = 0;
    for (uint8_t bit : {DeviceDrum::kOptionRetarder1, DeviceDrum::kOptionRetarder2, DeviceDrum::kOptionPropAir1,
                        DeviceDrum::kOptionPropAir2})
        brakes += (options & bit) ? 1 : 0;
    // The item number is the same in both branches; only the texts and the in-use mark differ. One
    // brake gives "Brake Temperature", two or more give "Brake Temperature 1", and none leaves an
    // ordinary probe that is not marked in use.
    if (brakes >= 1) {
        const std::string suffix = brakes > 1 ? " 1" : "";
        specs.push_back({"Brake Temperature" + suffix, "Brake Temp" + suffix, "Temperature Probe" + suffix, 10,
                         DeviceDrum::kItemTemp1, kUnitTemperature, true});
    } else {
        specs.push_back({"Temp Probe 1", "Temp 1", "Temperature Probe 1", 10, DeviceDrum::kItemTemp1,
                         kUnitTemperature, false});
    }
    // Three or four brakes still name only the first two probes; probes 3 and 4 below keep their
    // plain names.
    if (brakes >= 2) {
        specs.push_back({"Brake Temperature 2", "Brake Temp 2", "Temperature Probe 2", 10,
                         static_cast<uint16_t>(DeviceDrum::kItemTemp1 + 1), kUnitTemperature, true});
    } else {
        specs.push_back({"Temp Probe 2", "Temp 2", "Temperature Probe 2", 10,
                         static_cast<uint16_t>(DeviceDrum::kItemTemp1 + 1), kUnitTemperature, false});
    }
    specs.push_back({"Temp Probe 3", "Temp 3", "Temperature Probe 3", 10,
                     static_cast<uint16_t>(DeviceDrum::kItemTemp1 + 2), kUnitTemperature, false});
    specs.push_back({"Temp Probe 4", "Temp 4", "Temperature Probe 4", 10,
                     static_cast<uint16_t>(DeviceDrum::kItemTemp1 + 3), kUnitTemperature, false});
    return specs;
}

} // namespace

// The limit of 23 is the full table: 5 channels for drum 1, 8 more with both drums, 4 for two
// retarders, 2 for two PropAir outputs and 4 temperature probes. A new channel in the table needs
// a higher limit.
ModuleDrum::ModuleDrum() : CANExtModuleHost(*this, this, {kKind, kName, "ModuleDrum", 23})
{
    SetRpmAndCorrectionCallback(&ModuleDrum::GetRpmAndCorrection, this);
    SetGUIDFromDeviceType(kDeviceType);
}

ModuleDrum::~ModuleDrum()
{
    Disconnect();
    // The callback was registered with a bare pointer to this object, so it is withdrawn before
    // m_sourceLock and the channel pointers it uses are destroyed.
    SetRpmAndCorrectionCallback(nullptr, nullptr);
    Close();
    FreeLogBuffers();
}

void ModuleDrum::PrepareConnect()
{
    if (ICore *core = GetCore()) {
        // Resolutions 0 to 2 are taken as they are, and a larger setting such as 3 becomes 0.
        // Without a core or settings the earlier value stays.
        if (GlobalSettings *settings = core->GetSettings())
            m_logResolution = settings->LogResolution <= 2 ? settings->LogResolution : 0;
    }
}

std::vector<DynoChannelSpec> ModuleDrum::ChannelTable()
{
    // Loaded drums and options are asked for on each call, so the table follows the device state
    // of that moment.
    return DrumChannelTable(DrumLoaded(0), DrumLoaded(1), Options());
}

void ModuleDrum::ForgetChannels()
{
    // GetRpmAndCorrection holds this lock for its whole read, so once this method returns no
    // callback is still using the old pointers.
    std::lock_guard<std::mutex> guard(m_sourceLock);
    m_rpmChannel = nullptr;
    m_correctionChannel = nullptr;
}

uint16_t ModuleDrum::CheckLog(bool *usable)
{
    uint8_t state = 0;
    const uint16_t result = ReadLogState(&state);
    // Only bit 2 decides: state 0x05 is usable, 0x03 is not. A failed read reports false as well
    // as returning its error.
    if (usable)
        *usable = result == 0 && (state & 0x04) != 0;
    return result;
}

uint16_t ModuleDrum::StartLog()
{
    // The qualified name reaches the device's own StartLog; a plain call would come back to this
    // method.
    if (const uint16_t result = DeviceDrum::StartLog())
        return result;
    uint8_t status[kStatusSize] = {};
    const uint16_t result = ReadStatus(status);
    if (result == 0)
        std::copy_n(status, kStatusSize, m_logStatus.begin());
    return result;
}

uint16_t ModuleDrum::UpdateLog(uint32_t *totalSamples)
{
    FreeLogBuffers();
    const uint16_t result = ReadChannelConfigs();
    // The lengths are added up even when the read above failed, so the total is meaningful only
    // with a result of 0.
    if (totalSamples) {
        uint32_t total = 0;
        for (uint8_t i = 0; i < kLogChannels; ++i)
            total += LogLength(i);
        *totalSamples = total;
    }
    return result;
}

uint16_t ModuleDrum::ProcessLog(LogProgressCallback progress)
{
    m_cancel.store(0);
    uint16_t result = 0;
    for (uint8_t i = 0; i < kLogChannels && result == 0 && !m_cancel.load(); ++i) {
        const uint32_t length = LogLength(i);
        if (length == 0)
            continue;
        result = TransferLog(i);
        if (result != 0) {
            EndLogTransfer(i);
            break;
        }
        if (progress) {
            // The callback works on a copy because m_cancel is atomic. Only a nonzero answer is
            // stored back, so a cancellation set elsewhere during the callback is not overwritten
            // with 0.
            uint8_t cancel = m_cancel.load();
            progress(length, &cancel);
            if (cancel)
                m_cancel.store(cancel);
        }
    }
    // A cancellation hides any transfer error, including the 8 that TransferLog returns when it is
    // stopped before its first attempt.
    return m_cancel.load() ? 68 : result;
}

// A frame that never came (8), or a last frame of another length (20: the
// frames after a lost one came one place early), asks the channel's transfer
// again, a bounded number of times: on a busy host the reports of the
// gateway can overflow the host's report queue and take frames of a long log
// with them, and the drum sends the whole channel again from its start on a
// new transfer command. What is left of the failed transfer is dropped first.
uint16_t ModuleDrum::TransferLog(uint8_t channel)
{
    // Starting at 8 lets the loop make its first attempt. After that only 8 and 20 are tried
    // again; success or another error ends the loop at once.
    uint16_t result = 8;
    for (int attempt = 0; attempt < kLogTransferAttempts && (result == 8 || result == 20) && !m_cancel.load();
         ++attempt) {
        if (attempt > 0) {
            Trace("ModuleDrum: log channel " + std::to_string(channel) + " lost a frame; asked again");
            EndLogTransfer(channel);
            DiscardLogFrames(channel);
        }
        result = StartLogTransfer(channel);
        if (result == 0)
            result = DownloadLog(channel);
    }
    return result;
}

uint16_t ModuleDrum::WriteCalibration(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        const std::array<uint8_t, kLogConfigSize> config = LogConfig(i);
        // The span has a fixed size, so this compiles only while kLogConfigSize equals the file's
        // kDrumRawInfoSize.
        file->SetDrumRawInfo(position, i, std::span<const uint8_t, KVFileRunFile8::kDrumRawInfoSize>(config));
        if (HasLogBuffer(i)) {
            const std::vector<uint8_t> data = LogBuffer(i);
            // The buffer was allocated with the log length in force then.
            file->SetDrumRawData(position, i, std::span<const uint8_t>(data));
        }
    }
    return 0;
}

std::vector<uint8_t> ModuleDrum::GetDrumRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(InfoBlock());
    out.Bytes(IdentityBlock());
    out.Bytes(CalibBlock());
    // The status comes from the last StartLog that succeeded, not from the time of writing.
    out.Bytes(m_logStatus);
    for (int drum = 0; drum < static_cast<int>(kDrums); ++drum)
        out.Bytes(DrumRecord(drum));
    out.U8(static_cast<uint8_t>(kLogChannels));
    return out.Take();
}

uint16_t ModuleDrum::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetDrumRecord(position), &KVFileRunFile8::SetDrumRecord);
}

void ModuleDrum::ChannelsChanged()
{
    // The lock covers the whole search, so the callback sees either the old pair or the finished
    // new one. Both pointers are cleared first, which makes each early return below leave the
    // callback with its default values.
    std::lock_guard<std::mutex> guard(m_sourceLock);
    m_rpmChannel = nullptr;
    m_correctionChannel = nullptr;
    if (!IsConnected() || !DeviceDrum::IsReady())
        return;
    ICore *core = GetCore();
    if (!core)
        return;
    ChannelFactory *factory = core->GetChannelFactory();
    if (!factory)
        return;
    KVListT<GenericChannel> found;
    ChannelID filter;
    filter.Kind = kKindRPM;
    filter.ParamID = kItemEngineRpm;
    factory->FindMatching(&found, filter, 0);
    m_rpmChannel = found.PeekFirst();
    // Empties the list for the second search. The pointer just taken stays in use, so the channel
    // itself has to outlive the list.
    found.Clear(false);
    filter.Kind = kKindAtmosphere;
    filter.ParamID = kItemCorrection;
    factory->FindMatching(&found, filter, 0);
    m_correctionChannel = found.PeekFirst();
    found.Clear(false);
}

void ModuleDrum::GetRpmAndCorrection(void *context, float *pair)
{
    if (!context || !pair)
        return;
    ModuleDrum *self = static_cast<ModuleDrum *>(context);
    // These defaults stand when a channel is missing or has no sample yet: no engine speed, and a
    // factor of 1 that leaves a multiplied value unchanged.
    pair[0] = 0.0f;
    pair[1] = 1.0f;
    // This lock is taken before a channel's own lock. Code that needs both must keep that order,
    // or two threads could block each other.
    std::lock_guard<std::mutex> guard(self->m_sourceLock);
    // Each channel's newest sample is read under that channel's own lock: its
    // producer may be appending at the same moment.
    if (GenericChannel *rpm = self->m_rpmChannel) {
        std::lock_guard<GenericChannel> lock(*rpm);
        if (const GenericSample *sample = rpm->LastSample())
            pair[0] = static_cast<float>(sample->value);
    }
    if (GenericChannel *correction = self->m_correctionChannel) {
        std::lock_guard<GenericChannel> lock(*correction);
        if (const GenericSample *sample = correction->LastSample())
            pair[1] = static_cast<float>(sample->value);
    }
}

std::array<uint8_t, DeviceDrum::kStatusSize> ModuleDrum::LogStatus() const { return m_logStatus; }
