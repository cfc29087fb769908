#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVThreads.h"
#include "core/SmartPointer.h"
#include "hardware/DevicePendant.h"
#include "hardware/ICANExtModuleFactory.h"
#include "hardware/IModule.h"

// The hand pendant's host object: module kind 9, name "Pendant", no channels.
// Its 50 ms task dispatches the input changes the pendant reports; each
// change is broadcast through the core's MessageHandler as WM_PENDANT_KEY + n
// (n = 2k when input k turns on, 2k + 1 when it turns off), wParam and lParam
// 0. The application shell switches the lamps through ReadStatus and
// WriteStatus. Created by the CAN-extension factory for device type 16.
class ModulePendant : public DevicePendant, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 9;
    static constexpr const char *kName = "Pendant";
    static constexpr const char *kTaskName = "ModulePendant";
    static constexpr uint32_t kConnectSettleMs = 250;
    static constexpr uint32_t kUpdatePeriodMs = 50;

    // Opens the module's information window; installed by the device windows,
    // which live above this library. Without it ShowInfo answers 26.
    using InfoWindowHook = std::function<uint16_t(ModulePendant &module, QWidget *owner)>;
    static void SetInfoWindowHook(InfoWindowHook hook);

    ModulePendant();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override { return 0; }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override { return 0; }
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
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_guid.GetText(); }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return m_moduleInstance; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return 0; }
    uint32_t GetChannelsActive() override { return 0; }
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // The 130-byte pendant record of a run file.
    std::vector<uint8_t> GetPendantRecord(uint16_t position) const;
    uint32_t GetIdentityToken() const override { return m_token; }
    // One pass of the task (the worker calls it every 50 ms); always true.
    bool PollTask();

protected:
    ~ModulePendant() override;

private:
    // Posts WM_PENDANT_KEY + n when the core is present; the task's thread.
    static void PostKey(int n);
    void CreateChannels();

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_guid;
    uint16_t m_kind = kKind;
    std::string m_name = kName;
    uint16_t m_moduleInstance = 0;
    std::atomic<bool> m_connected{false};
    uint32_t m_threadId = 0;
    uint32_t m_updatePeriodMs = kUpdatePeriodMs;
    uint32_t m_token;
};

// The CAN-extension factory of the hand pendant (device type 16).
SmartPointer<ICANExtModuleFactory> CreatePendantFactory();
