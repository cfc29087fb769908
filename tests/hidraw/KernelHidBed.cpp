/*
 * Shows the devices of a SimulatedHidBus as hidraw nodes in a umockdev testbed, so that code using
 * /dev, sysfs and udev meets them as it would the kernel's. Bus events are queued, and a thread of
 * the bed turns each into a Node (a pty, an ioctl handler and two sysfs devices) or takes that
 * node out. A node's pump thread reads input reports from its host handle into one queue for each
 * open, and the handler functions answer reads, writes and ioctls from those queues and the same
 * handle. The pty carries one byte for each counted waiting report, which is what poll() sees, so
 * queues and bytes change together under the node's mutex.
 */
#include "tests/hidraw/KernelHidBed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <umockdev.h>

#include "platform/hid/HidBackend.h"
#include "platform/hid/SimulatedHidBus.h"

namespace hidrawtest {

namespace {

constexpr uint16_t kMakerVendor = 0x10B6;
// HIDIOCGRAWINFO reports this; the parent's sysfs name and HID_ID begin with the same number as
// 0003.
constexpr uint32_t kBusUsb = 3;
// What a node's queue holds before the host handle on the simulated bus is
// read no further (the device waits, as with its own flow control); the
// kernel's own queue holds 64.
constexpr size_t kQueueRoom = 48;
// The pump stops at 48 for opens that read, so only the queue of an open that has not read yet
// grows up to this limit.
constexpr size_t kKernelQueue = 64;
// The pty bytes of an open that never reads stop here, but its queue goes on filling up to
// kKernelQueue.
constexpr size_t kUnreadLimit = 8;

// The report descriptor of the maker's modules: one vendor-defined
// collection with unnumbered input, output and feature reports of bytes.
std::vector<uint8_t> DescriptorFor(const HidCapabilities &caps)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    const auto main = [&d](uint16_t length, uint8_t item) {
        // Lengths include the id byte, so 0 and 1 mean no data and add no item. A length of 301
        // gives a count of 300 (0x012C), stored low byte first as 0x2C, 0x01.
        if (length <= 1)
            return;
        const uint16_t count = static_cast<uint16_t>(length - 1); // without the id byte
        d.insert(d.end(), {0x96, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8), 0x09, 0x01,
                           item, 0x02});
    };
    main(caps.InputReportByteLength, 0x81);
    main(caps.OutputReportByteLength, 0x91);
    main(caps.FeatureReportByteLength, 0xB1);
    d.push_back(0xC0);
    return d;
}

} // namespace

// One hidraw node with all that answers for it. The handler functions, the pump and the bed's
// threads meet here: the mutex guards the clients, gone and the fault settings, while the two
// counters are atomic and need no lock.
struct Node {
    // Empty for a device that was not mirrored from the simulated bus.
    std::string simPath;
    // The path as a program names it, such as /dev/hidraw0; the link itself lies below the bed's
    // root.
    std::string devnode;
    std::string parentSys;
    std::string childSys;
    uint16_t vendor = 0;
    uint16_t product = 0;
    HidCapabilities caps;
    std::vector<uint8_t> descriptor;
    std::unique_ptr<HidHandle> host; // null for a device no simulated one answers
    int master = -1;
    int slave = -1;
    // Put back by ClearFaults after DenyAccess; the value here stands only where the pty's own
    // mode could not be read.
    mode_t slaveMode = 0620;

    // Every open of the node has its own queue of input reports, as with
    // the kernel. The pty's bytes count the reports waiting for the opens
    // counted: every open at first, until it holds kUnreadLimit reports
    // without ever having read or another open finds nothing where the node
    // was readable (an open only written through); it no longer makes the
    // node readable until it reads.
    struct Client {
        // Reports without their id byte, the oldest in front.
        std::deque<std::vector<uint8_t>> queue;
        bool everRead = false;
        bool counted = true;
    };
    std::mutex mutex;
    // Wakes the pump when a read or a closed open makes room, and when the node goes.
    std::condition_variable room;
    std::map<UMockdevIoctlClient *, Client> clients;
    // Set by Remove and not taken back: writes and ioctls then fail with ENODEV, and reads with
    // EIO once the open's queue is empty.
    bool gone = false;
    int readError = 0;
    bool shortWrites = false;
    // Keyed by the ioctl's number, such as 0x07 for HIDIOCGFEATURE. An error set here wins over
    // the ENODEV of a gone node.
    std::map<unsigned, int> ioctlErrors;
    // Negative means the descriptor's real size. Another value changes only the answer to
    // HIDIOCGRDESCSIZE, not the bytes HIDIOCGRDESC gives.
    int descriptorSize = -1;
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> writes{0};
    std::thread pump;
    UMockdevIoctlBase *handler = nullptr;

