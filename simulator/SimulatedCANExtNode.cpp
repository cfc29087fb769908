/*
 * Plays one module's side of the bus. HandleFrame sorts each host frame: discovery gets the
 * announcement, a request for this type and instance is recorded and then served from one of the
 * two 64-byte blocks or passed to OnRequest. What comes back goes through MakeAnswer and then
 * ApplyFaults, which may drop or distort it. m_mutex guards the blocks, the record and the fault
 * switches; it is taken afresh for each step and is free while OnRequest runs, because overrides
 * lock it themselves.
 */
#include "simulator/SimulatedCANExtNode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bytes/Bytes.h"

namespace {

// Whether the device type's frames without data carry the NoData flag: as
// its announcement pattern has it (types without a pattern: as requests do).
bool NoDataWhenEmpty(uint16_t deviceType)
{
    for (const CANExtAnnouncementPattern &known : kCANExtAnnouncementPatterns) {
        if (known.DeviceType == deviceType)
            return (known.Pattern & CANExtFrame::kNoDataBit) != 0;
    }
    return true;
}

} // namespace

// Only the low four bits of the instance are kept, so 0x12 becomes instance 2. The NoData choice
// is looked up once, as the device type never changes.
SimulatedCANExtNode::SimulatedCANExtNode(uint16_t deviceType, uint8_t instance)
    : m_deviceType(deviceType), m_instance(static_cast<uint8_t>(instance & 0x0F)),
      m_noDataWhenEmpty(NoDataWhenEmpty(deviceType))
{
}

void SimulatedCANExtNode::SetIdentityBlock(const std::array<uint8_t, kBlockSize> &block)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_identityBlock = block;
}

void SimulatedCANExtNode::SetInfoBlock(const std::array<uint8_t, kBlockSize> &block)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_infoBlock = block;
}

std::array<uint8_t, SimulatedCANExtNode::kBlockSize> SimulatedCANExtNode::IdentityBlock() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_identityBlock;
}

std::array<uint8_t, SimulatedCANExtNode::kBlockSize> SimulatedCANExtNode::InfoBlock() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_infoBlock;
}

// Reads only constant members, so it needs no lock. The instance is OR-ed in, which works only
// while the pattern's own instance bits are zero.
CANExtFrame SimulatedCANExtNode::Announcement() const
{
    CANExtFrame frame;
    uint32_t pattern = MakeCANExtIdentifier(m_deviceType, 0, 0, true, true, true);
    for (const CANExtAnnouncementPattern &known : kCANExtAnnouncementPatterns) {
        if (known.DeviceType == m_deviceType)
            pattern = known.Pattern;
    }
    frame.Identifier = pattern | (static_cast<uint32_t>(m_instance) << CANExtFrame::kInstanceShift);
    frame.SetLengthPriority(0, 0);
    return frame;
}

void SimulatedCANExtNode::HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers,
                                      uint32_t &delayMs)
{
    // A reply is neither answered nor recorded.
    if (request.IsReply())
        return;
    // Compared as a whole identifier and ahead of the address test, since the broadcast names no
    // single node. Of the fault switches only the delay applies here: discovery uses up no drop
    // count and is not recorded.
    if (request.Identifier == kCANExtDiscoveryIdentifier) {
        CANExtFrame announcement = Announcement();
        uint32_t delay = 0;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            delay = m_answerDelayMs;
        }
        // The delay is shared by all answers to the frame, so it is only ever raised: 50 stays 50
        // against this node's 20.
        delayMs = std::max(delayMs, delay);
        answers.push_back(announcement);
        return;
    }
    if (request.DeviceType() != m_deviceType || request.Instance() != m_instance)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Recorded before the command is looked at, so unknown commands and requests whose answer
        // is dropped are in the record too.
        m_received.push_back(request);
    }

    const uint16_t command = request.Command();
    std::vector<uint8_t> data;
    bool known = false;
    if (command >= kInfoBlockFirst && command < kInfoBlockFirst + 8) {
        const auto block = InfoBlock();
        const size_t at = (command - kInfoBlockFirst) * 8u;
        data.assign(block.begin() + static_cast<std::ptrdiff_t>(at), block.begin() + static_cast<std::ptrdiff_t>(at + 8));
        known = true;
    } else if (command >= kIdentityBlockFirst && command < kIdentityBlockFirst + 8) {
        const auto block = IdentityBlock();
        // Each command reads one 8-byte slice: command 26 gives (26 - 24) * 8 = 16, so bytes 16 to
        // 23.
        const size_t at = (command - kIdentityBlockFirst) * 8u;
        data.assign(block.begin() + static_cast<std::ptrdiff_t>(at), block.begin() + static_cast<std::ptrdiff_t>(at + 8));
        known = true;
    } else {
        known = OnRequest(command, request.Data.data(), request.DataLength(), data);
        bool changed = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Read and cleared in one step under the lock, so one change is told once; the lock is
            // released before the watch runs, which may call back into the node.
            changed = std::exchange(m_changed, false);
        }
        if (changed)
            NotifyChange();
    }
    // An unknown command leaves before ApplyFaults and so does not use up a drop count.
    if (!known)
        return;
    CANExtFrame answer = MakeAnswer(command, data);
    if (ApplyFaults(answer, delayMs))
        answers.push_back(answer);
}

