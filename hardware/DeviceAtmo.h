#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "hardware/CorrectionStandard.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/IDynoValueCache.h"

// The atmosphere module behind the USB gateway (device type 245): the board
// reading (pressure, air temperature, thermistor, humidity) and the probe
// reading (humidity, thermistor, temperature), the identity block with the
// pressure and temperature calibration, the information block, and the
// power-correction standard from which the live correction factor is
// computed. No on-device log.
//
// The module's task reads on its own thread while the user-interface thread
// opens the device and replaces the correction standard; the value cache,
// the blocks and the standard are guarded by the device's data lock, so a
// pass always computes with one whole standard, the old or the new.
//
// Items: 1 pressure (psi), 2 air temperature, 3 board thermistor,
// 4 humidity, 8 correction factor (command 35); 5 probe humidity, 6 probe
// thermistor, 7 probe temperature (command 36).
class DeviceAtmo : public DeviceCANExt, public IDynoValueCache {
public:
    static constexpr uint16_t kDeviceType = 245;
    static constexpr size_t kBlockSize = 64;

    static constexpr uint16_t kCmdInfoBlock = 8;      // 8..15
    static constexpr uint16_t kCmdIdentityBlock = 24; // 24..31
    static constexpr uint16_t kCmdBoard = 35;
    static constexpr uint16_t kCmdProbe = 36;

    // The pressure is published in pound-force per square inch; the
    // correction standards take inches of mercury (of 3386.389 Pa, the
    // unit of their reference pressures).
    static constexpr double kInHgPerPsi = 6894.757293168 / 3386.388640341;

    // The pressure and air-temperature calibration at the head of the
    // identity block (a value that is not a number reads as 1.0).
    struct Calibration {
        float PressureGain = 1.0f;
        float PressureOffset = 1.0f;
        float TempGain = 1.0f;
        float TempOffset = 1.0f;
    };

    struct BoardGroup {
        float Pressure = 0.0f;   // psi
        float AirTemp = 0.0f;    // degrees Celsius
        float Thermistor = 0.0f; // degrees Celsius
        float Humidity = 0.0f;   // per cent
        float Correction = 0.0f;
        uint32_t DeviceTime = 0;
        bool Fresh = false;
    };

    struct ProbeGroup {
        float Humidity = 0.0f;
        float Thermistor = 0.0f;
        float Temperature = 0.0f;
        float Unused = 0.0f;
        uint32_t DeviceTime = 0;
        bool Fresh = false;
    };

    DeviceAtmo();
    ~DeviceAtmo() override;

    // DeviceCANExt. Close only clears the flags; it sends nothing.
    uint16_t Open(const CANExtFrame *announcement) override;
    uint16_t Reopen() override;
    uint16_t Close() override;

    // The 64-byte blocks read afresh into the caller's buffer (the identity
    // block as the device sends it).
    uint16_t ReadInfoBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    uint16_t ReadIdentityBlock(uint8_t *destination, uint32_t *deviceTime = nullptr);
    uint16_t ReadBoard();
    uint16_t ReadProbe();

    // IDynoValueCache; 22 for an item outside 1..8.
    uint16_t ReadValue(uint32_t item) override;
    uint16_t GetValue(uint32_t item, float *value) override;
    uint16_t GetValueTime(uint32_t item, uint32_t *deviceTime) override;
    void ClearValues() override;

    // The conversions, each in single precision; V(w) = w / F x upper / 10.
    static float Voltage(uint16_t word, uint32_t fullScale, uint32_t upperRef);
    static float Pressure(float volts, const Calibration &calibration);
    static float AirTemperature(float volts, const Calibration &calibration);
    // 0 for a resistance of 0.
    static float Thermistor(float volts);
    static float Humidity(float volts);
    static float ProbeTemperature(float volts);
    // The factor of the standard for a pressure in psi.
    static float Correction(const TCorrectionFactor &standard, float pressurePsi, float airTempC, float humidity);
    static BoardGroup DecodeBoard(const uint16_t words[4], uint32_t fullScale, uint32_t upperRef,
                                  const Calibration &calibration, const TCorrectionFactor &standard);
    static ProbeGroup DecodeProbe(const uint16_t words[4], uint32_t fullScale, uint32_t upperRef);

    // Replaces NaN calibration values at the head of the block by 1.0 and
    // answers the calibration.
    static Calibration SanitiseCalibration(std::array<uint8_t, kBlockSize> &identity);

    void SetCorrectionStandard(const TCorrectionFactor &standard);
    TCorrectionFactor GetCorrectionStandard() const;
    std::array<uint8_t, kBlockSize> InfoBlock() const;
    // After the NaN replacement.
    std::array<uint8_t, kBlockSize> IdentityBlock() const;
    BoardGroup Board() const;
    ProbeGroup Probe() const;

protected:
    uint16_t Configure();
    uint16_t OpenLocked(const CANExtFrame *announcement);

private:
    mutable std::mutex m_dataLock;
    BoardGroup m_board;
    ProbeGroup m_probe;
    std::array<uint8_t, kBlockSize> m_identity{};
    std::array<uint8_t, kBlockSize> m_info{};
    Calibration m_calibration;
    TCorrectionFactor m_correction;
};
