/*
 * Builds the two simulated nodes, gives them their plates and puts them on the gateway's bus for
 * the holder's lifetime.
 */
#include "simulator/SimulatedRPMPendantNodes.h"

#include "platform/bytes/Bytes.h"
#include "simulator/SimulatedGateway.h"

SimulatedRPMPendantNodes::SimulatedRPMPendantNodes(SimulatedGateway &gateway)
    : m_gateway(gateway), m_rpm(std::make_unique<SimulatedRPMNode>()),
      m_pendant(std::make_unique<SimulatedPendantNode>(gateway))
{
    // Name plates: serials RPSIMU 10242 and PDSIMU 10016, made 2 June 2025;
    // the pendant's firmware 1.0.2.0.
    constexpr double kMadeOn = 45810.0;
    // The block is edited in a local and takes effect only when SetIdentityBlock hands it back.
    auto rpm = m_rpm->IdentityBlock();
    SimulatedCANExtNode::PutNamePlate(rpm, 6, "RPSIMU", 1, 242, 22, kMadeOn);
    m_rpm->SetIdentityBlock(rpm);
    auto pendant = m_pendant->IdentityBlock();
    SimulatedCANExtNode::PutNamePlate(pendant, 0, "PDSIMU", 1, 16, 16, kMadeOn);
    m_pendant->SetIdentityBlock(pendant);
    auto info = m_pendant->InfoBlock();
    PutU32LE(info, 52, 0x01000200);
    m_pendant->SetInfoBlock(info);
    m_gateway.AddNode(m_rpm.get());
    m_gateway.AddNode(m_pendant.get());
}

SimulatedRPMPendantNodes::~SimulatedRPMPendantNodes()
{
    // The gateway was given bare pointers, so both nodes leave it before the members free them.
    m_gateway.RemoveNode(m_pendant.get());
    m_gateway.RemoveNode(m_rpm.get());
}

std::unique_ptr<SimulatedRPMPendantNodes> AddSimulatedRPMPendantNodes(SimulatedGateway &gateway)
{
    return std::make_unique<SimulatedRPMPendantNodes>(gateway);
}
