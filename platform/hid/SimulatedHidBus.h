#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/HidBackend.h"

// The device side of a simulated HID interface. Calls arrive on the host's
// writing thread; none arrives after SimulatedHidBus::Unplug has returned.
class SimulatedHidEndpoint {
public:
    virtual ~SimulatedHidEndpoint() = default;

    // An output report the host wrote (id at byte 0). False fails the write.
    virtual bool HostWrote(const uint8_t *report, size_t length) = 0;
    // The host reads a feature report: buffer[0] is the wanted id; false fails.
    virtual bool HostGetFeature(uint8_t *buffer, size_t length) { return false; }
    virtual bool HostSetFeature(const uint8_t *buffer, size_t length) { return false; }
};

struct SimulatedHidDeviceSpec {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
    HidCapabilities Caps;
};

// A HID bus in memory. Devices are plugged in and pulled out by tests (or by
// the simulator when the program runs without hardware); the host side opens
// them through the HidBackend interface exactly as it opens hidraw devices.
// Every open handle gets its own copy of each input report, as with hidraw,
// and holds at most kQueuedReports unread reports (newer ones are dropped).
class SimulatedHidBus : public HidBackend {
public:
    static constexpr size_t kQueuedReports = 64;

    SimulatedHidBus();
    ~SimulatedHidBus() override;
    SimulatedHidBus(const SimulatedHidBus &) = delete;
    SimulatedHidBus &operator=(const SimulatedHidBus &) = delete;

    // The bus that HXR_HID=simulated selects.
    static SimulatedHidBus &Global();

    // Plugs a device in and announces its arrival; answers its path (never
    // reused on this bus). The endpoint must live until Unplug returns.
    std::string PlugIn(const SimulatedHidDeviceSpec &spec, SimulatedHidEndpoint *endpoint);

    // Pulls a device out: its open handles fail from now on (reports already
    // delivered can still be read), no call reaches the endpoint any more, and
    // the removal is announced. Answers false when the path is not plugged in.
    // May be called from inside the endpoint's own calls.
    bool Unplug(const std::string &path);

    // Device to host: one input report (id at byte 0) to every open handle of
    // the path. False when the device is not plugged in.
    bool SendInputReport(const std::string &path, const uint8_t *report, size_t length);

    // A busy host: for the next ms the reads of the path's open handles hand
    // out nothing and do not return (reports sent meanwhile wait for them).
    // False when the device is not plugged in.
    bool StallReads(const std::string &path, uint32_t ms);

    // The fewest unread reports an open handle of the path holds (0 when it
    // has none or is not plugged in): a device can wait until the handle
    // being read has room. A handle nobody reads stays full and is not waited for.
    size_t FewestQueuedReports(const std::string &path) const;
    bool IsPluggedIn(const std::string &path) const;
    size_t OpenHandleCount(const std::string &path) const;

    // HidBackend
    std::vector<HidDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidHandle> Open(const std::string &path) override;
    int Subscribe(HidEventCallback callback) override;
    void Unsubscribe(int id) override;

    struct Device;
    struct Queue;

private:
    void Announce(const HidEvent &event);
    // The plugged-in device at path, or null.
    std::shared_ptr<Device> DeviceAt(const std::string &path) const;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Device>> m_devices;
    uint32_t m_nextDevice = 1;
    std::map<int, HidEventCallback> m_subscribers;
    int m_nextSubscriber = 1;
};
