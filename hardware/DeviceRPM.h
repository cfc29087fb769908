#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hardware/DeviceCANExt.h"
#include "hardware/IDynoValueCache.h"

// The engine RPM module behind the USB gateway (device type 242): it stamps
// the pulses of an engine signal with a free-running timer; the host turns
// the interval between the last two pulses into revolutions per minute. Holds
// the module's identity and information blocks, the settings block written
// into run files, the configuration of its one on-device log and the buffer
// that log is downloaded into.
//
// Request exchanges hold the request lock. The value cache and the stall
// detection state are used by the module's task (and Close on the
// user-interface thread, under the request lock).
class DeviceRPM : public DeviceCANExt, public IDynoValueCache {
public:
    static constexpr uint16_t kDeviceType = 242;

    // Plug fires every this many crank degrees; set by the shell.
    uint16_t PlugFires = 720;
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kSettingsBlockSize = 128;
    static constexpr size_t kLogConfigSize = 8;
    static constexpr size_t kTimingRecordSize = 14;
    static constexpr uint16_t kItemEngineSpeed = 1;
    static constexpr uint16_t kDefaultDegreesPerPulse = 720;
    // The most bytes a log download takes. The length comes from the device;
    // a larger one is refused before anything is allocated.
    static constexpr uint32_t kMaxLogBytes = 16u * 1024u * 1024u;
    // Repeated readings of one pulse for longer than this mean a stalled engine.
    static constexpr uint32_t kStallMs = 2000;

    // Information block fields (little-endian u32).
    static constexpr size_t kInfoTimerModulus = 16;
    static constexpr size_t kInfoTimerTickUs = 20;
    static constexpr size_t kInfoFirmwareVersion = 52;

    DeviceRPM();
    ~DeviceRPM() override;

    // Open and Reopen configure the device (identity, information, log
    // configuration, log reset); a failing configuration leaves the device
    // open but not ready, and the result is still 0. Close stops the log and
    // ends a transfer.
    uint16_t Open(const CANExtFrame *announcement) override;
    uint16_t Reopen() override;
    uint16_t Close() override;

    // Commands 8..15 and 24..31 into a 64-byte destination.
    uint16_t ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    uint16_t ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    // Commands 35 and 36 under one hold of the request lock into 14 bytes;
    // the DeviceTime is that of the command-36 answer.
    uint16_t ReadTimingRecord(uint8_t *destination, uint32_t *deviceTime = nullptr);

    uint16_t ResetLog();                         // command 38
    uint16_t ReadLogState(uint8_t *state);       // command 39
    uint16_t StartLog();                         // command 40
    uint16_t StopLog();                          // command 41
    // Command 42 into an 8-byte destination; 26 for an index other than 0.
    uint16_t ReadChannelConfig(uint8_t index, uint8_t *destination);
    // Reads the log configuration (RPMLogConfig). A log length above
    // kMaxLogBytes gives 20 and is kept as 0, so nothing is downloaded.
    uint16_t ReadChannelConfigs();
    uint16_t StartLogTransfer(uint8_t index);    // command 43
    uint16_t EndLogTransfer(uint8_t index);      // command 44
    // Drops the data frames of a failed transfer still arriving or queued,
    // before the transfer is asked again.
    void DiscardLogFrames();
    // Receives the log data frames after StartLogTransfer into a new buffer
    // of the log length; 68 when the cancel flag was set. On any failure the
    // buffer is freed, so a partial log is never taken for the whole one.
    uint16_t DownloadLog(uint8_t index);

    // Engine speed in revolutions per minute from a 14-byte timing record,
    // with the stall detection: a pulse counter read unchanged for longer
    // than kStallMs gives 0. Uses the tick count; the task's thread only.
    float EngineSpeed(const uint8_t *record);
    // The speed of one pulse interval: from the previous to the latest timer
    // count (across the wrap at `modulus`), at `tickUs` microseconds a count
    // and `degreesPerPulse` crank degrees a pulse; 0 for no interval.
    static float ComputeEngineSpeed(uint32_t latest, uint32_t previous, uint32_t modulus, uint32_t tickUs,
                                    uint16_t degreesPerPulse);

    // Item 1 only (22 for others).
    uint16_t ReadValue(uint32_t item) override;
    uint16_t GetValue(uint32_t item, float *value) override;
    uint16_t GetValueTime(uint32_t item, uint32_t *deviceTime) override;
    void ClearValues() override;

    const std::array<uint8_t, kBlockSize> &GetInfoBlock() const { return m_infoBlock; }
    const std::array<uint8_t, kBlockSize> &GetIdentityBlock() const { return m_identityBlock; }
    const std::array<uint8_t, kSettingsBlockSize> &GetSettingsBlock() const { return m_settingsBlock; }
    const std::array<uint8_t, kLogConfigSize> &GetLogConfig() const { return m_logConfig; }
    uint16_t GetDegreesPerPulse() const;
    uint32_t GetLogLength() const;
    // The downloaded log, empty when none.
    std::span<const uint8_t> GetLogBuffer() const { return m_logBuffer; }
    bool HasLogBuffer() const { return m_hasLogBuffer; }
    void FreeLogBuffer();
    // Zeroes the log length of the kept configuration.
    void ClearLogLength();

protected:
    // The progress callback's cancel flag of a log download.
    uint8_t m_cancel = 0;

private:
    uint16_t Configure();
    uint16_t OpenWith(const CANExtFrame *announcement);

    std::array<uint8_t, kSettingsBlockSize> m_settingsBlock{};
    std::array<uint8_t, kLogConfigSize> m_logConfig{};
    std::vector<uint8_t> m_logBuffer;
    bool m_hasLogBuffer = false;

    float m_speed = 0.0f;
    uint32_t m_speedTime = 0;
    std::atomic<bool> m_fresh{false};

    std::array<uint8_t, kBlockSize> m_identityBlock{};
    std::array<uint8_t, kBlockSize> m_infoBlock{};

    uint32_t m_lastPulseCounter = 0;
    uint32_t m_repeatCount = 0;
    uint32_t m_lastSpeedTick = 0;
    bool m_speedComputed = false;
};
