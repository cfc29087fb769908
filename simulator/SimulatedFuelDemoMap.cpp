#include "simulator/SimulatedFuelDemoMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes/Bytes.h"
#include "simulator/SimulatedEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMem = 0x80000000u;

// Table kinds and header flags as the devices store them.
constexpr uint8_t kTwoAxes = 0x81;
constexpr uint8_t kOneAxis = 0x01;
constexpr uint8_t kControllerFuel = 1;
constexpr uint8_t kControllerBoost = 6;
constexpr uint8_t kControllerTargetLambda = 8;
constexpr uint8_t kControllerTrim = 9;
constexpr uint8_t kControllerScale = 4;
constexpr uint8_t kModuleFuel = 64;
constexpr uint8_t kModuleIgnition = 65;
constexpr uint8_t kAllGears = 0x3F;

constexpr uint32_t kAxisBytes = 196;
// The tuning module's map: headers in flash at the map area's address, the
// axes and cells in memory from that address on (the demo's own cells at
// 0x9000, one table every 0x200 bytes), and its map record (configuration
// record 8).
constexpr uint32_t kModuleMapArea = 0x8000;
constexpr uint32_t kModuleCells = 0x9000;
constexpr uint32_t kModuleCellSpacing = 0x200;
constexpr uint32_t kModuleMapRecord = 0x3000;
// The engine-speed points of the controller's demo map: the simulated
// 600 cc four's range from idle to past its 14500 rpm limiter, closer at the
// bottom, so the live trace crosses the map through the whole of a pull.
const std::vector<int> kBikeRpm = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 11000, 13000, 15000};
constexpr uint32_t kNoteBytes = 256;

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes U16s(const std::vector<int> &values)
{
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}

Bytes Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y, uint32_t data)
{
    Bytes b = {flags, kind, subKind, channel};
    Append(b, U32(x));
    Append(b, U32(y));
    Append(b, U32(data));
    return b;
}

// An axis record: point count, channel, then the points as 16-bit words.
Bytes Axis(uint8_t channel, const std::vector<int> &points)
{
    Bytes b(kAxisBytes, 0);
    b[0] = static_cast<uint8_t>(points.size());
    b[1] = channel;
    const Bytes packed = U16s(points);
    std::copy(packed.begin(), packed.end(), b.begin() + 4);
    return b;
}

Bytes Notes(const std::vector<std::string> &texts)
{
    Bytes b(kNoteBytes * 3, 0);
    for (size_t i = 0; i < texts.size() && i < 3; ++i)
        std::copy_n(texts[i].begin(), std::min<size_t>(texts[i].size(), kNoteBytes - 1), b.begin() + i * kNoteBytes);
    return b;
}

Bytes ChannelList(const std::vector<std::pair<uint16_t, uint32_t>> &entries)
{
    ByteWriter list;
    list.U32(static_cast<uint32_t>(entries.size()));
    for (auto [id, code] : entries) {
        list.U16(id);
        list.U32(code);
    }
    return list.Data();
}

// MAP sensor volts as the controller's 10-bit counts of 5 V.
int VoltCounts(double volts) { return static_cast<int>(std::lround(volts * 1023.0 / 5.0)); }

