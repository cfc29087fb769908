#pragma once

#include <cstdint>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/DeviceRPM.h"
#include "hardware/DynoModuleHost.h"
#include "hardware/ICANExtModuleFactory.h"

// The engine RPM module's host object: module kind 10, name "RPM", one
// channel "RPM" (type id 3, item 1, revolutions per minute) that the drum
// uses for engine torque and load control may target. Its 50 ms task reads
// the engine speed and appends samples on the gateway's device clock,
// anchored to the core clock at the first read after Connect. Created by the
// CAN-extension factory for device type 242; the hardware manager attaches
// the gateway's transport and the announcement before Connect.
//
// Connect, Disconnect, the log operations and the record writers run on the
// user-interface thread; the task on its own worker thread.
class ModuleRPM : public DeviceRPM, public CANExtModuleHost, public ModuleWindows<ModuleRPM> {
public:
    static constexpr uint16_t kKind = 10;
    static constexpr const char *kName = "RPM";
    static constexpr const char *kTaskName = "ModuleRPM";
    static constexpr uint16_t kTypeID = 3;
    static constexpr uint32_t kUnitRPM = 0xF0001;

    ModuleRPM();

    // IModule, beside what the host answers
    uint16_t ResetLog() override { return DeviceRPM::ResetLog(); }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override { return DeviceRPM::StartLog(); }
    uint16_t StopLog() override { return DeviceRPM::StopLog(); }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    using CANExtModuleHost::GetInstance;

    // The 259-byte RPM record of a run file.
    std::vector<uint8_t> GetRPMRecord(uint16_t position) const;

protected:
    ~ModuleRPM() override;

private:
    // The log transfer asked this many times before its download fails.
    static constexpr int kLogTransferAttempts = 3;
    std::vector<DynoChannelSpec> ChannelTable() override;
};

// The CAN-extension factory of the engine RPM module (device type 242).
SmartPointer<ICANExtModuleFactory> CreateRPMFactory();
