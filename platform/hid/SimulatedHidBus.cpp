/*
 * Keeps simulated HID devices in memory and connects a device-side endpoint with the handles the
 * host opens. Output and feature reports go straight into the endpoint on the caller's thread,
 * under the device's callMutex. Input reports are copied into a queue per open handle, where Read
 * waits on a condition variable. The bus's m_mutex covers the device and subscriber maps, and it
 * is released before a device's own locks are taken or callbacks run. Where a device's queuesMutex
 * and a queue's mutex are both held, queuesMutex comes first. Unplug cuts both directions, after
 * which surviving handles fail.
 */
#include "platform/hid/SimulatedHidBus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

// Unread input reports of one open handle.
struct SimulatedHidBus::Queue {
    // Guards the fields below and also the handle's m_woken, since Read tests them together.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<uint8_t>> reports;
    // Set once by Unplug and never cleared: a device plugged in again gets a new path and new
    // queues.
    bool gone = false;
    // Until then a read hands out nothing and does not return.
    std::chrono::steady_clock::time_point stalledUntil{};
};

// Shared by the bus and the open handles, so spec and the locks stay valid for a handle that
// outlives the unplugging.
struct SimulatedHidBus::Device {
    SimulatedHidDeviceSpec spec;
    std::string path;

    // Held around every call into the endpoint; Unplug takes it to know that
    // no call is in flight. Recursive so the endpoint may unplug itself.
    std::recursive_mutex callMutex;
    // Not owned. Null once unplugged, so it is tested under callMutex before use.
    SimulatedHidEndpoint *endpoint = nullptr;

    // Guards queues and pluggedIn together, so Open can't add a queue that Unplug has missed.
    std::mutex queuesMutex;
    std::vector<std::shared_ptr<Queue>> queues;
    bool pluggedIn = true;
};

namespace {

class SimulatedHidHandle : public HidHandle {
public:
    SimulatedHidHandle(std::shared_ptr<SimulatedHidBus::Device> device, std::shared_ptr<SimulatedHidBus::Queue> queue)
        : m_device(std::move(device)), m_queue(std::move(queue))
    {
    }

    ~SimulatedHidHandle() override
    {
        // Taking the queue out stops further reports from being stored for this handle and keeps
        // it from counting in FewestQueuedReports.
        std::lock_guard<std::mutex> guard(m_device->queuesMutex);
        auto &queues = m_device->queues;
        queues.erase(std::remove(queues.begin(), queues.end(), m_queue), queues.end());
    }

    bool GetAttributes(HidAttributes &attributes) override
    {
        if (Gone())
            return false;
        // No lock is needed for spec, which isn't changed after PlugIn has published the device.
        attributes.VendorID = m_device->spec.VendorID;
        attributes.ProductID = m_device->spec.ProductID;
        attributes.VersionNumber = m_device->spec.VersionNumber;
        return true;
    }

    bool GetCapabilities(HidCapabilities &caps) override
    {
        if (Gone())
            return false;
        caps = m_device->spec.Caps;
        return true;
    }

    bool GetFeature(uint8_t *buffer, size_t length) override
    {
        if (!buffer || length == 0)
            return false;
        std::lock_guard<std::recursive_mutex> call(m_device->callMutex);
        if (!m_device->endpoint)
            return false;
        // The endpoint fills a zeroed copy with the wanted id in byte 0, so a refused request
        // leaves the caller's buffer as it was.
        std::vector<uint8_t> report(length, 0);
        report[0] = buffer[0];
        if (!m_device->endpoint->HostGetFeature(report.data(), report.size()))
            return false;
        std::memcpy(buffer, report.data(), length);
        return true;
    }

    bool SetFeature(const uint8_t *buffer, size_t length) override
    {
        if (!buffer || length == 0)
            return false;
        std::lock_guard<std::recursive_mutex> call(m_device->callMutex);
        return m_device->endpoint && m_device->endpoint->HostSetFeature(buffer, length);
    }

    int Write(const uint8_t *report, size_t length, int timeoutMs, int *error) override
    {
        int dummy = 0;
        int &err = error ? *error : dummy;
        if (!report || length == 0) {
            err = EINVAL;
            return -1;
        }
        // Held until HostWrote returns, which is what lets Unplug wait for a call in flight.
        std::lock_guard<std::recursive_mutex> call(m_device->callMutex);
        if (!m_device->endpoint) {
            err = ENODEV;
            return -1;
        }
        // A refusal by the endpoint becomes EIO, apart from the ENODEV of an unplugged device, so
        // the caller can tell the two.
        if (!m_device->endpoint->HostWrote(report, length)) {
            err = EIO;
            return -1;
        }
        return static_cast<int>(length);
    }

