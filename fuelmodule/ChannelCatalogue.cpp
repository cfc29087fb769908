/*
 * Maps a channel code to its names, unit, type, range and value factor through one constant table.
 * Every lookup strips the code to its kind and goes through FindChannelCatalogueEntry, which
 * searches the table by bisection and falls back to a neutral row. The callers therefore get a
 * usable answer for unknown codes too. The name functions add the instance number that the search
 * ignored. Nothing here changes after start, so lookups need no lock.
 */
#include "fuelmodule/ChannelCatalogue.h"

#include <algorithm>
#include <iterator>

namespace {

// Unit ids pack the group in the upper half and the index in the lower: 0x110001 is group 0x11,
// index 1.
constexpr uint32_t kVolt = 0x110001;
constexpr uint32_t kRpm = 0xF0001;
constexpr uint32_t kSecond = 0x60001;
constexpr uint32_t kMillisecond = 0x60006;
constexpr uint32_t kSpeedIndex9 = 0x90009; // not in the units table: shown as "Unit: " only
constexpr uint32_t kFahrenheit = 0x100002;

constexpr double kCountsToVolts = 0.00489;
// Equal to 100/255, so 255 counts come out as 100 percent and 51 counts as 20 percent.
constexpr double kTpsCountsToPercent = 0.392156862745098;

// The three macros fill the fields by position, so they must follow the member order of
// ChannelCatalogueEntry. A plain row gets type 0, no range and factor 1.0, which leaves a value
// unchanged when multiplied.
#define ROW(kind, longName, shortName, unit) {kind, longName, shortName, unit, 0, false, 0.0, 0.0, 1.0}
#define ROWX(kind, longName, shortName, unit, type, factor) \
    {kind, longName, shortName, unit, type, false, 0.0, 0.0, factor}
// Sets hasRange to true; the two limits mean something only in rows built this way, and the zeros
// of the other rows are mere fillers.
#define ROWR(kind, longName, shortName, unit, type, minV, maxV, factor) \
    {kind, longName, shortName, unit, type, true, minV, maxV, factor}

// Sorted by kind. Names are kept exactly, trailing blanks included.
const ChannelCatalogueEntry kCatalogue[] = {
    ROWR(1, "Fuel DC In", "Fuel DC In", 0, 0, 0.0, 100.0, 0.01),
    ROWR(2, "Fuel DC Out", "Fuel DC Out", 0, 0, 0.0, 100.0, 0.01),
    ROW(3, "Ignition In", "Ign In", 0),
    ROW(4, "Ignition Out", "Ign Out", 0),
    ROWX(5, "MAF In", "MAF In", kVolt, 0, kCountsToVolts),
    ROWX(6, "MAF Out", "MAF Out", kVolt, 0, kCountsToVolts),
    ROWX(7, "MAP In", "MAP In", kVolt, 0, kCountsToVolts),
    ROWX(8, "MAP Out", "MAP Out", kVolt, 0, kCountsToVolts),
    ROW(9, "Throttle Pos (ticks)", "TPS (ticks)", 0),
    ROWX(10, "Throttle Pos (%)", "TPS (%)", 0, 0, kTpsCountsToPercent),
    ROWX(11, "Engine Speed", "RPM", kRpm, 3, 1.0),
    ROWR(12, "Boost Duty Cycle In", "Boost DC In", 0, 0, 0.0, 100.0, 1.0),
    ROWR(13, "Boost Duty Cycle Out", "Boost DC Out", 0, 0, 0.0, 100.0, 1.0),
    ROWX(14, "Fuel Scalar", "Fuel Scalar", 0, 0, 0.1),
    ROWX(15, "Fuel Adjust", "Fuel Adj", 0, 0, 0.1),
    ROWR(16, "Boost Duty Cycle Out", "BDC Out", 0, 0, 0.0, 100.0, 0.1),
    ROWR(17, "Boost Duty Cycle In", "BDC In", 0, 0, 0.0, 100.0, 0.1),
    ROWX(18, "Analog In", "Ana In", kVolt, 0, kCountsToVolts),
    ROWX(19, "Analog Out", "Ana Out", kVolt, 0, kCountsToVolts),
    ROWX(20, "Throttle Pos (Volts)", "TPS (Volts)", kVolt, 0, kCountsToVolts),
    ROW(21, "Throttle Pos Out (Volts)", "TPS Out (Volts)", kVolt),
    ROWR(22, "Boost Duty Cycle Out", "Boost DC Out", 0, 0, 0.0, 100.0, 0.1),
    ROW(23, "Throttle Inlet Pres In", "TIP In", kVolt),
    ROW(24, "Throttle Inlet Pres Out", "TIP Out", kVolt),
    ROWR(25, "Lambdex 2 Lambda", "NZ2 Lambda", 0, 4, 0.68, 1.22, 0.001),
    ROWX(26, "Lambdex 2 RPM", "NZ2 RPM", 0, 3, 1.0),
    ROWX(27, "Lambdex 2 Analog", "NZ2 ANA", kVolt, 0, kCountsToVolts),
    ROW(28, "Lambdex 2 Flags", "NZ2 Flags", 0),
    ROW(29, "MAF Frequency In", "MAF Freq In", 0),
    ROW(30, "MAF Frequency Out", "MAF Freq Out", 0),
    ROW(31, "Run Time", "Run Time", kSecond),
    ROW(32, "TPS Rate of Change", "TPS Change", 0),
    ROWX(33, "Fuel PW In", "Fuel PW In", kMillisecond, 0, 1.388888888888889e-05),
    ROWX(34, "Fuel PW Out", "Fuel PW Out", kMillisecond, 0, 1.388888888888889e-05),
    ROW(0xF00001, "Distance", "Dist", 0),
    ROW(0xF00002, "ADC 0 Ticks", "ADC 0 Ticks", 0),
    ROW(0xF00003, "ADC 1 Ticks", "ADC 1 Ticks", 0),
    ROW(0xF00004, "ADC 0 Volts", "ADC 0 Volts", kVolt),
    ROW(0xF00005, "ADC 1 Volts", "ADC 1 Volts", kVolt),
    ROW(0xF00006, "Current Map", "Cur Map", 0),
    ROWX(0xF00007, "Engine Speed", "RPM", kRpm, 3, 1.0),
    ROWX(0xF00008, "Speed", "Speed", 0, 2, 1.0),
    ROWX(0xF00009, "Gear Ratio", "Gear Ratio", 0, 5, 1.0),
    ROW(0xF0000A, "Gear", "Gear", 0),
    ROW(0xF0000B, "Fuel PW Out", "Fuel PW Out", 0),
    ROW(0xF0000C, "Fuel DC ", "Fuel DC ", 0),
    ROW(0xF0000D, "Fuel Adjust ", "Fuel Adj ", 0),
    ROW(0xF0000E, "Fuel Adjust ", "Fuel Adj ", 0),
    ROW(0xF0000F, "Ignition Timing ", "Ign Timing ", 0),
    ROW(0xF00010, "Ignition Adjust ", "Ign Adj ", 0),
    ROWX(0xF00017, "J1850 RPM", "J1850 RPM", kRpm, 3, 1.0),
    ROWX(0xF00018, "J1850 Speed", "J1850 Speed", kSpeedIndex9, 2, 1.0),
    ROWX(0xF00019, "J1850 Temp", "J1850 Temp", kFahrenheit, 10, 1.0),
    ROW(0xF0001A, "J1850 Intake Air Temp", "J1850 IAT", kFahrenheit),
    ROW(0xF0001B, "J1850 Front Advance", "J1850 F Adv", 0),
    ROW(0xF0001C, "J1850 Rear Advance", "J1850 R Adv", 0),
    ROW(0xF0001D, "J1850 Battery Voltage", "J1850 Bat Volts", kVolt),
    ROW(0xF0001E, "J1850 Idle RPM", "J1850 Idle RPM", kRpm),
    ROW(0xF0001F, "J1850 MAP", "J1850 MAP", 0),
    ROW(0xF00020, "J1850 TPS", "J1850 TPS", 0),
    ROW(0xF00021, "J1850 IAC", "J1850 IAC", 0),
    ROW(0xF00022, "J1850 Front PW", "J1850 F PW", 0),
    ROW(0xF00023, "J1850 Rear PW", "J1850 R PW", 0),
    ROW(0xF00024, "J1850 Accel Enrich", "J1850 Accel Enrich", 0),
    ROW(0xF00025, "J1850 Decel Enlean", "J1850 Decel Enlean", 0),
    ROW(0xF00026, "J1850 Front Knock", "J1850 F Knock", 0),
    ROW(0xF00027, "J1850 Rear Knock", "J1850 R Knock", 0),
    ROW(0xF00028, "Throttle Pos (%)", "TPS (%)", 0),
    ROW(0xF00029, "Throttle Pos (ticks)", "TPS (ticks)", 0),
    ROWR(0xF0002A, "NZ2 AFR ", "AFR ", 0, 4, 10.0, 18.0, 1.0),
    ROW(0xF0002B, "Speed Ticks", "Speed Ticks", 0),
    ROWX(0xF0002C, "Engine Temp ", "Temp ", 0, 10, 1.0),
    ROWX(0xF0002D, "Pressure ", "Pres ", 0, 6, 1.0),
    ROW(0xF0002E, "Analog In (Volts) ", "Ana In ", kVolt),
};

#undef ROW
#undef ROWX
#undef ROWR

// Stands outside the table, so the search cannot return it by itself. Its unit 0, type 0, missing
// range and factor 1.0 let the getters below read it like any other row, without a test for
// unknown kinds.
const ChannelCatalogueEntry kInvalidChannel = {0, "Invalid Channel", "Inv Chan", 0, 0, false, 0.0, 0.0, 1.0};

// Code 0x02000005 has kind 5 and instance 2, so its long name becomes "MAF In 2". Instance 0 adds
// nothing. A name that ends in a blank keeps it, so "Fuel DC " with instance 1 shows two blanks
// before the number.
std::string WithInstance(const char *name, uint32_t code)
{
    std::string text(name);
    if (const uint32_t instance = GetChannelInstance(code); instance != 0) {
        text += ' ';
        text += std::to_string(instance);
    }
    return text;
}

} // namespace

