/*
 * Connects the air/fuel device to a dyno run by declaring its live channels, handling the log kept
 * on the device and building the run-file records. ResetLog sends the channel rates again,
 * StartLog also keeps three status bytes, UpdateLog refreshes the log configurations, and
 * ProcessLog downloads the channels that hold samples. The record writers use what those steps
 * left in memory, so they belong after them. A result of 0 means success.
 */
#include "hardware/ModuleAirfuel.h"

#include <iterator>

#include "core/GlobalSettings.h"
#include "core/ICore.h"
#include "hardware/DynoModuleRecords.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint32_t kUnitVolt = 0x110001;

// In creation order.
const DynoChannelSpec kChannels[] = {
    {"Airfuel 1", "AFR1", "Sensor 1 Airfuel", 4, 1, 0, false},
    {"Lambda 1", "Lambda 1", "Sensor 1 Lambda", 26, 5, 0, false},
    {"Sensor 1 Temp", "Temp1", "Sensor 1 Temperature", 10, 2, kUnitVolt, false},
    {"Airfuel 2", "AFR2", "Sensor 2 Airfuel", 4, 3, 0, false},
    {"Lambda 2", "Lambda 2", "Sensor 2 Lambda", 26, 6, 0, false},
    {"Sensor 2 Temp", "Temp2", "Sensor 2 Temperature", 10, 4, kUnitVolt, false},
};

} // namespace

ModuleAirfuel::ModuleAirfuel() : CANExtModuleHost(*this, this, {kKind, kName, kTaskName, kMaxChannels}) {}

ModuleAirfuel::~ModuleAirfuel() { Disconnect(); }

void ModuleAirfuel::PrepareConnect()
{
    if (ICore *core = GetCore()) {
        if (GlobalSettings *settings = core->GetSettings())
            SetFuelLogResolution(settings->LogResolution);
    }
}

std::vector<DynoChannelSpec> ModuleAirfuel::ChannelTable() { return {std::begin(kChannels), std::end(kChannels)}; }

// The rates come from the configurations already held; they are set channel by channel, applied
// together and then read back. The first failure ends the sequence, leaving the later steps
// undone.
uint16_t ModuleAirfuel::ResetLog()
{
    if (const uint16_t result = DeviceAirfuel::ResetLog())
        return result;
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        if (const uint16_t result = SetChannelRate(i, LogConfig(i).Rate))
            return result;
    }
    if (const uint16_t result = ApplyChannelRates())
        return result;
    return ReadChannelConfigs();
}

uint16_t ModuleAirfuel::StartLog()
{
    if (const uint16_t result = DeviceAirfuel::StartLog())
        return result;
    // Reading into a local first means a failed read leaves the previous status bytes in place.
    // The log has already been started by then, even though the error is returned.
    uint8_t status[3] = {};
    if (const uint16_t result = ReadStatus(status))
        return result;
    std::copy(status, status + 3, m_status.begin());
    return 0;
}

uint16_t ModuleAirfuel::UpdateLog(uint32_t *totalSamples)
{
    // Buffers of an earlier download must go first, or WriteCalibration could store them beside
    // the newly read configurations.
    FreeLogBuffers();
    const uint16_t result = ReadChannelConfigs();
    // The sum needs 32 bits: two lengths of 40000 already make 80000, more than a 16-bit value
    // holds.
    uint32_t total = 0;
    for (uint8_t i = 0; i < kLogChannels; ++i)
        total += LogConfig(i).LogLength;
    if (totalSamples)
        *totalSamples = total;
    return result;
}

uint16_t ModuleAirfuel::ProcessLog(LogProgressCallback progress)
{
    m_cancel = 0;
    uint16_t result = 0;
    for (uint8_t i = 0; i < kLogChannels && result == 0 && !Cancelled(); ++i) {
        const uint16_t length = LogConfig(i).LogLength;
        if (length == 0)
            continue;
        result = StartLogTransfer(i);
        if (result == 0)
            result = DownloadLog(i);
        if (result != 0) {
            EndLogTransfer(i); // its own result would hide the failure
            break;
        }
        if (progress)
            progress(length, &m_cancel);
    }
    // Cancellation takes precedence, so 68 is returned even if a transfer also failed.
    return Cancelled() ? 68 : result;
}

uint16_t ModuleAirfuel::WriteCalibration(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        const SensorLogConfig config = LogConfig(i);
        file->SetAirfuelRawInfo(position, i, config.Word, config.HighWord());
        // A channel without a downloaded buffer still gets its configuration words in the file,
        // but no raw data.
        if (HasLogBuffer(i)) {
            const std::vector<uint8_t> buffer = LogBuffer(i);
            file->SetAirfuelRawData(position, i, buffer);
        }
    }
    return 0;
}

std::vector<uint8_t> ModuleAirfuel::GetAirfuelRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    const auto info = InfoBlock();
    const auto identity = IdentityBlock();
    out.Bytes(info.data(), info.size());
    out.Bytes(identity.data(), identity.size());
    out.Bytes(m_status.data(), m_status.size());
    out.Bytes(FuelBlock().Write());
    out.U8(kLogChannels);
    return out.Take();
}

uint16_t ModuleAirfuel::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetAirfuelRecord(position), &KVFileRunFile8::SetAirfuelRecord);
}
