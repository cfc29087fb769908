#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/GenericChannel.h"
#include "core/KVGUID.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "hardware/IModule.h"

class DeviceCANExt;
class IDynoValueCache;
class KVThreads;

// One live channel a dyno module publishes: its texts, quantity class (type
// id), item number (parameter id), unit id, whether the module marks it in
// use so that its task reads the item even when nobody chose it, and whether
// load control may target it.
struct DynoChannelSpec {
    std::string Name;
    std::string Abbreviation;
    std::string Description;
    uint16_t TypeID;
    uint32_t Item;
    uint32_t Unit;
    bool InUse;
    bool Controllable = false;
};

// The windows the layer above installs for a kind of module.
enum class ModuleWindow { Info, Calibration };

// The host object of the USB gateway and of every dyno module behind it: the
// IModule operations that only answer, the connect and disconnect skeleton,
// the 50 ms task with its time base, the module's channels and the windows
// installed for its kind. A module adds its device (through the hooks below),
// its channel table, its task pass and its records.
//
// Connect: a module that still has its connection, its task or its channels
// (also when its device was closed under it) is disconnected first, so it
// never runs a second task; then the device opens, settles 250 ms, the
// identity is taken, the channels are created and the task starts.
// Disconnect stops the task, closes the device, resets the time base and
// retires the channels. A derived destructor calls Disconnect: the task
// calls into the derived object.
//
// Connect, Disconnect and the channel operations run on the user-interface
// thread and take the core's lock; the task takes only the channel list's
// and the channels' locks.
class DynoModuleHost : public IModule, public KVUnknown {
public:
    static constexpr uint32_t kTaskPeriodMs = 50;
    static constexpr uint32_t kConnectSettleMs = 250;

    // Opens a window for a module of the kind it was installed for.
    using WindowOpener = std::function<uint16_t(DynoModuleHost &module, QWidget *owner)>;
    // Installs the window for every module of the kind; an empty opener
    // removes it. Typed installation: ModuleWindows<M>. Any thread.
    static void InstallWindow(uint16_t kind, ModuleWindow window, WindowOpener opener);
    static bool IsWindowInstalled(uint16_t kind, ModuleWindow window);

    // IModule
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
    // The installed window of the module's kind; 26 without one.
    uint16_t ShowInfo(QWidget *owner) override;
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *owner) override;
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override;
    std::string GetGUIDString() override { return m_guid.GetText(); }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return m_instance; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return m_maxChannels; }
    // Channels of this module that are active or in use.
    uint32_t GetChannelsActive() override;
    // Whether a window is installed for the module's kind.
    bool HasInfo() override;
    bool HasConfig() override { return false; }
    bool HasCalibration() override;
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // One pass of the task (every 50 ms on its thread); always true. Idle
    // while the module is not connected or its device not open and ready.
    bool PollTask();

    // The module's identity token: the file key of its channels.
    uint32_t GetIdentityToken() const override { return m_token; }
    // The task's thread id, 0 when none runs.
    uint32_t GetTaskId() const { return m_taskId; }
    // How many tasks the module runs: 0 or 1.
    uint32_t GetTaskCount() const;

