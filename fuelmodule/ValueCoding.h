#pragma once

#include <array>
#include <cstdint>
#include <utility>

class KR5Map;
class KR5Table;
struct KR5TableHeader;
struct axisInfo_t;

// How the fuel devices code their values. A value type's low byte is the
// element code, its high byte a signed decimal exponent e: stored value =
// shown value x 10^e (before the table-kind factors).
constexpr uint8_t kElementS32 = 241;
constexpr uint8_t kElementU32 = 242;
constexpr uint8_t kElementS16 = 243;
constexpr uint8_t kElementU16 = 244;
constexpr uint8_t kElementS8 = 245;
constexpr uint8_t kElementU8 = 246;
constexpr uint8_t kElementRaw4 = 247;  // not decoded
constexpr uint8_t kElementRaw1 = 248;  // not decoded
constexpr uint8_t kElementOffset = 249; // shown + 100, half slope above 60

constexpr uint8_t GetElementCode(uint16_t valueType) { return static_cast<uint8_t>(valueType & 0xFF); }
constexpr int GetDecimalExponent(uint16_t valueType) { return static_cast<int8_t>(valueType >> 8); }

// Value type of a device channel id for device type 1 (RLX) or 2 (KR5); 0
// for any other id or device type.
uint16_t GetChannelValueType(uint16_t channelId, uint16_t deviceType);
// Bytes of one stored element (axis value or table cell) of the value type's
// code: 4 for 241, 242 and 247, 2 for 243 and 244, 1 for 245, 246, 248 and
// 249; 0 for a channel without a type.
int GetElementSize(uint16_t valueType);
// Bytes of a live raw value (a channel read or a streamed frame value): as
// stored, except that the offset byte 249 is not read live and takes none.
uint32_t GetRawValueSize(uint16_t valueType);

// How many values the axis record holds for its channel's element code: 48,
// 96 or 192; 0 for a code that is not stored in axes.
int GetAxisCapacity(const KR5Map &map, const axisInfo_t &axis);

// One axis value as shown (rounded to two decimals); 0 for an index beyond the
// axis record's capacity. The percent flag shows the throttle-percent channel
// in percent of full scale.
double DecodeChannelValue(const KR5Map &map, const axisInfo_t &axis, int index, bool percent);
// Writes one axis value and answers the stored integer. Values beyond the
// element's range are stored as its nearest limit. An index beyond the axis
// record's capacity writes nothing and answers 0; a code that is not stored in
// axes writes nothing and answers the element code minus 241.
int64_t EncodeChannelValue(const KR5Map &map, axisInfo_t &axis, int index, double value, bool percent);

// One cell as shown; row and column counted from 0. 0 for a cell outside the
// data block or a table without records.
double GetTableCellValue(const KR5Map &map, const KR5Table &table, int row, int column);
// Stores one cell; row and column counted from 1, columnCount cells per row.
// Values beyond the element's range are stored as its nearest limit. False,
// and nothing written, for a cell outside the data block.
bool SetTableCellValue(const KR5Map &map, KR5Table &table, int row, int column, int columnCount, double value);

// The allowed range (minimum, maximum) of a table's cells.
std::pair<double, double> GetTableValueLimits(const KR5TableHeader &header, uint16_t deviceType,
                                              const std::array<uint8_t, 20> *boostConfig);

// x rounded half away from zero to the given number of decimal places. Exact
// for every finite double: nothing passes through a 32-bit integer.
double RoundTo(double x, int digits);
