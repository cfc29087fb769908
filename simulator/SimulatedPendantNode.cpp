/*
 * Simulates a hand pendant whose inputs are pressed by calls and whose indicator byte is written
 * by the host. Press and Release go through Change, which updates m_states and sends a report
 * through the gateway, while OnRequest answers the host from the same state. Status builds the
 * bytes for both paths. m_mutex guards the state and is released before frames are sent.
 */
#include "simulator/SimulatedPendantNode.h"

#include <algorithm>

#include "platform/bytes/Bytes.h"
#include "simulator/SimulatedGateway.h"

namespace {

constexpr uint16_t kDeviceTypePendant = 16;
constexpr uint16_t kCmdStatus = 35;
constexpr uint16_t kCmdWriteStatus = 36;
constexpr int kLowInputs = 3;

} // namespace

SimulatedPendantNode::SimulatedPendantNode(SimulatedGateway &gateway, uint8_t instance)
    : SimulatedCANExtNode(kDeviceTypePendant, instance), m_gateway(gateway)
{
    std::array<uint8_t, kBlockSize> info{};
    PutU32LE(info, 52, 0x01000200); // firmware 1.0.2.0
    SetInfoBlock(info);
    std::array<uint8_t, kBlockSize> identity{};
    identity[0] = 16;
    identity[1] = instance;
    SetIdentityBlock(identity);
}

// The caller must hold m_mutex. The ten inputs are split into three low bits and seven high ones,
// for states and changes alike: with inputs 0 and 5 on, m_states is 0x21, so byte 0 is 0x01 and
// byte 2 is 0x04.
std::array<uint8_t, SimulatedPendantNode::kStatusSize> SimulatedPendantNode::Status(uint16_t changed) const
{
    std::array<uint8_t, kStatusSize> status{};
    status[0] = static_cast<uint8_t>(m_states & 0x07);
    status[1] = static_cast<uint8_t>(changed & 0x07);
    status[2] = static_cast<uint8_t>((m_states >> kLowInputs) & 0x7F);
    status[3] = static_cast<uint8_t>((changed >> kLowInputs) & 0x7F);
    status[4] = m_indicator;
    return status;
}

void SimulatedPendantNode::Change(int input, bool on)
{
    if (input < 0 || input >= kInputCount)
        return;
    std::array<uint8_t, kStatusSize> status;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint16_t bit = static_cast<uint16_t>(1u << input);
        if (((m_states & bit) != 0) == on)
            return;
        m_states = static_cast<uint16_t>(on ? (m_states | bit) : (m_states & ~bit));
        // Built under the lock, so the report shows the states as this change left them.
        status = Status(bit);
    }
    m_gateway.SendFrames({MakeAnswer(kCmdStatus, std::vector<uint8_t>(status.begin(), status.end()))});
}

void SimulatedPendantNode::Press(int input) { Change(input, true); }

void SimulatedPendantNode::Release(int input) { Change(input, false); }

bool SimulatedPendantNode::InputState(int input) const
{
    if (input < 0 || input >= kInputCount)
        return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    return (m_states >> input) & 1u;
}

void SimulatedPendantNode::SendReport(const std::vector<uint8_t> &status, bool ack)
{
    CANExtFrame report = MakeAnswer(kCmdStatus, status);
    if (!ack)
        report.Identifier &= ~CANExtFrame::kAckBit;
    m_gateway.SendFrames({report});
}

uint8_t SimulatedPendantNode::Lamps() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_indicator;
}

void SimulatedPendantNode::SetLamps(uint8_t indicator)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        changed = m_indicator != indicator;
        m_indicator = indicator;
    }
    // Called with m_mutex released, so code it reaches can call Lamps, which locks it.
    if (changed)
        NotifyChange();
}

std::vector<uint8_t> SimulatedPendantNode::LampWrites() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lampWrites;
}

bool SimulatedPendantNode::OnRequest(uint16_t command, const uint8_t *data, uint8_t length,
                                     std::vector<uint8_t> &answer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    switch (command) {
    case kCmdStatus: {
        const auto status = Status(0);
        answer.assign(status.begin(), status.end());
        return true;
    }
    case kCmdWriteStatus:
        if (length < 1 || !data)
            return false;
        // Or-ed in, so a change flagged earlier is kept. Writing the same value again is still
        // added to m_lampWrites but flags no change.
        m_changed = m_changed || m_indicator != data[0];
        m_indicator = data[0];
        m_lampWrites.push_back(data[0]);
        return true;
    default:
        return false;
    }
}
