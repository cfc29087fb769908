/*
 * Turns the module's feature records into dialog texts and back, and writes the result to the
 * device with the map changes it calls for. ReadRecords supplies the raw records, Fill decodes
 * them, ResolveConflict and the click handlers settle Looptrim against Map Switch, Check refuses
 * numbers that do not fit, and Gather encodes the texts into the same arrays. WriteConfiguration
 * then sends those arrays. Gather edits the records in place, so bytes without a field here go
 * back as they were read. Check has to pass before Gather, because Gather converts the
 * whole-number entries without looking at their range.
 */
#include "fuelmodule/ui/KR5Configuration.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "platform/bytes/Bytes.h"

namespace kr5config {

namespace {

// Sensor records: byte 4 the sensor's mode, byte 9 the point count, then
// the ten voltages in millivolts and the ten displayed values.
constexpr size_t kSensorMode = 4;
constexpr size_t kSensorPoints = 9;
// Two bytes per voltage put ten of them at 10 to 29; the displayed values then fill 30 to 49, the
// end of the 50-byte record. A point count above ten would run one table into the next.
constexpr size_t kSensorVolts = 10;
constexpr size_t kSensorValues = 30;

// Used for two different records: the option record and the Looptrim record both keep their flag
// bits in byte 4.
constexpr size_t kFlags = 4;

constexpr size_t kShiftMode = 6;
constexpr size_t kShiftMinimumRPM = 7;
constexpr size_t kShiftInterval = 9;
// Five 32-bit times in microseconds, at bytes 11 to 30; the dialog shows them in milliseconds.
constexpr size_t kShiftKillTimes = 11;

constexpr size_t kStartMode = 4;
constexpr size_t kStartTime = 5;
constexpr size_t kStartTimeAdjust = 9;
constexpr size_t kStartPoints = 10;
// Three bytes per point: a signed 16-bit temperature in tenths, then a signed byte of fuel
// adjustment. Ten points take bytes 11 to 40 and so end the 41-byte record.
constexpr size_t kStartPointData = 11;

constexpr size_t kAccelTrigger = 5;
constexpr size_t kAccelDuration = 7;
constexpr size_t kAccelFuelChange = 9;

// These three bits belong to the flags of the Looptrim record, not to those of the option record.
constexpr uint8_t kRunTimeBit = 0x01;
constexpr uint8_t kEngineTempBit = 0x02;
constexpr uint8_t kRequireSwitchBit = 0x04;
constexpr size_t kLooptrimRunTime = 10;
constexpr size_t kLooptrimEngineTemp = 14;
constexpr size_t kLooptrimEnrich = 16;
// Held with the opposite sign to the one the dialog shows; Fill and Gather both negate it.
constexpr size_t kLooptrimEnlean = 17;

template <size_t N>
int16_t GetI16(const std::array<uint8_t, N> &r, size_t at)
{
    // Takes the 16 bits as two's complement: 0xFFF6 becomes -10, where the unsigned reading would
    // give 65526.
    return static_cast<int16_t>(GetU16LE(r, at));
}
template <size_t N>
int8_t GetI8(const std::array<uint8_t, N> &r, size_t at)
{
    return static_cast<int8_t>(r[at]);
}

std::string Format(const char *format, double value)
{
    // The format must consume exactly one double. snprintf cuts a longer text off at 63 characters
    // instead of overrunning the buffer.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The shortest plain decimal form of a value with at most three decimals
// ("50", "40.5", "30.001"): reads back as the value.
std::string Shortest(double value)
{
    // Three decimals guarantee a decimal point, so stripping zeros stops there and cannot eat
    // zeros of the whole part: 50 gives "50.000", then "50.", then "50".
    std::string text = Format("%.3f", value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // A tiny negative value such as -0.0004 prints as "-0.000" and would be left as "-0".
    if (text == "-0")
        text = "0";
    return text;
}

// The result is a view into the caller's string and is valid only as long as that string lives and
// stays unchanged.
std::string_view Trimmed(const std::string &text)
{
    std::string_view v(text);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// A decimal number as typed ("2.5", "-3", "+4", ".5"); false for anything else.
bool ParseDecimal(const std::string &text, double &value)
{
    std::string_view v = Trimmed(text);
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return false;
    // Keeps out forms from_chars would read as numbers, such as "inf", "nan" and "1e3".
    for (char c : v) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return false;
    }
    // The number has to reach the end of the text: "1.2.3" stops after "1.2" and is refused. By
    // then value may already hold 1.2, so callers must go by the result and not by value.
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    return error == std::errc() && end == v.data() + v.size() && std::isfinite(value);
}

// Same trimming and plus sign as ParseDecimal, but a decimal point ends the number, so "12.0" is
// refused. A number too large for long long is refused too.
bool ParseInteger(const std::string &text, long long &value)
{
    std::string_view v = Trimmed(text);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return false;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    return error == std::errc() && end == v.data() + v.size();
}

// Grid and Looptrim entries: a text that is not a number counts as 0.
double DecimalOr0(const std::string &text)
{
    double value = 0.0;
    // The explicit 0.0 matters because a refused text can still have changed value, as "1.2.3"
    // does.
    return ParseDecimal(text, value) ? value : 0.0;
}

// Scaled values are rounded, halves away from zero, and kept within what
// the field holds.
long long Scaled(double value, double scale, long long low, long long high)
{
    const double v = std::round(value * scale);
    // The limits are compared as doubles before the cast, since casting a double outside the
    // integer's range is undefined. Written as a negation, the test also sends a NaN to low. With
    // scale 1000 and limits 0 to 65535, 2.5 gives 2500 and 70 gives 65535.
    if (!(v >= double(low)))
        return low;
    if (v > double(high))
        return high;
    return static_cast<long long>(v);
}

// Cuts towards zero; a hair below a whole number from binary fractions
// (1.234 s as 1233.9999 ms) counts as that number.
uint32_t TruncatedMs(double seconds)
{
    const double ms = seconds * 1000.0;
    const double nearest = std::round(ms);
    // 1.2349 s is 1234.9 ms and becomes 1234, where Scaled would give 1235. The tolerance of a
    // millionth of a millisecond lets a displayed time such as "1.234" return to the number it
    // came from.
    const double cut = std::fabs(ms - nearest) < 1e-6 ? nearest : std::trunc(ms);
    return static_cast<uint32_t>(std::clamp(cut, 0.0, 4294967295.0));
}

// A stored mode above 1 has no list item and gives -1, which Gather takes as the sign to leave the
// mode byte alone.
int ModeItem(uint8_t stored) { return stored <= 1 ? stored : -1; }

// Caps the count byte so that the loops stay inside the record's tables: a stored 200 counts as
// 10.
int StoredPoints(uint8_t stored) { return std::min<int>(stored, kMaxPoints); }

// Shows stored integers as decimals: 2500 mV becomes "2.500", and a value of 1234 with scale 100
// becomes "12.34". GatherSensorGrid has to be given the same scale to restore them.
void FillSensorGrid(const std::array<uint8_t, kSensorBytes> &r, PointGrid &grid, double scale, const char *format)
{
    const int points = StoredPoints(r[kSensorPoints]);
    // With no stored points the grid keeps the columns it already has.
    if (points == 0)
        return;
    grid.SetPoints(points);
    for (int i = 0; i < points; ++i) {
        grid.points[i][0] = Format("%0.3f", GetU16LE(r, kSensorVolts + 2 * i) / 1000.0);
        grid.points[i][1] = Format(format, GetI16(r, kSensorValues + 2 * i) / scale);
    }
}

// Empty or unreadable cells are written as 0. Table entries past the point count are not touched
// and keep their former bytes.
void GatherSensorGrid(const PointGrid &grid, std::array<uint8_t, kSensorBytes> &r, double scale)
{
    const int points = std::min(grid.Points(), kMaxPoints);
    r[kSensorPoints] = static_cast<uint8_t>(points);
    for (int i = 0; i < points; ++i) {
        PutU16LE(r, kSensorVolts + 2 * i,
                 static_cast<uint16_t>(Scaled(DecimalOr0(grid.points[i][0]), 1000.0, 0, 65535)));
        // The cast to unsigned keeps the two's complement bits that GetI16 expects: -5.0 with
        // scale 10 is -50, stored as 0xFFCE.
        PutU16LE(r, kSensorValues + 2 * i,
                 static_cast<uint16_t>(Scaled(DecimalOr0(grid.points[i][1]), scale, -32768, 32767)));
    }
}

void SetBit(uint8_t &flags, uint8_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// What Check needs for one whole-number entry: where to send the user, what to call the entry, and
// the inclusive limits of its field in the record.
struct IntegerField {
    Page page;
    int field;
    const char *label;
    long long low, high;
};

std::string WholeNumberText(const char *label, long long low, long long high)
{
    return std::string(label) + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ".";
}

// The limits come as texts so that the message shows them exactly as given, such as 4294967.295;
// std::to_string would print a double with six decimals.
std::string NumberText(const char *label, const char *low, const char *high)
{
    return std::string(label) + " must be a number from " + low + " to " + high + ".";
}

} // namespace

void PointGrid::SetPoints(int count)
{
    // A count of 0 or less gives one point and a count above ten gives ten. Growing adds empty
    // cells at the end, while shrinking drops the last points with their texts.
    points.resize(static_cast<size_t>(std::clamp(count, 1, kMaxPoints)));
}

bool Configuration::LooptrimOn() const { return values.enableLooptrim; }

std::array<std::string, 9> Configuration::DefaultPrompts()
{
    // The order is binding, as Prompt finds a text by its position. 311 and 312 form one question,
    // 316 and 317 another, and both use caption 313; 314 goes with 315 and 318 with 319.
    return {"Looptrim cannot be enabled while Map Switch is enabled.",
            "Would you like to disable the Map Switch?",
            kConflictCaption,
            "Are you sure you want to delete your looptrim tables?",
            kDeleteCaption,
            "Map Switch cannot be enabled while Looptrim is enabled.",
            "Would you like to disable Looptrim (Looptrim tables will be deleted if present)?",
            "Looptrim tables will be deleted if present. Continue?",
            kTablesGoCaption};
}

// Each record is decoded on its own, so an absent one leaves its values as they were. Scales and
// signs here must mirror those in Gather, or pressing OK without an edit would change the module's
// settings.
void Configuration::Fill()
{
    Values &v = values;
    if (records.pressure) {
        const auto &r = *records.pressure;
        v.enablePressure = r[kSensorMode] == 1;
        FillSensorGrid(r, v.pressure, 100.0, "%0.2f");
    }
    if (records.engineTemp) {
        const auto &r = *records.engineTemp;
        // Mode 0 is off, 1 selects item 0 and 2 selects item 1. A higher mode shows as enabled
        // with item 0, and Gather then writes it back as 1.
        v.enableEngineTemp = r[kSensorMode] != 0;
        v.engineTempMode = r[kSensorMode] == 2 ? 1 : 0;
        FillSensorGrid(r, v.engineTemp, 10.0, "%0.1f");
    }
    if (records.quickShift) {
        const auto &r = *records.quickShift;
        v.quickShiftMode = ModeItem(r[kShiftMode]);
        v.shiftInterval = std::to_string(GetU16LE(r, kShiftInterval));
        v.minimumRPM = std::to_string(GetU16LE(r, kShiftMinimumRPM));
        // Whole milliseconds where the time has no fraction of one; a time
        // with microseconds shows them, so that OK gives them back unchanged.
        for (int i = 0; i < kShifts; ++i)
            v.killTimes[i] = Shortest(GetU32LE(r, kShiftKillTimes + 4 * i) / 1000.0);
    }
    if (records.accelPump) {
        const auto &r = *records.accelPump;
        v.accelSensitivity = Shortest(GetI16(r, kAccelTrigger) / 10.0);
        v.accelRevolutions = std::to_string(GetU16LE(r, kAccelDuration));
        v.accelFuelChange = std::to_string(GetI8(r, kAccelFuelChange));
    }
    if (records.startupFuel) {
        const auto &r = *records.startupFuel;
        const int points = StoredPoints(r[kStartPoints]);
        if (points != 0) {
            v.startFuelTemp.SetPoints(points);
            for (int i = 0; i < points; ++i) {
                // Point index 2, for example, starts at 11 + 6 = 17: temperature in bytes 17 and
                // 18, adjustment in byte 19.
                const size_t at = kStartPointData + 3 * size_t(i);
                v.startFuelTemp.points[i][0] = Format("%0.1f", GetI16(r, at) / 10.0);
                v.startFuelTemp.points[i][1] = std::to_string(GetI8(r, at + 2));
            }
        }
        v.startupFuelMode = ModeItem(r[kStartMode]);
        v.startupTime = Format("%0.3f", GetU32LE(r, kStartTime) * 0.001);
        v.startFuelTimeAdjust = std::to_string(GetI8(r, kStartTimeAdjust));
    }
    if (records.looptrim) {
        const auto &r = *records.looptrim;
        v.requireSwitch = (r[kFlags] & kRequireSwitchBit) != 0;
        v.engineRunTime = (r[kFlags] & kRunTimeBit) != 0;
        v.engineTempStart = (r[kFlags] & kEngineTempBit) != 0;
        v.editEngineRunTime = Format("%0.3f", GetU32LE(r, kLooptrimRunTime) / 1000.0);
        v.editEngineTemp = Format("%0.1f", GetI16(r, kLooptrimEngineTemp) / 10.0);
        v.trimMax = std::to_string(GetI8(r, kLooptrimEnrich));
        // A stored -10 is shown as "10". Negating as int leaves room for -128, whose opposite,
        // 128, does not fit in a signed byte.
        v.trimMin = std::to_string(-int(GetI8(r, kLooptrimEnlean)));
    }
    if (records.option) {
        // The on/off state of four features sits in the option record, apart from their own
        // records, so a page can have its numbers without its check box state or the reverse.
        const uint8_t flags = (*records.option)[kFlags];
        v.enableLooptrim = (flags & kLooptrimBit) != 0;
        v.mapSwitch = (flags & kMapSwitchBit) != 0;
        v.startFuelEnable = (flags & kStartupFuelBit) != 0;
        v.accelPumpEnable = (flags & kAccelPumpBit) != 0;
    }
    // The Looptrim box's click (fired while it was set) leaves the delete
    // button enabled exactly when Looptrim is off.
    v.deleteTablesEnabled = !v.enableLooptrim;
    // Set last: until then the Looptrim handler does no more than update the delete button, and
    // the Map Switch handler returns at once.
    Loaded = true;
}

// Meant to run after Fill, which supplies both boxes. It changes a box in code and then calls that
// box's handler itself, as a click would.
void Configuration::ResolveConflict(IConfigurationPrompts &prompts)
{
    if (!values.enableLooptrim || !values.mapSwitch)
        return;
    if (prompts.ChooseDisableLooptrim()) {
        prompts.SelectPage(Page::Looptrim);
        values.enableLooptrim = false;
        LooptrimClicked(prompts);
    } else {
        prompts.SelectPage(Page::MapSwitch);
        values.mapSwitch = false;
        MapSwitchClicked(prompts);
    }
}

void Configuration::LooptrimClicked(IConfigurationPrompts &prompts)
{
    // Comes before the early return, so the button follows the box even when Looptrim goes off or
    // the pages are not filled yet.
    values.deleteTablesEnabled = !values.enableLooptrim;
    if (!values.enableLooptrim || !Loaded)
        return;
    // With Looptrim on, an earlier request to delete its tables is withdrawn. This also happens
    // when the click came from "Require Switch".
    DeleteLooptrimTablesRequested = false;
    if (!values.mapSwitch)
        return;
    if (prompts.AskYesNo(Prompt(311) + "\r\n\r\n" + Prompt(312), Prompt(313))) {
        prompts.SelectPage(Page::MapSwitch);
        values.mapSwitch = false;
        MapSwitchClicked(prompts);
    } else {
        values.enableLooptrim = false;
        // The nested call goes one level deep: with the box now off it enables the delete button
        // and returns before asking anything.
        LooptrimClicked(prompts);
    }
}

// Switching off needs no question. Switching on costs the Looptrim tables, because Gather requests
// their deletion when the box is ticked, so the user has to agree first.
void Configuration::MapSwitchClicked(IConfigurationPrompts &prompts)
{
    if (!values.mapSwitch || !Loaded)
        return;
    if (values.enableLooptrim) {
        if (prompts.AskYesNo(Prompt(316) + "\r\n\r\n" + Prompt(317), Prompt(313))) {
            prompts.SelectPage(Page::Looptrim);
            values.enableLooptrim = false;
            // This call enables the delete button since Looptrim is now off, which is why the
            // button is disabled again after it and not before.
            LooptrimClicked(prompts);
            // The tables go anyway once Map Switch is on.
            values.deleteTablesEnabled = false;
        } else {
            values.mapSwitch = false;
        }
        return;
    }
    // Asked even with Looptrim off, as tables may still be in the module's map.
    if (!prompts.AskYesNo(Prompt(318), Prompt(319)))
        values.mapSwitch = false;
}

void Configuration::DeleteTablesClicked(IConfigurationPrompts &prompts)
{
    // Records the answer for WriteConfiguration, which does the deleting. Cancel also takes back
    // an earlier OK.
    DeleteLooptrimTablesRequested = prompts.AskOkCancel(Prompt(314), Prompt(315));
}

// Stops at the first bad entry, in the order the tests stand here. Entries of absent records are
// passed over, since Gather would not write them.
std::optional<Refusal> Configuration::Check() const
{
    // Limits are inclusive; an empty text fails to parse and is refused like a number out of
    // range.
    auto integer = [](const std::string &text, const IntegerField &f) -> std::optional<Refusal> {
        long long value = 0;
        if (ParseInteger(text, value) && value >= f.low && value <= f.high)
            return std::nullopt;
        return Refusal{f.page, f.field, WholeNumberText(f.label, f.low, f.high)};
    };
    auto decimal = [](const std::string &text, Page page, int field, const char *label, double low, double high,
                      const char *lowText, const char *highText) -> std::optional<Refusal> {
        double value = 0.0;
        if (ParseDecimal(text, value) && value >= low && value <= high)
            return std::nullopt;
        return Refusal{page, field, NumberText(label, lowText, highText)};
    };
    static const char *const kShiftLabels[kShifts] = {"1-2 Shift", "2-3 Shift", "3-4 Shift", "4-5 Shift",
                                                      "5-6 Shift"};
    std::optional<Refusal> r;
    if (records.quickShift) {
        if ((r = integer(values.shiftInterval,
                         {Page::QuickShift, kFieldShiftInterval, "Shift Interval (mS)", 0, 65535})))
            return r;
        for (int i = 0; i < kShifts; ++i) {
            // The upper limit is the largest 32-bit count of microseconds, 4294967295, expressed
            // in milliseconds.
            if ((r = decimal(values.killTimes[i], Page::QuickShift, kFieldKillTime1 + i, kShiftLabels[i], 0.0,
                             4294967.295, "0", "4294967.295")))
                return r;
        }
        if ((r = integer(values.minimumRPM, {Page::QuickShift, kFieldMinimumRPM, "Minimum RPM", 0, 65535})))
            return r;
    }
    if (records.startupFuel) {
        if ((r = decimal(values.startupTime, Page::StartupFuel, kFieldStartupTime, "Time (sec)", 0.0, 4294967.295,
                         "0", "4294967.295")))
            return r;
        if ((r = integer(values.startFuelTimeAdjust,
                         {Page::StartupFuel, kFieldStartFuelAdjust, "Fuel Adjust", -128, 127})))
            return r;
    }
    if (records.accelPump) {
        if ((r = integer(values.accelRevolutions,
                         {Page::AccelPump, kFieldAccelRevolutions, "Duration (revs)", 0, 65535})))
            return r;
        if ((r = integer(values.accelFuelChange,
                         {Page::AccelPump, kFieldAccelFuelChange, "Fuel Change (%)", -128, 127})))
            return r;
        // The trigger is a signed 16-bit number of tenths, so -32768 to 32767 becomes -3276.8 to
        // 3276.7.
        if ((r = decimal(values.accelSensitivity, Page::AccelPump, kFieldAccelSensitivity, "TPS Trigger (delta%)",
                         -3276.8, 3276.7, "-3276.8", "3276.7")))
            return r;
    }
    return std::nullopt;
}

void Configuration::Gather()
{
    const Values &v = values;
    // Ignores whether the text parsed and how large the number is. Check has already covered these
    // entries for the records present; without it the casts below would wrap, 65536 becoming 0 in
    // a 16-bit field.
    auto integer = [](const std::string &text) {
        long long value = 0;
        ParseInteger(text, value);
        return value;
    };
    if (records.pressure) {
        auto &r = *records.pressure;
        r[kSensorMode] = v.enablePressure ? 1 : 0;
        GatherSensorGrid(v.pressure, r, 100.0);
    }
    if (records.engineTemp) {
        auto &r = *records.engineTemp;
        // The reverse of Fill: off is 0, item 0 is 1 and item 1 is 2. Switching the sensor off
        // still stores its grid below.
        r[kSensorMode] = !v.enableEngineTemp ? 0 : (v.engineTempMode == 1 ? 2 : 1);
        GatherSensorGrid(v.engineTemp, r, 10.0);
    }
    if (records.quickShift) {
        auto &r = *records.quickShift;
        // A mode the box could not show stays as the module had it.
        if (v.quickShiftMode >= 0)
            r[kShiftMode] = static_cast<uint8_t>(v.quickShiftMode);
        PutU16LE(r, kShiftInterval, static_cast<uint16_t>(integer(v.shiftInterval)));
        PutU16LE(r, kShiftMinimumRPM, static_cast<uint16_t>(integer(v.minimumRPM)));
        // Milliseconds back to microseconds, rounded: "40.5" is stored as 40500.
        for (int i = 0; i < kShifts; ++i)
            PutU32LE(r, kShiftKillTimes + 4 * i,
                     static_cast<uint32_t>(Scaled(DecimalOr0(v.killTimes[i]), 1000.0, 0, 4294967295LL)));
    }
    if (records.accelPump) {
        auto &r = *records.accelPump;
        PutU16LE(r, kAccelTrigger, static_cast<uint16_t>(Scaled(DecimalOr0(v.accelSensitivity), 10.0, -32768, 32767)));
        PutU16LE(r, kAccelDuration, static_cast<uint16_t>(integer(v.accelRevolutions)));
        r[kAccelFuelChange] = static_cast<uint8_t>(static_cast<int8_t>(integer(v.accelFuelChange)));
    }
    if (records.startupFuel) {
        auto &r = *records.startupFuel;
        const int points = std::min(v.startFuelTemp.Points(), kMaxPoints);
        r[kStartPoints] = static_cast<uint8_t>(points);
        for (int i = 0; i < points; ++i) {
            const size_t at = kStartPointData + 3 * size_t(i);
            PutU16LE(r, at, static_cast<uint16_t>(Scaled(DecimalOr0(v.startFuelTemp.points[i][0]), 10.0, -32768, 32767)));
            r[at + 2] = static_cast<uint8_t>(
                static_cast<int8_t>(Scaled(DecimalOr0(v.startFuelTemp.points[i][1]), 1.0, -128, 127)));
        }
        if (v.startupFuelMode >= 0)
            r[kStartMode] = static_cast<uint8_t>(v.startupFuelMode);
        // The startup time is cut to whole milliseconds, unlike the other times here, which are
        // rounded.
        PutU32LE(r, kStartTime, TruncatedMs(DecimalOr0(v.startupTime)));
        r[kStartTimeAdjust] = static_cast<uint8_t>(static_cast<int8_t>(integer(v.startFuelTimeAdjust)));
    }
    // Both records are needed together because "Require Switch" is stored in one and changes a bit
    // in the other. The enable bits for startup fuel and the accel pump are therefore also written
    // only when both are present.
    if (records.option && records.looptrim) {
        auto &o = *records.option;
        auto &l = *records.looptrim;
        SetBit(o[kFlags], kMapSwitchBit, v.mapSwitch);
        SetBit(o[kFlags], kStartupFuelBit, v.startFuelEnable);
        SetBit(o[kFlags], kAccelPumpBit, v.accelPumpEnable);
        SetBit(o[kFlags], kLooptrimBit, v.enableLooptrim);
        SetBit(l[kFlags], kRequireSwitchBit, v.requireSwitch);
        // The switch input serves Looptrim then, not the map switch.
        if (v.requireSwitch)
            SetBit(o[kFlags], kMapSwitchBit, false);
        SetBit(l[kFlags], kRunTimeBit, v.engineRunTime);
        SetBit(l[kFlags], kEngineTempBit, v.engineTempStart);
        PutU32LE(l, kLooptrimRunTime,
                 static_cast<uint32_t>(Scaled(DecimalOr0(v.editEngineRunTime), 1000.0, 0, 4294967295LL)));
        PutU16LE(l, kLooptrimEngineTemp,
                 static_cast<uint16_t>(Scaled(DecimalOr0(v.editEngineTemp), 10.0, -32768, 32767)));
        l[kLooptrimEnrich] = static_cast<uint8_t>(static_cast<int8_t>(Scaled(DecimalOr0(v.trimMax), 1.0, -128, 127)));
        // Negated before scaling, so a shown "10" is stored as -10 and a shown "128" as -128, the
        // lowest value the byte holds.
        l[kLooptrimEnlean] =
            static_cast<uint8_t>(static_cast<int8_t>(Scaled(-DecimalOr0(v.trimMin), 1.0, -128, 127)));
    }
    // Goes by the check box and not by the stored bit, which "Require Switch" may have cleared
    // above. An unticked box leaves a request made with the delete button standing.
    if (v.mapSwitch)
        DeleteLooptrimTablesRequested = true;
}

// ---------------------------------------------------------------- procedure

ReadResult ReadRecords(DeviceBaseKR5 &device, Records &r)
{
    // Creates the record zeroed, lets the device fill it and removes it again on failure, so a
    // record that is present holds a completed read. The records differ in size and read
    // operation, hence the generic parameters.
    auto read = [&device](auto &record, auto operation, const char *message) -> ReadResult {
        record.emplace();
        const uint16_t status = (device.*operation)(record->data());
        if (status == 0)
            return {};
        record.reset();
        return {status, message};
    };
    ReadResult result;
    // A non-zero status ends the sequence. Records read before the failure stay present, and the
    // result carries the message of the read that failed.
    if ((result = read(r.pressure, &DeviceBaseKR5::ReadPressureConfig, "Error reading pressure configuration.")).status)
        return result;
    if ((result = read(r.engineTemp, &DeviceBaseKR5::ReadEngineTempConfig,
                       "Error reading engine temperature configuration."))
            .status)
        return result;
    if ((result = read(r.option, &DeviceBaseKR5::ReadOptionConfig, "Error reading features.")).status)
        return result;
    if ((result = read(r.quickShift, &DeviceBaseKR5::ReadQuickShiftConfig, "Error reading quick shift config."))
            .status)
        return result;
    if ((result = read(r.looptrim, &DeviceBaseKR5::ReadLooptrimConfig, "Error reading looptrim config.")).status)
        return result;
    if ((result = read(r.startupFuel, &DeviceBaseKR5::ReadStartupFuelConfig, "Error reading startup fuel config."))
            .status)
        return result;
    return read(r.accelPump, &DeviceBaseKR5::ReadAccelPumpConfig, "Error reading accel pump config.");
}

Outcome WriteConfiguration(DeviceBaseKR5 &device, const Configuration &configuration, bool looptrimBefore,
                           IMapPositionPrompt &prompt)
{
    const Records &r = configuration.records;
    Outcome outcome;
    // Until the option record has been written, the module still has its old Looptrim state, and
    // that is what an early failure must report.
    outcome.looptrimNow = looptrimBefore;

    uint16_t status = device.PrepareChanges();
    // The first failure sticks in status and turns the later writes into no-ops; a failed
    // PrepareChanges blocks them all in the same way. An absent record is skipped without counting
    // as a failure.
    auto write = [&](const auto &record, auto operation) {
        if (status == 0 && record)
            status = (device.*operation)(record->data());
    };
    write(r.option, &DeviceBaseKR5::WriteOptionConfig);
    // From here on the module holds the new option record.
    if (status == 0 && r.option)
        outcome.looptrimNow = ((*r.option)[kFlags] & kLooptrimBit) != 0;
    write(r.pressure, &DeviceBaseKR5::WritePressureConfig);
    write(r.engineTemp, &DeviceBaseKR5::WriteEngineTempConfig);
    write(r.quickShift, &DeviceBaseKR5::WriteQuickShiftConfig);
    write(r.looptrim, &DeviceBaseKR5::WriteLooptrimConfig);
    write(r.accelPump, &DeviceBaseKR5::WriteAccelPumpConfig);
    write(r.startupFuel, &DeviceBaseKR5::WriteStartupFuelConfig);
    if (status != 0) {
        // The map is not adapted to a configuration the module may not hold,
        // and nothing half-written is committed.
        outcome.recordStatus = status;
        // Returning here leaves out CommitChanges as well as the map work.
        return outcome;
    }

    // The map adaptation, on a working copy of the module's map; without a
    // whole map it is skipped.
    auto map = std::make_unique<KR5Map>();
    map->deviceType = KR5Map::kDeviceKR5;
    uint16_t read = device.ReadMap(*map);
    // Each further read depends on the one before it, so read stays 0 only when the map, channel
    // list, device record and map record have all arrived.
    if (read == 0) {
        auto list = std::make_shared<ChannelList>();
        read = device.ReadChannelList(*list);
        map->channelList = list;
    }
    if (read == 0)
        read = device.ReadDeviceRecord(map->deviceRecord.data());
    if (read == 0)
        read = device.ReadMapRecord(map->mapRecord.data());
    // May run twice in one call. One success is enough to set mapRewritten, and mapStatus keeps
    // the first failure.
    auto writeMap = [&] {
        const uint16_t result = device.WriteMap(*map, {}, nullptr, {}, nullptr);
        if (result == 0)
            outcome.mapRewritten = true;
        else if (outcome.mapStatus == 0)
            outcome.mapStatus = result;
        return result == 0;
    };
    // Applies only when this write switched Looptrim on; if it was on before, the map is left as
    // it is here.
    if (read == 0 && outcome.looptrimNow && !looptrimBefore) {
        // Looptrim runs on one map position: position 1 stays.
        RemoveMapPosition(map, 2, &prompt);
        // Asks the device for its option record afresh instead of using the gathered one. If that
        // read fails, the map is treated as not supporting Looptrim.
        std::array<uint8_t, kOptionBytes> option{};
        const bool readable = device.ReadOptionConfig(option.data()) == 0;
        if (!readable || !map->SupportsLooptrim(option)) {
            if (prompt.AskYesNo(kNotSupportedText, kNotSupportedCaption)) {
                // Declining to save, or closing the path choice without a path, does not stop the
                // conversion that follows.
                if (const auto path = prompt.ChooseSavePath("*.k5m", "Map File (*.k5m)|*.k5m"))
                    map->SaveMapFile(*path);
            }
            ConvertMapToLooptrimBase(map);
        }
        RebuildMap(map, map->GetPositionNumber(0), true);
        writeMap();
    }
    // Tested separately from the block above, so it works on the map as that block left it. The
    // false in RebuildMap is the counterpart of the true passed when Looptrim comes on.
    if (read == 0 && configuration.DeleteLooptrimTablesRequested) {
        RebuildMap(map, map->GetPositionNumber(0), false);
        writeMap();
        outcome.looptrimNow = false;
    }
    // Reached even when the map was skipped or its write failed: the records are complete by now
    // and get committed, while the map's failure is reported separately in mapStatus.
    outcome.commitStatus = device.CommitChanges();
    return outcome;
}

} // namespace kr5config
