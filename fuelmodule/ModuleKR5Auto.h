#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVList.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/KR5LiveStream.h"
#include "hardware/IFuelModuleDevice.h"
#include "hardware/IModule.h"
#include "hardware/USBFactory.h"

class GenericChannel;
class ICore;
class KVThreads;

// The host of the fuel-injection controller RLX: the controller's device
// object and its IModule. Once connected it publishes one live channel per
// entry of the controller's channel list; a 50 ms task receives the frames
// the controller streams and appends one sample per frame to each streamed
// channel, stamped with the controller's own millisecond counter.
//
// Threads: Connect, Disconnect, Reconnect, the capability queries and the
// dialogs run on the user-interface thread; PollDevice and everything it
// calls on the host's task. Disconnect stops the task before it retires the
// channels or closes the device.
class ModuleKR5Auto final : public DeviceKR5Auto, public IModule, public IFuelModuleDevice {
public:
    static constexpr uint16_t kModuleKind = 2;
    static constexpr uint32_t kPeriodMs = 50;
    static constexpr uint8_t kSlotCapacity = 16;
    static constexpr uint16_t kMaxChannels = 64;
    static constexpr uint32_t kActiveCodeCapacity = 255;
    static constexpr uint32_t kStreamListBytes = 9;
    static constexpr uint32_t kMaxStreams = 4;
    static constexpr uint32_t kOpenSettleMs = 250;
    static constexpr uint32_t kStreamRecordPauseMs = 100;
    static constexpr uint32_t kVersion130 = 0x01030000;
    static constexpr uint32_t kVersion140 = 0x01040000;
    static constexpr uint32_t kVersion142 = 0x01040002;
    static constexpr uint32_t kVersion150 = 0x01050000;
    static constexpr uint32_t kCodeEngineSpeed = 11;

    static constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR\\DIKR5Auto";
    static constexpr const char *kConnectedValue = "HasBeenConnected";
    static constexpr const char *kOutOfDateText = "RLX config is out of date. Click OK to update it.";
    static constexpr const char *kEngineText = "You must turn off vehicle before continuing.";
    static constexpr const char *kUpdateFailedText = "Failed updating configs. Unplug and reconnect device to try again.";
    static constexpr const char *kWarningCaption = "Warning!";
    static constexpr const char *kErrorCaption = "Error!";

    ModuleKR5Auto();
    ~ModuleKR5Auto() override;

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
    uint16_t ShowErrors(QWidget *) override { return 0; }
    uint16_t ClearErrors(QWidget *) override { return 0; }
    void AnnounceChannels() override;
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
    bool HasCalibration() override;
    bool HasFirmwareUpdate() override { return true; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // ---- what the hardware manager checks before it registers the module
    uint16_t ReadVersionRecord(uint8_t *record) override { return DeviceKR5Auto::ReadVersionRecord(record); }
    uint16_t ReadInfoBlock(uint8_t *block) override { return DeviceKR5Auto::ReadInfoBlock(block); }

    // ---- own operations
    // The task callback, every 50 ms; always true (the task goes on).
    bool PollDevice();
    // Receives and decodes the pending frames of the frame record's stream.
    void DecodeLiveFrame(uint8_t *frame);
    // Finds this host's channels again and the codes to stream.
    void UpdateThread();
    // Builds and sends one stream record per listed stream.
    void WriteStreamRecords();
    // Adds the entries newer firmware has to the controller's channel list.
    uint16_t CompleteChannelList();
    void ReadConnectedFlag();
    void WriteConnectedFlag();

    // The host's identity token: the file key of its channels.
    uint32_t GetToken() const { return m_token; }
    uint32_t GetIdentityToken() const override { return m_token; }
    // The stream records as last prepared (count x 263 bytes).
    const std::vector<uint8_t> &GetStreamRecords() const { return m_streamRecords; }
    const ChannelList *GetChannelList() const { return m_channelList.get(); }

private:
    uint16_t ReadFirmwareNumber(uint32_t &version);
    uint16_t CheckConfiguration();
    uint16_t ReadStreams();
    int StreamCount() const;
    uint16_t StreamCode(int index) const;
    uint32_t BoostCode();
    void RetireChannels(bool announce);

    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_source;
    const int16_t m_kind = kModuleKind;
    const std::string m_name = "RLX";
    const int16_t m_instance = 0;
    ICore *m_core = nullptr;
    uint8_t m_connectedHost = 0;
    uint32_t m_taskId = 0;
    const uint32_t m_period = kPeriodMs;
    std::vector<uint32_t> m_activeCodes;
    std::unique_ptr<ChannelList> m_channelList;
    uint8_t m_streamList[kStreamListBytes] = {};
    std::vector<uint8_t> m_streamRecords;
    std::atomic<bool> m_rebuild{false};
    int32_t m_activeCount = 0;
    std::vector<double> m_values;
    KR5FrameClock m_frameClock;
    const uint8_t m_slotCapacity = kSlotCapacity;
    uint8_t m_hasBeenConnected = 0;
    KVListT<GenericChannel> m_ownChannels;
    const uint32_t m_token;
};

using KR5AutoFactory = USBFactory<ModuleKR5Auto>;
// The USB factory of the controller host (products 0x0500 and 0x0501).
SmartPointer<IUSBModuleFactory> NewKR5AutoFactory();
