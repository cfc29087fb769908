/*
 * Lists hidraw nodes by walking udev, opens one as a HidrawHandle and passes device arrivals and
 * removals on to subscribers. Open parses the report descriptor once and gives the layout to the
 * handle, which answers GetCapabilities from it and places input reports by it. Reads poll the
 * device beside an eventfd, so WakeReader can end a wait from another thread. The backend's
 * m_mutex guards the udev objects, the subscribers and the warned nodes, while callbacks run
 * outside it. Subscribing needs a thread with a Qt event loop, since a socket notifier drives
 * MonitorReadable.
 */
#include "platform/hid/HidrawBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/hid/HidReportDescriptor.h"
#include "platform/trace/Trace.h"

namespace {

// HID_ID of the parent hid device: "bus:vendor:product" in hexadecimal.
bool ParseHidId(const char *text, uint16_t &vendor, uint16_t &product)
{
    if (!text)
        return false;
    unsigned bus = 0, v = 0, p = 0;
    // All three fields must parse: "0003:00001234:0000ABCD" gives vendor 0x1234 and product
    // 0xABCD. On failure the outputs stay as they were.
    if (std::sscanf(text, "%x:%x:%x", &bus, &v, &p) != 3)
        return false;
    vendor = static_cast<uint16_t>(v);
    product = static_cast<uint16_t>(p);
    return true;
}

// Owns the device descriptor and its wake event for its whole life, so a reader on another thread
// has to be out of Read before the handle is destroyed.
class HidrawHandle : public HidHandle {
public:
    HidrawHandle(int fd, HidReportLayout layout)
        : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_layout(layout)
    {
    }
    ~HidrawHandle() override
    {
        ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    bool GetAttributes(HidAttributes &attributes) override
    {
        hidraw_devinfo info{};
        if (::ioctl(m_fd, HIDIOCGRAWINFO, &info) < 0)
            return false;
        attributes.VendorID = static_cast<uint16_t>(info.vendor);
        attributes.ProductID = static_cast<uint16_t>(info.product);
        attributes.VersionNumber = 0;
        return true;
    }

    bool GetCapabilities(HidCapabilities &caps) override
    {
        // A handle can exist with a refused or unread descriptor; its lengths would be 0, so the
        // call fails instead of handing them out.
        if (!m_layout.Ok())
            return false;
        caps = m_layout.Caps;
        return true;
    }

    bool GetFeature(uint8_t *buffer, size_t length) override
    {
        if (!buffer || length == 0)
            return false;
        // The ioctl works on a zeroed copy that carries the wanted report id in byte 0. A failed
        // call leaves the caller's buffer untouched, and a short answer leaves zeros behind it.
        std::vector<uint8_t> report(length, 0);
        report[0] = buffer[0];
        const int n = ::ioctl(m_fd, HIDIOCGFEATURE(report.size()), report.data());
        if (n < 0)
            return false;
        std::memcpy(buffer, report.data(), length);
        return true;
    }

    bool SetFeature(const uint8_t *buffer, size_t length) override
    {
        if (!buffer || length == 0)
            return false;
        // The request macro takes a writable buffer, hence the copy of the const input.
        std::vector<uint8_t> report(buffer, buffer + length);
        return ::ioctl(m_fd, HIDIOCSFEATURE(report.size()), report.data()) >= 0;
    }

    int Write(const uint8_t *report, size_t length, int timeoutMs, int *error) override
    {
        int dummy = 0;
        int &err = error ? *error : dummy;
        // Polling first bounds the wait for a device that can't take a report yet. A negative
        // timeout counts as 0 here, unlike in Read, where it means no limit.
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, std::max(timeoutMs, 0));
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            // Three outcomes share this branch: nothing ready in time, poll itself failing, and a
            // device that reports an error or hang-up.
            err = ready == 0 ? ETIMEDOUT : (ready < 0 ? errno : ENODEV);
            return -1;
        }
        // hidraw takes byte 0 as the report id and strips it when it is 0.
        const ssize_t n = ::write(m_fd, report, length);
        if (n < 0) {
            err = errno;
            return -1;
        }
        return static_cast<int>(n);
    }

