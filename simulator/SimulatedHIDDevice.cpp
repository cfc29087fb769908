/*
 * Plays a USB HID device towards a simulated host: host writes are gathered into whole messages,
 * and replies are cut into input reports and sent back. HostWrote records a report, assembles
 * messages and calls the OnHost hooks; a derived device replies through SendMessage or SendReport.
 * Both end in Queue, which sends at once from the calling thread or leaves the reply to Worker.
 * m_mutex guards the shared state and is released around calls to the bus and the hooks. m_sending
 * marks the one sender at work, and m_wake signals changes to the queue, m_sending, the plug state
 * and m_stop.
 */
#include "simulator/SimulatedHIDDevice.h"

#include <thread>

#include <algorithm>
#include <cstring>

#include "platform/bytes/Bytes.h"
#include "platform/trace/ThreadName.h"

SimulatedHIDDevice::SimulatedHIDDevice(uint16_t vendorId, uint16_t productId, const HidCapabilities &caps)
    : m_vendorId(vendorId), m_productId(productId), m_caps(caps)
{
    // Started in the body, when the mutex, the queue and the flags the thread uses have been
    // initialised.
    m_worker = std::thread(&SimulatedHIDDevice::Worker, this);
}

SimulatedHIDDevice::~SimulatedHIDDevice()
{
    // Unplugging first empties the queue and ends a pause between reports, so the join below does
    // not wait for replies still pending.
    Unplug();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the mutex, so the worker cannot test m_stop, miss the notify and then sleep
        // for good.
        m_stop = true;
        m_wake.notify_all();
    }
    m_worker.join();
}

bool SimulatedHIDDevice::PlugIn(SimulatedHidBus &bus)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_bus)
            return false;
        // Claimed before the bus is called, so a second PlugIn fails even while the first is still
        // under way.
        m_bus = &bus;
        m_inProgress = false;
    }
    SimulatedHidDeviceSpec spec;
    spec.VendorID = m_vendorId;
    spec.ProductID = m_productId;
    spec.Caps = m_caps;
    // The path is known only once plugged in; the host can't reach the device
    // before PlugIn returns it, so nothing is lost while m_path is empty.
    const std::string path = bus.PlugIn(spec, this);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_path = path;
    return true;
}

// Takes bus and path out under the lock, then tells the bus after releasing it, so host calls that
// need m_mutex are not blocked meanwhile. A second call finds no bus and does nothing, which lets
// both a derived destructor and the base one call it.
void SimulatedHIDDevice::Unplug()
{
    SimulatedHidBus *bus = nullptr;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        bus = m_bus;
        path = m_path;
        m_bus = nullptr;
        m_path.clear();
        // A reply being sent has already left the queue; its sender notices the missing bus the
        // next time it holds the lock.
        m_outgoing.clear();
        m_inProgress = false;
        m_wake.notify_all();
    }
    if (bus && !path.empty())
        bus->Unplug(path);
}

bool SimulatedHIDDevice::IsPluggedIn() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bus != nullptr;
}

std::string SimulatedHIDDevice::Path() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_path;
}

void SimulatedHIDDevice::SetHostFraming(bool framed, bool tagged)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_framed = framed;
    m_tagged = tagged;
    // A half-gathered message is given up, since its remaining reports would be read with another
    // header size; the next report starts a new message.
    m_inProgress = false;
}

void SimulatedHIDDevice::SetFeatureReport(std::vector<uint8_t> report)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_feature = std::move(report);
}

std::vector<std::vector<uint8_t>> SimulatedHIDDevice::FeatureReportsSet() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_featuresSet;
}

std::vector<SimulatedHIDDevice::Message> SimulatedHIDDevice::ReceivedMessages() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

std::vector<std::vector<uint8_t>> SimulatedHIDDevice::ReceivedReports() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_receivedReports;
}

void SimulatedHIDDevice::ClearReceived()
{
    // A message still being assembled carries on, and the feature reports in m_featuresSet stay.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_received.clear();
    m_receivedReports.clear();
}

void SimulatedHIDDevice::DropReplies(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dropReplies = count;
}

void SimulatedHIDDevice::SetReplyDelay(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_replyDelayMs = ms;
}

void SimulatedHIDDevice::SetLengthError(int32_t deltaBytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lengthError = deltaBytes;
}

void SimulatedHIDDevice::SetFlowControl(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flowControl = on;
}

void SimulatedHIDDevice::SetReportPause(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reportPauseMs = ms;
}

void SimulatedHIDDevice::FailWrites(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failWrites = count;
}

void SimulatedHIDDevice::UnplugAfterReports(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Zero is a real count: it unplugs before the first report of the message. Only -1 means no
    // unplug.
    m_unplugAfter = static_cast<int32_t>(count);
}

