#pragma once

#include "simulator/SimulatedFuelDevice.h"

// Lays a small, plausible map on a simulated fuel device of the given model,
// so that the map editor has tables to read and show when the program runs on
// the simulated bus:
// - controller: fuel (MAP volts x rpm), boost offset (throttle x rpm), target
//   lambda and trim over rpm, with their axes, three notes and a channel list;
// - tuning module: fuel and ignition for each cylinder of a twin, over
//   throttle x rpm, in one map position, a note and a channel list.
// Call after InstallStorageImage: it writes over the image's map directory,
// headers, notes and channel list.
void InstallDemoMap(SimulatedFuelDevice &device, SimulatedFuelDevice::Model model);
