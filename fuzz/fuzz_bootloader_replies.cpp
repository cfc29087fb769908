// A firmware update of either fuel device (or the controller's fuel
// configuration written in its boot loader), from the first request to the
// application to leaving the boot loader, every reply taken from the
// fuzzer's bytes: the application and its boot loader both on the bus, each
// request answered under its own code as the device's framing guarantees,
// with any length, stray messages of other codes and late duplicates. A reply
// of the length the request waits for always follows, so a wrong one stays
// queued as a stale reply instead of costing a reply time-out.
//
// Input: the selector byte (bit 0 the tuning module, bit 1 the controller's
// configuration write), then per request a mode byte (0 a reply of the
// awaited length, 1 one of any length first, 2 a stray message first, 3 the
// reply twice) and the bytes of what it sends; zeros once the input runs out.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/HIDDevices.h"
#include "platform/clock/Clock.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedHIDDevice.h"
#include "fuzz/FuelDeviceUse.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SimulatedBusUse.h"

namespace {

using fuzz::FastReadBus;

constexpr uint16_t kReportBytes = 64;

// The reply length a request waits for, by its code and payload.
size_t AwaitedLength(uint16_t command, const std::vector<uint8_t> &payload)
{
    const auto requested = [&]() -> size_t { return payload.size() >= 6 ? (payload[4] | (payload[5] << 8)) : 0; };
    switch (command) {
    case 3:  // memory read: status, data
    case 6:  // flash read: status, data
        return requested() + 1;
    case 40: return 256; // device block
    case 48: return 4;   // controller firmware version
    case 232: return 44; // error record
    case 234: return 33; // status, device information record
    case 235: return 8;  // tuning module version record
    case 240: return 11; // device record
    case 0x5000: return 4;
    case 0x5001: return 4;
    default: return 1; // a status byte
    }
}

// The fuzzer's bytes, shared by the application and its boot loader.
class Script {
public:
    Script(const uint8_t *data, size_t size) : m_in(data, size) {}

    struct Answer {
        uint8_t mode = 0;
        uint16_t strayCode = 0;
        std::vector<uint8_t> first;
        std::vector<uint8_t> awaited;
    };

    Answer Next(size_t awaitedLength)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Answer a;
        a.mode = m_in.U8() & 3;
        if (a.mode == 1 || a.mode == 2) {
            if (a.mode == 2)
                a.strayCode = m_in.U16();
            a.first = m_in.Bytes(m_in.U16() % 600);
        }
        a.awaited = m_in.Bytes(awaitedLength);
        a.awaited.resize(awaitedLength, 0);
        return a;
    }

    uint8_t Byte()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_in.U8();
    }

private:
    std::mutex m_lock;
    fuzz::Input m_in;
};

class ScriptedDevice : public SimulatedHIDDevice {
public:
    ScriptedDevice(Script &script, uint16_t productId)
        : SimulatedHIDDevice(kMakerVendorID, productId, HidCapabilities{kReportBytes, kReportBytes, 0}), m_script(script)
    {
    }
    ~ScriptedDevice() override { Unplug(); }

protected:
    void OnHostMessage(const Message &message) override
    {
        if (message.Command == 9)
            return; // the value command awaits nothing
        const Script::Answer a = m_script.Next(AwaitedLength(message.Command, message.Payload));
        if (a.mode == 1)
            SendMessage(message.Command, message.Tag, a.first);
        else if (a.mode == 2)
            SendMessage(a.strayCode, message.Tag, a.first);
        SendMessage(message.Command, message.Tag, a.awaited);
        if (a.mode == 3)
            SendMessage(message.Command, message.Tag, a.awaited);
    }

private:
    Script &m_script;
};

volatile size_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The settle times of every opening and the tuning module's pauses
    // between flash chunks: many short sleeps in a run.
    SetSleepCeilingMicroseconds(20);
    Script script(data, size);
    const uint8_t selector = script.Byte();
    const bool controller = (selector & 1) == 0;
    const bool configuration = controller && (selector & 2) != 0;
    ScriptedDevice application(script, controller ? 0x0500 : 0x0502);
    ScriptedDevice bootloader(script, controller ? DeviceBaseKR5::kBootloaderProductRLX
                                                 : DeviceBaseKR5::kBootloaderProductKR5);
    if (!application.PlugIn(FastReadBus()) || !bootloader.PlugIn(FastReadBus()))
        return 0;

    const std::unique_ptr<DeviceBaseKR5> device = fuzz::MakeFuelDevice(controller);
    // The search's waits pass on a clock of the target's own.
    uint32_t now = 0;
    device->SetBootloaderClock({[&now] { return now; }, [&now](uint32_t ms) { now += ms; }});

    const auto status = [](void *, const std::string &text, const std::string &detail) {
        // HXR_FUZZ_VERBOSE=1 shows the procedure's status lines.
        static const bool verbose = std::getenv("HXR_FUZZ_VERBOSE") != nullptr;
        if (verbose)
            std::fprintf(stderr, "%s / %s\n", text.c_str(), detail.c_str());
        g_sink = g_sink + text.size() + detail.size();
    };
    const auto completed = [](void *) { g_sink = g_sink + 1; };
    const bool opened = device->OpenPath(application.Path()) == 0;
    if (opened && configuration) {
        // The controller's fuel configuration, written while in the boot loader.
        const std::vector<uint8_t> fuel(DeviceBaseKR5::RecordSize(KR5Record::FuelConfig), 0x5A);
        g_sink = g_sink + device->WriteFuelConfigBoot(fuel.data(), status, nullptr, completed, nullptr);
    } else if (opened) {
        std::vector<uint8_t> image(600);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i);
        double lastProgress = 0.0;
        const uint16_t result = device->UpdateFirmware(
            image.data(), static_cast<uint32_t>(image.size()), 1, 0x01020304,
            [&lastProgress](void *, double fraction) {
                // The last page is counted whole, padding included, so the
                // progress may pass 1 by a part of a page; the windows cut it.
                fuzz::Require(fraction >= lastProgress && fraction < 1.01, "the progress went back or ran away");
                lastProgress = fraction;
            },
            nullptr, status, nullptr, completed, nullptr);
        g_sink = g_sink + result + static_cast<size_t>(lastProgress);
    }
    device->Close();
    application.Unplug();
    bootloader.Unplug();
    return 0;
}
