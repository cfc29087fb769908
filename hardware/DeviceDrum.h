#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "hardware/CANExtFrame.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/DrumConstants.h"
#include "hardware/IDynoValueCache.h"

// The dyno's drum controller (device type 243) behind a USB gateway: its
// request commands, the drum constants of up to three drums, the torque-cell
// calibration, the decoding of every reading, the computation of speed,
// force, power and torque, and the on-device log of 19 channels.
//
// Results are 16-bit, 0 success: 18 gateway missing or not ready, 19 answer
// without Ack, 20 answer of unexpected length (or a log length above what a
// drum can hold), 22 item outside 1..23, 26 index or mode out of range, 64
// null argument, 66 value not read in this pass, 68 log download cancelled;
// the gateway's own codes pass through.
//
// The owner's task thread reads values; the user-interface thread opens,
// closes and drives the log. Every exchange holds the request lock; the
// value cache is guarded by it too.
class DeviceDrum : public DeviceCANExt, public IDynoValueCache {
public:
    static constexpr uint16_t kDeviceType = 243;

    // The tire speed rating (ft/s) the shell sets for the drums, and the
    // drums' maximum speed it reads (0 while no constants file gave one).
    float TireSpeed = 293.0f;
    float MaxSpeed = 0.0f;
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kStatusSize = 7;
    static constexpr size_t kCalibBlockSize = 128;
    static constexpr size_t kLogChannels = 19;
    static constexpr size_t kLogConfigSize = 14;
    static constexpr size_t kTimingRecordSize = 14;
    static constexpr size_t kTorqueCellRecordSize = 14;
    static constexpr size_t kDrums = 3;
    static constexpr uint16_t kItemCount = 23;
    // No drum controller holds more log than this per channel; a larger
    // length from the device is refused before anything is allocated.
    static constexpr uint32_t kMaxLogBytes = 16u * 1024u * 1024u;
    static constexpr float kCalibConstant = 293.0f;

    // Item numbers (the parameter id of each drum channel).
    enum Item : uint16_t {
        kItemSpeed1 = 1,
        kItemSpeed2 = 2,
        kItemTemp1 = 3, // to kItemTemp1 + 3
        kItemRetarder1 = 7,
        kItemRetarder2 = 8,
        kItemPropAir1 = 9,
        kItemPropAir2 = 10,
        kItemCellTorque1 = 11,
        kItemCellTorque2 = 12,
        kItemForce1 = 13,
        kItemForce2 = 14,
        kItemPower1 = 15,
        kItemPower2 = 16,
        kItemTorque1 = 17,
        kItemTorque2 = 18,
        kItemBrake1 = 19,
        kItemBrake2 = 20,
        kItemForce = 21,
        kItemPower = 22,
        kItemTorque = 23,
    };

    // Options byte (status byte 0).
    static constexpr uint8_t kOptionRetarder1 = 0x80;
    static constexpr uint8_t kOptionRetarder2 = 0x40;
    static constexpr uint8_t kOptionPropAir1 = 0x20;
    static constexpr uint8_t kOptionPropAir2 = 0x10;

    // One torque cell's calibration; stored form 14 bytes: u16 Calib, f32
    // Mass, f32 Gain, f32 Offset. Cell torque = reading x Gain + Offset.
    struct TorqueCellRecord {
        uint16_t Calib = 0;
        float Mass = 0.0f;
        float Gain = 0.0f;
        float Offset = 0.0f;
    };

    // The drum's timing record: the replies of commands 35 and 36 (or 37 and
    // 38 for drum 2).
    struct TimingRecord {
        uint16_t TabCounter = 0;
        uint32_t LatestPeriod = 0;
        uint32_t PreviousPeriod = 0;
    };

    // Force (lbf), power (hp) and engine torque (lb-ft) of one drum.
    struct DrumForces {
        float Force = 0.0f;
        float Power = 0.0f;
        float Torque = 0.0f;
    };

    // Engine speed (rpm) into pair[0] and correction factor into pair[1];
    // called before every read with the owner's context.
    using RpmAndCorrectionCallback = void (*)(void *context, float *pair);

    DeviceDrum();
    ~DeviceDrum() override;

    // DeviceCANExt
    uint16_t Open(const CANExtFrame *announcement) override;
    uint16_t Reopen() override;
    uint16_t Close() override;

    // Commands, one exchange each (a block is eight; a block read that fails
    // leaves the stored block as it was).
    uint16_t ReadInfoBlock();
    uint16_t ReadIdentityBlock();
    uint16_t ReadStatus(uint8_t *status, CANExtFrame *answer = nullptr);
    uint16_t WriteControl(uint8_t control, uint8_t statusByte6);
    // The raw reading of torque cell 1 or 2 (commands 41, 42).
    uint16_t ReadCellTorque(int cell, uint16_t *reading, CANExtFrame *answer = nullptr);
    uint16_t ResetLog();
    uint16_t ReadLogState(uint8_t *state);
    uint16_t StartLog();
    uint16_t StopLog();
    uint16_t StartLogTransfer(uint8_t channel);
    uint16_t EndLogTransfer(uint8_t channel);