    void Pump();
    size_t FullestReader() const;
    void Forget();
    // The state of an open; the bed holds a reference to its client while
    // it tracks it.
    Client &Track(UMockdevIoctlClient *client)
    {
        // An open is entered by its connect notice or its first read, whichever comes first.
        auto it = clients.find(client);
        if (it == clients.end())
            it = clients.emplace(UMOCKDEV_IOCTL_CLIENT(g_object_ref(client)), Client{}).first;
        return it->second;
    }
    void Signal() const
    {
        // Only the number of bytes matters, not their value. Once Remove has set master to -1 the
        // write fails and changes nothing.
        const char byte = 'r';
        (void)!::write(master, &byte, 1);
    }
    void Drain() const
    {
        // The slave is non-blocking, so draining where no byte is left returns at once instead of
        // hanging with the mutex held.
        char byte;
        (void)!::read(slave, &byte, 1);
    }
};

// Runs on the node's own thread until the node is gone or the host read fails. It waits for room,
// reads one report without holding the lock, so that the handler functions can answer meanwhile,
// and then queues a copy for every open.
void Node::Pump()
{
    std::vector<uint8_t> report(caps.InputReportByteLength, 0);
    // A device without input reports has a length of 0, and its pump ends at once.
    while (!report.empty()) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A full queue of an open that was closed meanwhile holds up
            // nothing: closed opens are looked for while waiting.
            while (!gone) {
                Forget();
                // Only opens that have read count here, so a program that just writes cannot stop
                // the flow of reports for the others.
                if (FullestReader() < kQueueRoom)
                    break;
                room.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (gone)
                return;
        }
        int error = 0;
        const int got = host->Read(report.data(), report.size(), 50, &error);
        if (got < 0)
            return; // off the simulated bus: its removal takes the node out
        // No report this time; the next round looks at gone again before reading on.
        if (got == 0)
            continue;
        // hidraw hands out an unnumbered report without its id byte.
        std::vector<uint8_t> raw(report.begin() + 1, report.begin() + got);
        std::lock_guard<std::mutex> lock(mutex);
        // The node may have been removed during the read, when the lock was not held.
        if (gone)
            return;
        Forget();
        for (auto &[client, state] : clients) {
            if (state.queue.size() >= kKernelQueue)
                continue; // the kernel drops what a full queue has no room for
            state.queue.push_back(raw);
            // The report stays queued for this open, but it leaves no byte on the pty.
            if (!state.counted)
                continue;
            Signal();
            // With the eighth unread report the open holds eight bytes on the pty, the one just
            // signalled included. All eight are drained, or the node would stay readable for
            // programs that have nothing to read.
            if (!state.everRead && state.queue.size() >= kUnreadLimit) {
                state.counted = false;
                for (size_t i = 0; i < state.queue.size(); ++i)
                    Drain();
            }
        }
    }
}