// The configuration the controller's dialog shows, in the layout-40 records
// the configuration directory at 0x1000 lists: a 36-tooth crank wheel, the
// injector clamp, no global fuel trim, the boost table read as an offset,
// Looptrim on with its limits, no transform tables.
void InstallControllerConfiguration(SimulatedFuelDevice &device)
{
    constexpr uint32_t kDirectory = 0x1000;
    constexpr uint32_t kFuelConfig = kDirectory + 48, kBoostSlot1 = kDirectory + 76, kCrankConfig = kDirectory + 144,
                       kClampConfig = kDirectory + 168, kLooptrimConfig = kDirectory + 188,
                       kTransformConfig = kDirectory + 276;
    device.SetFlash(kFuelConfig, U32(20000)); // injector clamp
    device.SetFlash(kFuelConfig + 8, U32(0)); // global fuel scalar, tenths of a percent
    Bytes boost = device.Flash(kBoostSlot1, 20);
    boost[0] = static_cast<uint8_t>((boost[0] & 0xF0) | 1); // offset style
    PutU32LE(boost, 12, 10);                                  // offset modifier
    device.SetFlash(kBoostSlot1, boost);
    device.SetFlash(kCrankConfig, U32(36));
    device.SetFlash(kClampConfig + 16, {8, 10}); // the transform tables' inputs: analog 2 and 4
    Bytes looptrim = device.Flash(kLooptrimConfig, 46);
    looptrim[4] = 0x09; // run time and throttle filter on, Looptrim on
    PutU32LE(looptrim, 10, 120);                       // least run time
    looptrim[16] = 20;                                 // most enrichment
    looptrim[17] = static_cast<uint8_t>(-15);          // most enleanment
    looptrim[20] = 85;                                 // longest sample, hundredths
    PutU16LE(looptrim, 22, 300);                       // fastest throttle opening
    PutU16LE(looptrim, 24, static_cast<uint16_t>(-200)); // fastest closing
    PutU16LE(looptrim, 26, 40);                        // throttle filter time
    device.SetFlash(kLooptrimConfig, looptrim);
    device.SetFlash(kTransformConfig, {0, 0, 0, 0, 0});
}

void InstallControllerMap(SimulatedFuelDevice &device)
{
    // Layout 40: the map directory is the configuration directory's second record.
    Bytes directory = U32(5);
    Append(directory, U32(0x2000));
    device.SetFlash(0x1000 + 40, directory);

    const uint32_t rpmAxis = 0x4000, voltsAxis = rpmAxis + kAxisBytes, throttleAxis = voltsAxis + kAxisBytes,
                   ticksAxis = throttleAxis + kAxisBytes;
    const uint32_t fuel = 0x0000, boost = 0x0400, lambda = 0x0800, trim = 0x0C00, scale = 0x1000;
    Bytes headers;
    Append(headers, Header(kTwoAxes, kControllerFuel, 0, 2, rpmAxis, voltsAxis, kMem | fuel));
    Append(headers, Header(kTwoAxes, kControllerBoost, 0, 196, rpmAxis, throttleAxis, kMem | boost));
    Append(headers, Header(kOneAxis, kControllerTargetLambda, 0, 6, rpmAxis, 0, kMem | lambda));
    Append(headers, Header(kOneAxis, kControllerTrim, 0, 3, rpmAxis, 0, kMem | trim));
    // The throttle scale the calibration reads its closed and open points
    // from: nothing below 100 counts, all from 900.
    Append(headers, Header(kOneAxis, kControllerScale, 0, 71, ticksAxis, 0, kMem | scale));
    device.SetFlash(0x2000, headers);

    const std::vector<int> &rpm = kBikeRpm;
    std::vector<double> volts = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5};
    std::vector<int> voltCounts;
    for (double v : volts)
        voltCounts.push_back(VoltCounts(v));
    const std::vector<int> throttle = {0, 20, 40, 60, 80, 100};
    Bytes axes = Axis(156, rpm);
    Append(axes, Axis(8, voltCounts));
    Append(axes, Axis(9, throttle));
    Append(axes, Axis(9, {0, 100, 900, 1023}));
    device.SetFlash(rpmAxis, axes);

    // Fuel added in tenths of a percent: a little lean at idle, richer with
    // load and towards the torque peak, tapering at the top.
    std::vector<int> fuelCells;
    for (size_t r = 0; r < volts.size(); ++r)
        for (size_t c = 0; c < rpm.size(); ++c) {
            const double load = static_cast<double>(r) / static_cast<double>(volts.size() - 1);
            const double speed = static_cast<double>(c) / static_cast<double>(rpm.size() - 1);
            const double percent = -3.0 + 14.0 * load + 4.0 * std::sin(speed * 3.14159) * load;
            fuelCells.push_back(static_cast<int>(std::lround(percent * 10.0)));
        }
    // Boost offset in tenths: none off throttle, building with throttle and rpm.
    std::vector<int> boostCells;
    for (size_t r = 0; r < throttle.size(); ++r)
        for (size_t c = 0; c < rpm.size(); ++c) {
            const double opening = throttle[r] / 100.0;
            const double speed = std::min(1.0, static_cast<double>(c) / 6.0);
            boostCells.push_back(static_cast<int>(std::lround(80.0 * opening * speed)));
        }
    // Target lambda in thousandths: near stoichiometric low down, rich on top.
    std::vector<int> lambdaCells;
    for (size_t c = 0; c < rpm.size(); ++c)
        lambdaCells.push_back(static_cast<int>(1000 - std::min<size_t>(c, 8) * 25));
    device.SetRam(fuel, U16s(fuelCells));
    device.SetRam(boost, U16s(boostCells));
    device.SetRam(lambda, U16s(lambdaCells));
    device.SetRam(trim, U16s(std::vector<int>(rpm.size(), 0)));
    // The sensor's counts (closed 100, open 900) are those the simulated
    // engine's throttle gives, so the calibration window's current reading
    // and the live throttle percentage show the one throttle.
    device.SetRam(scale, {0, 0, 255, 255});

    device.SetRam(0x5100, Notes({"Demo map, 91 octane, stock injectors", "", ""}));
    // Engine speed, MAP in, throttle, a spare input and fuel added.
    device.SetRam(0x5400, ChannelList({{156, 11}, {8, 7}, {9, 9}, {10, 10}, {2, 1}}));
    InstallControllerConfiguration(device);
}