    // Log handling.
    void FreeLogBuffers();
    uint16_t ReadChannelConfigs();
    uint16_t SetLogResolution(uint8_t mode);
    uint16_t ApplyLogRates();
    // Keeps the channel's buffer only when the whole log arrived; any failure
    // or a cancellation leaves the channel without one.
    uint16_t DownloadLog(uint8_t channel);
    void CancelDownload() { m_cancel.store(1); }
    // Drops the data frames of the channel's transfer still arriving or
    // queued, until none came for a whole answer window; before the
    // transfer is asked again, so that its frames are not taken for the new
    // transfer's.
    void DiscardLogFrames(uint8_t channel);

    // Reads the drum constants file into record `drum` (0-2); true when it
    // loaded. A file that is there but damaged (short, a wrong checksum, no
    // drum mass or circumference, no regular file) is refused: the record
    // stays as it is, the file is never written, and the user is told of it
    // once while the program runs. A missing file is no drum.
    bool LoadDrumConstants(int drum, const std::filesystem::path &path);
    void LoadTorqueCalibration();

    // Values by item number (see Item).
    uint16_t ReadValue(uint32_t item) override;
    uint16_t GetValue(uint32_t item, float *value) override;
    uint16_t GetValueTime(uint32_t item, uint32_t *time) override;
    // Forgets every cached value, so that the next pass reads them again.
    void ClearFresh();
    void ClearValues() override { ClearFresh(); }

    void SetRpmAndCorrectionCallback(RpmAndCorrectionCallback callback, void *context);

    // The drum's speed (ft/s) from its timing record, with stall detection:
    // a tab counter unchanged for more than a second gives 0.
    float DrumSpeed(int drum, const TimingRecord &record);
    // Force, power and torque from the drum constants and a timing record.
    static DrumForces ComputeForces(const DrumConstants &constants, const TimingRecord &record, uint32_t timerTick,
                                    float cellTorque, float correction, float rpm);

    // Record access.
    std::array<uint8_t, kBlockSize> InfoBlock() const;
    std::array<uint8_t, kBlockSize> IdentityBlock() const;
    uint8_t Options() const { return m_options.load(); }
    bool DrumLoaded(int drum) const;
    DrumConstants Drum(int drum) const;
    std::array<uint8_t, DrumConstants::kSize> DrumRecord(int drum) const;
    std::array<uint8_t, kCalibBlockSize> CalibBlock() const;
    TorqueCellRecord Cell(int cell) const;
    uint8_t LogResolution() const;
    std::array<uint8_t, kLogConfigSize> LogConfig(uint8_t channel) const;
    uint32_t LogLength(uint8_t channel) const;
    uint16_t LogRate(uint8_t channel) const;
    // The downloaded bytes of a log channel (empty when none).
    std::vector<uint8_t> LogBuffer(uint8_t channel) const;
    bool HasLogBuffer(uint8_t channel) const;
    std::atomic<uint8_t> &CancelFlag() { return m_cancel; }

    static std::array<uint8_t, kTorqueCellRecordSize> WriteCellRecord(const TorqueCellRecord &record);
    static constexpr const char *kTorqueCalibKey = "\\Software\\Velmora Research Inc.\\HXR\\TorqueCalib";

protected:
    // One request exchange (DeviceCANExt::Exchange): the command goes out with
    // its data (the drum takes its requests without the NoData flag), the
    // answer must carry Ack and exactly `answerLength` data bytes.
    uint16_t Request(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                     CANExtFrame *answer = nullptr);
    bool GatewayReady() const;
    uint16_t Configure();
    uint16_t OpenCurrent();
    uint16_t ReadTimingRecord(int drum, TimingRecord *record, CANExtFrame *answer);
    uint16_t ReadDrumGroup(int drum);
    uint16_t ReadCellGroup(int cell);
    uint16_t ReadTemperatureGroup();
    uint16_t ReadRetarderGroup();
    uint16_t ReadBrakeGroup();
    uint32_t InfoU32(size_t offset) const;

    enum Group { kGroupDrum1, kGroupDrum2, kGroupTemp, kGroupRetarder, kGroupCell1, kGroupCell2, kGroupBrake, kGroups };
    struct CachedGroup {
        std::array<float, 4> values{};
        uint32_t time = 0;
        bool fresh = false;
    };
    struct StallState {
        uint16_t lastCounter = 0;
        uint32_t repeats = 0;
        uint32_t lastTick = 0;
        bool started = false;
    };

    std::array<uint8_t, kBlockSize> m_identityBlock{};
    std::array<uint8_t, kBlockSize> m_infoBlock{};
    std::atomic<uint8_t> m_options{0};
    std::array<DrumConstants, kDrums> m_drums{};
    std::array<std::array<uint8_t, DrumConstants::kSize>, kDrums> m_drumRecords{};
    std::array<bool, kDrums> m_drumLoaded{};
    std::array<TorqueCellRecord, 2> m_cells{};
    float m_smallestCalibValue = 0.0f;
    uint8_t m_logResolution = 0;
    float m_engineRpm = 0.0f;
    float m_correction = 1.0f;
    RpmAndCorrectionCallback m_callback = nullptr;
    void *m_callbackContext = nullptr;
    std::array<std::array<uint8_t, kLogConfigSize>, kLogChannels> m_logConfigs{};
    std::array<std::unique_ptr<std::vector<uint8_t>>, kLogChannels> m_logBuffers;
    std::atomic<uint8_t> m_cancel{0};
    std::array<CachedGroup, kGroups> m_cache{};
    // One per drum: a drum that stands still must read 0 whatever the other
    // drum does.
    std::array<StallState, 2> m_stall{};
};
