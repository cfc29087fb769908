#include "simulator/SimulatedRPMPendantNodes.h"

#include "simulator/SimulatedGateway.h"

SimulatedRPMPendantNodes::SimulatedRPMPendantNodes(SimulatedGateway &gateway)
    : m_gateway(gateway), m_rpm(std::make_unique<SimulatedRPMNode>()),
      m_pendant(std::make_unique<SimulatedPendantNode>(gateway))
{
    m_gateway.AddNode(m_rpm.get());
    m_gateway.AddNode(m_pendant.get());
}

SimulatedRPMPendantNodes::~SimulatedRPMPendantNodes()
{
    m_gateway.RemoveNode(m_pendant.get());
    m_gateway.RemoveNode(m_rpm.get());
}

std::unique_ptr<SimulatedRPMPendantNodes> AddSimulatedRPMPendantNodes(SimulatedGateway &gateway)
{
    return std::make_unique<SimulatedRPMPendantNodes>(gateway);
}
