#pragma once

#include <cstdint>

#include "fuelmodule/DeviceKR5Moto.h"
#include "fuelmodule/KR5ModuleHost.h"
#include "hardware/USBFactory.h"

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
class ModuleKR5Moto final : public DeviceKR5Moto, public KR5ModuleHost {
public:
    static constexpr uint16_t kModuleKind = 3;
    static constexpr uint8_t kSlotCapacity = 32;
    static constexpr uint16_t kMaxChannels = 32;
    static constexpr uint32_t kEnableRecordBytes = 14;
    static constexpr uint32_t kFirstBusCode = 0xF00017;
    static constexpr uint32_t kLastBusCode = 0xF00027;

    static constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR\\DIKR5Moto";

    ModuleKR5Moto();
    ~ModuleKR5Moto() override;

    // ---- IModule, beside what the host answers
    uint16_t ShowErrors(QWidget *owner) override;
    uint16_t ClearErrors(QWidget *owner) override;
    bool HasErrorStatus() override;
    bool HasClearErrors() override { return true; }
    using KR5ModuleHost::IsConnected;
    using KR5ModuleHost::ReadInfoBlock;
    using KR5ModuleHost::ReadVersionRecord;

    // ---- own operations
    // The task callback, every 50 ms; always true (the task goes on).
    bool UpdateThread();
    // True when the code is among the codes streamed last.
    bool IsActiveCode(uint32_t code) const;

    static bool IsVehicleBusCode(uint32_t code);

private:
    uint16_t ReadConfiguration() override;
    bool EnabledAtConnect(uint32_t code) override;
    void StopListedStreams() override { StopStream(FirstStreamCode()); }
    bool TaskPass() override { return UpdateThread(); }

    uint16_t FirstStreamCode() const;
    void ReceiveFrames();
    void SetUpStream();

    uint8_t m_frame[kFrameRecordBytes] = {};
};

using KR5MotoFactory = USBFactory<ModuleKR5Moto>;
// The USB factory of the tuning-module host (products 0x0502 and 0x0503).
SmartPointer<IUSBModuleFactory> NewKR5MotoFactory();
