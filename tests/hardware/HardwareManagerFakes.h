/*
 * Ties the life of a fake module's channels to the module through an identity token. The
 * constructor draws a token, a successful Connect stamps it on the channels it creates, and
 * Disconnect retires those carrying it; the destructor disconnects too, so the channels go with
 * their host. Two hosts of one kind can therefore overlap without removing each other's channels.
 * The static members are shared by all hosts of a class: tests read the live counts and steer the
 * fuel module through them.
 */
#pragma once

// Small host objects for the hardware manager's tests: a dyno module that
// really talks to its node through the gateway when it connects, and a fuel
// module that opens its HID device and reports a chosen firmware level.
// Both publish three channels (parameter ids 1 to 3, all off) while
// connected and retire them when they disconnect.

#include <atomic>
#include <cstdio>
#include <string>

#include "core/ChannelFactory.h"
#include "core/ICore.h"
#include "core/IdentityToken.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/HIDDeviceEx.h"
#include "hardware/IFuelModuleDevice.h"
#include "hardware/IModule.h"
#include "platform/bytes/Bytes.h"

namespace hwtest {

inline void PublishChannels(uint16_t kind, uint16_t index, uint32_t token)
{
    ICore *core = GetCore();
    // Without a core or channel factory nothing is published, and Connect still reports success.
    if (!core || !core->GetChannelFactory())
        return;
    for (uint32_t param = 1; param <= 3; ++param) {
        GenericChannel *channel = core->GetChannelFactory()->CreateChannel();
        channel->Name = "Channel " + std::to_string(param);
        channel->ChanID.Kind = kind;
        channel->ChanID.Index = index;
        channel->ChanID.ParamID = param;
        channel->ChanID.FileKey = token;
    }
}

inline void RetireChannels(uint32_t token)
{
    ICore *core = GetCore();
    if (!core || !core->GetChannelFactory())
        return;
    ChannelID filter;
    // Only the token narrows the filter, so the channels go whatever their kind, index or
    // parameter id.
    filter.FileKey = token;
    core->GetChannelFactory()->RetireMatching(filter, 0);
}

// Every IModule operation a test never calls.
class ModuleStubs : public IModule {
public:
    uint16_t Reconnect() override { return 0; }
    uint16_t ResetLog() override { return 0; }
    uint16_t CheckLog(bool *) override { return 0; }
    uint16_t StartLog() override { return 0; }
    uint16_t StopLog() override { return 0; }
    uint16_t UpdateLog(uint32_t *) override { return 0; }
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t WriteHeader(uint16_t, KVFileRunFile8 *) override { return 0; }
    uint16_t ShowInfo(QWidget *) override { return kNotSupported; }
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    std::string GetName() override { return "Fake"; }
    uint16_t GetMaxChannels() override { return 3; }
    uint32_t GetChannelsActive() override { return 0; }
    // These answers agree with the kNotSupported results above: nothing is offered that would then
    // be refused.
    bool HasInfo() override { return false; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }
};

// Pads to 32 upper-case hex digits, with the 33rd byte for the terminator: 243 gives thirty zeros
// and then F3.
inline std::string GuidText(uint32_t value)
{
    char text[33];
    std::snprintf(text, sizeof text, "%032X", value);
    return text;
}

// A dyno module of one device type and module kind. Connecting reads the
// first word of the node's identity block through the gateway.
template <uint16_t DeviceType, uint16_t Kind>
class FakeDynoModule : public DeviceCANExt, public ModuleStubs, public KVUnknown {
public:
    // Each instantiation has its own counter, so FakeDrum and FakeRPM are counted apart.
    static inline std::atomic<int> s_live{0};

    FakeDynoModule() : m_token(NewIdentityToken())
    {
        m_deviceType = DeviceType;
        ++s_live;
    }

    uint16_t Open(const CANExtFrame *) override { return 0; }
    uint16_t Reopen() override { return 0; }
    uint16_t Close() override { return 0; }

    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override
    {
        // A second Connect would otherwise publish another three channels under the same token.
        if (m_connected)
            Disconnect();
        // A failed exchange returns its code before anything is published, leaving the module
        // disconnected and without channels.
        if (const uint16_t result = Exchange(24, nullptr, 0, 8))
            return result;
        PublishChannels(Kind, m_instance, m_token);
        m_connected = true;
        return 0;
    }
    uint16_t Disconnect() override
    {
        if (m_connected)
            RetireChannels(m_token);
        m_connected = false;
        return 0;
    }
    bool IsConnected() override { return m_connected; }
    std::string GetGUIDString() override { return GuidText(DeviceType); }
    uint16_t GetModuleKind() override { return Kind; }
    uint16_t GetInstance() override { return m_instance; }

protected:
    // Protected, so outside code cannot delete a module directly or keep one on the stack. The
    // Disconnect call runs this class's version, while the token and flag it needs still exist.
    ~FakeDynoModule() override
    {
        Disconnect();
        --s_live;
    }

private:
    uint32_t m_token;
    bool m_connected = false;
};

using FakeDrum = FakeDynoModule<243, 8>;
using FakeRPM = FakeDynoModule<242, 10>;

// A fuel-tuning module (kind 3) on its HID device.
class FakeFuelModule : public HIDDeviceEx, public ModuleStubs, public IFuelModuleDevice, public KVUnknown {
public:
    // The level the next modules report (second word of the version record),
    // and how many of their reads fail first.
    static inline std::atomic<uint32_t> s_level{1};
    static inline std::atomic<int> s_failingReads{0};
    static inline std::atomic<int> s_live{0};

    FakeFuelModule() : m_token(NewIdentityToken()) { ++s_live; }

    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override
    {
        // DevicePath must be filled in before this call; a failed open publishes nothing.
        if (const uint16_t result = HIDDeviceEx::Open(DeviceRecord.DevicePath, 0))
            return result;
        PublishChannels(3, 0, m_token);
        m_connected = true;
        return 0;
    }
    uint16_t Disconnect() override
    {
        if (m_connected)
            RetireChannels(m_token);
        m_connected = false;
        // Outside the check, so the device is closed even when the module was not marked
        // connected.
        HIDDeviceEx::Close();
        return 0;
    }
    bool IsConnected() override { return m_connected; }
    std::string GetGUIDString() override { return GuidText(0xF0E1); }
    uint16_t GetModuleKind() override { return 3; }
    uint16_t GetInstance() override { return 0; }

    uint16_t ReadVersionRecord(uint8_t *record) override
    {
        // fetch_sub returns the old value: with a count of 1 this read fails and the next
        // succeeds. ReadInfoBlock draws on the same count, which keeps falling below zero, so a
        // test must set it afresh rather than add to it.
        if (s_failingReads.fetch_sub(1) > 0)
            return 8;
        ByteWriter out;
        out.U32(0x01020304);
        out.U32(s_level.load());
        std::copy(out.Data().begin(), out.Data().end(), record);
        return 0;
    }
    // Needs room for 32 bytes. The level is the first word here, but the second in the version
    // record.
    uint16_t ReadInfoBlock(uint8_t *block) override
    {
        if (s_failingReads.fetch_sub(1) > 0)
            return 8;
        std::fill(block, block + 32, 0);
        PutU32LE(std::span<uint8_t>(block, 32), 0, s_level.load());
        return 0;
    }

protected:
    ~FakeFuelModule() override
    {
        Disconnect();
        --s_live;
    }

private:
    uint32_t m_token;
    bool m_connected = false;
};

} // namespace hwtest