    int Read(uint8_t *buffer, size_t length, int timeoutMs, int *error) override
    {
        int dummy = 0;
        int &err = error ? *error : dummy;
        if (!buffer || length == 0) {
            err = EINVAL;
            return -1;
        }
        // The wake event beside the device: a reader told to stop or to look
        // again wakes at once. Without the event (none could be made) a wait
        // without limit still looks again every 50 ms.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // A negative timeoutMs becomes -1, an endless poll, when the wake event exists, and 50
        // otherwise; in that case Read returns 0 after 50 ms and the caller has to call again.
        const int wait = timeoutMs >= 0 ? timeoutMs : m_wake >= 0 ? -1 : 50;
        const int ready = ::poll(fds, m_wake >= 0 ? 2 : 1, wait);
        if (ready == 0)
            return 0;
        const pollfd &p = fds[0];
        // With the device silent, the ready descriptor must be the event. When both are ready the
        // report is read first and the event keeps its count, so the next Read still sees the
        // wake.
        if (ready > 0 && p.revents == 0) {
            // Woken, no report waiting: the wake is used up.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            return 0;
        }
        if (ready < 0) {
            // A signal is no device error: it counts as an empty look, like a timeout.
            if (errno == EINTR)
                return 0;
            err = errno;
            return -1;
        }
        // Ready without POLLIN means an error or hang-up. When input is still flagged beside a
        // hang-up, the read below goes ahead.
        if (!(p.revents & POLLIN)) {
            err = ENODEV;
            return -1;
        }
        // Unnumbered reports arrive without their id byte: read them one byte
        // further in and put the 0 back.
        const size_t offset = m_layout.NumberedReports ? 0 : 1;
        // With length 1 and an unnumbered device there is no room after the id byte. The report is
        // still taken from the kernel, into this spare byte, and the caller gets just the 0.
        uint8_t scratch[1];
        uint8_t *target = offset < length ? buffer + offset : scratch;
        const size_t room = offset < length ? length - offset : sizeof scratch;
        const ssize_t got = ::read(m_fd, target, room);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return 0;
            err = errno;
            return -1;
        }
        if (got == 0) {
            err = ENODEV;
            return -1;
        }
        // The clamp matters in the spare-byte case: one byte read plus the offset makes 2, but the
        // buffer holds 1.
        const size_t n = std::min(length, static_cast<size_t>(got) + offset);
        if (offset)
            buffer[0] = 0;
        return static_cast<int>(n);
    }

    void WakeReader() override
    {
        if (m_wake >= 0) {
            // The event adds up what is written and one read resets it to 0, so several wakes
            // before the next look merge into one.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        }
    }

private:
    int m_fd;
    int m_wake; // eventfd, -1 when none could be made
    HidReportLayout m_layout;
};

} // namespace

// udev_new may return null. Enumerate then finds nothing and Subscribe answers 0, but Open still
// works, as it needs no udev.
HidrawBackend::HidrawBackend() { m_udev = udev_new(); }

void HidrawBackend::WarnNoAccess(const std::string &node, int error)
{
    // A node's path stays in the set as long as the backend lives, so plugging the device in again
    // under the same path gives no second warning.
    if (!m_warnedNodes.insert(node).second)
        return;
    TraceWarning("HID: the device " + node + " of the maker can't be opened (" + std::strerror(error) +
                 "): install the udev rule udev/70-hxr.rules (scripts/run.sh installs it) and plug the device in "
                 "again");
}

HidrawBackend::~HidrawBackend()
{
    // The notifier watches the monitor's socket, so it goes before the monitor that closes it; the
    // udev context goes last.
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

HidrawBackend &HidrawBackend::Instance()
{
    static HidrawBackend backend;
    return backend;
}

std::vector<HidDeviceEntry> HidrawBackend::Enumerate(uint16_t vendorId, uint16_t productId)
{
    std::vector<HidDeviceEntry> found;
    // Held for the whole walk: the libudev context isn't made for use by several threads at once,
    // and WarnNoAccess needs the lock.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_udev) {
        Trace("HID: udev is not available, no devices listed");
        return found;
    }
    udev_enumerate *walk = udev_enumerate_new(m_udev);
    if (!walk)
        return found;
    udev_enumerate_add_match_subsystem(walk, "hidraw");
    udev_enumerate_scan_devices(walk);
    for (udev_list_entry *entry = udev_enumerate_get_list_entry(walk); entry; entry = udev_list_entry_get_next(entry)) {
        udev_device *dev = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!dev)
            continue;
        const char *node = udev_device_get_devnode(dev);
        // The parent belongs to dev and gets no unref of its own. It and the node string are valid
        // until dev is released below.
        udev_device *hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        uint16_t vendor = 0, product = 0;
        // A productId of 0xFFFF matches any product of the vendor.
        if (node && hid && ParseHidId(udev_device_get_property_value(hid, "HID_ID"), vendor, product) &&
            vendor == vendorId && (productId == 0xFFFF || product == productId)) {
            // A node the user may not open is left out, as a device whose
            // attributes can't be read; the user learns why, once a node.
            if (::access(node, R_OK | W_OK) == 0)
                found.push_back({node, vendor, product});
            else if (errno == EACCES || errno == EPERM)
                WarnNoAccess(node, errno);
            else
                Trace(std::string("HID: ") + node + " is not there (" + std::strerror(errno) + "), device skipped");
        }
        udev_device_unref(dev);
    }
    udev_enumerate_unref(walk);
    return found;
}

