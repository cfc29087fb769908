#pragma once

#include <memory>

#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"

class SimulatedGateway;

// The air/fuel node and the atmosphere node of a simulated dyno, both
// instance 0, on the bus behind one gateway, with identity and information
// blocks and the readings of a dyno cell at about 14.5 psi, 22 degrees
// Celsius and 45 % humidity and an engine running close to stoichiometric.
// Owns the nodes and takes them off the gateway when destroyed; the gateway
// must outlive it.
class SimulatedAirfuelAtmoNodes {
public:
    explicit SimulatedAirfuelAtmoNodes(SimulatedGateway &gateway);
    ~SimulatedAirfuelAtmoNodes();
    SimulatedAirfuelAtmoNodes(const SimulatedAirfuelAtmoNodes &) = delete;
    SimulatedAirfuelAtmoNodes &operator=(const SimulatedAirfuelAtmoNodes &) = delete;

    SimulatedAirfuelNode &Airfuel() { return *m_airfuel; }
    SimulatedAtmoNode &Atmo() { return *m_atmo; }

private:
    SimulatedGateway &m_gateway;
    std::unique_ptr<SimulatedAirfuelNode> m_airfuel;
    std::unique_ptr<SimulatedAtmoNode> m_atmo;
};

// Adds an air/fuel node and an atmosphere node to the gateway; they stay on
// its bus while the returned holder lives.
std::unique_ptr<SimulatedAirfuelAtmoNodes> AddSimulatedAirfuelAtmoNodes(SimulatedGateway &gateway);
