#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVList.h"
#include "core/KVThreads.h"
#include "core/SmartPointer.h"
#include "hardware/DeviceDrum.h"
#include "hardware/IModule.h"

class GenericChannel;
class ICore;

// The drum controller's host object: module kind 8, name "Drum". It publishes
// up to 23 live channels (the drum 2 and sum channels only with a second
// drum), reads the drum every 50 ms on its own task, drives the on-device log
// for a run and writes the drum's records into run files. Created by the
// drum's CAN-extension factory and held as SmartPointer<IModule>; the hardware
// manager attaches the gateway and the announcement before Connect.
class ModuleDrum : public DeviceDrum, public IModule, public KVUnknown {
public:
    static constexpr uint16_t kKind = 8;
    static constexpr const char *kName = "Drum";
    static constexpr uint32_t kTaskPeriodMs = 50;
    static constexpr uint32_t kConnectSettleMs = 250;
    static constexpr size_t kDrumRecordSize = 662;

    // Opens the drum information window or the torque-cell calibration
    // wizard for a module; installed by the device windows, which live above
    // this library. Without one, ShowInfo or Calibrate answers 26.
    using WindowHook = std::function<uint16_t(ModuleDrum &module, QWidget *owner)>;
    static void SetInfoWindowHook(WindowHook hook);
    static void SetCalibrationWindowHook(WindowHook hook);

    ModuleDrum();

    // IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    uint16_t Reconnect() override;
    uint16_t ResetLog() override { return DeviceDrum::ResetLog(); }
    uint16_t CheckLog(bool *usable) override;
    uint16_t StartLog() override;
    uint16_t StopLog() override { return DeviceDrum::StopLog(); }
    uint16_t UpdateLog(uint32_t *totalSamples) override;
    uint16_t ProcessLog(LogProgressCallback progress) override;
    uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *owner) override;
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    void ChannelsChanged() override;
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_guid.GetText(); }
    uint16_t GetModuleKind() override { return kKind; }
    uint16_t GetInstance() override { return m_moduleInstance; }
    std::string GetName() override { return kName; }
    uint16_t GetMaxChannels() override { return 23; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return true; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // Engine speed (pair[0], rpm; 0 without a sample) and correction factor
    // (pair[1]; 1 without a sample) from the newest samples of the engine-RPM
    // and correction-factor channels; context is the module.
    static void GetRpmAndCorrection(void *context, float *pair);

    // Called on the module's task thread every 50 ms; takes only the channel
    // locks (and the device's request lock for its reads).
    bool PollTask();

    // The 662-byte drum record of a run file.
    std::vector<uint8_t> GetDrumRecord(uint16_t position) const;
    std::array<uint8_t, kStatusSize> LogStatus() const;
    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_token; }

protected:
    ~ModuleDrum() override;

private:
    void CreateChannels();

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_guid;
    uint16_t m_moduleInstance = 0;
    bool m_connected = false;
    uint32_t m_threadId = 0;
    bool m_firstSample = true;
    uint32_t m_timeBase = 0;
    uint32_t m_lastDeviceTime = 0;
    std::unique_ptr<KVListT<GenericChannel>> m_channels;
    std::array<uint8_t, kStatusSize> m_logStatus{};
    // The engine-RPM and correction-factor channels, guarded by m_sourceLock
    // (taken before either channel's own lock). Retired channels stay
    // allocated in the factory, so the pointers stay valid.
    GenericChannel *m_rpmChannel = nullptr;
    GenericChannel *m_correctionChannel = nullptr;
    mutable std::mutex m_sourceLock;
    ICore *m_core = nullptr;
    uint32_t m_token;
};
