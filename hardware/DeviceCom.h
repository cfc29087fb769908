#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/CANExtFrame.h"
#include "hardware/DevicePass.h"
#include "hardware/HIDDeviceEx.h"

// The USB gateway's driver: a framed HID device that is also the frame
// transport of the dyno devices behind it. Outgoing frames are queued and
// packed into batch messages by a writer thread, every millisecond while
// frames come (it sleeps while none is queued); incoming
// batches are unpacked on the HID read thread into the received list, which a
// purge thread cleans of frames older than kFrameAgeMs. It also makes the
// gateway's own requests: its configuration byte, identity and version
// blocks, and the load-control state and gains.
//
// Threads: Open, Close and the gateway's own requests come from the
// user-interface thread; the DevicePass operations from any thread. Locks:
// the request lock (Open, Close), the received lock and the outgoing lock,
// each held for one pass over its list; none is taken while holding another.
//
// Status codes: 4 a thread could not start, 8 no answer in time, 15 the
// configuration byte was not taken, 17 not open, 19 answer refused (non-zero
// status or empty), 20 answer of unexpected length, 64 missing buffer.
class DeviceCom : public HIDDeviceEx, public DevicePass {
public:
    // HID message codes of the gateway.
    static constexpr uint16_t kCodeReadConfig = 0x2000;
    static constexpr uint16_t kCodeWriteConfig = 0x2100;
    static constexpr uint16_t kCodePlainBatch = 0x2102;
    static constexpr uint16_t kCodeTimedBatch = 0x2103;
    static constexpr uint16_t kCodeIgnored = 0x21FF;
    static constexpr uint16_t kCodeIdentity = 7;
    static constexpr uint16_t kCodeVersion = 10;
    static constexpr uint16_t kCodeLoadControlState = 34;
    static constexpr uint16_t kCodeLoadControlGains = 36;

    static constexpr uint32_t kFrameAgeMs = 5000;
    static constexpr uint32_t kPurgePeriodMs = 500;
    static constexpr uint32_t kWriterPeriodMs = 1;
    static constexpr uint32_t kThreadStopLimitMs = 1500;
    static constexpr uint32_t kReplyWaitMs = 200;

    static constexpr size_t kIdentityBlockSize = 64;
    static constexpr size_t kVersionBlockSize = 32;
    static constexpr size_t kLoadControlStateSize = 12;
    static constexpr size_t kGainCount = 9;
    // Bits the host sets in the configuration byte.
    static constexpr uint8_t kConfigBits = 0x03;

    DeviceCom();
    ~DeviceCom() override;

    // Opens the device of the stored device record, starts the purge and
    // writer threads and configures the status byte. The result is that of
    // the open or the thread start; a configuration byte that is not taken
    // leaves the device open but not ready.
    uint16_t Open();
    uint16_t Close() override;
    // The transport's open flag (not only the HID handles).
    bool IsOpen() const { return DevicePass::IsOpen(); }

    // Reads the configuration byte, sets kConfigBits, writes it and reads it
    // back; sets the ready flag when all succeeded and the read-back value
    // equals the one written (else 15). Called by Open.
    uint16_t ConfigureStatusByte();

    // DevicePass
    uint16_t ReadStatusByte(uint8_t *value) override;
    uint16_t WriteStatusByte(uint8_t value) override;
    uint16_t SendFrame(CANExtFrame *frame) override;
    uint16_t WaitSent(const CANExtFrame *frame, uint32_t timeoutMs) override;
    uint16_t ReceiveFrame(CANExtFrame *frame, bool newerOnly, uint32_t mask, uint32_t timeoutMs) override;
    uint16_t ReceiveAnnouncement(CANExtFrame *frame, uint8_t priority, uint32_t timeoutMs) override;
    uint64_t ReceivedMark() override;
    uint16_t ReceiveFrameAfter(CANExtFrame *frame, uint64_t mark, uint32_t mask, uint32_t timeoutMs) override;

    // The 64-byte identity block, read in chunks of input report length - 10.
    uint16_t ReadIdentityBlock(uint8_t *destination);
    // The 32-byte version block.
    uint16_t ReadVersionBlock(uint8_t *destination);
    // Sends the 12-byte load-control record: the state word, then two signed
    // 32-bit set points, which are converted for the control channel in bits
    // 24-27 of the state word (speed: times 10, engine speed: divided by 10).
    // The gateway's answer byte, or the send's or the wait's status.
    uint16_t SendLoadControlState(const uint8_t *record);
    // Sends the nine gains as round(gain x 10), each clamped to 16 bits.
    uint16_t SendLoadControlGains(const std::array<float, kGainCount> &gains);
    // What SendLoadControlState puts on the wire for a set point.
    static int32_t ConvertSetPoint(int32_t setPoint, uint8_t channelIndex);
    // What SendLoadControlGains puts on the wire for a gain.
    static int16_t ConvertGain(float gain);

    // One pass of the writer thread: packs queued frames into 0x2102 batches
    // strictly below the capacity of one first report and sends them.
    void WritePass();
    // One pass of the purge thread: drops received frames older than kFrameAgeMs.
    void PurgePass();

    // The blocks the gateway record carries (zero: nothing fills them).
    const std::array<uint8_t, kIdentityBlockSize> &IdentityBlock() const { return m_identityBlock; }
    const std::array<uint8_t, kVersionBlockSize> &VersionBlock() const { return m_versionBlock; }

    size_t ReceivedCount();
    size_t OutgoingCount();

private:
    void OnMessage(HID_COMMAND &message, bool &handled);
    void UnpackBatch(const HID_COMMAND &message, bool timed);
    uint32_t NextTag();
    // Sends one gateway request, after dropping queued answers with its code
    // that an earlier request gave up on.
    uint16_t Request(uint16_t code, const std::vector<uint8_t> &payload);
    uint16_t WaitAnswer(uint16_t code, std::vector<uint8_t> &answer);
    void PurgeThread();
    void WriterThread();
    void StopThreads();
    // Waits one period on the thread's stop signal; false once stopping.
    bool Pause(const std::atomic<bool> &running, uint32_t ms);
    // Tells the writer thread that frames wait in the outgoing list.
    void NoteFramesQueued();

    std::atomic<bool> m_purgeRunning{false};
    std::thread m_purgeThread;
    std::atomic<bool> m_writerRunning{false};
    std::thread m_writerThread;
    std::mutex m_threadMutex;
    std::condition_variable m_threadWake;
    // The writer's own signal: frames were queued (under m_threadMutex).
    std::condition_variable m_writerWake;
    bool m_framesQueued = false;

    // A received frame with its place in the order of arrival (from 1).
    struct Received {
        CANExtFrame frame;
        uint64_t number = 0;
    };
    // Takes the oldest received frame that `matches`, waiting as ReceiveFrame
    // does.
    uint16_t TakeReceived(CANExtFrame *frame, uint32_t timeoutMs,
                          const std::function<bool(const Received &)> &matches);

    std::deque<Received> m_received;
    // Frames ever appended to m_received.
    uint64_t m_receivedTotal = 0;
    std::deque<CANExtFrame> m_outgoing;
    std::atomic<uint32_t> m_requestTag{0};
    std::recursive_mutex m_requestLock;
    std::mutex m_receivedLock;
    std::condition_variable m_receivedSignal;
    std::mutex m_outgoingLock;
    std::condition_variable m_sentSignal;
    uint64_t m_writePasses = 0; // under m_outgoingLock

    std::array<uint8_t, kIdentityBlockSize> m_identityBlock{};
    std::array<uint8_t, kVersionBlockSize> m_versionBlock{};
};
