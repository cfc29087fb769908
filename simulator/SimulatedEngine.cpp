#include "simulator/SimulatedEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

std::mutex &StateLock()
{
    static std::mutex lock;
    return lock;
}

SimulatedEngineState &State()
{
    static SimulatedEngineState state;
    return state;
}

// A 1 bar MAP sensor: 0.5 V at 10 kPa to 4.5 V at 105 kPa.
double MapVolts(double kPa) { return 0.5 + (kPa - 10.0) * 4.0 / 95.0; }

// The injector's pulse: a little at idle, up to some 7 ms at full throttle
// high in the revs (a four-stroke injects once every two revolutions).
double PulseMs(const SimulatedEngineState &s)
{
    return 1.2 + s.throttlePercent / 100.0 * (3.0 + 3.0 * std::min(s.rpm / 14500.0f, 1.0f));
}

// The tuning module's throttle sensor: 0.5 V closed to 4.5 V wide open, in
// the counts of 4.89 mV its calibration window shows.
double TuningModuleThrottleCounts(double tps) { return std::round((0.5 + 4.0 * tps / 100.0) / 0.00489); }

// Road speed in km/h: the engine in gear, the clutch out.
double RoadSpeedKmh(const SimulatedEngineState &s) { return std::max(0.0, double(s.rpm) / kSimulatedRpmPerKmh); }

// The speed sensor's microseconds between two pulses; none come (0) with
// the wheel standing.
double SpeedTicks(const SimulatedEngineState &s)
{
    const double kmh = RoadSpeedKmh(s);
    return kmh > 0.0 ? std::round(259200000000.0 / (kSimulatedSpeedScalar * kmh)) : 0.0;
}

template <class T> T Held(double x)
{
    const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::round(x), lo, hi));
}

} // namespace

void SetSimulatedEngineState(const SimulatedEngineState &state)
{
    std::lock_guard<std::mutex> guard(StateLock());
    State() = state;
}

SimulatedEngineState GetSimulatedEngineState()
{
    std::lock_guard<std::mutex> guard(StateLock());
    return State();
}

double SimulatedChannelValue(uint32_t code, const SimulatedEngineState &s, double runTimeS)
{
    const double tps = std::clamp(static_cast<double>(s.throttlePercent), 0.0, 100.0);
    const double dutyPercent = PulseMs(s) * s.rpm / 1200.0;
    switch (GetChannelKind(code)) {
    case 1: return dutyPercent;                    // Fuel DC In
    case 2: return dutyPercent * 1.02;             // Fuel DC Out
    case 3: case 4: return 12.0 + 20.0 * std::min(s.rpm / 10000.0f, 1.0f) - 8.0 * tps / 100.0; // ignition, degrees
    case 5: case 6: return 1.0 + 3.0 * tps / 100.0; // MAF, volts
    case 7: case 8: return MapVolts(s.mapKpa);     // MAP, volts
    case 9: return 100.0 + tps * 8.0;              // throttle, counts
    case 10: return tps;                           // throttle, percent
    case 11: case 26: return s.rpm;                // engine speed
    case 14: return 100.0;                         // fuel scalar, percent
    case 18: case 19: case 27: return 2.5;         // spare analog inputs, volts
    case 20: case 21: return 0.5 + 4.0 * tps / 100.0; // throttle, volts
    case 23: case 24: return 2.0;                  // throttle inlet pressure, volts
    case 25: return s.lambda;                      // Lambdex 2 lambda
    case 31: return runTimeS;                      // Run Time, seconds
    case 32: return s.throttleRatePerS;            // TPS rate of change
    case 33: case 34: return PulseMs(s);           // Fuel PW, ms
    case 0xF00006: return 1.0;                     // current map
    case 0xF00007: case 0xF00017: return s.rpm;    // engine speed
    case 0xF00008: return RoadSpeedKmh(s);         // road speed, km/h
    case 0xF00009: return RoadSpeedKmh(s) > 0.0 ? kSimulatedRpmPerKmh : 0.0; // gear ratio, rpm per km/h
    case 0xF0000A: return 3.0;                     // gear
    case 0xF00019: case 0xF0002C: return 190.0;    // engine temperature, F
    case 0xF00028: return tps;                     // throttle, percent
    case 0xF00029: return TuningModuleThrottleCounts(tps); // throttle, counts
    case 0xF0002A: return s.lambda * 14.7;         // air/fuel ratio
    case 0xF0002B: return SpeedTicks(s);           // speed sensor, microseconds a pulse
    case 0xF0002D: return s.mapKpa;                // pressure
    default: return 0.0;
    }
}

std::vector<uint8_t> EncodeSimulatedValue(uint16_t valueType, double shown, double factor)
{
    const double raw = shown / (factor != 0.0 ? factor : 1.0) * std::pow(10.0, GetDecimalExponent(valueType));
    ByteWriter out;
    switch (GetElementCode(valueType)) {
    case kElementS32: out.U32(static_cast<uint32_t>(Held<int32_t>(raw))); break;
    case kElementU32: out.U32(Held<uint32_t>(raw)); break;
    case kElementS16: out.U16(static_cast<uint16_t>(Held<int16_t>(raw))); break;
    case kElementU16: out.U16(Held<uint16_t>(raw)); break;
    case kElementS8: out.U8(static_cast<uint8_t>(Held<int8_t>(raw))); break;
    case kElementU8:
    case kElementRaw1: out.U8(Held<uint8_t>(raw)); break;
    case kElementRaw4: out.F32(static_cast<float>(raw)); break;
    default: break;
    }
    std::vector<uint8_t> bytes = out.Data();
    bytes.resize(GetRawValueSize(valueType), 0);
    return bytes;
}
