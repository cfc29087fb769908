#include "hardware/HIDDeviceEx.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/clock/TickAge.h"
#include "platform/hid/HidBackend.h"
#include "platform/trace/ThreadName.h"
#include "platform/trace/Trace.h"

namespace {

const char *const kNoDevice = "No Device Connected";

// Above-normal priority for the read thread where the system allows it
// (raising a thread's priority needs a nice allowance on Linux).
bool RaiseThreadPriority()
{
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current - 1) == 0;
}

} // namespace

HIDDeviceEx::HIDDeviceEx() : m_deviceText(kNoDevice) {}

HIDDeviceEx::~HIDDeviceEx()
{
    Close();
    if (m_readThread.joinable()) {
        // Only when the device is destroyed from its own read thread, which
        // its users must never do; the thread cannot join itself.
        if (m_readThread.get_id() == std::this_thread::get_id())
            m_readThread.detach();
        else
            m_readThread.join();
    }
    KVListLock<HID_COMMAND> lock(m_replies);
    m_replies.Clear(true);
}

std::string HIDDeviceEx::GetDeviceText() const
{
    std::lock_guard<std::mutex> guard(m_textMutex);
    return m_deviceText;
}

int32_t HIDDeviceEx::GetReplyCount()
{
    KVListLock<HID_COMMAND> lock(m_replies);
    return m_replies.Count();
}

uint16_t HIDDeviceEx::RefreshDevices()
{
    m_paths.clear();
    for (const HIDDeviceInfo &info : EnumerateHIDDevices(0xFFFF))
        m_paths.push_back(info.DevicePath);
    return m_paths.empty() ? 1 : 0;
}

uint16_t HIDDeviceEx::OpenByIndex(uint32_t index, uint32_t rate)
{
    if (index >= m_paths.size())
        return 1;
    const std::string path = m_paths[index];
    return Open(path, rate);
}

uint16_t HIDDeviceEx::Reopen()
{
    const std::string path = DeviceRecord.DevicePath;
    return Open(path, 0);
}

uint16_t HIDDeviceEx::Open(const std::string &path, uint32_t rate)
{
    // The transport's own close: a derived device's Close (which may stop its
    // own threads and take its locks) is its caller's business.
    HIDDeviceEx::Close();
    if (path.empty())
        return 1;

    HidBackend &backend = GetHidBackend();
    {
        std::lock_guard<std::mutex> guard(m_readHandleMutex);
        m_readHandle = backend.Open(path);
    }
    m_writeHandle = backend.Open(path);
    uint16_t result = 0;
    if (!m_readHandle || !m_writeHandle)
        result = 2;

    if (result == 0) {
        HidAttributes attributes;
        if (!m_readHandle->GetAttributes(attributes))
            result = 2;
        else if (attributes.VendorID != kMakerVendorID)
            result = 3;
    }

    // Without its report lengths (a report descriptor that could not be
    // read or was refused) nothing can be sent to the device or read from
    // it: it is not taken for open.
    HidCapabilities caps;
    if (result == 0 && !m_readHandle->GetCapabilities(caps)) {
        Trace("HIDDeviceEx::Open - the report lengths of " + path + " can't be read");
        result = 2;
    }

    if (result == 0) {
        m_inputReportLength = caps.InputReportByteLength;
        m_outputReportLength = caps.OutputReportByteLength;
        m_featureReportLength = caps.FeatureReportByteLength;
        if (m_featureReportLength == 6) {
            FeatureWord = 0;
        } else if (m_featureReportLength <= 2) {
            FeatureWord = -1;
        } else {
            std::vector<uint8_t> feature(m_featureReportLength, 0);
            if (m_readHandle->GetFeature(feature.data(), feature.size()))
                FeatureWord = static_cast<int16_t>(GetU16LE(feature, 1));
            else
                FeatureWord = -1;
        }
        if (rate != 0 && FeatureWord == 0) {
            if (SendRateFeature(rate) == 0)
                m_rate = rate;
            else
                Trace("HIDDeviceEx::Open - rate feature report failed");
        }
    }

    if (result == 0) {
        m_current = HID_COMMAND();
        m_currentFilled = 0;
        m_inProgress = false;
        m_running = true;
        try {
            m_readThread = std::thread(&HIDDeviceEx::HIDExReadThread, this);
        } catch (const std::system_error &error) {
            m_running = false;
            Trace(std::string("CreateThread Failure: ") + error.what());
            Sleep(1000);
            result = 4;
        }
    }

    if (result == 0) {
        // The read thread's start and the device's settling; a connect on
        // the user-interface thread keeps the windows painting meanwhile.
        SleepProcessingEvents(25);
        SleepProcessingEvents(100);
    }

    if (result != 0) {
        HIDDeviceEx::Close();
        return result;
    }
    m_failedReads = 0;
    m_failedWrites = 0;
    m_reportsWritten = 0;
    std::lock_guard<std::mutex> guard(m_textMutex);
    m_deviceText = path;
    return 0;
}

