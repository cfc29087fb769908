#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/DeviceAirfuel.h"
#include "hardware/DynoModuleHost.h"

// The air/fuel module's host object: module kind 4, name "Airfuel", six live
// channels, a 50 ms task that reads the sensors and appends samples, the
// on-device log of a run and the module's run-file records. Created by its
// CAN-extension factory for device type 244 and held as SmartPointer<IModule>;
// the hardware manager attaches the gateway's transport and the announcement
// before Connect.
//
// Connect, Disconnect, the log operations, the record writers and the
// information window run on the user-interface thread; the task on its own.
class ModuleAirfuel : public DeviceAirfuel, public CANExtModuleHost, public ModuleWindows<ModuleAirfuel> {
public:
    static constexpr uint16_t kKind = 4;
    static constexpr const char *kName = "Airfuel";
    static constexpr const char *kTaskName = "ModuleAirfuel";
    static constexpr uint16_t kMaxChannels = 6;

    ModuleAirfuel();

    // IModule, beside what the host answers
    uint16_t ResetLog() override;
    uint16_t StartLog() override;
    uint16_t StopLog() override { return DeviceAirfuel::StopLog(); }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowConfig(QWidget *) override { return 0; }
    bool HasConfig() override { return true; }
    using CANExtModuleHost::GetInstance;

    // The 262-byte run-file record: position, information and identity
    // blocks, the status bytes of StartLog, the fuel block and the number of
    // log channels.
    std::vector<uint8_t> GetAirfuelRecord(uint16_t position) const;

    std::array<uint8_t, 3> GetStatusBytes() const { return m_status; }

protected:
    ~ModuleAirfuel() override;

private:
    // The fuel log resolution of the core's settings, taken at open.
    void PrepareConnect() override;
    std::vector<DynoChannelSpec> ChannelTable() override;

    std::array<uint8_t, 3> m_status{};
};
