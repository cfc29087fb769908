#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVList.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceKR5Moto.h"
#include "fuelmodule/KR5LiveStream.h"
#include "hardware/IFuelModuleDevice.h"
#include "hardware/IModule.h"
#include "hardware/USBFactory.h"

class GenericChannel;
class ICore;
class KVThreads;

// The host of the fuel-tuning module KR5: the module's device object and its
// IModule. One live channel per entry of the module's channel list, without
// a source identity; a 50 ms task sets up and starts the module's one stream
// of up to 32 channels, switches the vehicle-bus channels it streams on in
// the module's channel enable record, and appends one sample per frame to
// each streamed channel, stamped with the module's own millisecond counter.
//
// Threads as for the controller host: the user-interface thread connects,
// disconnects and opens the dialogs; UpdateThread runs on the host's task.
// The active codes outlive Disconnect, so a later Connect of the same object
// switches the channels that were streamed on again.
class ModuleKR5Moto final : public DeviceKR5Moto, public IModule, public IFuelModuleDevice {
public:
    static constexpr uint16_t kModuleKind = 3;
    static constexpr uint32_t kPeriodMs = 50;
    static constexpr uint8_t kSlotCapacity = 32;
    static constexpr uint16_t kMaxChannels = 32;
    static constexpr uint32_t kActiveCodeCapacity = 255;
    static constexpr uint32_t kStreamListBytes = 9;
    static constexpr uint32_t kMaxStreams = 4;
    static constexpr uint32_t kEnableRecordBytes = 14;
    static constexpr uint32_t kOpenSettleMs = 250;
    static constexpr uint32_t kFirstBusCode = 0xF00017;
    static constexpr uint32_t kLastBusCode = 0xF00027;

    static constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR\\DIKR5Moto";
    static constexpr const char *kConnectedValue = "HasBeenConnected";

    ModuleKR5Moto();
    ~ModuleKR5Moto() override;

    // ---- IModule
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
    uint16_t WriteHeader(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *owner) override;
    uint16_t Calibrate(QWidget *owner) override;
    uint16_t UpdateFirmware(QWidget *owner) override;
    uint16_t ShowErrors(QWidget *owner) override;
    uint16_t ClearErrors(QWidget *owner) override;
    void ChannelsChanged() override;
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_source.GetText(); }
    uint16_t GetModuleKind() override { return kModuleKind; }
    uint16_t GetInstance() override { return static_cast<uint16_t>(m_instance); }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return kMaxChannels; }
    uint32_t GetChannelsActive() override;
    bool HasInfo() override { return true; }
    bool HasConfig() override { return true; }
    bool HasCalibration() override { return true; }
    bool HasFirmwareUpdate() override { return true; }
    bool HasErrorStatus() override { return true; }
    bool HasClearErrors() override { return true; }

    // ---- what the hardware manager checks before it registers the module
    uint16_t ReadVersionRecord(uint8_t *record) override { return DeviceKR5Moto::ReadVersionRecord(record); }
    uint16_t ReadInfoBlock(uint8_t *block) override { return DeviceKR5Moto::ReadInfoBlock(block); }

    // ---- own operations
    // The task callback, every 50 ms; always true (the task goes on).
    bool UpdateThread();
    // True when the code is among the codes streamed last.
    bool IsActiveCode(uint32_t code) const;
    void ReadConnectedFlag();
    void WriteConnectedFlag();

    static bool IsVehicleBusCode(uint32_t code);

    uint32_t GetToken() const { return m_token; }
    uint32_t GetIdentityToken() const override { return m_token; }
    const std::vector<uint8_t> &GetStreamRecords() const { return m_streamRecords; }
    const ChannelList *GetChannelList() const { return m_channelList.get(); }

private:
    uint16_t ReadStreams();
    int StreamCount() const;
    uint16_t FirstStreamCode() const;
    void ReceiveFrames();
    void SetUpStream();
    void RetireChannels(bool perCode, bool announce);

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_source;
    const int16_t m_kind = kModuleKind;
    const std::string m_name = "KR5";
    const int16_t m_instance = 0;
    ICore *m_core = nullptr;
    uint8_t m_connectedHost = 0;
    uint32_t m_taskId = 0;
    const uint32_t m_period = kPeriodMs;
    std::vector<uint32_t> m_activeCodes;
    std::unique_ptr<ChannelList> m_channelList;
    uint8_t m_streamList[kStreamListBytes] = {};
    std::vector<uint8_t> m_streamRecords;
    uint8_t m_frame[kFrameRecordBytes] = {};
    std::atomic<bool> m_rebuild{false};
    int32_t m_activeCount = 0;
    std::vector<double> m_values;
    KR5FrameClock m_frameClock;
    const uint8_t m_slotCapacity = kSlotCapacity;
    uint8_t m_hasBeenConnected = 0;
    KVListT<GenericChannel> m_ownChannels;
    const uint32_t m_token;
};

using KR5MotoFactory = USBFactory<ModuleKR5Moto>;
// The USB factory of the tuning-module host (products 0x0502 and 0x0503).
SmartPointer<IUSBModuleFactory> NewKR5MotoFactory();