void HIDDeviceEx::StopReadThread()
{
    if (!m_readThread.joinable())
        return;
    m_running = false;
    if (m_readThread.get_id() == std::this_thread::get_id())
        return; // asked from a hook: the thread ends after it returns
    WakeReadThread();
    const auto start = std::chrono::steady_clock::now();
    m_readThread.join();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (tookMs > kStopLimitMs)
        Trace("HIDExReadThread took " + std::to_string(tookMs) + " ms to stop");
}

uint16_t HIDDeviceEx::Close()
{
    StopReadThread();
    if (m_readThread.joinable()) {
        // Close from the read thread's own hook: the controlling thread's next
        // Open, Close or the destructor finishes the job once the thread ended.
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_readHandleMutex);
        m_readHandle.reset();
    }
    m_writeHandle.reset();
    m_current = HID_COMMAND();
    m_currentFilled = 0;
    m_inProgress = false;
    ClearReplies();
    SignalReplies();
    std::lock_guard<std::mutex> guard(m_textMutex);
    m_deviceText = kNoDevice;
    return 0;
}

uint16_t HIDDeviceEx::SetRate(uint32_t rate)
{
    if (!m_writeHandle)
        return 12;
    if (rate != 0) {
        const uint16_t result = SendRateFeature(rate);
        if (result != 0)
            return result;
        m_rate = rate;
    }
    return 0;
}

uint16_t HIDDeviceEx::SendRateFeature(uint32_t rate)
{
    // byte 0 report id 0, bytes 1-4 the rate, byte 5 = 3, zero to the length.
    if (m_featureReportLength < 6)
        return 5;
    std::vector<uint8_t> feature(m_featureReportLength, 0);
    PutU32LE(feature, 1, rate);
    feature[5] = 3;
    return m_writeHandle->SetFeature(feature.data(), feature.size()) ? 0 : 5;
}

uint16_t HIDDeviceEx::WriteReport(std::vector<uint8_t> &report)
{
    int error = 0;
    const int written = m_writeHandle->Write(report.data(), report.size(), kWriteTimeoutMs, &error);
    if (written < 0 || static_cast<size_t>(written) != report.size()) {
        ++m_failedWrites;
        return 5;
    }
    if (m_onSend)
        m_onSend(report.data(), static_cast<uint16_t>(report.size()));
    ++m_reportsWritten;
    return 0;
}

uint16_t HIDDeviceEx::SendCommand(const HID_COMMAND &message)
{
    if (!m_writeHandle)
        return 2;
    if (!m_running)
        return 5;
    // The total length (payload + 4) must fit its 16-bit field.
    if (message.Payload.size() > 0xFFFF - 4)
        return 64;

    ByteWriter stream;
    stream.U16(static_cast<uint16_t>(message.Command));
    stream.U16(static_cast<uint16_t>(message.Payload.size() + 4));
    stream.Bytes(message.Payload);

    const bool tagged = message.Tag != HID_COMMAND::kNoTag;
    const size_t header = tagged ? 5 : 1;
    if (m_outputReportLength <= header) {
        ++m_failedWrites;
        return 5;
    }
    const size_t chunk = m_outputReportLength - header;
    const std::vector<uint8_t> &bytes = stream.Data();

    std::lock_guard<std::mutex> guard(m_writeMutex);
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        std::vector<uint8_t> report(m_outputReportLength, 0);
        report[0] = static_cast<uint8_t>(message.ReportID);
        if (tagged)
            PutU32LE(report, 1, message.Tag);
        const size_t n = std::min(chunk, bytes.size() - pos);
        std::memcpy(report.data() + header, bytes.data() + pos, n);
        if (const uint16_t result = WriteReport(report))
            return result;
    }
    return 0;
}