// The caller holds the mutex. Only a counted open still has bytes on the pty; draining for an
// uncounted one would take bytes that belong to other opens.
void Node::Forget()
{
    // An open closed (umockdev may tell of it late): its reports go.
    for (auto it = clients.begin(); it != clients.end();) {
        if (!umockdev_ioctl_client_get_connected(it->first)) {
            if (it->second.counted)
                for (size_t i = 0; i < it->second.queue.size(); ++i)
                    Drain();
            g_object_unref(it->first);
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

// The caller holds the mutex. With a reader's queue at 48 and a never-read one at 64 the result is
// 48, and the pump waits; without readers it is 0.
size_t Node::FullestReader() const
{
    size_t fullest = 0;
    for (const auto &[client, state] : clients)
        if (state.everRead)
            fullest = std::max(fullest, state.queue.size());
    return fullest;
}

// ---- the node's kernel side ------------------------------------------------

namespace {

// Add stores this plain pointer on the handler. It stays valid after a removal because Remove
// keeps the node in the retired list.
Node *NodeOfHandler(UMockdevIoctlBase *handler)
{
    return static_cast<Node *>(g_object_get_data(G_OBJECT(handler), "hxr-node"));
}

void Complete(UMockdevIoctlClient *client, long result, int error)
{
    umockdev_ioctl_client_complete(client, result, error);
}

// An injected error comes first, then the gone node, then the request itself. Each path completes
// the client once and returns TRUE, which tells umockdev that the request is dealt with.
gboolean HandleIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client)
{
    Node *node = NodeOfHandler(handler);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Below the node lies a pty, so terminal requests are refused here to make it look like a
    // hidraw device.
    if (_IOC_TYPE(request) != 'H') {
        Complete(client, -1, ENOTTY);
        return TRUE;
    }
    const unsigned number = _IOC_NR(request);
    // The feature requests carry the length of the program's buffer in the request code itself.
    const size_t size = _IOC_SIZE(request);
    int fault = 0;
    int descriptorSize = 0;
    {
        // The settings are copied under the lock and used after it, so that no lock is held while
        // a feature request goes to the host handle.
        std::lock_guard<std::mutex> lock(node->mutex);
        if (auto it = node->ioctlErrors.find(number); it != node->ioctlErrors.end())
            fault = it->second;
        else if (node->gone)
            fault = ENODEV;
        descriptorSize = node->descriptorSize >= 0 ? node->descriptorSize : static_cast<int>(node->descriptor.size());
    }
    if (fault) {
        Complete(client, -1, fault);
        return TRUE;
    }
    GError *error = nullptr;
    // Gives access to the program's memory behind the argument. At least one byte is resolved,
    // even for a request whose encoded size is 0.
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, std::max<size_t>(size, 1), &error);
    if (!data) {
        g_clear_error(&error);
        Complete(client, -1, EFAULT);
        return TRUE;
    }
    long result = 0;
    int resultError = 0;
    switch (number) {
    case 0x01: // HIDIOCGRDESCSIZE
        std::memcpy(data->data, &descriptorSize, sizeof descriptorSize);
        break;
    case 0x02: { // HIDIOCGRDESC: the kernel refuses a length beyond its maximum
        uint32_t length = 0;
        std::memcpy(&length, data->data, sizeof length);
        // The maximum is 4096, so a length of 4095 passes and 4096 is refused.
        if (length > HID_MAX_DESCRIPTOR_SIZE - 1) {
            result = -1;
            resultError = EINVAL;
            break;
        }
        // Bounded by both lengths: a program that was told too large a size gets the real bytes,
        // and the rest of its buffer stays as it was.
        const size_t n = std::min<size_t>(length, node->descriptor.size());
        std::memcpy(data->data + offsetof(hidraw_report_descriptor, value), node->descriptor.data(), n);
        break;
    }
    case 0x03: { // HIDIOCGRAWINFO
        hidraw_devinfo info{};
        info.bustype = kBusUsb;
        // The kernel's structure holds signed ids: 0xFFFF arrives as -1 until the program casts it
        // back to 16 unsigned bits.
        info.vendor = static_cast<__s16>(node->vendor);
        info.product = static_cast<__s16>(node->product);
        std::memcpy(data->data, &info, sizeof info);
        break;
    }
    case 0x06: // HIDIOCSFEATURE
        // Success returns the full length, id byte included. A refusal by the device and a node
        // without a host both end in EPIPE.
        if (node->host && node->host->SetFeature(data->data, size))
            result = static_cast<long>(size);
        else
            result = -1, resultError = EPIPE;
        break;
    case 0x07: // HIDIOCGFEATURE
        if (node->host && node->host->GetFeature(data->data, size))
            result = static_cast<long>(size);
        else
            result = -1, resultError = EPIPE;
        break;
    default:
        result = -1;
        resultError = EINVAL;
        break;
    }
    Complete(client, result, resultError);
    // Released only after Complete, so that the answer written into it exists until it has been
    // given.
    g_object_unref(data);
    return TRUE;
}

// Hands out one report from the front of this open's own queue. Reports queued before the device
// left are still delivered; an empty queue gives EAGAIN, or EIO once the node is gone.
gboolean HandleRead(UMockdevIoctlBase *handler, UMockdevIoctlClient *client)
{
    Node *node = NodeOfHandler(handler);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Counted before the outcome is known, so reads that fail or find nothing add to ReadsAnswered
    // too.
    ++node->reads;
    std::vector<uint8_t> report;
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        if (node->readError) {
            // The readiness byte stays: every later read fails alike.
            Complete(client, -1, node->readError);
            return TRUE;
        }
        Node::Client &state = node->Track(client);
        if (!state.counted) {
            // From now on the node is readable while this open has reports.
            state.counted = true;
            // An open that lost its count at 8 reports and holds 20 by now puts 20 bytes back;
            // this read then takes one of them off again.
            for (size_t i = 0; i < state.queue.size(); ++i)
                node->Signal();
        }
        // From here on this open's queue can make the pump wait.
        state.everRead = true;
        if (state.queue.empty()) {
            // The node was readable for another open's reports: those of an
            // open that never read (one only written through) no longer count.
            for (auto &[other, otherState] : node->clients) {
                if (otherState.everRead || !otherState.counted)
                    continue;
                otherState.counted = false;
                for (size_t i = 0; i < otherState.queue.size(); ++i)
                    node->Drain();
            }
            Complete(client, -1, node->gone ? EIO : EAGAIN);
            return TRUE;
        }
        report = std::move(state.queue.front());
        state.queue.pop_front();
        node->Drain();
    }
    node->room.notify_all();
    // A short buffer gets the start of the report and the rest is lost, since the report has left
    // the queue: 63 bytes read into 32 give 32.
    const size_t n = std::min<size_t>(report.size(), static_cast<size_t>(arg->data_len));
    std::memcpy(arg->data, report.data(), n);
    Complete(client, static_cast<long>(n), 0);
    return TRUE;
}

// Passes the bytes, id byte first, to the host handle and answers with the count it returns. A
// gone node is refused before the length is checked, and a shortened write never reaches the
// device.
gboolean HandleWrite(UMockdevIoctlBase *handler, UMockdevIoctlClient *client)
{
    Node *node = NodeOfHandler(handler);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Refused and shortened writes count as well.
    ++node->writes;
    const std::vector<uint8_t> report(arg->data, arg->data + arg->data_len);
    bool shorten = false;
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        if (node->gone) {
            Complete(client, -1, ENODEV);
            return TRUE;
        }
        shorten = node->shortWrites;
    }
    // A report needs its id byte and at least one byte of data.
    if (report.size() < 2) {
        Complete(client, -1, EINVAL);
        return TRUE;
    }
    // A write of 65 bytes is answered with 64.
    if (shorten) {
        // Part of the report went out; the device never saw a whole one.
        Complete(client, static_cast<long>(report.size() - 1), 0);
        return TRUE;
    }
    // A device with no simulated one behind it accepts the report and drops it.
    if (!node->host) {
        Complete(client, static_cast<long>(report.size()), 0);
        return TRUE;
    }
    int error = 0;
    // Called outside the node's lock: the device may leave from inside it.
    const int written = node->host->Write(report.data(), report.size(), 1000, &error);
    if (written < 0)
        Complete(client, -1, EIO);
    else
        Complete(client, written, 0);
    return TRUE;
}

