#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simulator/SimulatedCANExtNode.h"

class SimulatedGateway;

// The hand pendant on the simulated CAN-extension bus (device type 16): ten
// inputs that tests and the simulated dyno press and release, each change
// sent at once through the gateway as a report (an answer to command 35 with
// the change bit of that input), and the indicator byte that the host's
// command 36 writes (bit 0 load control, bit 1 brake, bit 2 sampling).
// Command 35 answers the input states with no change bits.
class SimulatedPendantNode : public SimulatedCANExtNode {
public:
    static constexpr int kInputCount = 10;
    static constexpr size_t kStatusSize = 5;

    // The gateway carries the pendant's own reports; it must outlive the node.
    explicit SimulatedPendantNode(SimulatedGateway &gateway, uint8_t instance = 0);

    // Input 0 to 9 turns on (Press) or off (Release) and the change is
    // reported; a press of a key already down reports nothing.
    void Press(int input);
    void Release(int input);
    bool InputState(int input) const;
    // Sends these status bytes as one report, as they are (with or without
    // the Ack flag), for tests of odd reports.
    void SendReport(const std::vector<uint8_t> &status, bool ack = true);

    uint8_t Lamps() const;
    void SetLamps(uint8_t indicator);
    // The indicator bytes the host wrote, oldest first.
    std::vector<uint8_t> LampWrites() const;

protected:
    bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer) override;

private:
    void Change(int input, bool on);
    // Status bytes 0 to 3 of the current states with the change bits given.
    std::array<uint8_t, kStatusSize> Status(uint16_t changed) const;

    SimulatedGateway &m_gateway;
    uint16_t m_states = 0;
    uint8_t m_indicator = 0;
    std::vector<uint8_t> m_lampWrites;
};
