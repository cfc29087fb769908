#include "simulator/PopulateSimulatedBus.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedGateway.h"

namespace {

// Created after the global bus, so that it is destroyed (and unplugged)
// before the bus at exit.
std::unique_ptr<SimulatedGateway> &Holder()
{
    SimulatedHidBus::Global();
    static std::unique_ptr<SimulatedGateway> gateway;
    return gateway;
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
    std::unique_ptr<SimulatedGateway> &gateway = Holder();
    if (!gateway) {
        gateway = std::make_unique<SimulatedGateway>();
        gateway->PlugIn(SimulatedHidBus::Global());
    }
    return gateway.get();
}

SimulatedGateway *GetPopulatedGateway() { return Holder().get(); }

void DepopulateSimulatedBus() { Holder().reset(); }
