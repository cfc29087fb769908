#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVGUID.h"
#include "core/KVList.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5LiveStream.h"
#include "hardware/IFuelModuleDevice.h"
#include "hardware/IModule.h"

class GenericChannel;
class ICore;
class KVThreads;

// What the two fuel-module hosts share: the IModule operations that only
// answer or open a window through IFuelModuleUI, the "HasBeenConnected"
// setting, the stream list, the live channels made from the device's channel
// list and their retirement, and the connect and disconnect skeleton with
// its 50 ms task. A host adds its device's configuration read, which
// channels start Enabled, how its streams stop, and the task's pass.
//
// Connect: reads the setting, disconnects a connected host first, opens the
// device, settles 250 ms, takes the device's identifier, reads the model's
// configuration, prepares the stream records, creates the channels and
// starts the task. Disconnect stops the task, retires the channels, stops the
// streams of a device still connected, closes it and writes the setting. A
// derived destructor calls Disconnect: the task calls into the derived object.
//
// Threads: Connect, Disconnect, Reconnect, the capability queries and the
// dialogs run on the user-interface thread; the task pass on the host's task.
class KR5ModuleHost : public IModule, public IFuelModuleDevice {
public:
    static constexpr uint32_t kPeriodMs = 50;
    static constexpr uint32_t kActiveCodeCapacity = 255;
    static constexpr uint32_t kStreamListBytes = 9;
    static constexpr uint32_t kMaxStreams = 4;
    static constexpr uint32_t kOpenSettleMs = 250;
    static constexpr const char *kConnectedValue = "HasBeenConnected";

    // ---- IModule
    uint16_t QueryInterface(const KVGUID &iid, void **object) override;
    uint16_t Connect() override;
    uint16_t Disconnect() override;
    // Answers what Connect answered.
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
    // The streams are set up again in the task's next pass.
    void ChannelsChanged() override;
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_source.GetText(); }
    uint16_t GetModuleKind() override { return m_model.kind; }
    uint16_t GetInstance() override { return 0; }
    std::string GetName() override { return m_model.name; }
    uint16_t GetMaxChannels() override { return m_model.maxChannels; }
    uint32_t GetChannelsActive() override;
    // The window flags follow the installed user interface (IFuelModuleUI).
    bool HasInfo() override;
    bool HasConfig() override;
    bool HasCalibration() override;
    bool HasFirmwareUpdate() override;
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // ---- what the hardware manager checks before it registers the module
    uint16_t ReadVersionRecord(uint8_t *record) override { return m_device.ReadVersionRecord(record); }
    uint16_t ReadInfoBlock(uint8_t *block) override { return m_device.ReadInfoBlock(block); }

    // ---- the setting "HasBeenConnected" under the model's registry key; a
    // value of another type counts as false.
    void ReadConnectedFlag();
    void WriteConnectedFlag();

    // The host's identity token: the file key of its channels.
    uint32_t GetToken() const { return m_token; }
    uint32_t GetIdentityToken() const override { return m_token; }
    // The stream records as last prepared (count x 263 bytes).
    const std::vector<uint8_t> &GetStreamRecords() const { return m_streamRecords; }
    const ChannelList *GetChannelList() const { return m_channelList.get(); }

    // ---- after a configuration write: the device's channel list in place of
    // the host's. Waits for a running task pass to end, so the task never
    // sees the list change under it. User-interface thread, without the
    // device's request lock held.
    void ReplaceChannelList(std::unique_ptr<ChannelList> list);

protected:
    // What differs between the two models and never changes.
    struct Model {
        uint16_t kind;
        const char *name;
        const char *registryKey;
        const char *taskName;
        uint16_t maxChannels;
        uint8_t slotCapacity;
        // Whether the channels carry the device's identifier as source.
        bool channelSource;
        // Whether Connect posts WM_CHANNELS_CHANGED itself (under the core's
        // lock); without, AnnounceChannels does.
        bool announceAtConnect;
        // Whether Disconnect retires one filter per channel-list entry.
        bool retirePerCode;
    };

    // `device` is a part of the derived object.
    KR5ModuleHost(DeviceBaseKR5 &device, const Model &model);
    ~KR5ModuleHost() override;

    // After the device opened and gave its identifier: the channel list and
    // the model's checks, then the stream list read and its streams stopped.
    virtual uint16_t ReadConfiguration() = 0;
    // Whether the channel of the code starts Enabled.
    virtual bool EnabledAtConnect(uint32_t code) = 0;
    // At Disconnect, while the device is still connected.
    virtual void StopListedStreams() = 0;
    // The task's pass, every 50 ms; always true.
    virtual bool TaskPass() = 0;

    // Reads the stream list; on failure it reads as empty.
    uint16_t ReadStreams();
    int StreamCount() const;
    uint16_t StreamCode(int index) const;
    // Fills m_ownChannels with this host's live channels, under the core's
    // lock. The task calls it holding the device, and the user-interface
    // thread takes the core's lock before the device (a window opening under
    // the core's lock reads its device), so the lock is only tried: false
    // when it is taken (the list stays as it was), and the caller's rebuild
    // waits for a later pass.
    bool FindOwnChannels(std::string_view label);
    // Retires this host's channels: one filter per channel-list entry (kind,
    // code and token), or one with only the token. Factory lock taken here.
    void RetireChannels(bool perCode, bool announce);
    // The values decoded from one received frame, for the active codes from
    // `base` on: kept in m_values, and appended at the frame's time to the
    // streamed channels (the Enabled or in-use ones of m_ownChannels, counted
    // in list order); a value the frame did not carry (NaN) gives no sample.
    // With `scale`, the catalogue's factor of the code applies. Takes the
    // channel factory's lock. The task's thread.
    void TakeFrameValues(const uint8_t *frame, bool stamped, int32_t base, const std::vector<double> &decoded,
                         bool scale);
    // Whether the task's pass is to set the streams up again: a change was
    // asked for (m_rebuild), or a set-up whose device step failed is due for
    // another try. The task's thread.
    bool TakeRebuild();
    // After a stream set-up, whether its device steps all succeeded. One
    // that failed (a reply lost, or late on a busy host) would leave the
    // streams stopped, and the live values with them, until the channels
    // change again; so it is tried again on the next passes, at most
    // kStreamSetUpTries times in a row. The task's thread.
    void StreamSetUpEnded(bool ok);
    static constexpr int kStreamSetUpTries = 5;

    ICore *const m_core;
    const uint8_t m_slotCapacity;
    KVGUID m_source;
    uint8_t m_connectedHost = 0;
    std::vector<uint32_t> m_activeCodes;
    std::unique_ptr<ChannelList> m_channelList;
    uint8_t m_streamList[kStreamListBytes] = {};
    std::vector<uint8_t> m_streamRecords;
    std::atomic<bool> m_rebuild{false};
    int32_t m_activeCount = 0;
    std::vector<double> m_values;
    KR5FrameClock m_frameClock;
    uint8_t m_hasBeenConnected = 0;
    KVListT<GenericChannel> m_ownChannels;

private:
    void CreateChannels();
    // One task pass under m_passMutex.
    bool RunTaskPass();
    std::mutex m_passMutex;
    // The stream set-up's failures in a row, and whether another try is due
    // (the task's thread only).
    int m_setUpFailures = 0;
    bool m_setUpRetryDue = false;

    DeviceBaseKR5 &m_device;
    const Model m_model;
    const uint32_t m_token;
    std::unique_ptr<KVThreads> m_threads;
    uint32_t m_taskId = 0;
};
