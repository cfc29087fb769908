#include "simulator/PopulateSimulatedBus.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "platform/hid/SimulatedHidBus.h"
#include "platform/paths/AppPaths.h"
#include "simulator/SimulatedAirfuelAtmoNodes.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMPendantNodes.h"

namespace {

// The simulated dyno: one gateway and the nodes behind it. The nodes go
// before the gateway (they take themselves off it), the gateway before the
// bus.
struct Simulation {
    std::unique_ptr<SimulatedGateway> gateway;
    std::vector<std::shared_ptr<void>> nodes;
    SimulatedRPMNode *rpm = nullptr;

    ~Simulation() { Reset(); }
    void Reset()
    {
        rpm = nullptr;
        while (!nodes.empty())
            nodes.pop_back();
        gateway.reset();
    }
};

// Created after the global bus, so that it is destroyed (and unplugged)
// before the bus at exit.
Simulation &Holder()
{
    SimulatedHidBus::Global();
    static Simulation simulation;
    return simulation;
}

} // namespace

bool IsSimulatedHidSelected()
{
    const char *choice = std::getenv("HXR_HID");
    return choice && std::strcmp(choice, "simulated") == 0;
}

SimulatedGateway *PopulateSimulatedBus()
{
    if (!IsSimulatedHidSelected())
        return nullptr;
    Simulation &simulation = Holder();
    if (!simulation.gateway) {
        simulation.gateway = std::make_unique<SimulatedGateway>();
        SimulatedGateway &gateway = *simulation.gateway;
        std::shared_ptr<SimulatedRPMPendantNodes> engine = AddSimulatedRPMPendantNodes(gateway);
        simulation.rpm = &engine->RPM();
        simulation.nodes.push_back(std::shared_ptr<void>(engine));
        simulation.nodes.push_back(std::shared_ptr<void>(AddSimulatedAirfuelAtmoNodes(gateway)));
        // The drum node does not take itself off the gateway.
        SimulatedDrumNode *drum = AddSimulatedDrumNodes(gateway, AppPath()).release();
        simulation.nodes.push_back(std::shared_ptr<void>(drum, [&gateway](void *node) {
            gateway.RemoveNode(static_cast<SimulatedDrumNode *>(node));
            delete static_cast<SimulatedDrumNode *>(node);
        }));
        gateway.PlugIn(SimulatedHidBus::Global());
        AddSimulatedFuelDevices(SimulatedHidBus::Global());
    }
    return simulation.gateway.get();
}

SimulatedGateway *GetPopulatedGateway() { return Holder().gateway.get(); }

SimulatedRPMNode *GetPopulatedRPMNode() { return Holder().rpm; }

void DepopulateSimulatedBus()
{
    RemoveSimulatedFuelDevices();
    Holder().Reset();
}
