/*
 * Plays a USB gateway for the host program, taking host messages, answering them and passing
 * frames between the host and simulated CAN nodes. OnHostMessage sorts incoming messages by
 * command; single answers pass through Answer, where the answer faults are applied, while node
 * frames pass through HandleBatch, SendFrames and BuildBatch. Both paths end in Deliver, which
 * sends at once or queues for the DelayWorker thread. m_stateMutex guards settings and recordings,
 * m_delayMutex guards the queue and the stop flag. The two are never held together, and neither is
 * held while SendMessage runs.
 */
#include "simulator/SimulatedGateway.h"

#include <algorithm>
#include <string>

#include "platform/bytes/Bytes.h"
#include "platform/trace/ThreadName.h"
#include "platform/trace/Trace.h"
#include "simulator/SimulatedCANExtNode.h"

namespace {

constexpr uint16_t kCodeReadConfig = 0x2000;
constexpr uint16_t kCodeWriteConfig = 0x2100;
// Used in both directions: host batches arrive under this code and untimed node answers leave
// under it. The timed code below only goes out; a host message carrying it falls into the default
// case and is ignored.
constexpr uint16_t kCodePlainBatch = 0x2102;
constexpr uint16_t kCodeTimedBatch = 0x2103;
constexpr size_t kFramesPerBatch = 512;
constexpr uint16_t kCodeIdentity = 7;
constexpr uint16_t kCodeVersion = 10;
constexpr uint16_t kCodeLoadControlState = 34;
constexpr uint16_t kCodeLoadControlGains = 36;

} // namespace

SimulatedGateway::SimulatedGateway(uint16_t reportLength)
    : SimulatedHIDDevice(kVendorID, kProductID, HidCapabilities{reportLength, reportLength, 0}),
      m_clockStart(std::chrono::steady_clock::now())
{
    // Started in the body, once every member is initialised, because the worker uses the mutex,
    // the queue and the stop flag immediately.
    m_delayThread = std::thread(&SimulatedGateway::DelayWorker, this);
}

SimulatedGateway::~SimulatedGateway()
{
    // Unplugging comes first, while the worker and all members that OnHostMessage uses still
    // exist.
    Unplug();
    {
        std::lock_guard<std::mutex> guard(m_delayMutex);
        // Set under the mutex, so the worker cannot check the flag, miss the change and then sleep
        // through the notification. Messages still queued are discarded, since the worker tests
        // m_stop before it looks at the queue.
        m_stop = true;
    }
    m_delayWake.notify_all();
    m_delayThread.join();
}

void SimulatedGateway::AddNode(SimulatedCANExtNode *node)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Null and repeated nodes are ignored; a node listed twice would handle each frame twice.
    if (node && std::find(m_nodes.begin(), m_nodes.end(), node) == m_nodes.end())
        m_nodes.push_back(node);
}

void SimulatedGateway::RemoveNode(SimulatedCANExtNode *node)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), node), m_nodes.end());
}

uint8_t SimulatedGateway::ConfigByte() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_config;
}

void SimulatedGateway::SetConfigByte(uint8_t value)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Replaces the whole byte: the stuck-bit mask applies only to writes that come from the host.
    m_config = value;
}

void SimulatedGateway::SetIdentityBlock(const std::array<uint8_t, 64> &block)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_identity = block;
}

std::array<uint8_t, 64> SimulatedGateway::IdentityBlock() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_identity;
}

std::array<uint8_t, 32> SimulatedGateway::VersionBlock() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_version;
}

void SimulatedGateway::SetVersionBlock(const std::array<uint8_t, 32> &block)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_version = block;
}

void SimulatedGateway::SetLoadControlAnswer(uint8_t status)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_loadControlAnswer = status;
}

std::vector<SimulatedGateway::LoadControlCommand> SimulatedGateway::LoadControlCommands() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_loadControl;
}

// Returns a copy taken under the lock, so a test can look through it while further batches are
// being recorded.
std::vector<CANExtFrame> SimulatedGateway::FramesFromHost() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_framesFromHost;
}

std::vector<std::vector<uint8_t>> SimulatedGateway::BatchesFromHost() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_batchesFromHost;
}