// The settings the tuning module's configuration dialog shows, in the
// records its image's configuration and option tables point at (RAM): a
// three-point MAP sensor and a two-point temperature sensor, quick shift
// with its kill times, Looptrim's start conditions and limits, start-up fuel
// over temperature, the accelerator pump, and the calibrations of the
// throttle sensor, the road speed and the gears. Which features are on (the
// option record) stays as the image has it.
void InstallTuningModuleConfiguration(SimulatedFuelDevice &device)
{
    constexpr uint32_t kThrottleCalibration = 0x1800, kSpeedGearRecord = 0x1C00; // configuration records 2 and 3
    constexpr uint32_t kEngineTemp = 0x2400, kPressure = 0x2800; // configuration records 5 and 6
    constexpr uint32_t kQuickShift = 0x6180, kStartupFuel = 0x6300, kAccelPump = 0x6380,
                       kLooptrim = 0x6400; // option records 3, 6, 7 and 8
    const auto put16 = [&](uint32_t at, int value) { device.SetRam(at, U16s({value})); };
    const auto put32 = [&](uint32_t at, uint32_t value) { device.SetRam(at, U32(value)); };
    const auto put8 = [&](uint32_t at, int value) { device.SetRam(at, {static_cast<uint8_t>(value)}); };

    // Sensors: mode at 4, points at 9, millivolts from 10, values from 30.
    put8(kPressure + 4, 1);
    put8(kPressure + 9, 3);
    const int millivolts[3] = {500, 2500, 4500}, kPaHundredths[3] = {1000, 10000, 25050};
    for (uint32_t i = 0; i < 3; ++i) {
        put16(kPressure + 10 + 2 * i, millivolts[i]);
        put16(kPressure + 30 + 2 * i, kPaHundredths[i]);
    }
    put8(kEngineTemp + 4, 2);
    put8(kEngineTemp + 9, 2);
    put16(kEngineTemp + 10, 800);
    put16(kEngineTemp + 12, 4200);
    put16(kEngineTemp + 30, 1205); // tenths of a degree
    put16(kEngineTemp + 32, -400);

    // Quick shift: mode, lowest engine speed, interval (ms), kill times (us).
    put8(kQuickShift + 6, 1);
    put16(kQuickShift + 7, 3000);
    put16(kQuickShift + 9, 150);
    const uint32_t kills[5] = {80000, 75000, 70000, 65000, 60000};
    for (uint32_t i = 0; i < 5; ++i)
        put32(kQuickShift + 11 + 4 * i, kills[i]);

    // Looptrim: after 30 s of running, trims between -15 and +10 percent.
    const std::vector<uint8_t> flags = device.Ram(kLooptrim + 4, 1);
    put8(kLooptrim + 4, (flags.empty() ? 0 : flags[0] & ~0x07) | 0x01);
    put32(kLooptrim + 10, 30000);
    put16(kLooptrim + 14, 605);
    put8(kLooptrim + 16, 10);
    put8(kLooptrim + 17, 15);

    // Start-up fuel: 5 s at +5 percent, and over three temperatures.
    put8(kStartupFuel + 4, 1);
    put32(kStartupFuel + 5, 5000);
    put8(kStartupFuel + 9, 5);
    put8(kStartupFuel + 10, 3);
    const int temps[3] = {-100, 200, 605}, adjusts[3] = {20, 10, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        put16(kStartupFuel + 11 + 3 * i, temps[i]);
        put8(kStartupFuel + 13 + 3 * i, adjusts[i]);
    }

    // The throttle sensor's ends as its calibration stores them, each in its
    // own millivolts: 0.5 V closed, 4.5 V wide open, with the scale words
    // the module keeps beside them.
    put16(kThrottleCalibration + 12, 500);
    put16(kThrottleCalibration + 14, 4500);
    put16(kThrottleCalibration + 32, 0);
    put16(kThrottleCalibration + 34, 1000);

    // Road speed and gears, in the units of a module calibrated in km/h:
    // its speed is 259200000000 / (scalar x ticks), the ticks the
    // microseconds between the two pulses a revolution of the rear wheel
    // gives (a 180/55-17 tyre rolls 1.979 m), so 72779 reads true road
    // speed; a gear's ratio is engine rpm per km/h. The six gears are a 600
    // four's (2.786, 2.053, 1.700, 1.478, 1.333, 1.214 through the same
    // final drive), third the simulated pull's 14500 rpm at 105 mph, 85.666;
    // each window is the one the calibration's Calc Gear sets, 15 percent
    // about first down to 5 percent about sixth, in thousandths.
    put32(kSpeedGearRecord + 4 + 2, kSimulatedSpeedScalar);
    const uint32_t lower[6] = {119333, 90005, 76243, 67776, 62470, 58117};
    const uint32_t upper[6] = {161450, 116903, 95089, 81182, 71874, 64234};
    for (uint32_t i = 0; i < 6; ++i) {
        put32(kSpeedGearRecord + 16 + 7 + 4 * i, lower[i]);
        put32(kSpeedGearRecord + 16 + 31 + 4 * i, upper[i]);
    }

    // Accelerator pump: a 2.5 percent throttle step adds 15 percent for 12 revolutions.
    put16(kAccelPump + 5, 25);
    put16(kAccelPump + 7, 12);
    put8(kAccelPump + 9, 15);
}