    // Answers the bytes copied, 0 for a timeout or a wake, or -1 with ENODEV once the device is
    // gone and its queue is empty.
    int Read(uint8_t *buffer, size_t length, int timeoutMs, int *error) override
    {
        int dummy = 0;
        int &err = error ? *error : dummy;
        std::unique_lock<std::mutex> lock(m_queue->mutex);
        const bool limited = timeoutMs >= 0;
        // A negative timeout makes this the present moment, but limited is then false and the
        // deadline isn't looked at.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (!m_queue->gone) {
            const auto now = std::chrono::steady_clock::now();
            // A busy host's read does not return; a wake ends the stall only
            // when nothing waits, as a report waiting beside a wake is read
            // first on hidraw (a look woken early would pass for an empty one).
            if (now < m_queue->stalledUntil && (!m_woken || !m_queue->reports.empty())) {
                // This waits for the end of the stall, not for the deadline: a read with a 10 ms
                // limit in a 100 ms stall returns after about 100 ms. Unplugging still ends it at
                // once, through gone.
                m_queue->arrived.wait_until(lock, m_queue->stalledUntil);
                continue;
            }
            if (!m_queue->reports.empty() && now >= m_queue->stalledUntil)
                break;
            // Reached with nothing to read, so a waiting report goes first and the wake stays set
            // for the next Read.
            if (m_woken) {
                m_woken = false;
                return 0;
            }
            // Tested after the queue, so a timeout of 0 still takes a report that is already
            // waiting.
            if (limited && now >= deadline)
                break;
            if (limited)
                m_queue->arrived.wait_until(lock, deadline);
            else
                m_queue->arrived.wait(lock);
        }
        // Looked at before gone, so reports delivered before the unplugging are still handed out,
        // one per call, even if a stall was running.
        if (!m_queue->reports.empty()) {
            std::vector<uint8_t> report = std::move(m_queue->reports.front());
            m_queue->reports.pop_front();
            // A report longer than the buffer is cut and its rest is lost: 64 bytes read with
            // length 16 give 16, and the next Read starts on the next report.
            const size_t n = std::min(length, report.size());
            if (n > 0)
                std::memcpy(buffer, report.data(), n);
            return static_cast<int>(n);
        }
        if (m_queue->gone) {
            err = ENODEV;
            return -1;
        }
        return 0;
    }

    void WakeReader() override
    {
        {
            std::lock_guard<std::mutex> guard(m_queue->mutex);
            // Set under the queue's mutex so that a reader between its test and its wait can't
            // miss it. It is a flag, so several wakes merge into one.
            m_woken = true;
        }
        m_queue->arrived.notify_all();
    }

private:
    bool Gone()
    {
        // Asks the handle's own queue, which Unplug marks before it clears the endpoint.
        std::lock_guard<std::mutex> guard(m_queue->mutex);
        return m_queue->gone;
    }

    std::shared_ptr<SimulatedHidBus::Device> m_device;
    std::shared_ptr<SimulatedHidBus::Queue> m_queue;
    bool m_woken = false; // under m_queue->mutex
};

} // namespace

SimulatedHidBus::SimulatedHidBus() = default;

SimulatedHidBus::~SimulatedHidBus()
{
    // Unplug takes m_mutex and erases from m_devices, so the paths are collected first and the
    // lock released.
    std::vector<std::string> paths;
    {
        // No removal is announced while the bus goes: the global bus is
        // destroyed after the program's windows and message handles.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_subscribers.clear();
        for (const auto &entry : m_devices)
            paths.push_back(entry.first);
    }
    // Unplugging wakes readers still blocked on a handle and lets go of the endpoints.
    for (const auto &path : paths)
        Unplug(path);
}

SimulatedHidBus &SimulatedHidBus::Global()
{
    static SimulatedHidBus bus;
    return bus;
}

std::string SimulatedHidBus::PlugIn(const SimulatedHidDeviceSpec &spec, SimulatedHidEndpoint *endpoint)
{
    auto device = std::make_shared<Device>();
    device->spec = spec;
    device->endpoint = endpoint;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The counter only goes up: "sim-hid:1", then "sim-hid:2", also after the first was
        // unplugged.
        device->path = "sim-hid:" + std::to_string(m_nextDevice++);
        m_devices[device->path] = device;
    }
    // Announced after the device is in the map and the lock is free, so a callback can open the
    // path right away.
    Announce({HidEvent::Kind::Arrival, device->path});
    return device->path;
}

// The shared pointer keeps the device alive, not plugged in: it may be unplugged as soon as the
// lock is released. SendInputReport and Open therefore test pluggedIn again.
std::shared_ptr<SimulatedHidBus::Device> SimulatedHidBus::DeviceAt(const std::string &path) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_devices.find(path);
    return it == m_devices.end() ? nullptr : it->second;
}

bool SimulatedHidBus::Unplug(const std::string &path)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_devices.find(path);
        if (it == m_devices.end())
            return false;
        device = it->second;
        // Erasing comes first, so of two simultaneous calls one gets false and the removal is
        // announced once.
        m_devices.erase(it);
    }
    {
        // This lock is released before callMutex is taken. An endpoint that sends an input report
        // from inside a call takes them in the opposite order, and holding both here could
        // deadlock.
        std::lock_guard<std::mutex> guard(device->queuesMutex);
        device->pluggedIn = false;
        for (auto &queue : device->queues) {
            std::lock_guard<std::mutex> q(queue->mutex);
            queue->gone = true;
            queue->arrived.notify_all();
        }
    }
    {
        // Waits for a call running on another thread; from inside the endpoint's own call the
        // recursive lock is entered at once.
        std::lock_guard<std::recursive_mutex> call(device->callMutex);
        device->endpoint = nullptr;
    }
    Announce({HidEvent::Kind::Removal, path});
    return true;
}