std::unique_ptr<HidHandle> HidrawBackend::Open(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            std::lock_guard<std::mutex> guard(m_mutex);
            WarnNoAccess(path, errno);
        }
        return nullptr;
    }
    // Stays at NotRead when either ioctl fails or the size is out of range. The device is opened
    // all the same, just without capabilities.
    HidReportLayout layout;
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) >= 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        hidraw_report_descriptor descriptor{};
        // The kernel copies as many bytes as size asks for, so it is set before the call; the
        // check above keeps it within the value array.
        descriptor.size = static_cast<uint32_t>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) >= 0)
            layout = ParseHidReportDescriptor(std::span<const uint8_t>(descriptor.value, descriptor.size));
    }
    if (!layout.Ok())
        Trace("HID: report descriptor of " + path + " refused (" + HidDescriptorStatusText(layout.Status) + ")");
    // From here the handle owns fd and closes it.
    return std::make_unique<HidrawHandle>(fd, layout);
}

// Answers an id from 1 up, or 0 when no monitor could be started; the callback is then not kept. A
// later call tries to start the monitor again.
int HidrawBackend::Subscribe(HidEventCallback callback)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_monitor && m_udev) {
        // Events from "udev" come after its rules have run, so the node's permissions are already
        // set when an arrival is announced.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor) {
            // The filter is added before receiving is enabled, which is when it is put on the
            // socket.
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
            if (udev_monitor_enable_receiving(m_monitor) < 0) {
                udev_monitor_unref(m_monitor);
                m_monitor = nullptr;
            }
        }
        if (m_monitor) {
            // The notifier belongs to the thread that creates it, and MonitorReadable runs there.
            m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { MonitorReadable(); });
        } else {
            Trace("HID: device arrival and removal can't be watched (udev monitor failed)");
        }
    }
    if (!m_monitor)
        return 0;
    const int id = m_nextSubscriber++;
    m_subscribers[id] = std::move(callback);
    return id;
}

void HidrawBackend::Unsubscribe(int id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_subscribers.erase(id);
    // The last subscriber takes the monitor down on its own thread, so the
    // notifier never outlives the event loop it belongs to.
    if (m_subscribers.empty() && m_monitor) {
        m_notifier.reset();
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
}

// Takes one event per activation; the notifier fires again while more are waiting. Actions other
// than add and remove are read and dropped, which keeps the socket from staying readable.
void HidrawBackend::MonitorReadable()
{
    HidEvent event;
    std::vector<HidEventCallback> callbacks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_monitor)
            return;
        udev_device *dev = udev_monitor_receive_device(m_monitor);
        if (!dev)
            return;
        const char *action = udev_device_get_action(dev);
        const char *node = udev_device_get_devnode(dev);
        const bool arrival = action && std::strcmp(action, "add") == 0;
        const bool removal = action && std::strcmp(action, "remove") == 0;
        if ((arrival || removal) && node) {
            Trace(std::string("HID: ") + (arrival ? "arrival of " : "removal of ") + node);
            event.EventKind = arrival ? HidEvent::Kind::Arrival : HidEvent::Kind::Removal;
            event.Path = node;
            // Copied so the callbacks run without m_mutex: one that calls Enumerate would
            // otherwise deadlock. A callback unsubscribed from another thread after this copy can
            // still run once.
            for (const auto &entry : m_subscribers)
                callbacks.push_back(entry.second);
        }
        udev_device_unref(dev);
    }
    for (const auto &callback : callbacks)
        if (callback)
            callback(event);
}
