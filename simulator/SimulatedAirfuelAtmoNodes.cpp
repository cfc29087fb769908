/*
 * Builds one air/fuel node and one atmosphere node with fixed contents and keeps both on the
 * gateway's bus for as long as their holder lives. Each builder fills the information block, then
 * the identity block, then the readings, so a node is complete before the constructor hands it to
 * the gateway. Both nodes are instance 0.
 */
#include "simulator/SimulatedAirfuelAtmoNodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/bytes/Bytes.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedGateway.h"

namespace {

using Block = std::array<uint8_t, SimulatedCANExtNode::kBlockSize>;

// Full-scale count 4095 (12 bits) or 1023 (10 bits), upper reference 5.0 V,
// firmware 1.2.3.0.
Block InfoBlock(uint32_t fullScale)
{
    Block block{};
    // The words go in low byte first. The 50 at offset 8 is the 5.0 V reference in tenths of a
    // volt, and each byte of 0x01020300 is one part of firmware 1.2.3.0.
    PutU32LE(block, 4, fullScale);
    PutU32LE(block, 8, 50);
    PutU32LE(block, 12, 0);
    PutU32LE(block, 52, 0x01020300);
    return block;
}

// 1 January 2025, in days since 30 December 1899.
constexpr double kMadeOn = 45658.0;

std::unique_ptr<SimulatedAirfuelNode> MakeAirfuelNode()
{
    auto node = std::make_unique<SimulatedAirfuelNode>(0);
    node->SetInfoBlock(InfoBlock(1023));
    Block identity{};
    SimulatedCANExtNode::PutNamePlate(identity, 6, "AFSIMU", 1, 42, 22, kMadeOn);
    node->SetIdentityBlock(identity);
    // Lambda about 0.975 on sensor 1 and 1.0 on sensor 2; about 2.2 V of
    // sensor temperature.
    node->SetSensorWords(1, {200, 210, 590, 460});
    // The last two words are swapped against sensor 1: here the temperature comes first, 455 /
    // 1023 * 5 V = 2.2 V, then lambda.
    node->SetSensorWords(2, {200, 210, 455, 627});
    node->SetStatusBytes({1, 0, 0});
    return node;
}

std::unique_ptr<SimulatedAtmoNode> MakeAtmoNode()
{
    auto node = std::make_unique<SimulatedAtmoNode>(0);
    node->SetInfoBlock(InfoBlock(4095));
    Block identity{};
    // Pressure gain 1, offset 0; temperature gain 1, offset 1.
    PutF32LE(identity, 0, 1.0f);
    PutF32LE(identity, 4, 0.0f);
    PutF32LE(identity, 8, 1.0f);
    PutF32LE(identity, 12, 1.0f);
    SimulatedCANExtNode::PutNamePlate(identity, 16, "ATSIMU", 1, 7, 32, kMadeOn);
    node->SetIdentityBlock(identity);
    // 4.6 V: 14.5 psi; 2.98 V: 22 degrees; 1.0 V: 10 kOhm, 25 degrees;
    // 2.235 V: 45 %; probe 0.23 V: 23 degrees.
    node->SetBoardWords({3767, 2441, 819, 1830});
    // A count is volts / 5 * 4095, so the probe's 0.23 V becomes 188.
    node->SetProbeWords({1830, 819, 188, 0});
    return node;
}

} // namespace

SimulatedAirfuelAtmoNodes::SimulatedAirfuelAtmoNodes(SimulatedGateway &gateway)
    : m_gateway(gateway), m_airfuel(MakeAirfuelNode()), m_atmo(MakeAtmoNode())
{
    m_gateway.AddNode(m_airfuel.get());
    m_gateway.AddNode(m_atmo.get());
}

SimulatedAirfuelAtmoNodes::~SimulatedAirfuelAtmoNodes()
{
    // The gateway was given plain pointers, so the nodes must leave it before the members delete
    // them.
    m_gateway.RemoveNode(m_atmo.get());
    m_gateway.RemoveNode(m_airfuel.get());
}

std::unique_ptr<SimulatedAirfuelAtmoNodes> AddSimulatedAirfuelAtmoNodes(SimulatedGateway &gateway)
{
    return std::make_unique<SimulatedAirfuelAtmoNodes>(gateway);
}
