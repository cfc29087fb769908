#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hardware/DeviceDrum.h"
#include "hardware/DynoModuleHost.h"

class GenericChannel;

// The drum controller's host object: module kind 8, name "Drum". It publishes
// up to 23 live channels (the drum 2 and sum channels only with a second
// drum), reads the drum every 50 ms on its own task, drives the on-device log
// for a run and writes the drum's records into run files. Created by the
// drum's CAN-extension factory and held as SmartPointer<IModule>; the hardware
// manager attaches the gateway and the announcement before Connect.
class ModuleDrum : public DeviceDrum, public CANExtModuleHost, public ModuleWindows<ModuleDrum> {
public:
    static constexpr uint16_t kKind = 8;
    static constexpr const char *kName = "Drum";
    static constexpr size_t kDrumRecordSize = 662;

    ModuleDrum();

    // IModule, beside what the host answers. The information window and the
    // torque-cell calibration wizard are installed by the device windows
    // (SetInfoWindowHook, SetCalibrationWindowHook).
    uint16_t ResetLog() override { return DeviceDrum::ResetLog(); }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override;
    uint16_t StopLog() override { return DeviceDrum::StopLog(); }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    void ChannelsChanged() override;
    using CANExtModuleHost::GetInstance;

    // Engine speed (pair[0], rpm; 0 without a sample) and correction factor
    // (pair[1]; 1 without a sample) from the newest samples of the engine-RPM
    // and correction-factor channels; context is the module.
    static void GetRpmAndCorrection(void *context, float *pair);

    // The 662-byte drum record of a run file.
    std::vector<uint8_t> GetDrumRecord(uint16_t position) const;
    std::array<uint8_t, kStatusSize> LogStatus() const;

protected:
    ~ModuleDrum() override;

private:
    // A channel's transfer asked this many times before its download fails.
    static constexpr int kLogTransferAttempts = 3;
    uint16_t TransferLog(uint8_t channel);
    // The log resolution of the core's settings, taken at open.
    void PrepareConnect() override;
    // The channels of the loaded drums and fitted options.
    std::vector<DynoChannelSpec> ChannelTable() override;
    void ForgetChannels() override;

    std::array<uint8_t, kStatusSize> m_logStatus{};
    // The engine-RPM and correction-factor channels, guarded by m_sourceLock
    // (taken before either channel's own lock). Retired channels stay
    // allocated in the factory, so the pointers stay valid.
    GenericChannel *m_rpmChannel = nullptr;
    GenericChannel *m_correctionChannel = nullptr;
    mutable std::mutex m_sourceLock;
};