void SimulatedHIDDevice::SendMessage(uint16_t command, uint32_t tag, std::span<const uint8_t> payload,
                                     uint8_t reportId)
{
    Outgoing outgoing;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Leaves before m_unplugAfter is used up, so a dropped message keeps the pending unplug
        // for the next one.
        if (m_dropReplies > 0) {
            --m_dropReplies;
            return;
        }
        const size_t length = m_caps.InputReportByteLength;
        if (length <= 5)
            return; // no room for a framed message
        std::vector<uint8_t> body(payload.begin(), payload.end());
        // With an error of -3, a 10-byte payload becomes 7 bytes and a 2-byte one becomes empty
        // instead of wrapping below zero. Growth is filled with zeros.
        if (m_lengthError < 0)
            body.resize(body.size() > static_cast<size_t>(-m_lengthError) ? body.size() + m_lengthError : 0);
        else
            body.resize(body.size() + static_cast<size_t>(m_lengthError), 0);
        // Leaves room for the 4 header bytes in the 16-bit length, which would otherwise wrap.
        body.resize(std::min<size_t>(body.size(), 0xFFFF - 4));

        ByteWriter stream;
        stream.U16(command);
        stream.U16(static_cast<uint16_t>(body.size() + 4));
        stream.Bytes(body);
        const std::vector<uint8_t> &bytes = stream.Data();
        // Five bytes of each report go to the id and the tag. With 65-byte reports a chunk is 60,
        // so a 100-byte payload makes a 104-byte stream, sent as 60 bytes and then 44 with 16
        // zeros behind. The header alone fills 4 bytes, so an empty payload still makes one
        // report.
        const size_t chunk = length - 5;
        for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
            std::vector<uint8_t> report(length, 0);
            report[0] = reportId;
            PutU32LE(report, 1, tag);
            const size_t n = std::min(chunk, bytes.size() - pos);
            std::memcpy(report.data() + 5, bytes.data() + pos, n);
            outgoing.reports.push_back(std::move(report));
        }
        outgoing.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyDelayMs);
        outgoing.pause = std::chrono::milliseconds(m_reportPauseMs);
        outgoing.unplugAfter = m_unplugAfter;
        // Used up by this message, so later ones do not unplug the device.
        m_unplugAfter = -1;
    }
    // Queue locks m_mutex itself, and a std::mutex cannot be locked twice by one thread, so the
    // block above has to close first.
    Queue(std::move(outgoing));
}

void SimulatedHIDDevice::SendReport(std::vector<uint8_t> report)
{
    // Pause and unplugAfter keep their defaults: of the reply switches only the delay applies
    // here, and a pending drop or unplug waits for the next SendMessage.
    Outgoing outgoing;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        outgoing.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_replyDelayMs);
    }
    outgoing.reports.push_back(std::move(report));
    Queue(std::move(outgoing));
}

// Takes over one reply and either sends it from the calling thread or hands it to the worker.
// Without a bus the reply is discarded. With no delay set, the due time was taken before the test
// below, so the reply already counts as due; with a 20 ms delay it normally goes to the worker.
void SimulatedHIDDevice::Queue(Outgoing outgoing)
{
    SimulatedHidBus *bus = nullptr;
    std::string path;
    bool flowControl = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_bus)
            return;
        // An answer due now, with nothing before it and no pacing asked for
        // (a pause between reports paces nothing in a one-report answer),
        // goes out from the answering thread itself: a real device answers
        // on its own time, and a worker thread waiting for its turn on a
        // busy host must not make the answer late.
        const bool direct = m_outgoing.empty() && !m_sending &&
                            (outgoing.pause.count() == 0 || outgoing.reports.size() <= 1) &&
                            outgoing.unplugAfter < 0 && outgoing.due <= std::chrono::steady_clock::now();
        if (!direct) {
            m_outgoing.push_back(std::move(outgoing));
            m_wake.notify_all();
            return;
        }
        m_sending = true; // later answers queue behind this one
        bus = m_bus;
        path = m_path;
        flowControl = m_flowControl;
    }
    // With flow control the answer goes out here only when the host's queue
    // has room for all of it; otherwise the worker paces it, still first.
    if (flowControl &&
        bus->FewestQueuedReports(path) + 4 + outgoing.reports.size() >= SimulatedHidBus::kQueuedReports) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Replies queued while m_sending was set are already in the deque, so this one returns to
        // the front to keep the order. After an unplug it is discarded, as the queue was cleared.
        m_sending = false;
        if (m_bus)
            m_outgoing.push_front(std::move(outgoing));
        m_wake.notify_all();
        return;
    }
    for (const std::vector<uint8_t> &report : outgoing.reports)
        bus->SendInputReport(path, report.data(), report.size());
    std::lock_guard<std::mutex> guard(m_mutex);
    // The worker and WaitUntilSent both wait for this flag on the same condition variable, hence
    // notify_all.
    m_sending = false;
    m_wake.notify_all();
}

// An empty queue is not enough, because a reply leaves the deque before its reports are delivered;
// m_sending covers that gap. Returns false on timeout.
bool SimulatedHIDDevice::WaitUntilSent(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_outgoing.empty() && !m_sending; });
}