// Entering the open right away gives it the reports that arrive before its first read.
void ClientConnected(UMockdevIoctlBase *handler, UMockdevIoctlClient *client)
{
    Node *node = NodeOfHandler(handler);
    std::lock_guard<std::mutex> lock(node->mutex);
    node->Track(client);
}

// Does for one open what Forget does for all closed ones. If Forget was quicker the entry is
// missing and nothing may be done: a second drain would take the bytes of other opens.
void ClientVanished(UMockdevIoctlBase *handler, UMockdevIoctlClient *client)
{
    Node *node = NodeOfHandler(handler);
    {
        std::lock_guard<std::mutex> lock(node->mutex);
        auto it = node->clients.find(client);
        if (it == node->clients.end())
            return;
        if (it->second.counted)
            for (size_t i = 0; i < it->second.queue.size(); ++i)
                node->Drain();
        g_object_unref(it->first);
        node->clients.erase(it);
    }
    node->room.notify_all();
}

} // namespace

// ---- the bed ---------------------------------------------------------------

struct KernelHidBed::Impl {
    UMockdevTestbed *testbed = nullptr;
    std::string root;
    // Guards live, retired and nextNumber. No code here holds it together with a node's mutex,
    // which rules out a deadlock between the two.
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Node>> live;
    // Nodes taken out stay: a program may still hold them open, and their
    // handler answers it (the device is gone) as long as the bed lives.
    std::vector<std::shared_ptr<Node>> retired;
    // Only counts up, so a device that leaves and returns gets a new path, and the path of a
    // retired node is not used again.
    int nextNumber = 0;
    SimulatedHidBus *bus = nullptr;
    int subscription = 0;

