#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simulator/SimulatedCANExtNode.h"

// The device side of an atmosphere module (device type 245) on the
// simulated CAN-extension bus: the board reading (command 35: pressure, air
// temperature, thermistor, humidity) and the probe reading (command 36:
// humidity, thermistor, temperature, unused), four raw words each. The
// pressure and temperature calibration lies at the head of the identity
// block (SetIdentityBlock). Any thread.
class SimulatedAtmoNode : public SimulatedCANExtNode {
public:
    static constexpr uint16_t kDeviceType = 245;

    explicit SimulatedAtmoNode(uint8_t instance = 0);

    void SetBoardWords(const std::array<uint16_t, 4> &words);
    void SetProbeWords(const std::array<uint16_t, 4> &words);

protected:
    bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer) override;

private:
    std::array<uint16_t, 4> m_board{};
    std::array<uint16_t, 4> m_probe{};
};