// True means the device was plugged in, not that a handle got the report: there may be none open,
// or their queues may be full.
bool SimulatedHidBus::SendInputReport(const std::string &path, const uint8_t *report, size_t length)
{
    std::shared_ptr<Device> device = DeviceAt(path);
    if (!device)
        return false;
    if (!report && length > 0)
        return false;
    std::lock_guard<std::mutex> guard(device->queuesMutex);
    if (!device->pluggedIn)
        return false;
    for (auto &queue : device->queues) {
        std::lock_guard<std::mutex> q(queue->mutex);
        // The limit applies per handle: with 64 reports unread the 65th is dropped here, while
        // other handles still get it.
        if (queue->reports.size() >= kQueuedReports)
            continue;
        queue->reports.emplace_back(report, report + length);
        queue->arrived.notify_all();
    }
    return true;
}

// Affects the handles open now; one opened later isn't stalled. A new call replaces the end time,
// so 0 ms ends a running stall.
bool SimulatedHidBus::StallReads(const std::string &path, uint32_t ms)
{
    std::shared_ptr<Device> device = DeviceAt(path);
    if (!device)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::lock_guard<std::mutex> guard(device->queuesMutex);
    for (auto &queue : device->queues) {
        std::lock_guard<std::mutex> q(queue->mutex);
        queue->stalledUntil = until;
        // Wakes waiting readers so they look at the new end time instead of sleeping on toward the
        // old one.
        queue->arrived.notify_all();
    }
    return true;
}

size_t SimulatedHidBus::FewestQueuedReports(const std::string &path) const
{
    std::shared_ptr<Device> device = DeviceAt(path);
    if (!device)
        return 0;
    std::lock_guard<std::mutex> guard(device->queuesMutex);
    bool any = false;
    size_t fewest = 0;
    for (auto &queue : device->queues) {
        std::lock_guard<std::mutex> q(queue->mutex);
        // The first queue sets the value, as a minimum taken against the initial 0 would stay 0.
        // Queues of 64 and 5 reports give 5.
        fewest = any ? std::min(fewest, queue->reports.size()) : queue->reports.size();
        any = true;
    }
    return fewest;
}

bool SimulatedHidBus::IsPluggedIn(const std::string &path) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_devices.count(path) != 0;
}

size_t SimulatedHidBus::OpenHandleCount(const std::string &path) const
{
    std::shared_ptr<Device> device = DeviceAt(path);
    if (!device)
        return 0;
    std::lock_guard<std::mutex> guard(device->queuesMutex);
    return device->queues.size();
}

std::vector<HidDeviceEntry> SimulatedHidBus::Enumerate(uint16_t vendorId, uint16_t productId)
{
    std::vector<HidDeviceEntry> found;
    std::lock_guard<std::mutex> guard(m_mutex);
    // The map sorts by path as text, so "sim-hid:10" is listed before "sim-hid:2".
    for (const auto &[path, device] : m_devices) {
        if (device->spec.VendorID != vendorId)
            continue;
        if (productId != 0xFFFF && device->spec.ProductID != productId)
            continue;
        found.push_back({path, device->spec.VendorID, device->spec.ProductID});
    }
    return found;
}

std::unique_ptr<HidHandle> SimulatedHidBus::Open(const std::string &path)
{
    std::shared_ptr<Device> device = DeviceAt(path);
    if (!device)
        return nullptr;
    // Starts empty: reports sent before the handle was opened aren't seen by it.
    auto queue = std::make_shared<Queue>();
    {
        std::lock_guard<std::mutex> guard(device->queuesMutex);
        if (!device->pluggedIn)
            return nullptr;
        device->queues.push_back(queue);
    }
    return std::make_unique<SimulatedHidHandle>(device, queue);
}

// Devices already plugged in aren't announced to a new subscriber; Enumerate lists those.
int SimulatedHidBus::Subscribe(HidEventCallback callback)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int id = m_nextSubscriber++;
    m_subscribers[id] = std::move(callback);
    return id;
}

void SimulatedHidBus::Unsubscribe(int id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_subscribers.erase(id);
}

// Runs the callbacks on the thread that plugged or unplugged, in order of subscription. They are
// copied first so that they may call the bus again; one unsubscribed after the copy can still run
// once.
void SimulatedHidBus::Announce(const HidEvent &event)
{
    std::vector<HidEventCallback> callbacks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto &entry : m_subscribers)
            callbacks.push_back(entry.second);
    }
    for (const auto &callback : callbacks)
        if (callback)
            callback(event);
}
