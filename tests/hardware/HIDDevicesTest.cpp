/*
 * Tests product id matching, device enumeration and plug notifications. Each test that needs a bus
 * makes a local one, installs it with SetHidBackend and puts null back at its end, because the
 * backend pointer would otherwise outlast the bus. Plugged devices then show up in enumeration
 * results or as messages recorded by a window.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/HIDDevices.h"
#include "platform/hid/DeviceChange.h"
#include "platform/hid/SimulatedHidBus.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Accepts each write and sends nothing back; these tests only need a device to be present.
class SilentEndpoint : public SimulatedHidEndpoint {
public:
    bool HostWrote(const uint8_t *, size_t) override { return true; }
};

SimulatedHidDeviceSpec Spec(uint16_t vendor, uint16_t product)
{
    SimulatedHidDeviceSpec spec;
    spec.VendorID = vendor;
    spec.ProductID = product;
    spec.Caps = {64, 64, 0};
    return spec;
}

class Window : public MessageReceiver {
public:
    Window()
    {
        OnMessage(WM_DEVICECHANGE, [this](WindowMessage &msg) {
            // The pointer form of any_cast gives null when the message carries another type, so
            // such a message is recorded with an empty name instead of throwing.
            const auto *broadcast = std::any_cast<DEV_BROADCAST_DEVICEINTERFACE>(&msg.data);
            events.push_back({msg.wParam, broadcast ? broadcast->dbcc_name : std::string()});
            return LRESULT(1);
        });
    }
    std::vector<std::pair<WPARAM, std::string>> events;
};

} // namespace

TEST(MatchProductID, WildcardsAndVendor)
{
    struct Case {
        uint16_t vendor;
        uint16_t product;
        uint16_t wanted;
        bool match;
    };
    // An FF byte in the wanted id matches any value of that byte: 0xFF02 accepts 0x0502 and 0x0602
    // but not 0x0503, and 0x05FF accepts 0x0503 but not 0x0603. The vendor must fit even for
    // 0xFFFF.
    const Case cases[] = {
        {0x10B6, 0x0502, 0x0502, true},  {0x10B6, 0x0502, 0x0503, false}, {0x10B6, 0x0502, 0xFFFF, true},
        {0x10B6, 0x0502, 0xFF02, true},  {0x10B6, 0x0602, 0xFF02, true},  {0x10B6, 0x0503, 0xFF02, false},
        {0x10B6, 0x0503, 0x05FF, true},  {0x10B6, 0x0603, 0x05FF, false}, {0x10B7, 0x0502, 0x0502, false},
        {0x10B7, 0x0502, 0xFFFF, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchProductID(c.vendor, c.product, c.wanted), c.match)
            << std::hex << c.vendor << ":" << c.product << " wanted " << c.wanted;
}

TEST(EnumerateHIDDevices, ListsTheMakersDevicesThatMatch)
{
    SimulatedHidBus bus;
    SetHidBackend(&bus);
    SilentEndpoint a, b, c, d;
    const std::string gateway = bus.PlugIn(Spec(0x10B6, 0x0600), &a);
    bus.PlugIn(Spec(0x10B6, 0x0502), &b);
    bus.PlugIn(Spec(0x10B6, 0x0503), &c);
    bus.PlugIn(Spec(0x046D, 0x0600), &d);

    // The 0x046D device shares product 0x0600 with the gateway, so counting it would show that the
    // vendor was ignored.
    EXPECT_EQ(EnumerateVendorHIDDevices().size(), 3u);
    const auto gateways = EnumerateHIDDevices(0x0600);
    ASSERT_EQ(gateways.size(), 1u);
    EXPECT_EQ(gateways[0].DevicePath, gateway);
    EXPECT_EQ(gateways[0].VendorID, 0x10B6);
    EXPECT_EQ(gateways[0].ProductID, 0x0600);
    EXPECT_EQ(EnumerateHIDDevices(0x05FF).size(), 2u); // both fuel-tuning ids
    SetHidBackend(nullptr);
}

TEST(RegisterHIDNotification, ArrivalAndRemovalReachTheWindowAsDeviceChange)
{
    SimulatedHidBus bus;
    SetHidBackend(&bus);
    Window window;
    const HDEVNOTIFY notification = RegisterHIDNotification(window.Handle());
    ASSERT_NE(notification, 0);
    SilentEndpoint endpoint;
    const std::string path = bus.PlugIn(Spec(0x10B6, 0x0600), &endpoint);
    bus.Unplug(path);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window.events.size() == 2; }));
    EXPECT_EQ(window.events[0].first, DBT_DEVICEARRIVAL);
    EXPECT_EQ(window.events[0].second, path);
    EXPECT_EQ(window.events[1].first, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(window.events[1].second, path);

    UnregisterHIDNotification(notification);
    bus.PlugIn(Spec(0x10B6, 0x0600), &endpoint);
    // The condition never holds, so the wait runs to its limit and gives a stray notification time
    // to arrive before the count is checked.
    hxrtest::WaitFor([] { return false; }, 100);
    EXPECT_EQ(window.events.size(), 2u);
    SetHidBackend(nullptr);
}
