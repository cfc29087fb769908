#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/hid/HidBackend.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Real devices: Linux hidraw nodes found and watched through libudev. Report
// lengths come from each device's report descriptor; input reports of a
// device without numbered reports get the id byte 0 put back at byte 0, so
// every buffer has the Windows layout. Access to the nodes is granted to the
// logged-in user by the udev rule shipped in udev/.
class HidrawBackend : public HidBackend {
public:
    HidrawBackend();
    ~HidrawBackend() override;
    HidrawBackend(const HidrawBackend &) = delete;
    HidrawBackend &operator=(const HidrawBackend &) = delete;

    static HidrawBackend &Instance();

    std::vector<HidDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidHandle> Open(const std::string &path) override;

    // The udev monitor is started by the first subscriber and watched on that
    // thread's event loop (the user-interface thread).
    int Subscribe(HidEventCallback callback) override;
    void Unsubscribe(int id) override;

private:
    void MonitorReadable();
    // Warns once for a node of the maker's the user may not open; under m_mutex.
    void WarnNoAccess(const std::string &node, int error);

    std::mutex m_mutex;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<int, HidEventCallback> m_subscribers;
    int m_nextSubscriber = 1;
    std::set<std::string> m_warnedNodes;
};
