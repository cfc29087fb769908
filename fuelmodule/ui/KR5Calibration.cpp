/*
 * Turns typed texts and device readings into throttle ends, a speed scalar and gear windows, and
 * carries them to and from the device. For the tuning module, ReadTuningModuleCalibration fills a
 * Calibration and a TuningModuleStart, edits and live passes change the Calibration, and
 * WriteTuningModuleCalibration needs that same start to see what moved and what was read. For the
 * controller the order is FindControllerThrottle, SetControllerThrottle on the map in memory, then
 * WriteControllerThrottle. A live pass asks Paused first and hands ReadLive's result to Follow
 * when the answer is false.
 */
#include "fuelmodule/ui/KR5Calibration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <QString>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5ThrottleRecord.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace kr5calib {

namespace {

constexpr double kTuningModuleVoltsPerCount = 0.00489;
constexpr double kControllerVoltsPerCount = 0.00534;
// The counts-per-volt factors are the reciprocals of the volts-per-count factors above (1 /
// 0.00489 = 204.49897...), so each pair must change together or a shown text would no longer read
// back as its count.
constexpr double kTuningModuleCountsPerVolt = 204.49897750511246;
constexpr double kControllerCountsPerVolt = 187.26591760299624;
constexpr double kScalarNumerator = 259200000000.0;

constexpr size_t kScalarOffset = 2;
// Six 4-byte low bounds fill bytes 7 to 30 and the six high bounds follow directly from byte 31.
// Gear 3, for example, has its low bound at 15 and its high bound at 39.
constexpr size_t kLowOffset = 7;
constexpr size_t kHighOffset = 31;

constexpr uint32_t kControllerThrottleCode = 9;
constexpr uint32_t kThrottleCode = 0xF00029;
constexpr uint32_t kSpeedCode = 0xF00008;
constexpr uint32_t kSpeedTicksCode = 0xF0002B;
constexpr uint32_t kGearCode = 0xF00009;

// A whole decimal number, or one with a fraction; nothing else (no spaces,
// no exponent the user would not type).
bool ParseNumber(const std::string &text, double &value)
{
    bool ok = false;
    value = QString::fromStdString(text).toDouble(&ok);
    return ok && std::isfinite(value);
}

// Cuts towards zero, but a value a hair below a whole number from binary
// rounding (12.345 x 1000) counts as that number, so that a bound shown and
// read back stays as it was.
uint32_t TruncateTolerant(double value)
{
    const double nearest = std::round(value);
    if (std::fabs(value - nearest) < 1e-6)
        return static_cast<uint32_t>(nearest);
    return static_cast<uint32_t>(value);
}

// Guards the casts to uint32_t, which are undefined outside the range. The upper limit is 2^32,
// exclusive; NaN fails both comparisons and is refused too.
bool FitsUnsigned(double value) { return value >= 0.0 && value < 4294967296.0; }

} // namespace

