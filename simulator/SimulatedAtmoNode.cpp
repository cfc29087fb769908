/*
 * Answers the two reading commands of the atmosphere module with the four words last set for the
 * board or the probe. Setters and requests share both sets under m_mutex, so an answer never mixes
 * old and new words.
 */
#include "simulator/SimulatedAtmoNode.h"

#include "platform/bytes/Bytes.h"

namespace {

constexpr uint16_t kCmdBoard = 35;
constexpr uint16_t kCmdProbe = 36;

} // namespace

SimulatedAtmoNode::SimulatedAtmoNode(uint8_t instance) : SimulatedCANExtNode(kDeviceType, instance) {}

void SimulatedAtmoNode::SetBoardWords(const std::array<uint16_t, 4> &words)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_board = words;
}

void SimulatedAtmoNode::SetProbeWords(const std::array<uint16_t, 4> &words)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_probe = words;
}

bool SimulatedAtmoNode::OnRequest(uint16_t command, const uint8_t *, uint8_t, std::vector<uint8_t> &answer)
{
    // Other commands return false with the answer untouched, and this needs no lock.
    if (command != kCmdBoard && command != kCmdProbe)
        return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    ByteWriter out;
    for (uint16_t w : command == kCmdBoard ? m_board : m_probe)
        out.U16(w);
    answer = out.Take();
    return true;
}
