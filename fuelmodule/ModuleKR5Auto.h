#pragma once

#include <cstdint>

#include "fuelmodule/DeviceKR5Auto.h"
#include "fuelmodule/KR5ModuleHost.h"
#include "hardware/USBFactory.h"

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
class ModuleKR5Auto final : public DeviceKR5Auto, public KR5ModuleHost {
public:
    static constexpr uint16_t kModuleKind = 2;
    static constexpr uint8_t kSlotCapacity = 16;
    static constexpr uint16_t kMaxChannels = 64;
    static constexpr uint32_t kStreamRecordPauseMs = 100;
    static constexpr uint32_t kVersion130 = 0x01030000;
    static constexpr uint32_t kVersion140 = 0x01040000;
    static constexpr uint32_t kVersion142 = 0x01040002;
    static constexpr uint32_t kVersion150 = 0x01050000;
    static constexpr uint32_t kCodeEngineSpeed = 11;

    static constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR\\DIKR5Auto";
    static constexpr const char *kOutOfDateText = "RLX config is out of date. Click OK to update it.";
    static constexpr const char *kEngineText = "You must turn off vehicle before continuing.";
    static constexpr const char *kUpdateFailedText = "Failed updating configs. Unplug and reconnect device to try again.";
    static constexpr const char *kWarningCaption = "Warning!";
    static constexpr const char *kErrorCaption = "Error!";

    ModuleKR5Auto();
    ~ModuleKR5Auto() override;

    // ---- IModule, beside what the host answers
    void AnnounceChannels() override;
    // Only with the calibration window installed, and while the connected
    // controller's identity block does not lock its calibration.
    bool HasCalibration() override;
    // Only with the controller's configuration window installed.
    bool HasConfig() override;
    using KR5ModuleHost::IsConnected;
    using KR5ModuleHost::ReadInfoBlock;
    using KR5ModuleHost::ReadVersionRecord;

    // ---- own operations
    // The task callback, every 50 ms; always true (the task goes on).
    bool PollDevice();
    // Receives and decodes the pending frames of the frame record's stream.
    void DecodeLiveFrame(uint8_t *frame);
    // Finds this host's channels again and the codes to stream.
    bool UpdateThread();
    // Builds and sends one stream record per listed stream; whether the
    // device took them all.
    bool WriteStreamRecords();
    // Adds the entries newer firmware has to the controller's channel list.
    uint16_t CompleteChannelList();

private:
    uint16_t ReadConfiguration() override;
    bool EnabledAtConnect(uint32_t code) override;
    void StopListedStreams() override;
    bool TaskPass() override { return PollDevice(); }

    uint16_t ReadFirmwareNumber(uint32_t &version);
    uint16_t CheckConfiguration();
    uint32_t BoostCode();
};

using KR5AutoFactory = USBFactory<ModuleKR5Auto>;
// The USB factory of the controller host (products 0x0500 and 0x0501).
SmartPointer<IUSBModuleFactory> NewKR5AutoFactory();