void SimulatedGateway::ClearRecorded()
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_loadControl.clear();
    m_framesFromHost.clear();
    m_batchesFromHost.clear();
}

void SimulatedGateway::SetDeviceClock(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Start point and offset change under one lock; a reader seeing only one of them new would
    // compute a wrong time.
    m_clockStart = std::chrono::steady_clock::now();
    m_clockOffset = ms;
}

uint32_t SimulatedGateway::DeviceClock() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_clockStart);
    // Unsigned addition gives the 32-bit wrap: with an offset of 0xFFFFFFF0, the clock reads
    // 0x00000010 after 32 ms.
    return m_clockOffset + static_cast<uint32_t>(elapsed.count());
}

void SimulatedGateway::SetTimedBatches(bool timed)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_timed = timed;
}

void SimulatedGateway::DropAnswers(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // Replaces any count left from an earlier call, so 0 ends the dropping.
    m_dropAnswers = count;
}

void SimulatedGateway::SetAnswerDelay(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_answerDelayMs = ms;
}

void SimulatedGateway::SetAnswerLengthError(int32_t delta)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_lengthError = delta;
}

void SimulatedGateway::SetNoAcknowledge(bool on)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_noAck = on;
}

void SimulatedGateway::SetBatchPause(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_batchPauseMs = ms;
}

void SimulatedGateway::CutNextBatch()
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_cutNext = true;
}

void SimulatedGateway::SetStuckConfigBits(uint8_t mask)
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_stuckBits = mask;
}

// Packs frames into one payload: the base time if timed, then one record per frame. It locks
// m_stateMutex itself, so callers must not hold that mutex.
std::vector<uint8_t> SimulatedGateway::BuildBatch(const std::vector<CANExtFrame> &frames, bool timed, uint32_t base)
{
    ByteWriter out;
    if (timed)
        out.U32(base);
    // Start of the newest record; after the loop it marks the one a cut shortens.
    size_t lastRecord = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        lastRecord = out.Size();
        if (timed)
            out.U8(static_cast<uint8_t>(i)); // one millisecond apart
        out.U8(frames[i].LengthPriority);
        out.U32(frames[i].Identifier);
        out.Bytes(frames[i].Data.data(), frames[i].DataLength());
    }
    std::vector<uint8_t> batch = out.Take();
    std::lock_guard<std::mutex> guard(m_stateMutex);
    // An empty batch has no record to cut and leaves the switch armed for the next one.
    if (m_cutNext && !frames.empty()) {
        m_cutNext = false;
        // Keep the last record's first half: its header is incomplete or its
        // data bytes are missing.
        const size_t recordSize = batch.size() - lastRecord;
        // Two plain records with 8 data bytes each make 26 bytes: the last starts at 13, 6 of its
        // 13 bytes stay, and the batch ends at 19. The minimum of 1 keeps a stump of the record in
        // place.
        batch.resize(lastRecord + std::max<size_t>(1, recordSize / 2));
    }
    return batch;
}

void SimulatedGateway::SendFrames(const std::vector<CANExtFrame> &frames, uint32_t delayMs)
{
    if (frames.empty())
        return;
    bool timed;
    uint32_t batchPause;
    {
        // The settings are copied and the lock released before the loop, because DeviceClock and
        // BuildBatch lock the same mutex.
        std::lock_guard<std::mutex> guard(m_stateMutex);
        timed = m_timed;
        batchPause = m_batchPauseMs;
    }
    // A message holds at most 64 KiB: a long log goes out in several batches.
    for (size_t at = 0; at < frames.size(); at += kFramesPerBatch) {
        // The pause adds up: 1200 frames go out as 512, 512 and 176, delayed by delayMs, delayMs
        // plus one pause, and delayMs plus two.
        if (at > 0)
            delayMs += batchPause;
        const size_t end = std::min(frames.size(), at + kFramesPerBatch);
        const std::vector<CANExtFrame> part(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                            frames.begin() + static_cast<std::ptrdiff_t>(end));
        // The base time is the clock when the batch is built, not when a delayed batch leaves.
        std::vector<uint8_t> batch = BuildBatch(part, timed, DeviceClock());
        Deliver(timed ? kCodeTimedBatch : kCodePlainBatch, 0, std::move(batch), delayMs);
    }
}

