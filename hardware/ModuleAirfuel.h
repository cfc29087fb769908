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
#include "hardware/DeviceAirfuel.h"
#include "hardware/DynoModuleHost.h"
#include "hardware/IModule.h"

// The air/fuel module's host object: module kind 4, name "Airfuel", six live
// channels, a 50 ms task that reads the sensors and appends samples, the
// on-device log of a run and the module's run-file records. Created by its
// CAN-extension factory for device type 244 and held as SmartPointer<IModule>;
// the hardware manager attaches the gateway's transport and the announcement
// before Connect.
//
// Connect, Disconnect, the log operations, the record writers and the
// information window run on the user-interface thread; the task on its own.
class ModuleAirfuel : public DeviceAirfuel, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 4;
    static constexpr const char *kName = "Airfuel";
    static constexpr const char *kTaskName = "ModuleAirfuel";
    static constexpr uint32_t kTaskPeriodMs = 50;
    static constexpr uint32_t kConnectSettleMs = 250;
    static constexpr uint16_t kMaxChannels = 6;

    // Opens the module's information window; installed by the device windows,
    // which live above this library. Without it ShowInfo answers 26.
    using InfoWindowHook = std::function<uint16_t(ModuleAirfuel &module, QWidget *owner)>;
    static void SetInfoWindowHook(InfoWindowHook hook);

    ModuleAirfuel();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override;
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override;
    uint16_t StopLog() override;
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return 0; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_host.GetGUID().GetText(); }
    uint16_t GetModuleKind() override { return kKind; }
    uint16_t GetInstance() override { return m_instance; }
    std::string GetName() override { return kName; }
    uint16_t GetMaxChannels() override { return kMaxChannels; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return true; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // The 262-byte run-file record: position, information and identity
    // blocks, the status bytes of StartLog, the fuel block and the number of
    // log channels.
    std::vector<uint8_t> GetAirfuelRecord(uint16_t position) const;

    // Called every 50 ms on the module's task; always answers true.
    bool PollTask();

    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_host.GetIdentityToken(); }
    std::array<uint8_t, 3> GetStatusBytes() const { return m_status; }
    // The task's thread id, 0 when none runs.
    uint32_t GetTaskId() const { return m_taskId; }

protected:
    ~ModuleAirfuel() override;

private:
    std::unique_ptr<KVThreads> m_threads;
    DynoModuleHost m_host{kKind};
    uint16_t m_instance = 0;
    std::array<uint8_t, 3> m_status{};
    std::atomic<bool> m_connected{false};
    uint32_t m_taskId = 0;
};
