#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/DeviceAtmo.h"
#include "hardware/DynoModuleHost.h"

// The atmosphere module's host object: module kind 5, name "Atmo", eight
// live channels (the air temperature and the correction factor always in use,
// so every pass reads the board), a 50 ms task, and its run-file record. No
// on-device log. Created by its CAN-extension factory for device type 245 and
// held as SmartPointer<IModule>; the hardware manager attaches the gateway's
// transport and the announcement before Connect.
//
// Connect, Disconnect, ChannelsChanged, StartLog and the record writer run on
// the user-interface thread; the task on its own.
class ModuleAtmo : public DeviceAtmo, public CANExtModuleHost, public ModuleWindows<ModuleAtmo> {
public:
    static constexpr uint16_t kKind = 5;
    static constexpr const char *kName = "Atmo";
    static constexpr const char *kTaskName = "ModuleAtmo";
    static constexpr uint16_t kMaxChannels = 8;

    ModuleAtmo();

    // IModule, beside what the host answers
    uint16_t StartLog() override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    // Takes the core's power-correction standard for the next readings.
    void ChannelsChanged() override;
    using CANExtModuleHost::GetInstance;

    // The 138-byte run-file record: position, information block, identity
    // block (after the NaN replacement) and the board words taken at StartLog.
    std::vector<uint8_t> GetAtmoRecord(uint16_t position) const;

    std::array<uint8_t, 8> GetBoardSnapshot() const { return m_snapshot; }

protected:
    ~ModuleAtmo() override;

private:
    std::vector<DynoChannelSpec> ChannelTable() override;

    std::array<uint8_t, 8> m_snapshot{};
};
