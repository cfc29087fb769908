/*
 * Translates between the raw elements stored in a KR5 or RLX device and the numbers shown for
 * axes, table cells and live channels. A 16-bit value type, looked up by channel id and device
 * type, gives the element code in its low byte and a decimal exponent in its high byte. Reading
 * divides by that power of ten and then applies the scaling of the axis or table kind; writing
 * undoes these steps in reverse and limits the result to the element's range. The constants and
 * branches of the two directions form pairs, so a change to one needs the matching change to the
 * other.
 */
#include "fuelmodule/ValueCoding.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/KR5Map.h"
#include "platform/bytes/Bytes.h"

namespace {

// Both ends are included, so {96, 96} is a single id.
struct IdRange {
    uint8_t first;
    uint8_t last;
};

struct TypeRow {
    uint16_t valueType;
    std::initializer_list<IdRange> ids;
};

constexpr uint16_t Type(uint8_t code, int exponent)
{
    // Type(244, 2) is 0x02F4. The cast to uint8_t keeps a negative exponent within its byte: -1
    // becomes 0xFF there instead of spreading over higher bits.
    return static_cast<uint16_t>((static_cast<uint8_t>(static_cast<int8_t>(exponent)) << 8) | code);
}

using TypeTable = std::array<uint16_t, 256>;

TypeTable BuildTable(std::initializer_list<TypeRow> rows)
{
    // Ids that no row names keep type 0. Where ranges overlap, the later row wins.
    TypeTable table{};
    for (const auto &row : rows) {
        for (const auto &r : row.ids) {
            // The counter is an int because a uint8_t could never pass a last id of 255 and the
            // loop would not end.
            for (int id = r.first; id <= r.last; ++id)
                table[static_cast<size_t>(id)] = row.valueType;
        }
    }
    return table;
}

// The controller's channels; every exponent is 0.
const TypeTable &RLXTypes()
{
    // Built on the first call and constant afterwards; the language makes that first call
    // exclusive, so the task and the user-interface thread can both look types up.
    static const TypeTable table = BuildTable({
        {Type(243, 0), {{1, 5}, {96, 96}, {192, 192}, {196, 196}}},
        {Type(244, 0),
         {{6, 10}, {22, 26}, {49, 65}, {67, 70}, {82, 83}, {156, 157}, {193, 195}, {197, 197}, {199, 199}}},
        {Type(246, 0), {{66, 66}, {71, 81}}},
        {Type(242, 0), {{160, 161}, {164, 179}, {190, 190}}},
        {Type(241, 0), {{184, 189}}},
        {Type(245, 0), {{253, 253}}},
    });
    return table;
}

// The tuning module's channels.
const TypeTable &KR5Types()
{
    // The second argument is the number of decimals held in the raw number: with exponent 2, a
    // stored 1250 reads as 12.5.
    static const TypeTable table = BuildTable({
        {Type(246, 0),
         {{1, 4}, {27, 27}, {31, 31}, {114, 114}, {166, 166}, {170, 170}, {193, 193}, {195, 195}, {248, 249}}},
        {Type(246, 1), {{124, 125}}},
        {Type(245, 0), {{122, 123}, {126, 127}, {212, 215}}},
        {Type(244, 0),
         {{13, 17}, {23, 24}, {28, 28}, {32, 32}, {48, 48}, {64, 64}, {80, 80}, {98, 98}, {118, 118}, {160, 160},
          {167, 169}, {175, 176}, {230, 231}}},
        {Type(244, 1), {{113, 113}, {119, 119}, {161, 165}, {197, 198}}},
        {Type(244, 2),
         {{29, 29}, {35, 35}, {37, 37}, {42, 42}, {51, 51}, {53, 53}, {58, 58}, {67, 67}, {69, 69}, {74, 74},
          {83, 83}, {85, 85}, {90, 90}, {171, 174}, {224, 224}, {227, 227}}},
        {Type(244, 3), {{18, 22}, {25, 26}, {117, 117}, {232, 237}, {239, 241}, {243, 243}, {245, 245}}},
        {Type(243, 0), {{247, 247}}},
        {Type(243, 2),
         {{36, 36}, {43, 43}, {52, 52}, {59, 59}, {68, 68}, {75, 75}, {84, 84}, {91, 91}, {242, 242}, {244, 244},
          {246, 246}}},
        {Type(242, 0),
         {{6, 9}, {12, 12}, {33, 34}, {38, 41}, {44, 44}, {47, 47}, {49, 50}, {54, 57}, {60, 60}, {63, 63}, {65, 66},
          {70, 73}, {76, 76}, {79, 79}, {81, 82}, {86, 89}, {92, 92}, {95, 97}, {100, 101}}},
        {Type(242, 2), {{5, 5}}},
        {Type(242, 3), {{30, 30}, {192, 192}}},
        {Type(241, 2), {{46, 46}, {62, 62}, {78, 78}, {94, 94}}},
        {Type(241, 3), {{99, 99}}},
        {Type(249, 0), {{208, 211}}},
    });
    return table;
}

// Volts from the controller's converter counts, for axes of these kinds.
bool IsVoltKind(uint32_t kind)
{
    switch (kind) {
    case 5: case 6: case 7: case 8: case 18: case 19: case 20: case 23:
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kThrottlePercentKind = 10;
constexpr double kPercentOfCounts = 0.3921568627450981; // 100 / 255
constexpr double kCountsOfPercent = 2.55;
// Axes and table cells use different volt factors. This one pairs with kCountsOfVolts, its
// reciprocal; the 5 / 1023 factor pairs with 204.6. Mixing the pairs would shift values on a round
// trip.
constexpr double kVoltsOfCounts = 0.00489;
constexpr double kCountsOfVolts = 204.49897750511246;
constexpr double kVoltsOf10BitCounts = 0.004887585532746823; // 5 / 1023
constexpr double k10BitCountsOfVolts = 204.6;
constexpr int kEncodeGuardDigits = 6;

double Pow10(int e) { return std::pow(10.0, e); }

// The stored element at a byte offset, in its width and signedness, as a
// number; codes that are not decoded read 0. The caller checks the bounds.
double RawElement(std::span<const uint8_t> bytes, size_t offset, uint8_t code)
{
    switch (code) {
    case kElementS32: return static_cast<int32_t>(GetU32LE(bytes, offset));
    case kElementU32: return GetU32LE(bytes, offset);
    case kElementS16: return static_cast<int16_t>(GetU16LE(bytes, offset));
    case kElementU16: return GetU16LE(bytes, offset);
    case kElementS8: return static_cast<int8_t>(bytes[offset]);
    case kElementU8:
    case kElementOffset: return bytes[offset];
    default: return 0.0;
    }
}

// Reading shared by axis values and cells: raw / 10^e, then the offset
// byte's shift and half slope.
double ReadElement(std::span<const uint8_t> bytes, size_t offset, uint16_t valueType)
{
    const uint8_t code = GetElementCode(valueType);
    double v = RawElement(bytes, offset, code) / Pow10(GetDecimalExponent(valueType));
    // The offset byte covers -100 to 250, in steps of 1 up to 60 and steps of 2 above. Raw 100
    // reads 0 and raw 160 reads 60; raw 170 gives 70 first, then (70 - 60) * 2 + 60 = 80.
    if (code == kElementOffset) {
        v -= 100.0;
        if (v > 60.0)
            v = (v - 60.0) * 2.0 + 60.0;
    }
    return v;
}

bool IsStoredCode(uint8_t code)
{
    // The range test relies on the codes from kElementS32 to kElementU8 being consecutive numbers.
    return (code >= kElementS32 && code <= kElementU8) || code == kElementOffset;
}

std::pair<double, double> ElementRange(uint8_t code)
{
    switch (code) {
    case kElementS32: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case kElementU32: return {0.0, std::numeric_limits<uint32_t>::max()};
    case kElementS16: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case kElementU16: return {0.0, std::numeric_limits<uint16_t>::max()};
    case kElementS8: return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    // Serves both the unsigned byte and the offset byte.
    default: return {0.0, 255.0};
    }
}

// Truncates toward zero and holds the result within the element's range, so
// that an out-of-range value is stored as the nearest limit instead of
// wrapping into a wrong one.
int64_t ToStored(double v, uint8_t code)
{
    // Tested first because NaN passes both limit comparisons, and converting it to an integer is
    // undefined.
    if (std::isnan(v))
        return 0;
    const auto [lo, hi] = ElementRange(code);
    // For an unsigned byte, 300.7 becomes 300 and then 255, while -3.7 becomes -3 and then 0.
    v = std::trunc(v);
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<int64_t>(v);
}

void StoreElement(std::span<uint8_t> bytes, size_t offset, uint8_t code, int64_t stored)
{
    // Signed and unsigned elements share a branch, since the cast keeps the two's complement bits:
    // -2 in 16 bits is stored as 0xFFFE.
    switch (code) {
    case kElementS32:
    case kElementU32: PutU32LE(bytes, offset, static_cast<uint32_t>(stored)); break;
    case kElementS16:
    case kElementU16: PutU16LE(bytes, offset, static_cast<uint16_t>(stored)); break;
    default: bytes[offset] = static_cast<uint8_t>(stored); break;
    }
}

bool IsThrottlePercentAxis(const KR5Map &map, const axisInfo_t &axis)
{
    if (!map.channelList)
        return false;
    const uint8_t id = map.channelList->IdOfCode(kThrottlePercentKind);
    // Without the kNoId test, a list that lacks the throttle code would match an axis whose
    // channel id happens to equal kNoId.
    return id != ChannelList::kNoId && id == axis.channelId;
}

bool IsVoltAxis(const KR5Map &map, const axisInfo_t &axis)
{
    return map.channelList && IsVoltKind(GetChannelKind(map.channelList->CodeOfId(axis.channelId)));
}

// Byte offset of element `index` within a record of `recordSize` bytes;
// false when the element does not lie wholly inside it.
bool ElementOffset(int64_t index, int size, size_t recordSize, size_t &offset)
{
    // A size of 0 comes from types without a known element, so those are turned away here too.
    if (index < 0 || size <= 0)
        return false;
    // Checks the end of the element, not its start: with size 2 in a record of 6 bytes, index 2
    // ends at 6 and fits, index 3 ends at 8 and does not.
    const auto end = static_cast<uint64_t>(index + 1) * static_cast<uint64_t>(size);
    if (end > recordSize)
        return false;
    offset = static_cast<size_t>(index) * static_cast<size_t>(size);
    return true;
}

} // namespace

uint16_t GetChannelValueType(uint16_t channelId, uint16_t deviceType)
{
    // The tables have 256 entries, so a larger id would read past them.
    if (channelId > 255)
        return 0;
    if (deviceType == KR5Map::kDeviceRLX)
        return RLXTypes()[channelId];
    if (deviceType == KR5Map::kDeviceKR5)
        return KR5Types()[channelId];
    return 0;
}

int GetElementSize(uint16_t valueType)
{
    switch (GetElementCode(valueType)) {
    case kElementS32:
    case kElementU32:
    case kElementRaw4: return 4;
    case kElementS16:
    case kElementU16: return 2;
    case kElementS8:
    case kElementU8:
    case kElementRaw1:
    case kElementOffset: return 1;
    default: return 0;
    }
}

uint32_t GetRawValueSize(uint16_t valueType)
{
    // The one difference from GetElementSize, which gives 1 for this code.
    if (GetElementCode(valueType) == kElementOffset)
        return 0;
    return static_cast<uint32_t>(GetElementSize(valueType));
}

int GetAxisCapacity(const KR5Map &map, const axisInfo_t &axis)
{
    const uint8_t code = GetElementCode(GetChannelValueType(axis.channelId, map.deviceType));
    // Also keeps the division below from meeting an element size of 0.
    if (!IsStoredCode(code))
        return 0;
    // The bare code will do as a value type here, because the size does not depend on the
    // exponent.
    return static_cast<int>(axisInfo_t::kValueBytes) / GetElementSize(code);
}

double DecodeChannelValue(const KR5Map &map, const axisInfo_t &axis, int index, bool percent)
{
    const uint16_t type = GetChannelValueType(axis.channelId, map.deviceType);
    if (index < 0 || index >= GetAxisCapacity(map, axis))
        return 0.0;
    double v = ReadElement(axis.values, static_cast<size_t>(index) * GetElementSize(type), type);
    // A raw 51 is 51 * 100 / 255 = 20 percent; without the percent flag it stays 51.
    if (percent && IsThrottlePercentAxis(map, axis))
        v = RoundTo(v * kPercentOfCounts, 0);
    if (IsVoltAxis(map, axis))
        v *= kVoltsOfCounts;
    // 511 counts are 2.49879 V and show as 2.5.
    return RoundTo(v, 2);
}

int64_t EncodeChannelValue(const KR5Map &map, axisInfo_t &axis, int index, double value, bool percent)
{
    const uint16_t type = GetChannelValueType(axis.channelId, map.deviceType);
    const uint8_t code = GetElementCode(type);
    // Nothing is written for such a type; the result is the code's distance from kElementS32, not
    // a stored value.
    if (!IsStoredCode(code))
        return static_cast<int64_t>(code) - kElementS32;
    if (index < 0 || index >= GetAxisCapacity(map, axis))
        return 0;

    double v = value;
    // Rounded to whole counts at once, so that the truncation in ToStored has no fraction left to
    // drop: 20 percent gives 51.
    if (percent && IsThrottlePercentAxis(map, axis))
        v = RoundTo(v * kCountsOfPercent, 0);
    // 2.5 V gives 511.247 counts; the fraction is cut and 511 is stored, which decodes to 2.5
    // again.
    if (IsVoltAxis(map, axis))
        v *= kCountsOfVolts;

    const double scale = Pow10(GetDecimalExponent(type));
    double raw;
    if (code == kElementOffset) {
        // Inverse of the slope in ReadElement: 80 becomes 70, and with the shift 170 is stored.
        const double w = v > 60.0 ? (v - 60.0) * 0.5 + 60.0 : v;
        raw = scale * (w + 100.0);
    } else {
        raw = scale * v;
    }
    // Truncation drops genuine fractions (volts to counts), but not the last
    // bit of binary error in the product: 0.29 x 100 is 28.999999999999996,
    // which would otherwise store 28 where the axis showed 0.29.
    const int64_t stored = ToStored(RoundTo(raw, kEncodeGuardDigits), code);
    StoreElement(axis.values, static_cast<size_t>(index) * GetElementSize(code), code, stored);
    return stored;
}

double GetTableCellValue(const KR5Map &map, const KR5Table &table, int row, int column)
{
    if (!table.data || !table.xAxis || row < 0 || column < 0)
        return 0.0;
    const uint16_t type = GetChannelValueType(table.header.valueChannel, map.deviceType);
    // Row and column count from 0 here, and a row is as long as the x axis has points: row 1,
    // column 2 with 8 points is element 10.
    const int64_t index = static_cast<int64_t>(column) + static_cast<int64_t>(row) * table.xAxis->count;
    size_t offset = 0;
    if (!ElementOffset(index, GetElementSize(type), tableData_t::kSize, offset))
        return 0.0;
    const double v = ReadElement(table.data->cells, offset, type);

    const auto &h = table.header;
    // These kinds hold fixed-point numbers beyond the exponent of their type: a fuel cell of 125
    // shows 12.5, a target lambda cell of 980 shows 0.98.
    switch (h.kind) {
    case KR5Map::kKindRLXFuel:
    case KR5Map::kKindRLXBoost:
    case KR5Map::kKindRLXTrim:
        return RoundTo(v * 0.1, 1);
    case KR5Map::kKindRLXClamp:
        // Only these two sub-kinds are held as converter counts, where 1023 means 5 V; others are
        // just rounded.
        if (h.subKind == 0 || h.subKind == 1)
            return RoundTo(v * kVoltsOf10BitCounts, 2);
        return RoundTo(v, 2);
    case KR5Map::kKindRLXTransform:
        return RoundTo(v * kVoltsOf10BitCounts, 2);
    case KR5Map::kKindRLXTargetLambda:
        return RoundTo(v * 0.001, 2);
    default:
        return v;
    }
}

bool SetTableCellValue(const KR5Map &map, KR5Table &table, int row, int column, int columnCount, double value)
{
    if (!table.data || row < 1 || column < 1 || columnCount < 0)
        return false;
    const uint16_t type = GetChannelValueType(table.header.valueChannel, map.deviceType);
    const uint8_t code = GetElementCode(type);
    if (!IsStoredCode(code))
        return false;
    // Row and column count from 1, unlike in GetTableCellValue, and the caller gives the row
    // length: row 2, column 3 of 8 columns is element 10, the cell read there as row 1, column 2.
    const int64_t index = static_cast<int64_t>(row - 1) * columnCount + (column - 1);
    size_t offset = 0;
    if (!ElementOffset(index, GetElementSize(type), tableData_t::kSize, offset))
        return false;

    const auto &h = table.header;
    double v = value;
    // Each factor undoes the one GetTableCellValue applies for the same kind; a new kind needs a
    // case in both.
    switch (h.kind) {
    case KR5Map::kKindRLXFuel:
    case KR5Map::kKindRLXBoost:
    case KR5Map::kKindRLXTrim:
        v *= 10.0;
        break;
    case KR5Map::kKindRLXClamp:
        if (h.subKind == 0 || h.subKind == 1)
            v *= k10BitCountsOfVolts;
        break;
    case KR5Map::kKindRLXTransform:
        v *= k10BitCountsOfVolts;
        break;
    case KR5Map::kKindRLXTargetLambda:
        v *= 1000.0;
        break;
    default:
        break;
    }

    // Cells round to the nearest count where axes truncate: 1 V in a clamp cell is 204.6 and
    // becomes 205, which reads back as 1.0.
    const double g = RoundTo(Pow10(GetDecimalExponent(type)) * v, 0);
    double raw = g;
    if (code == kElementOffset)
        raw = g > 60.0 ? (g - 60.0) * 0.5 + 60.0 + 100.0 : g + 100.0;
    // A value outside the element's range is stored as the nearest limit, and the result is still
    // true.
    StoreElement(table.data->cells, offset, code, ToStored(raw, code));
    return true;
}

// The pair is lowest and highest value. SetTableCellValue does not apply it, so a caller has to
// check before storing.
std::pair<double, double> GetTableValueLimits(const KR5TableHeader &header, uint16_t deviceType,
                                              const std::array<uint8_t, 20> *boostConfig)
{
    constexpr std::pair<double, double> kDefault{-100.0, 100.0};
    if (deviceType == KR5Map::kDeviceRLX) {
        switch (header.kind) {
        case KR5Map::kKindRLXFuel:
            return {-300.0, 300.0};
        case KR5Map::kKindRLXClamp:
            return header.valueChannel == 83 ? std::pair{0.0, 20000.0} : std::pair{0.0, 5.0};
        case KR5Map::kKindRLXBoost:
            // The low four bits of the first configuration byte select the boost style; a null
            // configuration gives the default limits.
            if (boostConfig && ((*boostConfig)[0] & 0x0F) == 2)
                return {0.0, 100.0};
            return kDefault;
        case KR5Map::kKindRLXTargetLambda:
            return {0.68, 1.22};
        default:
            return kDefault;
        }
    }
    if (deviceType == KR5Map::kDeviceKR5) {
        if (header.kind == KR5Map::kKindKR5Fuel)
            return {-100.0, 250.0};
        if (header.kind == KR5Map::kKindKR5Ignition)
            return {-20.0, 20.0};
    }
    return kDefault;
}

double RoundTo(double x, int digits)
{
    // NaN and infinities pass through unchanged, so a missing value stays recognisable.
    if (!std::isfinite(x))
        return x;
    const double scale = Pow10(digits);
    const double a = x * scale;
    // Beyond 2^52 every double is a whole number: nothing to round.
    if (!std::isfinite(a) || std::fabs(a) >= 4503599627370496.0)
        return x;
    // Halves go away from zero: with 0 digits, 2.5 becomes 3 and -2.5 becomes -3.
    return std::round(a) / scale;
}