void InstallTuningModuleMap(SimulatedFuelDevice &device)
{
    // A twin with six gears and one map position: four table slots in use,
    // slots 1 and 2 fuel cylinders 1 and 2, slots 3 and 4 fire them.
    device.SetRecord(240, {4, 2, 6, 0, 1, 0, 1, 1, 1, 2, 2});
    // The map record: Looptrim with two target tables (one per cylinder),
    // not swapped, the first pair serving slot 1, the second slot 2.
    device.SetRam(kModuleMapRecord + 4, {2});
    device.SetRam(kModuleMapRecord + 7, {0});
    device.SetRam(kModuleMapRecord + 10, {0x01});
    device.SetRam(kModuleMapRecord + 14, {0x02});

    // The headers in flash at the start of the map area; a whole-map write
    // lays the axes and cells out in memory from the same address on, where
    // no other record lives.
    Bytes directory = U32(4);
    Append(directory, U32(kModuleMapArea));
    device.SetFlash(0x4000, directory);
    const uint32_t x = kMem | 0x8000, y = kMem | (0x8000 + kAxisBytes);
    Bytes headers;
    for (uint32_t table = 0; table < 4; ++table) {
        const bool ignition = table >= 2;
        const uint8_t channel = static_cast<uint8_t>(ignition ? 214 + table - 2 : 208 + table);
        Append(headers, Header(kTwoAxes, ignition ? kModuleIgnition : kModuleFuel, kAllGears, channel, x, y,
                               kMem | (kModuleCells + kModuleCellSpacing * table)));
    }
    device.SetFlash(kModuleMapArea, headers);

    // The module's tables run over throttle (columns) and engine speed
    // (rows): its engine-speed axis is evenly spaced at the 500 rpm its
    // resolution allows, from idle to the 14500 rpm limiter.
    std::vector<int> rpm;
    for (int r = 1000; r <= 14500; r += 500)
        rpm.push_back(r);
    // Throttle counts (of 255) for 0 to 100 % in steps of 10.
    const std::vector<int> throttle = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
    Bytes axes = Axis(14, throttle);
    Append(axes, Axis(13, rpm));
    device.SetRam(0x8000, axes);

    for (uint32_t table = 0; table < 4; ++table) {
        Bytes cells;
        for (size_t r = 0; r < rpm.size(); ++r)
            for (size_t c = 0; c < throttle.size(); ++c) {
                const double opening = static_cast<double>(c) / static_cast<double>(throttle.size() - 1);
                const double speed = static_cast<double>(r) / static_cast<double>(rpm.size() - 1);
                if (table >= 2) {
                    // Ignition change in degrees: a little advance at part
                    // throttle, pulled back at full load and high rpm.
                    const int degrees = static_cast<int>(std::lround(3.0 * (1.0 - opening) - 3.0 * opening * speed)) -
                                        static_cast<int>(table - 2);
                    cells.push_back(static_cast<uint8_t>(static_cast<int8_t>(degrees)));
                } else {
                    // Fuel change in percent, stored plus 100: leaner cruising,
                    // richer at wide-open throttle; the second cylinder a bit richer.
                    const int percent = static_cast<int>(std::lround(-4.0 + 16.0 * opening * opening + 4.0 * speed)) +
                                        static_cast<int>(table);
                    cells.push_back(static_cast<uint8_t>(percent + 100));
                }
            }
        device.SetRam(kModuleCells + kModuleCellSpacing * table, cells);
    }

    Bytes notes(kNoteBytes * 3, 0);
    const std::string note = "Demo map, 93 octane, slip-on exhaust";
    std::copy(note.begin(), note.end(), notes.begin());
    device.SetRam(0x7800, notes);
    // Engine speed, throttle, the active error count, the throttle sensor's
    // counts (a status channel the calibration window reads), road speed (whole
    // km/h), the gear ratio (rpm per km/h in thousandths) and the speed
    // sensor's ticks (a status channel of the calibration's speed page).
    device.SetFlash(0x20100, ChannelList({{13, 0xF00007}, {14, 10}, {195, 0xF000C3}, {15, 0x80F00029},
                                          {16, 0xF00008}, {30, 0xF00009}, {33, 0x80F0002B}}));
    InstallTuningModuleConfiguration(device);
}

} // namespace

void InstallDemoMap(SimulatedFuelDevice &device, SimulatedFuelDevice::Model model)
{
    if (model == SimulatedFuelDevice::Model::InjectionController)
        InstallControllerMap(device);
    else
        InstallTuningModuleMap(device);
}
