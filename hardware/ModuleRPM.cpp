/*
 * Hosts the engine RPM module's single channel, fetches its on-device log and writes its run-file
 * records. UpdateLog drops the old buffer and rereads the channel configuration, which gives
 * ProcessLog the length to download. WriteCalibration then stores the configuration and, if a
 * buffer is held, the raw data.
 */
#include "hardware/ModuleRPM.h"

#include <new>

#include "hardware/CANExtFactory.h"
#include "hardware/DynoModuleRecords.h"
#include "hardware/ModuleIds.h"
#include "platform/bytes/Bytes.h"

namespace {

constexpr uint8_t kLogStateBit = 0x04;
constexpr uint8_t kLogBufferCount = 1;

} // namespace

SmartPointer<ICANExtModuleFactory> CreateRPMFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new (std::nothrow) CANExtFactory<ModuleRPM>({kDeviceTypeRPM}));
}

ModuleRPM::ModuleRPM() : CANExtModuleHost(*this, this, {kKind, kName, kTaskName, 1}) {}

ModuleRPM::~ModuleRPM() { Disconnect(); }

std::vector<DynoChannelSpec> ModuleRPM::ChannelTable()
{
    // In use from the start, so the task always reads it.
    return {{kName, kName, kName, kTypeID, kItemEngineSpeed, kUnitRPM, true, true}};
}

uint16_t ModuleRPM::CheckLog(bool *usable)
{
    // The state bit counts only after a good read, so a failed read reports the log as not usable.
    // A state of 0x06 has the bit and 0x03 does not.
    uint8_t state = 0;
    const uint16_t result = ReadLogState(&state);
    if (usable)
        *usable = result == 0 && (state & kLogStateBit) != 0;
    return result;
}

uint16_t ModuleRPM::UpdateLog(uint32_t *totalSamples)
{
    // The old samples and length go first, so a failed configuration read can't leave them behind
    // as if they were current.
    FreeLogBuffer();
    ClearLogLength();
    const uint16_t result = ReadChannelConfigs();
    if (totalSamples)
        *totalSamples = GetLogLength();
    return result;
}

uint16_t ModuleRPM::ProcessLog(LogProgressCallback progress)
{
    // A cancel left over from an earlier download must not stop this one.
    m_cancel = 0;
    uint16_t result = 0;
    const uint32_t length = GetLogLength();
    if (length != 0) {
        // A frame that never came (8) or a last frame of another length (20)
        // asks the transfer again, a bounded number of times, as the drum's
        // log is: a busy host can lose reports of a long log.
        result = 8;
        for (int attempt = 0; attempt < kLogTransferAttempts && (result == 8 || result == 20) && m_cancel == 0;
             ++attempt) {
            if (attempt > 0) {
                // Before a repeat, the old transfer is ended and its frames are discarded so that
                // they can't mix with the new ones.
                EndLogTransfer(0);
                DiscardLogFrames();
            }
            result = StartLogTransfer(0);
            if (result == 0)
                result = DownloadLog(0);
        }
        // Progress is reported once, after a good download, with the full length.
        if (result != 0)
            EndLogTransfer(0); // the transfer's failure is what counts
        else if (progress)
            progress(length, &m_cancel);
    }
    // Cancelling takes precedence over the transfer's own result, even when progress sets it after
    // a complete download.
    if (m_cancel != 0)
        return 68;
    return result;
}

uint16_t ModuleRPM::WriteCalibration(uint16_t position, KVFileRunFile8 *file)
{
    if (!file)
        return 64;
    const auto &config = GetLogConfig();
    file->SetRPMRawInfo(position, 0, GetU32LE(config, 0), GetU32LE(config, 4));
    // The raw info is written even when no log was downloaded; only the data depends on the
    // buffer.
    if (HasLogBuffer())
        file->SetRPMRawData(position, 0, GetLogBuffer());
    return 0;
}

std::vector<uint8_t> ModuleRPM::GetRPMRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(GetInfoBlock().data(), kBlockSize);
    out.Bytes(GetIdentityBlock().data(), kBlockSize);
    out.Bytes(GetSettingsBlock().data(), kSettingsBlockSize);
    out.U8(kLogBufferCount);
    return out.Take();
}

uint16_t ModuleRPM::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetRPMRecord(position), &KVFileRunFile8::SetRPMRecord);
}
