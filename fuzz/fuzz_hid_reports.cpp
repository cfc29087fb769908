// Input reports of a maker's HID device reassembled into messages by the
// transport's read thread, on the simulated bus: framed or not, bridge mode
// or not, then every message taken as the module code takes it.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/HIDDeviceEx.h"
#include "hardware/HIDDevices.h"
#include "platform/hid/SimulatedHidBus.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SimulatedBusUse.h"

namespace {

using fuzz::Bus;

class SilentEndpoint : public SimulatedHidEndpoint {
public:
    bool HostWrote(const uint8_t *, size_t) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t setup = in.U8();
    SimulatedHidDeviceSpec spec;
    spec.VendorID = kMakerVendorID;
    spec.ProductID = 1;
    spec.Caps.InputReportByteLength = static_cast<uint16_t>(1 + (in.U8() % 64));
    spec.Caps.OutputReportByteLength = 64;
    spec.Caps.FeatureReportByteLength = (setup & 2) ? 6 : 0;

    SilentEndpoint endpoint;
    SimulatedHidBus &bus = Bus();
    const std::string path = bus.PlugIn(spec, &endpoint);
    HIDDeviceEx device;
    device.MessageFraming = setup & 1;
    std::mutex seenLock;
    std::vector<uint16_t> seen;
    device.SetOnReceive([&](HID_COMMAND &message, bool &handled) {
        std::lock_guard<std::mutex> guard(seenLock);
        seen.push_back(static_cast<uint16_t>(message.Command));
        handled = (message.Tag & 1) != 0; // some taken by the hook, the rest queued as replies
    });
    if (device.Open(path, 0) != 0) {
        bus.Unplug(path);
        return 0;
    }
    size_t sent = 0, delivered = 0;
    while (!in.Empty() && sent < SimulatedHidBus::kQueuedReports) {
        std::vector<uint8_t> report = in.Bytes(in.U8() % (spec.Caps.InputReportByteLength + 1u));
        bus.SendInputReport(path, report.data(), report.size());
        ++sent;
        delivered += !report.empty(); // an empty read is no report
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (device.GetReportsRead() < delivered && device.IsReadThreadRunning() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));

    std::vector<uint16_t> codes;
    {
        std::lock_guard<std::mutex> guard(seenLock);
        codes = seen;
    }
    std::vector<uint8_t> buffer(70000);
    for (uint16_t code : codes) {
        uint32_t length = 0;
        device.WaitReplyAny(code, &length, buffer.data(), 16, 0);
        device.WaitReplyAny(code, &length, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
        device.WaitReply(code, 4, buffer.data(), 0);
    }
    bus.Unplug(path);
    volatile int32_t sink = device.GetReplyCount() + static_cast<int32_t>(device.GetReportsRead() + device.GetFailedReads());
    (void)sink;
    device.Close();
    return 0;
}