    // Looks among live nodes only: for a removed device the fault setters do nothing and the
    // counters read 0.
    std::shared_ptr<Node> Find(const std::string &devnode) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &node : live)
            if (node->devnode == devnode)
                return node;
        return nullptr;
    }

    // Builds the node from the inside out: pty and link, handler, sysfs devices, pump, and last
    // the entry in live. A program can therefore hear of the device by uevent slightly before
    // NodeOf finds it.
    std::shared_ptr<Node> Add(uint16_t vendor, uint16_t product, const HidCapabilities &caps, bool withHidId,
                              std::unique_ptr<HidHandle> host, const std::string &simPath)
    {
        auto node = std::make_shared<Node>();
        int number = 0;
        {
            // The number is reserved under the lock because the event thread and a test's own
            // thread may both be adding nodes.
            std::lock_guard<std::mutex> lock(mutex);
            number = nextNumber++;
        }
        node->simPath = simPath;
        node->vendor = vendor;
        node->product = product;
        node->caps = caps;
        node->descriptor = DescriptorFor(caps);
        node->host = std::move(host);
        node->devnode = "/dev/hidraw" + std::to_string(number);

        char ptyName[256] = {};
        termios raw{};
        // Raw mode makes each signal byte readable at once; a line-based terminal would hold it
        // back until a line ends.
        cfmakeraw(&raw);
        if (::openpty(&node->master, &node->slave, ptyName, &raw, nullptr) == 0) {
            ::fcntl(node->slave, F_SETFL, ::fcntl(node->slave, F_GETFL) | O_NONBLOCK);
            struct stat st{};
            if (::fstat(node->slave, &st) == 0)
                node->slaveMode = st.st_mode & 07777;
            ::mkdir((root + "/dev").c_str(), 0755);
            const std::string link = root + node->devnode;
            (void)!::symlink(ptyName, link.c_str());
        }

        node->handler = UMOCKDEV_IOCTL_BASE(g_object_new(HandlerType(), nullptr));
        g_object_set_data(G_OBJECT(node->handler), "hxr-node", node.get());
        umockdev_testbed_attach_ioctl(testbed, node->devnode.c_str(), node->handler, nullptr);
        // The device node is ready before the devices appear in sysfs:
        // umockdev sends each one's add uevent as it adds it.
        char parentName[64];
        // The first node, number 0, with vendor 0x10B6 and product 0x0600 becomes
        // 0003:10B6:0600.0001; this last part starts at 1, while hidraw names start at 0.
        std::snprintf(parentName, sizeof parentName, "0003:%04X:%04X.%04X", vendor, product, number + 1);
        char hidId[64];
        std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", vendor, product);
        gchar *parent = withHidId ? umockdev_testbed_add_device(testbed, "hid", parentName, nullptr, nullptr,
                                                                "HID_ID", hidId, "HID_NAME", "USB module", nullptr)
                                  : umockdev_testbed_add_device(testbed, "hid", parentName, nullptr, nullptr,
                                                                "HID_NAME", "USB module", nullptr);
        node->parentSys = parent;
        g_free(parent);
        const std::string childName = "hidraw/hidraw" + std::to_string(number);
        // The node's number is the minor number too: /dev/hidraw2 goes with 243:2.
        const std::string majorMinor = "243:" + std::to_string(number);
        gchar *child = umockdev_testbed_add_device(testbed, "hidraw", childName.c_str(), node->parentSys.c_str(),
                                                   "dev", majorMinor.c_str(), nullptr, "DEVNAME",
                                                   node->devnode.c_str(), nullptr);
        node->childSys = child;
        g_free(child);

        if (node->host)
            node->pump = std::thread(&Node::Pump, node.get());
        std::lock_guard<std::mutex> lock(mutex);
        live.push_back(node);
        return node;
    }

    // The order counts: the node is marked gone and hung up, then the pump is stopped, and only
    // then do the sysfs devices go. The caller must not hold the bed's mutex or the node's, as
    // both are taken here.
    void Remove(const std::shared_ptr<Node> &node, bool uevent)
    {
        {
            std::lock_guard<std::mutex> lock(node->mutex);
            node->gone = true;
            // The pty's hang-up is what poll() reports for the gone node.
            ::close(node->master);
            // A later Signal must not write to a descriptor number that the process may have given
            // to something else.
            node->master = -1;
        }
        node->room.notify_all();
        // A thread cannot join itself, so a removal running on the pump's own thread would skip
        // this.
        if (node->pump.joinable() && node->pump.get_id() != std::this_thread::get_id())
            node->pump.join();
        // Sent while the device still exists in sysfs, so that a listener can look it up.
        if (uevent)
            umockdev_testbed_uevent(testbed, node->childSys.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, node->parentSys.c_str());
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(std::remove(live.begin(), live.end(), node), live.end());
        retired.push_back(node);
    }

    // Serves both the devices Mirror enumerates and those announced later. A path that already has
    // a live node is left alone, so a device reported both ways is not added twice.
    void Arrived(const std::string &simPath)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto &node : live)
                if (node->simPath == simPath)
                    return;
        }
        std::unique_ptr<HidHandle> host = bus->Open(simPath);
        HidAttributes attributes;
        HidCapabilities caps;
        // A device that cannot be opened or does not answer, perhaps because it has left again,
        // gets no node.
        if (!host || !host->GetAttributes(attributes) || !host->GetCapabilities(caps))
            return;
        Add(attributes.VendorID, attributes.ProductID, caps, true, std::move(host), simPath);

    }

    void Left(const std::string &simPath)
    {
        // Remove takes the bed's mutex itself, so the node is only looked up under the lock and
        // removed after it. A path without a node is ignored.
        std::shared_ptr<Node> found;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto &node : live)
                if (node->simPath == simPath)
                    found = node;
        }
        if (found)
            Remove(found, true);
    }

    static GType HandlerType();

    // The simulated bus announces arrivals and removals on any thread, also
    // from inside a write the node's handler is answering (a fuel device
    // restarting into its boot loader): umockdev is called from a thread of
    // the bed's own, in the order of the announcements.
    std::mutex eventsMutex;
    std::condition_variable eventsChanged;
    std::deque<HidEvent> events;
    // True while an event already off the queue is being carried out; an empty queue alone does
    // not mean the work is done.
    bool handling = false;
    std::thread eventThread;

    void Post(const HidEvent &event)
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(event);
        // Started by the first event and never ended: HandleEvents loops forever, which holds
        // because Get never deletes the bed.
        if (!eventThread.joinable())
            eventThread = std::thread([this] { HandleEvents(); });
        eventsChanged.notify_all();
    }
    void HandleEvents()
    {
        std::unique_lock<std::mutex> lock(eventsMutex);
        for (;;) {
            eventsChanged.wait(lock, [this] { return !events.empty(); });
            const HidEvent event = events.front();
            events.pop_front();
            handling = true;
            // Adding or removing a node can take long and must not hold up Post, which the bus may
            // call from inside a device's write.
            lock.unlock();
            if (event.EventKind == HidEvent::Kind::Arrival)
                Arrived(event.Path);
            else
                Left(event.Path);
            lock.lock();
            handling = false;
            eventsChanged.notify_all();
        }
    }
    // Returns once the queue is empty and the last event is carried out. Called on the event
    // thread it would wait for itself.
    void WaitForEvents()
    {
        std::unique_lock<std::mutex> lock(eventsMutex);
        eventsChanged.wait(lock, [this] { return events.empty() && !handling; });
    }
};