// Sends queued replies one at a time, front first, so a reply due earlier never overtakes one
// ahead of it. The lock is held except while waiting, while calling the bus and during an unplug,
// and each of those may change the state, so it is tested again afterwards.
void SimulatedHIDDevice::Worker()
{
    NameThisThread("SimHIDSend");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Also waits for a direct send in Queue to end, or the reports of two replies could mix.
        m_wake.wait(lock, [&] { return m_stop || (!m_outgoing.empty() && !m_sending); });
        if (m_stop)
            return;
        // Copied, because Unplug may clear the deque during the wait and destroy the front
        // element.
        const auto due = m_outgoing.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_wake.wait_until(lock, due, [&] { return m_stop || m_outgoing.empty(); });
            continue;
        }
        Outgoing item = std::move(m_outgoing.front());
        m_outgoing.pop_front();
        m_sending = true;
        // Bus and path are copied under the lock, as they are used below with it released.
        SimulatedHidBus *bus = m_bus;
        const std::string path = m_path;
        bool unplug = false;
        for (size_t i = 0; i < item.reports.size() && bus; ++i) {
            // Tested before sending: a count of 2 lets reports 0 and 1 out and stops at index 2.
            if (item.unplugAfter >= 0 && i == static_cast<size_t>(item.unplugAfter)) {
                unplug = true;
                break;
            }
            if (i > 0 && item.pause.count() > 0) {
                // An unplug or a stop cuts the pause short.
                m_wake.wait_for(lock, item.pause, [&] { return m_stop || !m_bus; });
                if (m_stop || !m_bus)
                    break;
            }
            const bool flowControl = m_flowControl;
            // Holding the mutex through the wait for room would block host writes and the setters
            // for up to a second.
            lock.unlock();
            if (flowControl) {
                // Room for this report, or a second gone (the host stopped
                // reading: the report is dropped as it would be).
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (bus->FewestQueuedReports(path) + 4 >= SimulatedHidBus::kQueuedReports &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            bus->SendInputReport(path, item.reports[i].data(), item.reports[i].size());
            lock.lock();
            if (m_stop || !m_bus)
                break;
        }
        // The count was not reached inside the loop: a count of 2 or 3 on a two-report message
        // unplugs after both are sent.
        if (!unplug && item.unplugAfter >= 0 && static_cast<size_t>(item.unplugAfter) >= item.reports.size())
            unplug = true;
        if (unplug) {
            // Unplug locks m_mutex itself. m_sending stays set meanwhile, so WaitUntilSent does
            // not return before the unplug is done.
            lock.unlock();
            Unplug();
            lock.lock();
        }
        m_sending = false;
        m_wake.notify_all();
    }
}

// Takes one output report from the host, and returns false only for a write made to fail. Such a
// report is neither recorded nor assembled. The hooks run on the calling thread without the mutex,
// so a derived device can call SendMessage from them without deadlock.
bool SimulatedHIDDevice::HostWrote(const uint8_t *report, size_t length)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_failWrites > 0) {
            --m_failWrites;
            return false;
        }
        m_receivedReports.emplace_back(report, report + length);
    }
    OnHostReport(report, length);

    Message complete;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_framed)
            return true;
        const size_t header = m_tagged ? 5 : 1;
        size_t from = header;
        // Only the first report of a message is parsed. In later ones the id and tag are skipped
        // unchecked, so whatever report comes next is taken as the continuation.
        if (!m_inProgress) {
            ByteReader reader(report, length);
            m_current = Message();
            m_current.ReportID = reader.U8();
            if (m_tagged)
                m_current.Tag = reader.U32();
            else
                m_current.Tag = 0xFFFFFFFF;
            m_current.Command = reader.U16();
            const uint16_t total = reader.U16();
            // m_inProgress is still false here, so the next report is read as a new start.
            if (!reader.Ok())
                return true; // too short for a message header: ignored
            // The length counts 4 header bytes: 104 gives a payload of 100, and values of 4 or
            // less give an empty one.
            m_current.Payload.assign(total > 4 ? total - 4u : 0u, 0);
            m_filled = 0;
            m_inProgress = true;
            from = header + 4;
        }
        // With tagged 65-byte reports and a payload of 100, the first report gives 56 bytes from
        // byte 9 and the second the missing 44 from byte 5. The smaller of the two counts leaves
        // out the fill behind the last byte.
        const size_t missing = m_current.Payload.size() - m_filled;
        const size_t available = length > from ? length - from : 0;
        const size_t n = std::min(missing, available);
        if (n > 0)
            std::memcpy(m_current.Payload.data() + m_filled, report + from, n);
        m_filled += n;
        // An empty payload passes this test at once, so such a message is complete after one
        // report.
        if (m_filled < m_current.Payload.size())
            return true;
        m_inProgress = false;
        m_received.push_back(m_current);
        // Moved to a local so that OnHostMessage can run after the lock is released.
        complete = std::move(m_current);
    }
    OnHostMessage(complete);
    return true;
}

bool SimulatedHIDDevice::HostGetFeature(uint8_t *buffer, size_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_feature.empty())
        return false;
    std::memset(buffer, 0, length);
    std::memcpy(buffer, m_feature.data(), std::min(length, m_feature.size()));
    return true;
}

bool SimulatedHIDDevice::HostSetFeature(const uint8_t *buffer, size_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only recorded: m_feature, which HostGetFeature reads, is not changed.
    m_featuresSet.emplace_back(buffer, buffer + length);
    return true;
}