void SimulatedGateway::SendPlainBatch(const std::vector<CANExtFrame> &frames)
{
    // Goes out as one batch whatever the frame count, and an armed cut applies to it.
    Deliver(kCodePlainBatch, 0, BuildBatch(frames, false, 0), 0);
}

// Writes its records directly rather than through BuildBatch, so the caller chooses every offset
// and an armed cut stays armed.
void SimulatedGateway::SendTimedBatch(uint32_t baseTime, const std::vector<std::pair<uint8_t, CANExtFrame>> &records)
{
    ByteWriter out;
    out.U32(baseTime);
    for (const auto &[offset, frame] : records) {
        out.U8(offset);
        out.U8(frame.LengthPriority);
        out.U32(frame.Identifier);
        out.Bytes(frame.Data.data(), frame.DataLength());
    }
    Deliver(kCodeTimedBatch, 0, out.Take(), 0);
}

// Applies the faults in order: a dropped answer ends here, otherwise the payload is resized and
// then delayed. Callers must have released m_stateMutex.
void SimulatedGateway::Answer(uint16_t code, uint32_t tag, std::vector<uint8_t> payload)
{
    uint32_t delay = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (m_dropAnswers > 0) {
            --m_dropAnswers;
            return;
        }
        // With an error of -2, a 33-byte payload shrinks to 31, and one of 2 bytes or fewer
        // becomes empty instead of wrapping below zero. A positive error appends zero bytes.
        if (m_lengthError < 0)
            payload.resize(payload.size() > static_cast<size_t>(-m_lengthError) ? payload.size() + m_lengthError : 0);
        else
            payload.resize(payload.size() + static_cast<size_t>(m_lengthError), 0);
        delay = m_answerDelayMs;
    }
    Deliver(code, tag, std::move(payload), delay);
}

void SimulatedGateway::Deliver(uint16_t code, uint32_t tag, std::vector<uint8_t> payload, uint32_t delayMs)
{
    if (delayMs == 0) {
        {
            // Keep the order: nothing overtakes an answer still waiting.
            std::lock_guard<std::mutex> guard(m_delayMutex);
            if (!m_delayed.empty()) {
                // Taking the last entry's due time keeps the queue sorted: behind a message due at
                // 100 ms, an undelayed one arriving at 20 ms also leaves at 100.
                m_delayed.push_back({m_delayed.back().due, code, tag, std::move(payload)});
                m_delayWake.notify_all();
                return;
            }
        }
        SendMessage(code, tag, payload);
        return;
    }
    std::lock_guard<std::mutex> guard(m_delayMutex);
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // Stops at the first strictly later entry, so messages with equal due times keep the order
    // they were queued in.
    auto at = std::find_if(m_delayed.begin(), m_delayed.end(), [&](const Delayed &d) { return d.due > due; });
    m_delayed.insert(at, Delayed{due, code, tag, std::move(payload)});
    m_delayWake.notify_all();
}

void SimulatedGateway::DelayWorker()
{
    NameThisThread("SimGatewayDelay");
    std::unique_lock<std::mutex> lock(m_delayMutex);
    for (;;) {
        m_delayWake.wait(lock, [&] { return m_stop || !m_delayed.empty(); });
        // Tested before the queue is touched, so shutdown does not wait for pending delays.
        if (m_stop)
            return;
        const auto due = m_delayed.front().due;
        if (std::chrono::steady_clock::now() < due) {
            // Ends at the due time or on stop; the loop then checks both again from the top.
            m_delayWake.wait_until(lock, due, [&] { return m_stop; });
            continue;
        }
        // Taken out of the queue before unlocking, since Deliver may change the queue while
        // SendMessage runs. Sending unlocked also lets a Deliver call made meanwhile take the
        // mutex.
        Delayed item = std::move(m_delayed.front());
        m_delayed.pop_front();
        lock.unlock();
        SendMessage(item.code, item.tag, item.payload);
        lock.lock();
    }
}