uint16_t HIDDeviceEx::WriteRaw(const uint8_t *data, uint32_t count)
{
    if (!m_writeHandle)
        return 2;
    if (!m_running)
        return 5;
    if (count > 0 && !data)
        return 64;

    const bool bridge = FeatureWord == 0;
    const size_t header = bridge ? 3 : 1;
    if (m_outputReportLength <= header) {
        ++m_failedWrites;
        return 5;
    }
    size_t chunk = m_outputReportLength - header;
    if (bridge) {
        if (m_rate < 19200)
            chunk = std::max<size_t>(1, chunk * m_rate / 19200);
        chunk = std::min<size_t>(chunk, 0xFF); // its length goes in one byte
    }

    std::lock_guard<std::mutex> guard(m_writeMutex);
    for (uint32_t pos = 0; pos < count; pos += static_cast<uint32_t>(chunk)) {
        const size_t n = std::min<size_t>(chunk, count - pos);
        std::vector<uint8_t> report(m_outputReportLength, 0);
        if (bridge)
            report[2] = static_cast<uint8_t>(n);
        std::memcpy(report.data() + header, data + pos, n);
        if (const uint16_t result = WriteReport(report))
            return result;
    }
    return 0;
}

uint16_t HIDDeviceEx::WriteByte(uint8_t value) { return WriteRaw(&value, 1); }

void HIDDeviceEx::HIDExReadThread()
{
    NameThisThread("HIDExRead");
    if (RaiseThreadPriority())
        Trace("+++++ PRIORITY CHANGED - HIDExReadThread ");
    Trace("+++++ Starting - HIDExReadThread ");
    std::vector<uint8_t> report(m_inputReportLength, 0);
    while (m_running) {
        int error = 0;
        // A look without waiting first: when it finds nothing, every report
        // that had come in is handed on, which EmptyLookSince tells.
        const uint64_t look = report.empty() ? 0 : m_looksBegun.fetch_add(1) + 1;
        int got = report.empty() ? 0 : m_readHandle->Read(report.data(), report.size(), 0, &error);
        if (got == 0 && !report.empty()) {
            // Every report that had come in is handed on: a reply wait past
            // its window learns that nothing more is on the way.
            m_lastEmptyLook.store(look);
            SignalReplies();
            // The look may have used up the wake of a stop asked before it.
            if (!m_running)
                break;
            // Then the wait for the next report, without a limit: a stop or
            // a reply wait that wants a fresh look wakes it.
            got = m_readHandle->Read(report.data(), report.size(), -1, &error);
        }
        if (report.empty())
            Sleep(kReadPollMs);
        if (got < 0) {
            Trace("+++++ Failed Read " + std::to_string(error) + " - HIDExReadThread ");
            break;
        }
        if (got == 0)
            continue; // woken: the stop flag, or another look
        // A shorter report is taken as the full-length report it stands for,
        // zero after what arrived.
        std::fill(report.begin() + got, report.end(), 0);
        ++m_reportsRead;
        ProcessReport(report);
        AgeReplies();
    }
    Trace("+++++ Exiting - HIDExReadThread ");
    m_running = false;
    SignalReplies();
}

void HIDDeviceEx::ProcessReport(const std::vector<uint8_t> &report)
{
    if (!MessageFraming) {
        m_current = HID_COMMAND();
        m_current.ReceiveTime = GetTickCount();
        m_current.ReportID = report[0];
        m_current.Tag = 0xFFFFFFFF;
        m_current.Command = 0xFFFFFFFF;
        m_current.Payload.assign(report.begin() + 1, report.end());
        CompleteMessage();
        return;
    }

    size_t from = 5;
    if (!m_inProgress) {
        // First report: id, tag (1-4), code (5-6), total length (7-8), payload.
        ByteReader reader(report.data(), report.size());
        const uint8_t id = reader.U8();
        const uint32_t tag = reader.U32();
        const uint16_t code = reader.U16();
        const uint16_t total = reader.U16();
        if (!reader.Ok()) {
            ++m_failedReads; // too short to carry a message header
            return;
        }
        m_current = HID_COMMAND();
        m_current.ReportID = id;
        m_current.Tag = tag;
        m_current.Command = code;
        m_current.ReceiveTime = GetTickCount();
        m_current.Payload.assign(total > 4 ? total - 4u : 0u, 0);
        m_currentFilled = 0;
        m_inProgress = true;
        from = 9;
    }
    const size_t missing = m_current.Payload.size() - m_currentFilled;
    const size_t available = report.size() > from ? report.size() - from : 0;
    const size_t n = std::min(missing, available);
    if (n > 0)
        std::memcpy(m_current.Payload.data() + m_currentFilled, report.data() + from, n);
    m_currentFilled += static_cast<uint32_t>(n);
    if (m_currentFilled == m_current.Payload.size()) {
        m_inProgress = false;
        CompleteMessage();
    }
}