protected:
    // What never changes for a module class. A null task name: no task.
    struct Identity {
        uint16_t kind;
        const char *name;
        const char *taskName;
        uint16_t maxChannels;
    };

    explicit DynoModuleHost(const Identity &identity);
    ~DynoModuleHost() override;

    // The device: open (Connect), close (Disconnect), its state for the
    // task, and its identity once open (identifier and instance).
    virtual uint16_t OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    virtual bool IsDeviceOpen() const = 0;
    virtual bool IsDeviceReady() const = 0;
    virtual void TakeDeviceIdentity() = 0;

    // Before the device opens (settings the device takes at open).
    virtual void PrepareConnect() {}
    // The module's channels in creation order, asked once the device is open.
    virtual std::vector<DynoChannelSpec> ChannelTable() { return {}; }
    // Creates the channel table's channels; the gateway publishes none.
    virtual void PublishChannels();
    // The task's work of one pass, while connected, open and ready.
    virtual void TaskPass() {}
    // At Disconnect, after the device closed and before the channels retire.
    virtual void ForgetChannels() {}

    // Every module of one device type gets the same identifier: the type as
    // a little-endian u16 in bytes 0 and 1, the rest zero.
    void SetGUIDFromDeviceType(uint16_t deviceType);
    void SetGUID(const KVGUID &guid) { m_guid = guid; }
    void SetInstance(uint16_t instance) { m_instance = instance; }
    const KVGUID &GetGUID() const { return m_guid; }

    // Creates the channels in order (inactive, short history, the marked
    // ones in use or controllable), posts WM_CHANNELS_CHANGED, then fills the
    // channel list with every live channel whose file key is the token.
    // Without a core, or with its lock refused, the list stays empty.
    void CreateChannels(std::span<const DynoChannelSpec> specs);

    // One pass over a device's value cache: clears it, reads every item whose
    // channel is active or in use (stopping at the first failure) and appends
    // a sample to each of them whose group is fresh. The time base is the
    // core clock as a double at the first read after Connect, advanced by the
    // device clock's difference taken modulo 2^32; a sample is timed by the
    // device clock of its answer. Answers how many samples were appended.
    uint32_t PollPass(IDynoValueCache &values);

    // The common header record and the module's own record into a run file,
    // both or neither: 64 without a file, 20 when a record has not its size.
    // Defined in DynoModuleRecords.h, which the modules' sources include.
    template <size_t N>
    uint16_t WriteModuleRecords(uint16_t position, KVFileRunFile8 *file, const std::vector<uint8_t> &record,
                                void (KVFileRunFile8::*setRecord)(uint16_t, std::span<const uint8_t, N>));

    // Refers to the module's channels; the ChannelFactory owns them. Changed
    // only while the task is stopped.
    KVListT<GenericChannel> &Channels() { return m_channels; }

private:
    void ResetTimeBase();

    const uint16_t m_kind;
    const std::string m_name;
    const char *const m_taskName;
    const uint16_t m_maxChannels;
    const uint32_t m_token;
    std::unique_ptr<KVThreads> m_threads;
    KVGUID m_guid;
    uint16_t m_instance = 0;
    std::atomic<bool> m_connected{false};
    uint32_t m_taskId = 0;
    KVListT<GenericChannel> m_channels;
    bool m_firstSample = true;
    // Milliseconds of the core clock at the device time m_lastDeviceTime.
    double m_timeBaseMs = 0.0;
    uint32_t m_lastDeviceTime = 0;
};

// The host of a dyno module behind the gateway: its CAN-extension device
// (reopened at Connect, closed at Disconnect) and, for the modules that
// publish values, the device's value cache that the task reads.
class CANExtModuleHost : public DynoModuleHost {
protected:
    // `device` and `values` are parts of the derived object.
    CANExtModuleHost(DeviceCANExt &device, IDynoValueCache *values, const Identity &identity);

    uint16_t OpenDevice() override;
    void CloseDevice() override;
    bool IsDeviceOpen() const override;
    bool IsDeviceReady() const override;
    // The identifier from the device type, the instance from the announcement.
    void TakeDeviceIdentity() override;
    // A pass over the value cache (PollPass).
    void TaskPass() override;

private:
    DeviceCANExt &m_device;
    IDynoValueCache *const m_values;
};

// The typed installation of a module class's windows: the windows layer
// gives a function of the module class itself. M names its kind as M::kKind.
template <class M> class ModuleWindows {
public:
    using WindowHook = std::function<uint16_t(M &module, QWidget *owner)>;
    using InfoWindowHook = WindowHook;

    static void SetInfoWindowHook(WindowHook hook) { Install(ModuleWindow::Info, std::move(hook)); }
    static void SetCalibrationWindowHook(WindowHook hook) { Install(ModuleWindow::Calibration, std::move(hook)); }

    static void Install(ModuleWindow window, WindowHook hook)
    {
        DynoModuleHost::WindowOpener opener;
        if (hook) {
            opener = [hook = std::move(hook)](DynoModuleHost &module, QWidget *owner) -> uint16_t {
                M *typed = dynamic_cast<M *>(&module);
                return typed ? hook(*typed, owner) : IModule::kNotSupported;
            };
        }
        DynoModuleHost::InstallWindow(M::kKind, window, std::move(opener));
    }
};
