#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/DeviceCANExt.h"
#include "hardware/IDynoValueCache.h"

// The air/fuel module behind the USB gateway (device type 244): two exhaust
// sensors read by one request each, decoded into voltage, lambda and air/fuel
// ratio; the identity and information blocks; six on-device log channels with
// their rates, read-back configurations and download; and the fuel setting.
//
// Every request is one exchange of DeviceCANExt under the request lock. The
// module's task reads the sensors on its own thread while the user-interface
// thread configures, logs and reads the blocks; the value cache and the
// blocks are guarded by their own lock.
//
// Items: 1 air/fuel ratio, 2 temperature voltage, 5 lambda of sensor 1
// (command 36); 3 air/fuel ratio, 4 temperature voltage, 6 lambda of sensor 2
// (command 35).
class DeviceAirfuel : public DeviceCANExt, public IDynoValueCache {
public:
    static constexpr uint16_t kDeviceType = 244;
    static constexpr size_t kBlockSize = 64;
    static constexpr uint8_t kLogChannels = 6;
    static constexpr size_t kFuelBlockSize = 128;
    static constexpr size_t kFuelNameSize = 64;
    static constexpr uint8_t kControlByte = 0x07;

    static constexpr uint16_t kCmdInfoBlock = 8;      // 8..15
    static constexpr uint16_t kCmdIdentityBlock = 24; // 24..31
    static constexpr uint16_t kCmdSensor2 = 35;
    static constexpr uint16_t kCmdSensor1 = 36;
    static constexpr uint16_t kCmdControl = 37;
    static constexpr uint16_t kCmdStatus = 38;
    static constexpr uint16_t kCmdResetLog = 39;
    static constexpr uint16_t kCmdStartLog = 40;
    static constexpr uint16_t kCmdStopLog = 41;
    static constexpr uint16_t kCmdApplyRates = 42;
    static constexpr uint16_t kCmdSetRate = 43;       // 43+i
    static constexpr uint16_t kCmdReadConfig = 49;    // 49+i
    static constexpr uint16_t kCmdStartTransfer = 55; // 55+i
    static constexpr uint16_t kCmdEndTransfer = 61;   // 61+i

    // Lambda = k0 + k1 x + ... + k5 x^5 of the lambda word's share x of the
    // full-scale count, in single precision.
    static constexpr float kLambdaCoefficients[6] = {0.6803505f, 1.1286246f, -5.30477f,
                                                     18.042269f, -28.136019f, 16.614546f};

    // The configuration of one log channel as the device sends it. Its log
    // length is a 16-bit count, so no channel's log exceeds 65535 bytes.
    struct SensorLogConfig {
        uint32_t Word = 0; // the device's, kept unchanged
        uint16_t LogLength = 0;
        uint16_t Rate = 0;
        uint32_t HighWord() const { return static_cast<uint32_t>(LogLength) | (static_cast<uint32_t>(Rate) << 16); }
    };

    // The fuel setting, stored whole in the run-file record: f32 ratio,
    // 64-byte NUL-padded name, byte log resolution mode, 59 zero bytes.
    struct AirfuelFuelBlock {
        float StoichRatio = 14.7f;
        std::string FuelName = "Gasoline";
        uint8_t LogResolution = 0;
        std::vector<uint8_t> Write() const;
    };

    // One sensor's decoded reading.
    struct SensorGroup {
        float VoltageWord0 = 0.0f;
        float VoltageWord1 = 0.0f;
        float TempVoltage = 0.0f;
        float Ratio = 0.0f;
        float Lambda = 0.0f;
        uint32_t DeviceTime = 0;
        bool Fresh = false;
    };

    DeviceAirfuel();
    ~DeviceAirfuel() override;

    // DeviceCANExt
    uint16_t Open(const CANExtFrame *announcement) override;
    uint16_t Reopen() override;
    uint16_t Close() override;

    // The 64-byte blocks read afresh into the caller's buffer.
    uint16_t ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    uint16_t ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);

    uint16_t ReadSensor1();
    uint16_t ReadSensor2();
    uint16_t WriteControl();
    uint16_t ReadStatus(uint8_t *destination);
    uint16_t ResetLog();
    uint16_t StartLog();
    uint16_t StopLog();
    uint16_t ApplyChannelRates();
    uint16_t SetChannelRate(uint8_t channel, uint16_t rate);
    uint16_t ReadChannelConfig(uint8_t channel);
    // Drops frames left of an earlier transfer of the channel, then sends 55+i.
    uint16_t StartLogTransfer(uint8_t channel);
    uint16_t EndLogTransfer(uint8_t channel);

    // Writes the rates of mode 0, 1 or 2 into the six configurations and
    // remembers the mode, then sends the rates; 26 (nothing changed) for
    // another mode.
    uint16_t SetLogResolution(uint8_t mode);
    // Reads back the configuration of every log channel whose rate is set.
    uint16_t ReadChannelConfigs();
    // Receives the log of one channel into a fresh buffer of its log length
    // (the transfer was started with StartLogTransfer); the buffer is kept
    // only when the whole log arrived.
    uint16_t DownloadLog(uint8_t channel);

    // IDynoValueCache; 22 for an item outside 1..6.
    uint16_t ReadValue(uint32_t item) override;
    uint16_t GetValue(uint32_t item, float *value) override;
    uint16_t GetValueTime(uint32_t item, uint32_t *deviceTime) override;
    void ClearValues() override;

    // Decodes a sensor answer's four words with full-scale count F, upper
    // reference (tenths of a volt) and stoichiometric ratio; sensor 1 carries
    // lambda in w2 and temperature in w3, sensor 2 the other way round.
    static SensorGroup DecodeSensor(bool sensor1, const uint16_t words[4], uint32_t fullScale, uint32_t upperRef,
                                    float stoichRatio);
    static float Lambda(uint16_t word, uint32_t fullScale);
    static float Voltage(uint16_t word, uint32_t fullScale, uint32_t upperRef);

    std::array<uint8_t, kBlockSize> InfoBlock() const;
    std::array<uint8_t, kBlockSize> IdentityBlock() const;
    AirfuelFuelBlock FuelBlock() const;
    void SetFuelLogResolution(uint8_t mode);
    SensorLogConfig LogConfig(uint8_t channel) const;
    // The downloaded log of a channel (empty when none).
    std::vector<uint8_t> LogBuffer(uint8_t channel) const;
    bool HasLogBuffer(uint8_t channel) const;
    // Frees every download buffer and zeroes every log length.
    void FreeLogBuffers();
    SensorGroup Sensor1() const;
    SensorGroup Sensor2() const;

protected:
    // After Open or Reopen, under the request lock; the first failing step's status.
    uint16_t Configure();
    uint16_t OpenLocked(const CANExtFrame *announcement);
    uint16_t ReadSensor(bool sensor1);
    // What the log frames of a channel's transfer are matched by.
    CANExtFrame LogFramePattern(uint8_t channel) const;

    // Set through the progress callback (by address) to stop a log download.
    uint8_t m_cancel = 0;
    bool Cancelled();

private:
    mutable std::mutex m_dataLock;
    AirfuelFuelBlock m_fuel;
    std::array<SensorLogConfig, kLogChannels> m_logConfigs{};
    std::array<std::vector<uint8_t>, kLogChannels> m_logBuffers;
    std::array<bool, kLogChannels> m_hasBuffer{};
    SensorGroup m_sensor2;
    SensorGroup m_sensor1;
    std::array<uint8_t, kBlockSize> m_identity{};
    std::array<uint8_t, kBlockSize> m_info{};
};
