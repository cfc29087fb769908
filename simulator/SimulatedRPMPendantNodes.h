#pragma once

#include <memory>

#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"

class SimulatedGateway;

// The engine RPM node and the hand pendant node of a simulated dyno, both
// instance 0, on the bus behind one gateway. Owns the nodes and takes them
// off the gateway when destroyed; the gateway must outlive it.
class SimulatedRPMPendantNodes {
public:
    explicit SimulatedRPMPendantNodes(SimulatedGateway &gateway);
    ~SimulatedRPMPendantNodes();
    SimulatedRPMPendantNodes(const SimulatedRPMPendantNodes &) = delete;
    SimulatedRPMPendantNodes &operator=(const SimulatedRPMPendantNodes &) = delete;

    SimulatedRPMNode &RPM() { return *m_rpm; }
    SimulatedPendantNode &Pendant() { return *m_pendant; }

private:
    SimulatedGateway &m_gateway;
    std::unique_ptr<SimulatedRPMNode> m_rpm;
    std::unique_ptr<SimulatedPendantNode> m_pendant;
};

// Adds an engine RPM node and a hand pendant node to the gateway; they stay on
// its bus while the returned holder lives.
std::unique_ptr<SimulatedRPMPendantNodes> AddSimulatedRPMPendantNodes(SimulatedGateway &gateway);
