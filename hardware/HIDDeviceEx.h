#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/KVList.h"
#include "hardware/HIDDevices.h"

class HidHandle;

// One request to send or one message received. A received message owns its
// payload; a request carries the bytes to send.
struct HID_COMMAND {
    uint32_t ReceiveTime = 0; // tick count in ms; 0 in requests
    uint32_t ReportID = 0;    // low byte used
    uint32_t Tag = 0;         // kNoTag: reports carry no tag
    uint32_t Command = 0;     // low 16 bits used
    std::vector<uint8_t> Payload;

    static constexpr uint32_t kNoTag = 0xFFFFFFFF;

    uint32_t Length() const { return static_cast<uint32_t>(Payload.size()); }
    HID_COMMAND Copy() const { return *this; }
};

// The USB HID transport under every module of the maker: framed messages cut
// into output reports, one read thread per open device that reassembles input
// reports into messages, hands each to OnReceive or queues it as a reply, and
// drops replies nobody collected within kReplyAgeMs.
//
// Threads: Open, Close, Reopen, SetRate and the hooks' setters belong to one
// controlling thread (the user-interface thread or a module's owner); sends
// and reply waits may come from any thread while the device is open. The
// hooks run on the read thread (OnReceive) and on the sending thread (OnSend),
// and must not call Open or Close.
class HIDDeviceEx {
public:
    static constexpr uint32_t kReplyAgeMs = 5000;
    // How often the read thread of a device without input reports looks at
    // its stop flag (one with them waits for a report, a stop or a look asked
    // for).
    static constexpr int kReadPollMs = 50;
    static constexpr int kWriteTimeoutMs = 100;
    static constexpr uint32_t kStopLimitMs = 1500;
    // A reply window ends only once the read thread has looked at what the
    // device sent: past the window, the wait asks it for a fresh look and
    // goes on until one finds nothing waiting, at most this much longer. On a busy host the read
    // thread may not have run during the window, and a reply the device gave
    // in time must not be taken for none.
    static constexpr uint32_t kReadCatchUpMs = 1000;

    using SendHook = std::function<void(const uint8_t *report, uint16_t length)>;
    using ReceiveHook = std::function<void(HID_COMMAND &message, bool &handled)>;

    HIDDeviceEx();
    virtual ~HIDDeviceEx();
    HIDDeviceEx(const HIDDeviceEx &) = delete;
    HIDDeviceEx &operator=(const HIDDeviceEx &) = delete;

    virtual uint16_t RefreshDevices();
    virtual uint16_t OpenByIndex(uint32_t index, uint32_t rate);
    virtual uint16_t Open(const std::string &path, uint32_t rate);
    virtual uint16_t Close();
    virtual uint16_t SetRate(uint32_t rate);
    virtual uint16_t WriteRaw(const uint8_t *data, uint32_t count);
    virtual uint16_t SendCommand(const HID_COMMAND &message);
    virtual uint16_t WriteByte(uint8_t value);
    virtual uint16_t Reopen();

    // Waits for a queued reply with the code and exactly `length` payload
    // bytes, copies them into destination (room for `length` bytes) and
    // removes the reply. 12 once the read thread has ended, unless the reply
    // was queued before it did.
    uint16_t WaitReply(uint16_t code, uint16_t length, uint8_t *destination, uint32_t timeoutMs);
    // The same for any payload length: at most `capacity` bytes are copied,
    // *length receives the number copied; a longer reply is taken, cut to the
    // capacity and answered with 20.
    uint16_t WaitReplyAny(uint16_t code, uint32_t *length, uint8_t *destination, uint32_t capacity,
                          uint32_t timeoutMs);
    void ClearReplies();

    // 0 in bridge mode (a 6-byte feature report), else bytes 1-2 of the
    // feature report, -1 when it is 2 bytes or shorter or can't be read.
    int16_t FeatureWord = -1;
    // Incoming reports carry framed messages (code, total length, payload).
    uint8_t MessageFraming = 0;
    // Identity and path of the device this object stands for (set before Reopen).
    HIDDeviceInfo DeviceRecord;