void SimulatedGateway::HandleBatch(const Message &message)
{
    std::vector<CANExtFrame> frames;
    ByteReader in(message.Payload);
    // A record header is 5 bytes: one of LengthPriority and four of Identifier. A batch that
    // breaks off mid-record loses that record but keeps the frames before it.
    while (in.Has(5)) {
        CANExtFrame frame;
        frame.LengthPriority = in.U8();
        frame.Identifier = in.U32();
        const uint8_t length = frame.DataLength();
        if (!in.Has(length))
            break;
        in.Bytes(frame.Data.data(), length);
        frames.push_back(frame);
    }
    std::vector<SimulatedCANExtNode *> nodes;
    bool noAck;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The raw payload is recorded even when no complete frame could be read from it.
        m_batchesFromHost.push_back(message.Payload);
        m_framesFromHost.insert(m_framesFromHost.end(), frames.begin(), frames.end());
        // Copied so that the nodes run without the lock; a node calling a locking method of this
        // gateway would otherwise deadlock.
        nodes = m_nodes;
        noAck = m_noAck;
    }
    std::vector<CANExtFrame> answers;
    uint32_t delayMs = 0;
    // Answers to all frames gather in one list, in frame order and then node order, and leave
    // together after the loop.
    for (const CANExtFrame &frame : frames) {
        for (SimulatedCANExtNode *node : nodes)
            node->HandleFrame(frame, answers, delayMs);
    }
    if (noAck) {
        for (CANExtFrame &answer : answers)
            answer.Identifier &= ~CANExtFrame::kAckBit;
    }
    // Does nothing when no node answered, so the host then gets no batch at all.
    SendFrames(answers, delayMs);
}

void SimulatedGateway::OnHostMessage(const Message &message)
{
    switch (message.Command) {
    case kCodeReadConfig:
        Answer(kCodeReadConfig, message.Tag, {ConfigByte()});
        break;
    case kCodeWriteConfig:
        if (!message.Payload.empty()) {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            // Stuck bits come from the old value, the rest from the host: with 0x05 stored and
            // mask 0x04, writing 0x02 gives 0x06. The write is not answered, so the host learns
            // the result only by reading back.
            m_config = static_cast<uint8_t>((m_config & m_stuckBits) | (message.Payload[0] & ~m_stuckBits));
        }
        break;
    case kCodePlainBatch:
        HandleBatch(message);
        break;
    case kCodeIdentity: {
        std::vector<uint8_t> answer;
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            const size_t offset = message.Payload.size() > 0 ? message.Payload[0] : 0;
            const size_t count = message.Payload.size() > 1 ? message.Payload[1] : 0;
            // A request needs an offset and a count that stay within the 64 bytes: offset 60 with
            // count 4 returns a zero status and 4 bytes, while count 5 returns the single byte 1.
            if (message.Payload.size() < 2 || offset + count > m_identity.size()) {
                answer = {1};
            } else {
                answer.push_back(0);
                answer.insert(answer.end(), m_identity.begin() + static_cast<std::ptrdiff_t>(offset),
                              m_identity.begin() + static_cast<std::ptrdiff_t>(offset + count));
            }
        }
        Answer(kCodeIdentity, message.Tag, std::move(answer));
        break;
    }
    case kCodeVersion: {
        std::vector<uint8_t> answer{0};
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            answer.insert(answer.end(), m_version.begin(), m_version.end());
        }
        Answer(kCodeVersion, message.Tag, std::move(answer));
        break;
    }
    case kCodeLoadControlState:
    case kCodeLoadControlGains: {
        uint8_t status;
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            // Recorded whatever status is set, so commands answered with a refusal also show up in
            // LoadControlCommands.
            m_loadControl.push_back({message.Command, message.Payload});
            status = m_loadControlAnswer;
        }
        // A run without hardware shows in its trace what the dyno was told.
        if (message.Command == kCodeLoadControlState && !message.Payload.empty())
            Trace(std::string("SimulatedGateway: load control ") + ((message.Payload[0] & 1) ? "on" : "off"));
        Answer(message.Command, message.Tag, {status});
        break;
    }
    // Unknown commands get no answer and leave the drop count untouched.
    default:
        break;
    }
}
