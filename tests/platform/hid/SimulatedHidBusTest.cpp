/*
 * Exercises a HID bus that exists only in memory, and the choice between it and the real backend.
 * A test plugs in a device description with an endpoint, opens the returned path and talks through
 * the handle: input reports sent on the bus come out of Read, and Write ends in the endpoint's
 * HostWrote. Plugging and unplugging also reach subscribers as events. Some tests block a reader
 * in a second thread to check what ends its wait.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid/HidrawBackend.h"
#include "platform/hid/SimulatedHidBus.h"

namespace {

// The device side of a test: it counts the host's writes and accepts or refuses them by a flag.
// The counter is atomic, so it can be read whichever thread the write came in on.
class RecordingEndpoint : public SimulatedHidEndpoint {
public:
    bool HostWrote(const uint8_t *report, size_t length) override
    {
        ++writes;
        return acceptWrites;
    }
    std::atomic<int> writes{0};
    bool acceptWrites = true;
};

SimulatedHidDeviceSpec Spec(uint16_t vendor, uint16_t product)
{
    SimulatedHidDeviceSpec spec;
    spec.VendorID = vendor;
    spec.ProductID = product;
    spec.Caps = {8, 8, 0};
    return spec;
}

} // namespace

TEST(SimulatedHidBus, EnumeratesByVendorAndProductAndAnnouncesPlugAndUnplug)
{
    SimulatedHidBus bus;
    std::vector<HidEvent> events;
    const int id = bus.Subscribe([&](const HidEvent &e) { events.push_back(e); });
    ASSERT_NE(id, 0);
    RecordingEndpoint a, b, c;
    const std::string pa = bus.PlugIn(Spec(0x10B6, 0x0600), &a);
    const std::string pb = bus.PlugIn(Spec(0x10B6, 0x0502), &b);
    const std::string pc = bus.PlugIn(Spec(0x1234, 0x0600), &c);
    EXPECT_NE(pa, pb);

    // Product 0xFFFF matches every product of the vendor, so two of the three devices are listed.
    EXPECT_EQ(bus.Enumerate(0x10B6, 0xFFFF).size(), 2u);
    const auto gateways = bus.Enumerate(0x10B6, 0x0600);
    ASSERT_EQ(gateways.size(), 1u);
    EXPECT_EQ(gateways[0].Path, pa);

    EXPECT_TRUE(bus.Unplug(pb));
    // The second unplug finds nothing and sends no event. Three arrivals and one removal make the
    // four events, with the removal at index 3. They are counted without waiting, so they must be
    // delivered before Unplug returns.
    EXPECT_FALSE(bus.Unplug(pb));
    EXPECT_EQ(bus.Enumerate(0x10B6, 0xFFFF).size(), 1u);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].EventKind, HidEvent::Kind::Removal);
    EXPECT_EQ(events[3].Path, pb);
    bus.Unsubscribe(id);
    bus.Unplug(pa);
    EXPECT_EQ(events.size(), 4u);
}

TEST(SimulatedHidBus, EveryOpenHandleGetsItsOwnCopyOfAnInputReport)
{
    SimulatedHidBus bus;
    RecordingEndpoint device;
    const std::string path = bus.PlugIn(Spec(0x10B6, 0x0600), &device);
    auto h1 = bus.Open(path);
    auto h2 = bus.Open(path);
    ASSERT_TRUE(h1 && h2);
    EXPECT_EQ(bus.OpenHandleCount(path), 2u);
    const uint8_t report[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(bus.SendInputReport(path, report, sizeof report));
    uint8_t got[8] = {};
    int error = 0;
    // Read returns the number of bytes, 0 when it ends with nothing read, and -1 when the device
    // is gone.
    EXPECT_EQ(h1->Read(got, sizeof got, 100, &error), 8);
    EXPECT_EQ(std::memcmp(got, report, 8), 0);
    EXPECT_EQ(h2->Read(got, sizeof got, 100, &error), 8);
    EXPECT_EQ(h1->Read(got, sizeof got, 10, &error), 0); // nothing more: time-out
    h2.reset();
    EXPECT_EQ(bus.OpenHandleCount(path), 1u);
}

TEST(SimulatedHidBus, UnplugWakesAPendingReadAndFailsLaterCalls)
{
    SimulatedHidBus bus;
    RecordingEndpoint device;
    const std::string path = bus.PlugIn(Spec(0x10B6, 0x0600), &device);
    auto handle = bus.Open(path);
    ASSERT_TRUE(handle);

    // Starts as a value that is not the expected outcome. It needs no lock because it is looked at
    // only after the join.
    int result = 1;
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        uint8_t buffer[8];
        result = handle->Read(buffer, sizeof buffer, 10000, &error);
    });
    // Gives the reader time to block inside Read; if the unplug came first, waking a pending read
    // would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bus.Unplug(path);
    reader.join();
    EXPECT_EQ(result, -1);
    // The read's own limit is 10 seconds, so ending within 5 shows that the unplug woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    const uint8_t report[8] = {};
    EXPECT_EQ(handle->Write(report, sizeof report, 100, &error), -1);
    EXPECT_EQ(device.writes.load(), 0); // nothing reaches a device after its unplug
    HidAttributes attributes;
    EXPECT_FALSE(handle->GetAttributes(attributes));
    EXPECT_FALSE(bus.Open(path));
}

// A read without a time limit is how a reader waits while nothing comes: a
// wake must end it (or the next one, when none waits yet) with nothing read,
// and a report must still end it with the report.
TEST(SimulatedHidBus, AReadWithoutLimitEndsWithAReportOrAWake)
{
    SimulatedHidBus bus;
    RecordingEndpoint device;
    const std::string path = bus.PlugIn(Spec(0x10B6, 0x0600), &device);
    auto handle = bus.Open(path);
    ASSERT_TRUE(handle);
    uint8_t buffer[8] = {};
    int error = 0;

    handle->WakeReader(); // before the read: the read ends at once
    EXPECT_EQ(handle->Read(buffer, sizeof buffer, -1, &error), 0);

    std::atomic<int> result{1};
    std::thread reader([&] { result = handle->Read(buffer, sizeof buffer, -1, &error); });
    // This may run before or after the thread enters Read. A wake must therefore be remembered, or
    // the read would never end and the join would hang.
    handle->WakeReader();
    reader.join();
    EXPECT_EQ(result.load(), 0);

    std::thread reporter([&] { result = handle->Read(buffer, sizeof buffer, -1, &error); });
    const uint8_t report[8] = {0, 9, 8, 7};
    // The report may also come before the read begins; it then has to wait in the handle's queue.
    ASSERT_TRUE(bus.SendInputReport(path, report, sizeof report));
    reporter.join();
    EXPECT_EQ(result.load(), 8);
    EXPECT_EQ(buffer[1], 9);
}

TEST(SimulatedHidBus, RefusedWriteFailsOnTheHostSide)
{
    SimulatedHidBus bus;
    RecordingEndpoint device;
    device.acceptWrites = false;
    const std::string path = bus.PlugIn(Spec(0x10B6, 0x0600), &device);
    auto handle = bus.Open(path);
    const uint8_t report[8] = {};
    int error = 0;
    EXPECT_EQ(handle->Write(report, sizeof report, 100, &error), -1);
    EXPECT_NE(error, 0);
}

TEST(HidBackend, EnvironmentSelectsTheSimulatedBusAndAnOverrideWins)
{
    const char *before = std::getenv("HXR_HID");
    // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
    // returned.
    const std::string saved = before ? before : "";
    setenv("HXR_HID", "simulated", 1);
    EXPECT_EQ(&GetHidBackend(), static_cast<HidBackend *>(&SimulatedHidBus::Global()));
    SimulatedHidBus own;
    SetHidBackend(&own);
    EXPECT_EQ(&GetHidBackend(), static_cast<HidBackend *>(&own));
    // The override must be cleared before the local bus is destroyed, or the next caller would get
    // a dangling pointer.
    SetHidBackend(nullptr);
    unsetenv("HXR_HID");
    // The variable is consulted again after its first use: with it unset, the simulated bus is no
    // longer chosen.
    EXPECT_NE(&GetHidBackend(), static_cast<HidBackend *>(&SimulatedHidBus::Global()));
    if (before)
        setenv("HXR_HID", saved.c_str(), 1);
}

TEST(HidrawBackend, UnknownNodeDoesNotOpenAndEnumerationNeverFails)
{
    HidrawBackend &backend = HidrawBackend::Instance();
    EXPECT_FALSE(backend.Open("/nonexistent/hidraw99"));
    // Whatever is plugged into this machine, listing a vendor nobody has is empty.
    EXPECT_TRUE(backend.Enumerate(0xFFFE, 0xFFFF).empty());
}