bool SimulatedCANExtNode::OnRequest(uint16_t, const uint8_t *, uint8_t, std::vector<uint8_t> &) { return false; }

void SimulatedCANExtNode::SetChangeWatch(std::function<void()> watch)
{
    std::lock_guard<std::mutex> guard(m_watchMutex);
    m_watch = std::move(watch);
}

void SimulatedCANExtNode::NotifyChange()
{
    // The watch runs with this mutex held, so it must not call SetChangeWatch on the same node:
    // that would deadlock.
    std::lock_guard<std::mutex> guard(m_watchMutex);
    if (m_watch)
        m_watch();
}

CANExtFrame SimulatedCANExtNode::MakeAnswer(uint16_t command, const std::vector<uint8_t> &data) const
{
    CANExtFrame answer;
    // Data beyond the frame's capacity is cut off without an error.
    const uint8_t length = static_cast<uint8_t>(std::min<size_t>(data.size(), CANExtFrame::kMaxData));
    answer.SetLengthPriority(length, 0);
    answer.Identifier =
        MakeCANExtIdentifier(m_deviceType, m_instance, command, true, true, m_noDataWhenEmpty && length == 0);
    if (length > 0)
        std::memcpy(answer.Data.data(), data.data(), length);
    return answer;
}

bool SimulatedCANExtNode::ApplyFaults(CANExtFrame &answer, uint32_t &delayMs)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The general count is used up before the one for a command. With DropAnswers(1) and
    // DropAnswersTo(43, 1), the first two answers to command 43 are lost, one to each count.
    if (m_dropAnswers > 0) {
        --m_dropAnswers;
        return false;
    }
    if (auto drop = m_dropCommand.find(answer.Command()); drop != m_dropCommand.end() && drop->second > 0) {
        --drop->second;
        return false;
    }
    if (m_noAck)
        answer.Identifier &= ~CANExtFrame::kAckBit;
    // Changes the stated length only, within 0 to 8: 6 with an error of -2 becomes 4, and 8 with
    // +1 stays 8. The data bytes and the NoData flag remain as MakeAnswer set them.
    if (m_lengthError != 0) {
        const int32_t length = std::clamp<int32_t>(answer.DataLength() + m_lengthError, 0, 8);
        answer.SetLengthPriority(static_cast<uint8_t>(length), answer.Priority());
    }
    delayMs = std::max(delayMs, m_answerDelayMs);
    return true;
}

std::vector<CANExtFrame> SimulatedCANExtNode::ReceivedRequests() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

void SimulatedCANExtNode::ClearReceived()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_received.clear();
}

void SimulatedCANExtNode::DropAnswers(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Replaces what is left of an earlier count instead of adding to it; 0 ends the dropping.
    m_dropAnswers = count;
}

void SimulatedCANExtNode::DropAnswersTo(uint16_t command, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dropCommand[command] = count;
}

void SimulatedCANExtNode::SetAnswerDelay(uint32_t ms)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answerDelayMs = ms;
}

void SimulatedCANExtNode::SetAnswerLengthError(int32_t delta)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lengthError = delta;
}

void SimulatedCANExtNode::SetNoAcknowledge(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_noAck = on;
}

void SimulatedCANExtNode::PutNamePlate(std::array<uint8_t, kBlockSize> &block, size_t lettersAt, const char *letters,
                                       uint16_t part1, uint16_t part2, size_t madeAt, double madeOn)
{
    // The letters and two numbers take 10 bytes and the day 8. If either part would pass the
    // block's end, nothing is written at all.
    if (lettersAt + 10 > block.size() || madeAt + 8 > block.size())
        return;
    // Zeroed first so that fewer than six letters are padded with zeros; more than six are cut,
    // and six leave no terminator.
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(lettersAt), 6, 0);
    std::memcpy(block.data() + lettersAt, letters, std::min<size_t>(std::strlen(letters), 6));
    PutU16LE(block, lettersAt + 6, part1);
    PutU16LE(block, lettersAt + 8, part2);
    ByteWriter day;
    day.F64(madeOn);
    std::copy(day.Data().begin(), day.Data().end(), block.begin() + static_cast<std::ptrdiff_t>(madeAt));
}
