#pragma once

class SimulatedDrumNode;
class SimulatedDynoPull;
class SimulatedGateway;
class SimulatedRPMNode;

// The devices of a run without hardware. When HXR_HID is "simulated", plugs
// one USB gateway into the simulated bus (SimulatedHidBus::Global()) the
// first time it is called and answers it; module simulators add their nodes
// behind it. Answers null when the simulated bus is not selected. Call at
// program start, before the hardware scan, on the user-interface thread.
SimulatedGateway *PopulateSimulatedBus();

// The gateway PopulateSimulatedBus plugged in, or null.
SimulatedGateway *GetPopulatedGateway();
// The gateway's name plate of the simulated dyno: its identity block (serial,
// day made) and its version block's firmware version.
void InstallSimulatedGatewayNamePlate(SimulatedGateway &gateway);
// The engine RPM node behind it, whose engine speed a run without hardware
// (or a test) may change; null before PopulateSimulatedBus.
SimulatedRPMNode *GetPopulatedRPMNode();

// The pull of the simulated dyno (started by the host's log start, or by
// its StartPull), and its test hook HXR_SIM_PENDANT_KEYS (with
// HXR_SIM_RPM_DROP_STOPLOG=n the engine module loses its next n answers to
// the log's stop; HXR_SIM_UNPLUG takes modules off the bus and back on the
// same clock, see SimulatedUnplugSchedule; HXR_SIM_CONTROL=stdin takes the
// same steps from the standard input whenever a test sends them, see
// SimulatedBusControl); null before PopulateSimulatedBus.
SimulatedDynoPull *GetPopulatedPull();
// The drum node behind it (its fault switches); null before PopulateSimulatedBus.
SimulatedDrumNode *GetPopulatedDrumNode();

// Unplugs and deletes what PopulateSimulatedBus plugged in; after the
// hardware manager is gone. Also happens at program exit.
void DepopulateSimulatedBus();

// HXR_HID is "simulated".
bool IsSimulatedHidSelected();
