#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVList.h"
#include "core/KVThreads.h"
#include "core/SmartPointer.h"
#include "hardware/DeviceRPM.h"
#include "hardware/ICANExtModuleFactory.h"
#include "hardware/IModule.h"

class GenericChannel;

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
class ModuleRPM : public DeviceRPM, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 10;
    static constexpr const char *kName = "RPM";
    static constexpr const char *kTaskName = "ModuleRPM";
    static constexpr uint16_t kTypeID = 3;
    static constexpr uint32_t kUnitRPM = 0xF0001;
    static constexpr uint32_t kConnectSettleMs = 250;
    static constexpr uint32_t kUpdatePeriodMs = 50;

    // Opens the module's information window; installed by the device windows,
    // which live above this library. Without it ShowInfo answers 26.
    using InfoWindowHook = std::function<uint16_t(ModuleRPM &module, QWidget *owner)>;
    static void SetInfoWindowHook(InfoWindowHook hook);

    ModuleRPM();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override { return DeviceRPM::ResetLog(); }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override { return DeviceRPM::StartLog(); }
    uint16_t StopLog() override { return DeviceRPM::StopLog(); }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_guid.GetText(); }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return m_moduleInstance; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return 1; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // The 259-byte RPM record of a run file.
    std::vector<uint8_t> GetRPMRecord(uint16_t position) const;
    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_token; }
    // One pass of the task (the worker calls it every 50 ms); always true.
    bool PollTask();

protected:
    ~ModuleRPM() override;

private:
    void CreateChannels();
    void FindOwnChannels();

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_guid;
    uint16_t m_kind = kKind;
    std::string m_name = kName;
    uint16_t m_moduleInstance = 0;
    bool m_firstSample = true;
    double m_timeBase = 0.0;
    uint32_t m_lastDeviceTime = 0;
    // Refers to the module's channels; the ChannelFactory owns them.
    KVListT<GenericChannel> m_channels;
    std::atomic<bool> m_connected{false};
    uint32_t m_threadId = 0;
    uint32_t m_updatePeriodMs = kUpdatePeriodMs;
    uint32_t m_token;
};

// The CAN-extension factory of the engine RPM module (device type 242).
SmartPointer<ICANExtModuleFactory> CreateRPMFactory();