// A handler class of our own: its virtual functions answer the node.
namespace {
// Adds no fields of its own; the node hangs on the object as data under "hxr-node".
struct HxrHidrawHandler {
    UMockdevIoctlBase parent;
};
struct HxrHidrawHandlerClass {
    UMockdevIoctlBaseClass parent;
};
void HandlerClassInit(gpointer klass, gpointer)
{
    auto *base = static_cast<UMockdevIoctlBaseClass *>(klass);
    base->handle_ioctl = HandleIoctl;
    base->handle_read = HandleRead;
    base->handle_write = HandleWrite;
    base->client_connected = ClientConnected;
    base->client_vanished = ClientVanished;
}
} // namespace

GType KernelHidBed::Impl::HandlerType()
{
    // A GObject type name can be registered only once in a process; the static makes that hold for
    // several threads too.
    static GType type = g_type_register_static_simple(UMOCKDEV_TYPE_IOCTL_BASE, "HxrHidrawHandler",
                                                      sizeof(HxrHidrawHandlerClass), HandlerClassInit,
                                                      sizeof(HxrHidrawHandler), nullptr, GTypeFlags(0));
    return type;
}

namespace {
std::string &FailureText()
{
    static std::string text;
    return text;
}
} // namespace

KernelHidBed::KernelHidBed() : m_impl(std::make_unique<Impl>())
{
    m_impl->testbed = umockdev_testbed_new();
    gchar *root = umockdev_testbed_get_root_dir(m_impl->testbed);
    m_impl->root = root;
    g_free(root);
    // A user's program started from here reads the bed too.
    ::chmod(m_impl->root.c_str(), 0755);
}