void HIDDeviceEx::CompleteMessage()
{
    // In bridge mode a message whose third payload byte is 0 carries nothing.
    if (FeatureWord == 0 && m_current.Payload.size() >= 3 && m_current.Payload[2] == 0)
        return;
    bool handled = false;
    if (m_onReceive)
        m_onReceive(m_current, handled);
    if (handled || !m_running)
        return;
    auto *reply = new HID_COMMAND(std::move(m_current));
    m_current = HID_COMMAND();
    {
        KVListLock<HID_COMMAND> lock(m_replies);
        m_replies.Add(reply);
    }
    SignalReplies();
}

void HIDDeviceEx::AgeReplies()
{
    KVListLock<HID_COMMAND> lock(m_replies);
    if (m_replies.Count() == 0)
        return;
    const uint32_t now = GetTickCount();
    while (HID_COMMAND *oldest = m_replies.PeekFirst()) {
        if (TickAgeMs(oldest->ReceiveTime, now) <= kReplyAgeMs)
            break;
        delete m_replies.RemoveFirst();
    }
}

void HIDDeviceEx::ClearReplies()
{
    KVListLock<HID_COMMAND> lock(m_replies);
    m_replies.Clear(true);
}

void HIDDeviceEx::WakeReadThread()
{
    std::lock_guard<std::mutex> guard(m_readHandleMutex);
    if (m_readHandle)
        m_readHandle->WakeReader();
}

void HIDDeviceEx::SignalReplies()
{
    std::lock_guard<std::mutex> guard(m_signalMutex);
    ++m_signalCount;
    m_signal.notify_all();
}

uint16_t HIDDeviceEx::WaitReply(uint16_t code, uint16_t length, uint8_t *destination, uint32_t timeoutMs)
{
    // Without a running read thread only a reply queued before it ended can
    // be taken (TakeReply answers 12 otherwise).
    if (!destination)
        return m_running ? 64 : 12;
    uint32_t copied = 0;
    return TakeReply(code, true, length, destination, length, &copied, timeoutMs);
}

uint16_t HIDDeviceEx::WaitReplyAny(uint16_t code, uint32_t *length, uint8_t *destination, uint32_t capacity,
                                   uint32_t timeoutMs)
{
    if (!destination || !length)
        return m_running ? 64 : 12;
    return TakeReply(code, false, 0, destination, capacity, length, timeoutMs);
}

uint16_t HIDDeviceEx::TakeReply(uint16_t code, bool exactLength, uint32_t length, uint8_t *destination,
                                uint32_t capacity, uint32_t *copied, uint32_t timeoutMs)
{
    // Waits on the queue's signal instead of polling; the result is the same
    // as the continuous poll: the first matching reply, oldest first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool lastLook = false;
    bool catchingUp = false;
    uint64_t looksAtWindowEnd = 0;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(m_signalMutex);
            seen = m_signalCount;
        }
        // Taken before the look: the read thread queues a message before it
        // ends, so a device that answered and then went away (a fuel device
        // restarting into its boot loader) still has its answer taken.
        const bool running = m_running.load();
        {
            KVListLock<HID_COMMAND> lock(m_replies);
            for (HID_COMMAND *reply = m_replies.First(); reply; reply = m_replies.Next()) {
                if ((reply->Command & 0xFFFF) != code)
                    continue;
                if (exactLength && reply->Length() != length)
                    continue;
                const uint32_t size = reply->Length();
                const uint32_t n = std::min(size, capacity);
                if (n > 0)
                    std::memcpy(destination, reply->Payload.data(), n);
                *copied = n;
                delete m_replies.RemoveCurrent();
                if (size == 0)
                    return 14;
                return size > capacity ? 20 : 0;
            }
        }
        if (lastLook)
            return 8;
        if (!running)
            return 12; // the device went away: no reply can come
        if (catchingUp && EmptyLookSince(looksAtWindowEnd)) {
            lastLook = true; // the read thread found the device's input empty
            continue;
        }
        std::unique_lock<std::mutex> lock(m_signalMutex);
        if (m_signal.wait_until(lock, deadline, [&] { return m_signalCount != seen; }))
            continue;
        if (catchingUp || timeoutMs == 0) {
            lastLook = true;
        } else {
            catchingUp = true;
            looksAtWindowEnd = LooksBegun();
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadCatchUpMs);
            // A read thread waiting on an empty input looks once more.
            WakeReadThread();
        }
    }
}
