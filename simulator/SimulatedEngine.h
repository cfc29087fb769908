#pragma once

#include <cstdint>
#include <vector>

// What the simulated motorcycle's engine does at this moment, shared by the
// dyno's pull (which sets it every tick) and the simulated fuel devices
// (which stream it), so that the controller's and the tuning module's live
// channels move with the pull and agree with the dyno's engine-speed module.
struct SimulatedEngineState {
    float rpm = 900.0f;
    float throttlePercent = 2.0f;
    float mapKpa = 35.0f;
    float lambda = 1.0f;
    float throttleRatePerS = 0.0f; // percent per second
};

// The road the simulated bike covers: the pull runs in third gear, 85.666
// engine rpm per km/h (94 rpm per ft/s of the drum), and the tuning module's
// speed sensor gives a pulse every half turn of the rear wheel, the ticks
// between two pulses in microseconds; its speed is
// 259200000000 / (scalar x ticks), so the scalar below reads true speed.
constexpr double kSimulatedRpmPerKmh = 85.666;
constexpr uint32_t kSimulatedSpeedScalar = 72779;

void SetSimulatedEngineState(const SimulatedEngineState &state);
SimulatedEngineState GetSimulatedEngineState();

// The shown value of a fuel-device channel code (the catalogue's kinds) for
// the engine's state, `runTimeS` seconds after the device started.
double SimulatedChannelValue(uint32_t code, const SimulatedEngineState &state, double runTimeS);

// The raw bytes a fuel device streams for a shown value: divided by the
// controller's value factor of the code (`factor`, 1 for the tuning module),
// times 10 to the value type's exponent, rounded and held to the element's
// range, little-endian in the element's size. Nothing for a value type
// without a live size.
std::vector<uint8_t> EncodeSimulatedValue(uint16_t valueType, double shown, double factor);