// The reference points to constant data with static lifetime, so callers may keep it.
const ChannelCatalogueEntry &FindChannelCatalogueEntry(uint32_t code)
{
    const uint32_t kind = GetChannelKind(code);
    const auto *end = std::end(kCatalogue);
    // Bisection relies on kCatalogue being in ascending order of kind; a row inserted out of order
    // could make itself or its neighbours unfindable.
    const auto *it = std::lower_bound(std::begin(kCatalogue), end, kind,
                                      [](const ChannelCatalogueEntry &e, uint32_t k) { return e.kind < k; });
    // lower_bound gives the first row whose kind is not smaller, which need not be equal: kind 35
    // lands on the row of 0xF00001 and must be turned into the invalid row. A kind above the last
    // row gives end, which may not be dereferenced, hence the order of the two tests.
    return (it != end && it->kind == kind) ? *it : kInvalidChannel;
}

std::string GetChannelLongName(uint32_t code)
{
    return WithInstance(FindChannelCatalogueEntry(code).longName, code);
}

std::string GetChannelShortName(uint32_t code)
{
    return WithInstance(FindChannelCatalogueEntry(code).shortName, code);
}

uint32_t GetChannelUnitId(uint32_t code)
{
    return FindChannelCatalogueEntry(code).unitId;
}

uint16_t GetChannelTypeId(uint32_t code)
{
    return FindChannelCatalogueEntry(code).typeId;
}

bool GetChannelAllowedRange(uint32_t code, double &minAllowed, double &maxAllowed)
{
    const auto &e = FindChannelCatalogueEntry(code);
    // Kinds without a range and unknown kinds both leave here, before either output is written, so
    // a caller can preset defaults.
    if (!e.hasRange)
        return false;
    minAllowed = e.minAllowed;
    maxAllowed = e.maxAllowed;
    return true;
}

// A raw value of 5000 on kind 1, with factor 0.01, stands for 50. Unknown kinds give 1.0 and leave
// the value as it is.
double GetChannelValueFactor(uint32_t code)
{
    return FindChannelCatalogueEntry(code).factor;
}