// Decided at the first call and kept for the whole process, null included. A test may therefore
// unset LD_PRELOAD afterwards and still use the bed.
KernelHidBed *KernelHidBed::Get()
{
    static KernelHidBed *bed = [] () -> KernelHidBed * {
        const char *preload = std::getenv("LD_PRELOAD");
        if (!preload || !std::strstr(preload, "libumockdev-preload")) {
            FailureText() = "not under umockdev's preload: run with LD_PRELOAD=" + PreloadValue() +
                            " (ctest sets it)";
            return nullptr;
        }
        // Reachable until the process ends: the nodes' handlers must outlive
        // every descriptor a program still holds.
        return new KernelHidBed();
    }();
    return bed;
}

// Says something only after Get has returned null; otherwise it is empty.
std::string KernelHidBed::Failure() { return FailureText(); }

std::string KernelHidBed::PreloadValue() { return HXR_UMOCKDEV_PRELOAD; }

// Subscribes before it enumerates, so that a device arriving between the two is not missed.
// Devices already present are added on the calling thread. The bus must live until StopMirroring.
void KernelHidBed::Mirror(SimulatedHidBus &bus)
{
    m_impl->bus = &bus;
    m_impl->subscription = bus.Subscribe([impl = m_impl.get()](const HidEvent &event) { impl->Post(event); });
    for (const HidDeviceEntry &entry : bus.Enumerate(kMakerVendor, 0xFFFF))
        m_impl->Arrived(entry.Path);
}

// Unsubscribes first so that no new events come, then waits for the queued ones, which still use
// the bus pointer. After that all live nodes go, those added by hand included.
void KernelHidBed::StopMirroring()
{
    if (m_impl->bus)
        m_impl->bus->Unsubscribe(m_impl->subscription);
    m_impl->WaitForEvents();
    m_impl->bus = nullptr;
    std::vector<std::shared_ptr<Node>> live;
    {
        // Remove erases from live, so the loop below runs over a copy.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        live = m_impl->live;
    }
    for (const auto &node : live)
        m_impl->Remove(node, false);
}

// Lengths of 9, 9 and 0 describe 8-byte input and output reports and no feature report. Without a
// host there is no pump: no input comes, writes are accepted and dropped, and feature requests
// fail.
std::string KernelHidBed::AddForeignDevice(uint16_t vendorId, uint16_t productId)
{
    return m_impl->Add(vendorId, productId, HidCapabilities{9, 9, 0}, true, nullptr, "")->devnode;
}