std::string CountsToVoltsText(int counts, uint8_t deviceType)
{
    const double perCount = deviceType == kTuningModuleType ? kTuningModuleVoltsPerCount : kControllerVoltsPerCount;
    // Rounds to whole millivolts: 1023 tuning module counts give 5002.47, shown as "5.002". A
    // count is about 5 mV wide, so the rounding loses too little to matter: 5.002 x 204.499 =
    // 1022.9, which reads back as 1023.
    const long millivolts = std::lround(counts * perCount * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", millivolts * 0.001);
    return text;
}

bool VoltsTextToCounts(const std::string &text, uint8_t deviceType, int &counts)
{
    double volts = 0.0;
    // The limit of a million volts keeps the product near 2 x 10^8, well inside an int. `counts`
    // is left untouched on failure.
    if (!ParseNumber(text, volts) || std::fabs(volts) > 1e6)
        return false;
    const double perVolt = deviceType == kTuningModuleType ? kTuningModuleCountsPerVolt : kControllerCountsPerVolt;
    counts = static_cast<int>(std::lround(volts * perVolt));
    return true;
}

// These two use kr5throttle's conversion for the throttle record, not the volts factors above that
// serve the shown texts.
int MillivoltsToCounts(int millivolts) { return kr5throttle::MillivoltsToCounts(millivolts); }
int CountsToMillivolts(int counts) { return kr5throttle::CountsToMillivolts(counts); }

Calibration::Calibration(uint8_t deviceType) : m_deviceType(deviceType) {}

Refusal Calibration::SetClosedText(const std::string &text)
{
    if (text.empty())
        return kTaken;
    int counts = 0;
    // The range is tested on the rounded counts, not on the volts, so the same text can pass for
    // one device type and fail for the other. A refused text leaves the old end in place.
    if (!VoltsTextToCounts(text, m_deviceType, counts) || counts < 0 || counts > 1024)
        return kBadVolts;
    ClosedCount = counts;
    return kTaken;
}

Refusal Calibration::SetOpenText(const std::string &text)
{
    if (text.empty())
        return kTaken;
    int counts = 0;
    if (!VoltsTextToCounts(text, m_deviceType, counts) || counts < 0 || counts > 1024)
        return kBadVolts;
    OpenCount = counts;
    return kTaken;
}

void Calibration::Reset()
{
    // The ends start crossed so that Follow can pull them apart: a reading of 300 becomes the
    // closed end, and a following 310 becomes the open end.
    ClosedCount = 1023;
    OpenCount = 1;
}

Refusal Calibration::SetTargetSpeedText(const std::string &text)
{
    bool ok = false;
    const int speed = QString::fromStdString(text).toInt(&ok);
    // The box asks for more than 0 and less than 500: 0 could only end in
    // the zero-ticks refusal of "Calc Scalar".
    if (text.empty() || !ok || speed <= 0 || speed >= 500)
        return kBadTargetSpeed;
    // The scalar does not follow by itself; it stays as it was until CalcSpeedScalar runs.
    TargetSpeed = speed;
    return kTaken;
}

Refusal Calibration::CalcSpeedScalar()
{
    // Multiplied as doubles, since the product of two ints could overflow.
    const double product = double(TargetSpeed) * double(SpeedTicks);
    Refusal refusal = kTaken;
    uint32_t scalar = 0;
    if (product == 0.0) {
        refusal = kZeroTicks;
    } else {
        const double quotient = std::trunc(kScalarNumerator / product);
        // A target of 50 with 1000 ticks gives 259200000000 / 50000 = 5184000. A quotient that
        // does not fit 32 bits, or a negative one, becomes 0. Zero ticks also store 0, along with
        // the refusal.
        scalar = FitsUnsigned(quotient) ? static_cast<uint32_t>(quotient) : 0;
    }
    SetSpeedScalar(scalar);
    return refusal;
}

Refusal Calibration::SetSpeedScalarText(const std::string &text)
{
    double value = 0.0;
    if (text.empty() || !ParseNumber(text, value) || !FitsUnsigned(value))
        return kBadNumber;
    // A fraction is cut off: "1234.9" is kept as 1234.
    SetSpeedScalar(static_cast<uint32_t>(value));
    return kTaken;
}

void Calibration::SetSpeedScalar(uint32_t scalar)
{
    // The field and the record bytes change together, because WriteTuningModuleCalibration sends
    // the record and does not look at SpeedScalar.
    SpeedScalar = scalar;
    PutU32LE(SpeedCalibration, kScalarOffset, scalar);
}

// Reading the device fills the record but not SpeedScalar; this decodes the value the record
// holds.
uint32_t Calibration::RecordSpeedScalar() const { return GetU32LE(SpeedCalibration, kScalarOffset); }

// Gears count from 1. Neither getter checks the range, so a gear outside 1 to 6 would read the
// wrong bytes or run past the record.
uint32_t Calibration::GearLow(int gear) const { return GetU32LE(GearCalibration, kLowOffset + 4 * size_t(gear - 1)); }
uint32_t Calibration::GearHigh(int gear) const
{
    return GetU32LE(GearCalibration, kHighOffset + 4 * size_t(gear - 1));
}

// Relies on its callers, CalcGear and SetBound, to have checked the gear.
void Calibration::PutGear(int gear, bool upper, uint32_t value)
{
    PutU32LE(GearCalibration, (upper ? kHighOffset : kLowOffset) + 4 * size_t(gear - 1), value);
}

void Calibration::CalcGear(int gear)
{
    if (gear < 1 || gear > kGears)
        return;
    // The window narrows from 15% either side in gear 1 to 5% in gear 6. In gear 2 a reading of 40
    // gives 40000 thousandths and 13%, so the bounds are 45200 and 34800.
    const double window = 0.15 - 0.02 * (gear - 1);
    const double ratio = 1000.0 * GearValue;
    PutGear(gear, true, TruncateTolerant(ratio * (1.0 + window)));
    PutGear(gear, false, TruncateTolerant(ratio * (1.0 - window)));
}

Refusal Calibration::SetBound(int gear, bool upper, const std::string &text)
{
    if (gear < 1 || gear > kGears)
        return kTaken;
    double value = 0.0;
    // The product is tested rather than the value, because thousandths are what must fit in 32
    // bits. Unlike a throttle edit, an empty text is refused here.
    if (text.empty() || !ParseNumber(text, value) || !FitsUnsigned(value * 1000.0))
        return kBadNumber;
    PutGear(gear, upper, TruncateTolerant(value * 1000.0));
    return kTaken;
}

Refusal Calibration::SetGearLowText(int gear, const std::string &text) { return SetBound(gear, false, text); }
Refusal Calibration::SetGearHighText(int gear, const std::string &text) { return SetBound(gear, true, text); }

std::string Calibration::BoundText(uint32_t thousandths)
{
    // Twelve digits hold the largest bound, 4294967.295, without loss or an exponent, and 'g'
    // drops trailing zeros: 45200 shows as "45.2".
    return QString::number(thousandths / 1000.0, 'g', 12).toStdString();
}

bool Calibration::Paused(bool haveChannels)
{
    // A hold of 250 pauses three passes (250 to 150, to 50, to -50); the fourth finds it below 1
    // and lets the update run.
    if (haveChannels && HoldTime < 1)
        return false;
    // Stops at -100: only "at least 1" matters, and a long wait must not overflow.
    HoldTime = HoldTime > 0 ? HoldTime - 100 : -100;
    return true;
}

void Calibration::Follow(const Readings &readings)
{
    CurrentCount = readings.throttleCount;
    if (IsTuningModule()) {
        CurrentSpeed = readings.speed;
        SpeedTicks = readings.speedTicks;
        GearValue = readings.gearValue;
    }
    // One reading moves at most one end, and the closed end is tried first. A reading of 1024 or
    // more never becomes the open end.
    if (CurrentCount > 0 && CurrentCount < ClosedCount)
        ClosedCount = CurrentCount;
    else if (CurrentCount < 1024 && CurrentCount > OpenCount)
        OpenCount = CurrentCount;
}

namespace {

constexpr int kThrottlePoints = 4;

bool IsThrottleTable(const KR5Table &table)
{
    // The pointer tests let the functions below use xAxis and data without checking them again.
    return table.header.kind == KR5Map::kKindScale && table.header.subKind == 0 && table.xAxis && table.data;
}

int AxisCounts(const KR5Map &map, const axisInfo_t &axis, int index)
{
    return static_cast<int>(std::lround(DecodeChannelValue(map, axis, index, false)));
}

} // namespace

ControllerThrottle FindControllerThrottle(const KR5Map &map)
{
    ControllerThrottle found;
    for (size_t i = 0; i < map.tables.size(); ++i) {
        if (IsThrottleTable(*map.tables[i])) {
            found.tableIndex = static_cast<int>(i);
            break;
        }
    }
    if (found.tableIndex < 0)
        return found;
    const KR5Table &table = *map.tables[size_t(found.tableIndex)];
    const int points = table.xAxis->count;
    int first = -1;
    // Starts at the second point because the closed end is taken from the point before the one
    // found. With axis 0, 200, 850, 1023 and cells 0, 0, 255, 255 this finds index 2, so closed is
    // 200 and open is 850.
    for (int i = 1; i < points; ++i) {
        if (GetTableCellValue(map, table, 0, i) != 0.0) {
            first = i;
            break;
        }
    }
    // With no cell above the first differing from 0, the table index is still answered but both
    // ends stay 0.
    if (first < 0)
        return found;
    found.closed = AxisCounts(map, *table.xAxis, first - 1);
    for (int i = first; i < points; ++i) {
        if (GetTableCellValue(map, table, 0, i) == 255.0) {
            found.open = AxisCounts(map, *table.xAxis, i);
            break;
        }
    }
    return found;
}

bool SetControllerThrottle(KR5Map &map, int tableIndex, int closed, int open)
{
    // Everything is checked before the first change, so a refusal leaves the map as it was.
    if (tableIndex < 0 || size_t(tableIndex) >= map.tables.size() || !IsThrottleTable(*map.tables[size_t(tableIndex)]))
        return false;
    KR5Table &table = *map.tables[size_t(tableIndex)];
    const int points[kThrottlePoints] = {0, closed, open, 1023};
    const int cells[kThrottlePoints] = {0, 0, 255, 255};
    table.xAxis->count = kThrottlePoints;
    for (int i = 0; i < kThrottlePoints; ++i) {
        EncodeChannelValue(map, *table.xAxis, i, points[i], false);
        // Row and column count from 1 in this call, but from 0 in GetTableCellValue.
        SetTableCellValue(map, table, 1, i + 1, kThrottlePoints, cells[i]);
    }
    table.xAxisChanged = 1;
    table.dataChanged = 1;
    return true;
}

uint16_t WriteControllerThrottle(DeviceBaseKR5 &device, KR5Map &map, int tableIndex,
                                 const std::function<void(const std::string &, const std::string &)> &status)
{
    if (tableIndex < 0 || size_t(tableIndex) >= map.tables.size())
        return DeviceBaseKR5::kRefused;
    uint32_t firstHeader = 0;
    int32_t count = 0;
    if (const uint16_t result = device.ReadMapDirectory(firstHeader, count))
        return result;
    // The index comes from the map in memory, so it is also held against the table count the
    // device has just reported.
    if (tableIndex >= count)
        return DeviceBaseKR5::kRefused;
    // The flag bit is taken from the first header's address and masked out of the sum, so adding
    // the offset cannot alter it. Table 3 lies 48 bytes after the first header.
    const uint32_t address = (firstHeader & DeviceBaseKR5::kMemoryAddressFlag) |
                             ((firstHeader + 16u * uint32_t(tableIndex)) & ~DeviceBaseKR5::kMemoryAddressFlag);
    KR5StatusCallback callback;
    // The lambda refers to `status` by reference, so it must not be called after this function
    // returns. Without a `status` the callback stays empty.
    if (status)
        callback = [&status](void *, const std::string &text, const std::string &detail) { status(text, detail); };
    return device.WriteTable(address, *map.tables[size_t(tableIndex)], callback, nullptr, {}, nullptr);
}

Readings ReadLive(DeviceBaseKR5 &device, const ChannelList &channels, bool tuningModule)
{
    auto read = [&](uint32_t code) {
        const double value = device.ReadChannelValue(channels.IdOfCode(code));
        // Casting NaN or a value beyond int is undefined, so such a reading counts as 0, which
        // Follow does not take as the closed end.
        if (!std::isfinite(value) || value > double(std::numeric_limits<int>::max()) ||
            value < double(std::numeric_limits<int>::min()))
            return 0;
        return static_cast<int>(value);
    };
    Readings readings;
    if (!tuningModule) {
        readings.throttleCount = read(kControllerThrottleCode);
        return readings;
    }
    readings.throttleCount = read(kThrottleCode);
    readings.speed = read(kSpeedCode);
    readings.speedTicks = read(kSpeedTicksCode);
    readings.gearValue = read(kGearCode);
    return readings;
}

TuningModuleStart ReadTuningModuleCalibration(DeviceBaseKR5 &device, Calibration &calibration)
{
    TuningModuleStart start;
    start.throttleStatus = device.ReadThrottleCalibration(start.throttleRecord.data());
    if (start.throttleStatus == 0) {
        // Both words are the ends' own millivolts, as the map editor reads
        // them too, so a round trip leaves the record as it was.
        const kr5throttle::Ends ends = kr5throttle::Decode(start.throttleRecord);
        // The ends go into `start` only. The caller has to copy them to ClosedCount and OpenCount,
        // or the write would take the defaults for moved ends.
        start.closed = ends.closedCounts;
        start.open = ends.openCounts;
    }
    // A failed throttle read does not stop this one, and its status is kept apart. A failed speed
    // read does skip the gear read.
    start.speedGearStatus = device.ReadSpeedCalibration(calibration.SpeedCalibration.data());
    calibration.HaveSpeedRecord = start.speedGearStatus == 0;
    if (!calibration.HaveSpeedRecord) {
        // Clears whatever a failed read may have left in the buffer.
        calibration.SpeedCalibration.fill(0);
        return start;
    }
    start.speedGearStatus = device.ReadGearCalibration(calibration.GearCalibration.data());
    calibration.HaveGearRecord = start.speedGearStatus == 0;
    if (!calibration.HaveGearRecord)
        calibration.GearCalibration.fill(0);
    return start;
}

uint16_t WriteTuningModuleCalibration(DeviceBaseKR5 &device, const Calibration &calibration,
                                      const TuningModuleStart &start)
{
    uint16_t status = 0;
    auto keep = [&status](uint16_t result) {
        if (status == 0)
            status = result;
    };
    // A record that could not be read is not written: its zeros would
    // replace the device's calibration.
    if (start.throttleStatus == 0 &&
        (calibration.ClosedCount != start.closed || calibration.OpenCount != start.open)) {
        // Encoding into a copy of the record as read keeps the bytes that Encode does not set.
        std::array<uint8_t, kThrottleRecordBytes> record = start.throttleRecord;
        kr5throttle::Encode(record, {calibration.ClosedCount, calibration.OpenCount});
        keep(device.WriteThrottleCalibration(record.data()));
    }
    // The speed and gear records are written whenever they were read, changed or not, and each
    // step runs only while no earlier one has failed.
    if (status == 0 && calibration.HaveSpeedRecord)
        keep(device.WriteSpeedCalibration(calibration.SpeedCalibration.data()));
    if (status == 0 && calibration.HaveGearRecord)
        keep(device.WriteGearCalibration(calibration.GearCalibration.data()));
    // A failed write is not committed: the stored calibration stays whole.
    if (status == 0)
        keep(device.CommitChanges());
    return status;
}

} // namespace kr5calib