    void SetOnSend(SendHook hook) { m_onSend = std::move(hook); }
    void SetOnReceive(ReceiveHook hook) { m_onReceive = std::move(hook); }

    bool IsOpen() const { return m_readHandle != nullptr; }
    bool IsReadThreadRunning() const { return m_running.load(); }
    uint16_t GetInputReportLength() const { return m_inputReportLength; }
    uint16_t GetOutputReportLength() const { return m_outputReportLength; }
    uint16_t GetFeatureReportLength() const { return m_featureReportLength; }
    uint32_t GetRate() const { return m_rate; }
    std::string GetDeviceText() const;
    const std::vector<std::string> &GetPathList() const { return m_paths; }
    int32_t GetReplyCount();

    uint32_t GetFailedReads() const { return m_failedReads.load(); }
    uint32_t GetReportsRead() const { return m_reportsRead.load(); }
    // The read thread's looks at the input are numbered as they begin; once
    // one finds no report waiting, every report that had come in before it
    // began is handled. A wait that must know the input was empty at some
    // moment after it began takes LooksBegun() then, and waits for
    // EmptyLookSince(it): a look that began earlier and ended empty later
    // proves nothing about a report that arrived in between.
    uint64_t LooksBegun() const { return m_looksBegun.load(); }
    bool EmptyLookSince(uint64_t begun) const { return m_lastEmptyLook.load() > begun; }
    uint32_t GetFailedWrites() const { return m_failedWrites.load(); }
    uint32_t GetReportsWritten() const { return m_reportsWritten.load(); }

private:
    void HIDExReadThread();
    void ProcessReport(const std::vector<uint8_t> &report);
    void CompleteMessage();
    void AgeReplies();
    uint16_t WriteReport(std::vector<uint8_t> &report);
    uint16_t SendRateFeature(uint32_t rate);
    uint16_t TakeReply(uint16_t code, bool exactLength, uint32_t length, uint8_t *destination, uint32_t capacity,
                       uint32_t *copied, uint32_t timeoutMs);
    void SignalReplies();
    void StopReadThread();

protected:
    // The read thread, waiting for a report on an empty input, looks once
    // more; any thread.
    void WakeReadThread();

private:

    uint32_t m_rate = 0;
    std::atomic<bool> m_running{false};
    std::unique_ptr<HidHandle> m_readHandle;
    // Guards m_readHandle's coming and going against WakeReadThread.
    std::mutex m_readHandleMutex;
    std::unique_ptr<HidHandle> m_writeHandle;
    std::thread m_readThread;
    uint16_t m_inputReportLength = 0;
    uint16_t m_outputReportLength = 0;
    uint16_t m_featureReportLength = 0;
    SendHook m_onSend;
    ReceiveHook m_onReceive;
    KVListT<HID_COMMAND> m_replies;
    // The message being reassembled (read thread only).
    HID_COMMAND m_current;
    uint32_t m_currentFilled = 0;
    bool m_inProgress = false;
    std::atomic<uint32_t> m_failedReads{0};
    std::atomic<uint32_t> m_reportsRead{0};
    // Looks begun, and the number of the last that found nothing (read
    // thread, then signalled).
    std::atomic<uint64_t> m_looksBegun{0};
    std::atomic<uint64_t> m_lastEmptyLook{0};
    std::atomic<uint32_t> m_failedWrites{0};
    std::atomic<uint32_t> m_reportsWritten{0};
    mutable std::mutex m_textMutex;
    std::string m_deviceText;
    std::vector<std::string> m_paths;

    // Reports of one message are never interleaved with another's.
    std::mutex m_writeMutex;
    // Wakes reply waiters when a reply is queued or the read thread ends.
    std::mutex m_signalMutex;
    std::condition_variable m_signal;
    uint64_t m_signalCount = 0;
};