// Only the sysfs parent lacks the ids; HIDIOCGRAWINFO still reports vendor and product.
std::string KernelHidBed::AddDeviceWithoutHidId()
{
    return m_impl->Add(kMakerVendor, 0x0600, HidCapabilities{64, 64, 0}, false, nullptr, "")->devnode;
}

// Empty when no live node belongs to the path, for example after the device has left.
std::string KernelHidBed::NodeOf(const std::string &simulatedPath) const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    for (const auto &node : m_impl->live)
        if (node->simPath == simulatedPath)
            return node->devnode;
    return {};
}

std::vector<std::string> KernelHidBed::Nodes() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<std::string> nodes;
    for (const auto &node : m_impl->live)
        nodes.push_back(node->devnode);
    return nodes;
}

void KernelHidBed::FailReads(const std::string &devnode, int error)
{
    if (auto node = m_impl->Find(devnode)) {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->readError = error;
        // Makes the node readable, so that a program waiting in poll() comes to read and meets the
        // error.
        node->Signal();
    }
}

void KernelHidBed::ShortenWrites(const std::string &devnode)
{
    if (auto node = m_impl->Find(devnode)) {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->shortWrites = true;
    }
}

// The number is the request's own, without type and size, as HandleIoctl takes it out of the
// request code.
void KernelHidBed::FailIoctl(const std::string &devnode, unsigned number, int error)
{
    if (auto node = m_impl->Find(devnode)) {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->ioctlErrors[number] = error;
    }
}

void KernelHidBed::ReportDescriptorSize(const std::string &devnode, int size)
{
    if (auto node = m_impl->Find(devnode)) {
        std::lock_guard<std::mutex> lock(node->mutex);
        node->descriptorSize = size;
    }
}

// Bars later opens only; descriptors already open keep working. The mode does not stop a process
// with CAP_DAC_OVERRIDE, such as root, which is what RunWithoutFileCapabilities is for.
void KernelHidBed::DenyAccess(const std::string &devnode)
{
    if (auto node = m_impl->Find(devnode))
        ::fchmod(node->slave, 0);
}

void KernelHidBed::ClearFaults(const std::string &devnode)
{
    if (auto node = m_impl->Find(devnode)) {
        std::lock_guard<std::mutex> lock(node->mutex);
        // Takes back the byte FailReads put on the pty. This comes before readError is reset,
        // since that value tells whether there is such a byte.
        if (node->readError)
            node->Drain();
        node->readError = 0;
        node->shortWrites = false;
        node->ioctlErrors.clear();
        node->descriptorSize = -1;
        ::fchmod(node->slave, node->slaveMode);
    }
}

// Starts from 0 for each new node, and gives 0 for a path without a live one.
uint64_t KernelHidBed::ReadsAnswered(const std::string &devnode) const
{
    auto node = m_impl->Find(devnode);
    return node ? node->reads.load() : 0;
}

uint64_t KernelHidBed::WritesAnswered(const std::string &devnode) const
{
    auto node = m_impl->Find(devnode);
    return node ? node->writes.load() : 0;
}

// Runs the function on a thread of its own and waits for it, so the caller's capabilities stay as
// they are. The function must not throw: an exception leaving a thread ends the process.
void RunWithoutFileCapabilities(const std::function<void()> &fn)
{
    std::thread worker([&fn] {
        // Capabilities belong to a thread: this one alone gives them up.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // This version of the interface spreads the capabilities over two 32-bit words.
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                // The capability's number picks word and bit: CAP_FOWNER is 3, so bit 3 of word 0
                // is cleared. Clearing the permitted set too keeps the thread from raising the
                // capability again.
                data[cap / 32].effective &= ~(1u << (cap % 32));
                data[cap / 32].permitted &= ~(1u << (cap % 32));
                data[cap / 32].inheritable &= ~(1u << (cap % 32));
            }
            ::syscall(SYS_capset, &header, data);
        }
        fn();
    });
    worker.join();
}

} // namespace hidrawtest
