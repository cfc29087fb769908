#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ThreadSafe.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "hardware/IModule.h"
#include "hardware/IUserNotifier.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace fuelhost {

using Bytes = std::vector<uint8_t>;
using Model = SimulatedFuelDevice::Model;

inline const std::array<uint8_t, 16> kGUID = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                              0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};

// The user's answers, in order; an empty script answers Cancel.
class ScriptedUI : public IFuelModuleUI {
public:
    bool AskOkCancel(const std::string &text, const std::string &caption) override
    {
        asked.push_back({caption, text});
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool HasWindow(Window) override { return true; }
    void ShowPleaseWait() override { ++pleaseWaitShown; }
    void SetPleaseWaitStatus(const std::string &, const std::string &) override {}
    void ClosePleaseWait() override {}
    uint16_t ShowInfo(IModule &, DeviceBaseKR5 &, QWidget *) override { return 0; }
    uint16_t ShowConfig(IModule &, DeviceBaseKR5 &, QWidget *) override { return 0; }
    uint16_t Calibrate(IModule &, DeviceBaseKR5 &, QWidget *) override { return 0; }
    uint16_t UpdateFirmware(IModule &, DeviceBaseKR5 &, QWidget *) override { return 0; }
    uint16_t ShowErrors(IModule &, DeviceBaseKR5 &, QWidget *) override { return 0; }

    std::deque<bool> answers;
    std::vector<std::pair<std::string, std::string>> asked;
    int pleaseWaitShown = 0;
};

class RecordingNotifier : public IUserNotifier {
public:
    void ShowMessage(const std::string &text, const std::string &caption) override { shown.push_back({caption, text}); }
    std::vector<std::pair<std::string, std::string>> shown;
};

// Counts the application messages the hosts and the manager post.
class PostedMessages : public MessageReceiver {
public:
    PostedMessages()
    {
        for (UINT code : {WM_CHANNELS_CHANGED, WM_USB_DEVICE_ARRIVED, WM_USB_DEVICE_REMOVED})
            OnMessage(code, [this, code](WindowMessage &) {
                ++counts[code];
                return LRESULT{0};
            });
    }
    int Count(UINT code) { return counts[code]; }
    std::map<UINT, int> counts;
};

// A channel list in the stored form: 32-bit count, then id (16-bit) and code
// (32-bit) per entry.
inline Bytes StoredChannelList(const std::vector<std::pair<uint16_t, uint32_t>> &entries)
{
    Bytes out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(static_cast<uint32_t>(entries.size()));
    for (const auto &[id, code] : entries) {
        out.push_back(static_cast<uint8_t>(id));
        out.push_back(static_cast<uint8_t>(id >> 8));
        u32(code);
    }
    return out;
}

inline void PutU16(Bytes &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A frame as the device streams it: time stamp, then the values.
inline Bytes FrameU16(uint32_t stamp, const std::vector<uint16_t> &values)
{
    Bytes out;
    PutU32(out, stamp);
    for (uint16_t v : values)
        PutU16(out, v);
    return out;
}

// A host on its own simulated bus, with a fake core holding a channel
// factory, a scripted user and a fresh settings folder.
class FuelHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *saved = std::getenv("HXR_SETTINGS_DIR");
        m_savedSettings = saved ? saved : "";
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("fh").c_str(), 1);
        SetHidBackend(&bus);
        SetFuelModuleUI(&ui);
        SetUserNotifier(&notifier);
        core.channelFactory = &channels;
        core.messages.RegisterWindow(messages.Handle());
    }
    void TearDown() override
    {
        if (sim)
            sim->WaitForTransitions();
        sim.reset();
        SetUserNotifier(nullptr);
        SetFuelModuleUI(nullptr);
        SetHidBackend(nullptr);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    void MakeDevice(Model model, uint32_t layout = 40)
    {
        sim = std::make_unique<SimulatedFuelDevice>(model, bus);
        sim->SetGUID(kGUID);
        sim->InstallStorageImage(layout);
        ASSERT_TRUE(sim->PlugIn());
    }

    // Live channels of the host with that token, in creation order.
    std::vector<GenericChannel *> Channels(uint32_t token, uint16_t mask = 0)
    {
        KVListT<GenericChannel> list;
        ChannelID filter;
        filter.FileKey = token;
        channels.FindMatching(&list, filter, mask);
        std::vector<GenericChannel *> out;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            out.push_back(c);
        list.Clear(false);
        return out;
    }

    static int32_t SampleCount(GenericChannel *channel)
    {
        std::lock_guard<GenericChannel> guard(*channel);
        return channel->GetHistory()->Count();
    }

    // Oldest first.
    static std::vector<GenericSample> Samples(GenericChannel *channel)
    {
        std::lock_guard<GenericChannel> guard(*channel);
        std::vector<GenericSample> out;
        KVListT<GenericSample> *history = channel->GetHistory();
        for (GenericSample *s = history->First(); s; s = history->Next())
            out.insert(out.begin(), *s);
        return out;
    }

    static bool RegistryFlag(const char *key, bool &value)
    {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(key, false) || !registry.ValueExists("HasBeenConnected"))
            return false;
        value = registry.ReadBool("HasBeenConnected");
        return true;
    }

    // A window opening holds the core's lock while it reads its device; the
    // host's task, asked to rebuild its streams, holds the device and wants
    // the core. True when `request` (a device request from another thread)
    // was answered while the core was held, and the rebuild then sent
    // `rebuildCommand` once the core was free.
    template <class Request>
    bool AnsweredWhileTheCoreIsHeld(IModule &module, Request request, uint16_t rebuildCommand)
    {
        std::optional<ThreadSafeGuard> held(std::in_place, core, "FuelHostTest");
        sim->ClearJournal();
        module.ChannelsChanged();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a few of the task's passes
        std::future<uint16_t> answer = std::async(std::launch::async, request);
        const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        held.reset();
        const bool succeeded = answer.get() == 0;
        const bool rebuilt = hxrtest::WaitFor([&] {
            const std::vector<uint16_t> commands = sim->JournalCommands();
            return std::find(commands.begin(), commands.end(), rebuildCommand) != commands.end();
        });
        EXPECT_TRUE(answered) << "the request waited for the core's lock";
        EXPECT_TRUE(succeeded);
        EXPECT_TRUE(rebuilt);
        return answered && succeeded && rebuilt;
    }

    SimulatedHidBus bus;
    FakeCore core;
    ChannelFactory channels;
    PostedMessages messages;
    ScriptedUI ui;
    RecordingNotifier notifier;
    std::unique_ptr<SimulatedFuelDevice> sim;

private:
    std::string m_savedSettings;
};

} // namespace fuelhost
