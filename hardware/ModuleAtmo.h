#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KVThreads.h"
#include "core/SmartPointer.h"
#include "hardware/DeviceAtmo.h"
#include "hardware/DynoModuleHost.h"
#include "hardware/IModule.h"

// The atmosphere module's host object: module kind 5, name "Atmo", eight
// live channels (the air temperature and the correction factor always in use,
// so every pass reads the board), a 50 ms task, and its run-file record. No
// on-device log. Created by its CAN-extension factory for device type 245 and
// held as SmartPointer<IModule>; the hardware manager attaches the gateway's
// transport and the announcement before Connect.
//
// Connect, Disconnect, ChannelsChanged, StartLog and the record writer run on
// the user-interface thread; the task on its own.
class ModuleAtmo : public DeviceAtmo, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 5;
    static constexpr const char *kName = "Atmo";
    static constexpr const char *kTaskName = "ModuleAtmo";
    static constexpr uint32_t kTaskPeriodMs = 50;
    static constexpr uint32_t kConnectSettleMs = 250;
    static constexpr uint16_t kMaxChannels = 8;

    // Opens the module's information window; installed by the device windows,
    // which live above this library. Without it ShowInfo answers 26.
    using InfoWindowHook = std::function<uint16_t(ModuleAtmo &module, QWidget *owner)>;
    static void SetInfoWindowHook(InfoWindowHook hook);

    ModuleAtmo();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override { return 0; }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override;
    uint16_t StopLog() override { return 0; }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    // Takes the core's power-correction standard for the next readings.
    void ChannelsChanged() override;
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_host.GetGUID().GetText(); }
    uint16_t GetModuleKind() override { return kKind; }
    uint16_t GetInstance() override { return m_instance; }
    std::string GetName() override { return kName; }
    uint16_t GetMaxChannels() override { return kMaxChannels; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // The 138-byte run-file record: position, information block, identity
    // block (after the NaN replacement) and the board words taken at StartLog.
    std::vector<uint8_t> GetAtmoRecord(uint16_t position) const;

    // Called every 50 ms on the module's task; always answers true.
    bool PollTask();

    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_host.GetIdentityToken(); }
    std::array<uint8_t, 8> GetBoardSnapshot() const { return m_snapshot; }
    // The task's thread id, 0 when none runs.
    uint32_t GetTaskId() const { return m_taskId; }

protected:
    ~ModuleAtmo() override;

private:
    std::unique_ptr<KVThreads> m_threads;
    DynoModuleHost m_host{kKind};
    uint16_t m_instance = 0;
    std::array<uint8_t, 8> m_snapshot{};
    std::atomic<bool> m_connected{false};
    uint32_t m_taskId = 0;
};
