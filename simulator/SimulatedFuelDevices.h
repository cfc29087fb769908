#pragma once

class SimulatedFuelDevice;
class SimulatedHidBus;

// The fuel devices of a run without hardware: plugs one simulated
// fuel-injection controller (HXR_SIM_FUEL "tuning" plugs one simulated
// fuel-tuning module in its place, "both" the two, "none" neither), each with
// its storage image, into the bus the first time it is called for that bus
// (later calls plug nothing more). The devices live until
// RemoveSimulatedFuelDevices or program exit. User-interface thread.
void AddSimulatedFuelDevices(SimulatedHidBus &bus);

// The devices AddSimulatedFuelDevices plugged in; null before.
SimulatedFuelDevice *GetSimulatedController();
SimulatedFuelDevice *GetSimulatedTuningModule();

// Unplugs and deletes them; after the hardware manager is gone.
void RemoveSimulatedFuelDevices();
