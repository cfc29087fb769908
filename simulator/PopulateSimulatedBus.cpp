#include "simulator/PopulateSimulatedBus.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/bytes/Bytes.h"
#include "platform/hid/SimulatedHidBus.h"
#include "platform/paths/AppPaths.h"
#include "platform/trace/Trace.h"
#include "simulator/SimulatedAirfuelAtmoNodes.h"
#include "simulator/SimulatedBusControl.h"
#include "simulator/SimulatedCANExtNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMPendantNodes.h"
#include "simulator/SimulatedUnplugSchedule.h"

namespace {

// The simulated dyno: one gateway and the nodes behind it. The nodes go
// before the gateway (they take themselves off it), the gateway before the
// bus.
struct Simulation {
    std::unique_ptr<SimulatedGateway> gateway;
    std::vector<std::shared_ptr<void>> nodes;
    // Drives the nodes: goes before them.
    std::unique_ptr<SimulatedDynoPull> pull;
    // A test's commands to the pull's nodes and the fuel devices: goes
    // before all of them.
    std::unique_ptr<SimulatedBusControl> control;
    SimulatedRPMNode *rpm = nullptr;
    SimulatedDrumNode *drum = nullptr;

    ~Simulation() { Reset(); }
    void Reset()
    {
        control.reset();
        pull.reset();
        rpm = nullptr;
        drum = nullptr;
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

// The fuel devices a schedule's step names, as plugged in when it runs.
std::vector<SimulatedFuelDevice *> FuelDevicesOf(SimulatedUnplugSchedule::Module module)
{
    std::vector<SimulatedFuelDevice *> devices;
    using Module = SimulatedUnplugSchedule::Module;
    if (module == Module::Fuel || module == Module::Controller)
        devices.push_back(GetSimulatedController());
    if (module == Module::Fuel || module == Module::TuningModule)
        devices.push_back(GetSimulatedTuningModule());
    std::erase(devices, nullptr);
    return devices;
}

// One module leaving the bus, or coming back, on the caller's thread.
void MoveModule(SimulatedGateway &gateway, SimulatedDrumNode &drum, SimulatedUnplugSchedule::Module module, bool leave)
{
    using Module = SimulatedUnplugSchedule::Module;
    if (module == Module::Gateway) {
        if (leave)
            gateway.Unplug();
        else
            gateway.PlugIn(SimulatedHidBus::Global());
    } else if (module == Module::Drum) {
        // Off the CAN bus behind the gateway, which stays: the drum keeps
        // what it holds (its log too), as a module whose cable came loose
        // does.
        if (leave)
            gateway.RemoveNode(&drum);
        else
            gateway.AddNode(&drum);
    } else {
        for (SimulatedFuelDevice *device : FuelDevicesOf(module)) {
            if (leave)
                device->Unplug();
            else
                device->PlugIn();
        }
    }
    Trace("SimulatedBus: " + std::string(SimulatedUnplugSchedule::ModuleName(module)) +
          (leave ? " left the bus" : " is back on the bus"));
}

// One module leaving (and coming back) on the pull's clock. The pull goes
// before the gateway, the nodes and the fuel devices, so no step runs once
// they are gone.
void ScheduleUnplug(SimulatedDynoPull &pull, SimulatedGateway &gateway, SimulatedDrumNode &drum,
                    const SimulatedUnplugSchedule::Step &step)
{
    const auto carryOut = [&gateway, &drum, module = step.module](bool leave) {
        MoveModule(gateway, drum, module, leave);
    };
    pull.ScheduleAction(step.leaveMs, [carryOut] { carryOut(true); });
    if (step.returnMs)
        pull.ScheduleAction(*step.returnMs, [carryOut] { carryOut(false); });
}

// The commands of HXR_SIM_CONTROL=stdin, carried out on the control's
// thread; the control goes before everything they reach.
std::unique_ptr<SimulatedBusControl> MakeControl(SimulatedGateway &gateway, SimulatedDrumNode &drum,
                                                 SimulatedPendantNode &pendant)
{
    SimulatedBusControl::Actions actions;
    actions.key = [&pendant](int input, bool on) {
        if (on)
            pendant.Press(input);
        else
            pendant.Release(input);
    };
    actions.module = [&gateway, &drum](SimulatedUnplugSchedule::Module module, bool leave) {
        MoveModule(gateway, drum, module, leave);
    };
    return std::make_unique<SimulatedBusControl>(STDIN_FILENO, std::move(actions));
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
        std::shared_ptr<SimulatedAirfuelAtmoNodes> air = AddSimulatedAirfuelAtmoNodes(gateway);
        simulation.nodes.push_back(std::shared_ptr<void>(air));
        // The drum node does not take itself off the gateway.
        SimulatedDrumNode *drum = AddSimulatedDrumNodes(gateway, AppPath()).release();
        simulation.nodes.push_back(std::shared_ptr<void>(drum, [&gateway](void *node) {
            gateway.RemoveNode(static_cast<SimulatedDrumNode *>(node));
            delete static_cast<SimulatedDrumNode *>(node);
        }));
        simulation.drum = drum;
        simulation.pull = std::make_unique<SimulatedDynoPull>(*drum, engine->RPM(), &air->Airfuel(), &air->Atmo(),
                                                              &engine->Pendant(), kSimulatedDrumCircumferenceFt);
        // The engine module loses this many answers to the log's stop.
        if (const char *drops = std::getenv("HXR_SIM_RPM_DROP_STOPLOG"))
            engine->RPM().DropAnswersTo(SimulatedRPMNode::kCommandStopLog,
                                        static_cast<uint32_t>(std::strtoul(drops, nullptr, 10)));
        if (const char *keys = std::getenv("HXR_SIM_PENDANT_KEYS"))
            for (const auto &[at, input] : SimulatedDynoPull::ParseKeys(keys))
                simulation.pull->SchedulePendantKey(at, input);
        if (const char *unplug = std::getenv("HXR_SIM_UNPLUG"))
            for (const SimulatedUnplugSchedule::Step &step : SimulatedUnplugSchedule::Parse(unplug))
                ScheduleUnplug(*simulation.pull, gateway, *drum, step);
        // One report per millisecond, as the gateway's USB endpoint sends
        // them, and only while the host reads them: a downloaded log never
        // overruns the host's report queue, however busy the machine is.
        InstallSimulatedGatewayNamePlate(gateway);
        gateway.SetReportPause(1);
        gateway.SetFlowControl(true);
        gateway.PlugIn(SimulatedHidBus::Global());
        AddSimulatedFuelDevices(SimulatedHidBus::Global());
        if (SimulatedBusControl::StdinWanted())
            simulation.control = MakeControl(gateway, *drum, engine->Pendant());
    }
    return simulation.gateway.get();
}

void InstallSimulatedGatewayNamePlate(SimulatedGateway &gateway)
{
    // Serial GWSIMU 10600, made 10 March 2025, firmware 1.4.0.0.
    std::array<uint8_t, SimulatedCANExtNode::kBlockSize> identity{};
    SimulatedCANExtNode::PutNamePlate(identity, 0, "GWSIMU", 1, 600, 16, 45726.0);
    gateway.SetIdentityBlock(identity);
    std::array<uint8_t, 32> version{};
    PutU32LE(version, 4, 0x01040000);
    gateway.SetVersionBlock(version);
}

SimulatedGateway *GetPopulatedGateway() { return Holder().gateway.get(); }

SimulatedRPMNode *GetPopulatedRPMNode() { return Holder().rpm; }

SimulatedDynoPull *GetPopulatedPull() { return Holder().pull.get(); }

SimulatedDrumNode *GetPopulatedDrumNode() { return Holder().drum; }

void DepopulateSimulatedBus()
{
    // The control and the pull first: they reach the fuel devices too.
    Holder().control.reset();
    Holder().pull.reset();
    RemoveSimulatedFuelDevices();
    Holder().Reset();
}
