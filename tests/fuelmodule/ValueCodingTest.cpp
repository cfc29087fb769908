/*
 * Checks how raw little-endian elements in axis and table records turn into shown numbers and
 * back. Type lookups come first in that path: device type and channel id give a type word, its low
 * byte fixes the element's size and sign, and its high byte fixes the decimal exponent. Axis tests
 * then write or read through an axisInfo_t, while table tests go through a small map built by a
 * fixture, where the table kind also influences scaling. The remaining tests cover value limits
 * and the rounding helper. Each test builds its own maps, so they may run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"

namespace {

// One row serves both directions: the stored bytes must decode to the shown value, and the shown
// value must encode to the same bytes. For example 0x39 0x30 is 12345, and with exponent 2 it
// shows as 123.45.
struct CodingCase {
    uint8_t deviceType;
    // Meaningful only together with deviceType: id 1 is an unsigned byte on device 2 but a signed
    // 16-bit element on device 1.
    uint8_t channelId;
    std::vector<uint8_t> stored; // little-endian element
    double shown;
};

// Raw element to shown value and back, one row per element code and exponent.
const CodingCase kCodings[] = {
    {2, 1, {200}, 200},                             // 246, e 0
    {2, 124, {147}, 14.7},                          // 246, e 1
    {2, 122, {0x9C}, -100},                         // 245
    {2, 13, {0x34, 0x12}, 4660},                    // 244, e 0
    {2, 113, {0xD2, 0x04}, 123.4},                  // 244, e 1
    {2, 29, {0x39, 0x30}, 123.45},                  // 244, e 2
    {2, 18, {0x34, 0x30}, 12.34},                   // 244, e 3
    {2, 247, {0x18, 0xFC}, -1000},                  // 243, e 0
    {2, 36, {0x18, 0xFC}, -10},                     // 243, e 2
    {2, 6, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0}, // 242, e 0
    {2, 5, {0x39, 0x30, 0x00, 0x00}, 123.45},       // 242, e 2
    {2, 46, {0xC7, 0xCF, 0xFF, 0xFF}, -123.45},     // 241, e 2
    {2, 99, {0x34, 0x30, 0x00, 0x00}, 12.34},       // 241, e 3
    {2, 208, {0}, -100},                            // 249: shown + 100
    {2, 208, {160}, 60},
    {2, 208, {170}, 80}, // above 60 at half slope
    {2, 208, {255}, 250},
    {1, 1, {0xFB, 0xFF}, -5},                       // RLX 243
    {1, 6, {0x10, 0x27}, 10000},                    // RLX 244
    {1, 66, {0xFE}, 254},                           // RLX 246
    {1, 160, {0x00, 0x00, 0x00, 0x80}, 2147483648.0}, // RLX 242
    {1, 184, {0x00, 0x00, 0x00, 0x80}, -2147483648.0}, // RLX 241
    {1, 253, {0x80}, -128},                         // RLX 245
    {2, 29, {0x1D, 0x00}, 0.29}, // 0.29 x 100 is 28.999...: used to store 28
};

// The device type is set before any coding call because it selects the type table in which a
// channel id is looked up.
std::unique_ptr<KR5Map> MapOf(uint8_t deviceType)
{
    auto map = std::make_unique<KR5Map>();
    map->deviceType = deviceType;
    return map;
}

} // namespace

TEST(ValueCoding, AxisValuesDecodeAndEncodeBackToTheSameBytes)
{
    for (const auto &c : kCodings) {
        // Rows share the same assertion lines, so the trace names the failing one. The int casts
        // matter: a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "device " << int(c.deviceType) << " id " << int(c.channelId)
                                        << " shown " << c.shown);
        auto map = MapOf(c.deviceType);
        axisInfo_t axis;
        axis.count = 2;
        axis.channelId = c.channelId;
        const size_t size = c.stored.size();
        // Fatal on purpose, because the offsets below rely on this size. With a wrong size the
        // bytes would be placed in, or read from, a different element.
        ASSERT_EQ(GetElementSize(GetChannelValueType(c.channelId, c.deviceType)), static_cast<int>(size));
        // Using element 1 rather than 0 shows that the index is multiplied by the element size: a
        // 4-byte element starts at byte 4, a 2-byte one at byte 2.
        std::copy(c.stored.begin(), c.stored.end(), axis.values.begin() + size); // element 1
        EXPECT_DOUBLE_EQ(DecodeChannelValue(*map, axis, 1, false), c.shown);

        // Encoding goes into a fresh record, so the bytes compared below come from the encoder and
        // not from the copy above.
        axisInfo_t written;
        written.channelId = c.channelId;
        EncodeChannelValue(*map, written, 1, c.shown, false);
        EXPECT_EQ(std::vector<uint8_t>(written.values.begin() + size, written.values.begin() + 2 * size),
                  c.stored);
        EXPECT_EQ(written.values[0], 0); // element 0 untouched
    }
}

TEST(ValueCoding, EncodingClampsAtTheElementLimitsInsteadOfWrapping)
{
    struct Case {
        uint8_t channelId;
        double value;
        int64_t stored;
    };
    // Limits apply to the scaled number, not the entered one: 3.0e7 with exponent 2 becomes 3.0e9,
    // which exceeds 2147483647. For id 208 the entry 80 is in range and follows the half slope: 60
    // + 100 = 160, plus (80 - 60) / 2 = 10, gives 170.
    const Case cases[] = {
        {13, 70000, 65535},              // 244: used to wrap to 4464
        {13, -1, 0},
        {122, 200, 127},                 // 245
        {122, -200, -128},
        {1, 256, 255},                   // 246
        {247, 40000, 32767},             // 243
        {247, -40000, -32768},
        {46, 3.0e7, 2147483647},         // 241, e 2
        {46, -3.0e7, -2147483647 - 1},
        {6, -1, 0},                      // 242
        {6, 1.0e10, 4294967295},
        {208, 300, 255},                 // 249
        {208, -150, 0},
        {208, 80, 170},
        {208, -100, 0},
    };
    auto map = MapOf(KR5Map::kDeviceKR5);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int(c.channelId) << " value " << c.value);
        axisInfo_t axis;
        axis.channelId = c.channelId;
        // The return value is the number actually stored, after clamping, so callers can tell it
        // from what was entered.
        EXPECT_EQ(EncodeChannelValue(*map, axis, 0, c.value, false), c.stored);
        const double back = DecodeChannelValue(*map, axis, 0, false);
        const uint16_t type = GetChannelValueType(c.channelId, KR5Map::kDeviceKR5);
        // Offset elements are left out because their shown value is not the stored number divided
        // by a power of ten: 170 shows as 80. For the others, 2147483647 with exponent 2 must read
        // back as 21474836.47.
        if (GetElementCode(type) != kElementOffset) {
            const double expected = static_cast<double>(c.stored) / std::pow(10.0, GetDecimalExponent(type));
            EXPECT_DOUBLE_EQ(back, RoundTo(expected, 2));
        }
    }
}

// The last argument of both coding calls asks for percent. It changes the result on the throttle
// channel, while the voltage conversion applies with the argument false.
TEST(ValueCoding, ThrottlePercentAndVoltAxes)
{
    auto map = MapOf(KR5Map::kDeviceRLX);
    map->channelList = std::make_shared<ChannelList>();
    // Add takes the channel code first and the device id second. The axes below carry the device
    // id, so the special scaling is found through this list.
    map->channelList->Add(10, 9); // throttle position in percent on device id 9
    map->channelList->Add(7, 8);  // MAP In on device id 8: volts from counts

    axisInfo_t tps;
    tps.channelId = 9;
    EncodeChannelValue(*map, tps, 0, 255, false);
    EXPECT_DOUBLE_EQ(DecodeChannelValue(*map, tps, 0, true), 100);
    EXPECT_DOUBLE_EQ(DecodeChannelValue(*map, tps, 0, false), 255);
    // Full scale is 255 counts, so 60 percent is 60 x 2.55 = 153. Without the percent flag the
    // entry is stored as it stands, as the 50 below shows.
    EXPECT_EQ(EncodeChannelValue(*map, tps, 1, 100, true), 255);
    EXPECT_EQ(EncodeChannelValue(*map, tps, 1, 60, true), 153);
    EXPECT_EQ(EncodeChannelValue(*map, tps, 1, 50, false), 50);

    axisInfo_t volts;
    volts.channelId = 8;
    // The expected numbers fit 0.00489 volts per count. 4.89 / 0.00489 is 1000 on paper, but a
    // quotient a hair below it must not be cut to 999. 5.0 / 0.00489 is about 1022.49 and stores
    // 1022.
    EXPECT_EQ(EncodeChannelValue(*map, volts, 0, 4.89, false), 1000);
    EXPECT_DOUBLE_EQ(DecodeChannelValue(*map, volts, 0, false), 4.89);
    EXPECT_EQ(EncodeChannelValue(*map, volts, 0, 5.0, false), 1022); // genuine fractions still truncate
}

TEST(ValueCoding, AxisIndexBeyondCapacityReadsZeroAndWritesNothing)
{
    auto map = MapOf(KR5Map::kDeviceKR5);
    axisInfo_t axis;
    axis.channelId = 6; // 4-byte elements: 48 fit
    // Capacity is counted in elements of a 192-byte value area, so it follows the element size: 48
    // of four bytes, 96 of two, 192 of one.
    EXPECT_EQ(GetAxisCapacity(*map, axis), 48);
    const axisInfo_t before = axis;
    // Index 48 is the first one past the end and -1 the first one before the start. Both return 0,
    // which is also a valid stored value, so the result alone does not reveal a refused write.
    EXPECT_EQ(EncodeChannelValue(*map, axis, 48, 7, false), 0);
    EXPECT_EQ(EncodeChannelValue(*map, axis, -1, 7, false), 0);
    EXPECT_EQ(axis, before);
    EXPECT_EQ(DecodeChannelValue(*map, axis, 48, false), 0.0);

    axis.channelId = 13;
    EXPECT_EQ(GetAxisCapacity(*map, axis), 96);
    axis.channelId = 208;
    EXPECT_EQ(GetAxisCapacity(*map, axis), 192);
    axis.channelId = 255; // no channel: nothing stored
    EXPECT_EQ(GetAxisCapacity(*map, axis), 0);
    // With no value type the result is nonzero although no byte changes, so it must not be taken
    // as a stored number.
    EXPECT_EQ(EncodeChannelValue(*map, axis, 0, 7, false), -241);
    // Only the value bytes are compared here, since channelId has been changed since the snapshot
    // was taken.
    EXPECT_EQ(axis.values, before.values);
}

TEST(ValueCoding, ValueTypesOfBothDevices)
{
    EXPECT_EQ(GetChannelValueType(208, 1), 0); // the KR5's channels are unknown to the RLX table
    EXPECT_EQ(GetChannelValueType(208, 2), 249);
    // 0x01F6 is exponent 1 in the high byte and 0xF6 = 246 in the low byte.
    EXPECT_EQ(GetChannelValueType(124, 2), 0x01F6);
    EXPECT_EQ(GetChannelValueType(18, 2), 0x03F4);
    EXPECT_EQ(GetChannelValueType(99, 2), 0x03F1);
    EXPECT_EQ(GetChannelValueType(253, 1), 245);
    EXPECT_EQ(GetChannelValueType(66, 1), 246);
    EXPECT_EQ(GetChannelValueType(199, 1), 244);
    EXPECT_EQ(GetChannelValueType(198, 1), 0);
    EXPECT_EQ(GetChannelValueType(10, 3), 0);
    EXPECT_EQ(GetChannelValueType(0, 2), 0);
    EXPECT_EQ(GetChannelValueType(238, 2), 0);
    EXPECT_EQ(GetChannelValueType(300, 2), 0);
    // Codes 247 and 248 have sizes although neither device's table below assigns them to a
    // channel.
    EXPECT_EQ(GetElementSize(247), 4);
    EXPECT_EQ(GetElementSize(248), 1);
    EXPECT_EQ(GetElementSize(0), 0);
}

namespace {

// Both ends are included, so a single id is written with first equal to last.
struct IdRange {
    uint16_t first, last;
};

struct TypeRow {
    uint8_t code;
    // Number of decimal places: the stored integer is divided by ten to this power when shown.
    int8_t exponent;
    std::vector<IdRange> ids;
};

// The value types by device channel id, row by row as the devices define them.
const std::vector<TypeRow> kRLXTypes = {
    {243, 0, {{1, 5}, {96, 96}, {192, 192}, {196, 196}}},
    {244, 0, {{6, 10}, {22, 26}, {49, 65}, {67, 70}, {82, 83}, {156, 157}, {193, 195}, {197, 197}, {199, 199}}},
    {246, 0, {{66, 66}, {71, 81}}},
    {242, 0, {{160, 161}, {164, 179}, {190, 190}}},
    {241, 0, {{184, 189}}},
    {245, 0, {{253, 253}}},
};

const std::vector<TypeRow> kKR5Types = {
    {246, 0, {{1, 4}, {27, 27}, {31, 31}, {114, 114}, {166, 166}, {170, 170}, {193, 193}, {195, 195}, {248, 249}}},
    {246, 1, {{124, 125}}},
    {245, 0, {{122, 123}, {126, 127}, {212, 215}}},
    {244, 0, {{13, 17}, {23, 24}, {28, 28}, {32, 32}, {48, 48}, {64, 64}, {80, 80}, {98, 98}, {118, 118},
              {160, 160}, {167, 169}, {175, 176}, {230, 231}}},
    {244, 1, {{113, 113}, {119, 119}, {161, 165}, {197, 198}}},
    {244, 2, {{29, 29}, {35, 35}, {37, 37}, {42, 42}, {51, 51}, {53, 53}, {58, 58}, {67, 67}, {69, 69}, {74, 74},
              {83, 83}, {85, 85}, {90, 90}, {171, 174}, {224, 224}, {227, 227}}},
    {244, 3, {{18, 22}, {25, 26}, {117, 117}, {232, 237}, {239, 241}, {243, 243}, {245, 245}}},
    {243, 0, {{247, 247}}},
    {243, 2, {{36, 36}, {43, 43}, {52, 52}, {59, 59}, {68, 68}, {75, 75}, {84, 84}, {91, 91}, {242, 242},
              {244, 244}, {246, 246}}},
    {242, 0, {{6, 9}, {12, 12}, {33, 34}, {38, 41}, {44, 44}, {47, 47}, {49, 50}, {54, 57}, {60, 60}, {63, 63},
              {65, 66}, {70, 73}, {76, 76}, {79, 79}, {81, 82}, {86, 89}, {92, 92}, {95, 97}, {100, 101}}},
    {242, 2, {{5, 5}}},
    {242, 3, {{30, 30}, {192, 192}}},
    {241, 2, {{46, 46}, {62, 62}, {78, 78}, {94, 94}}},
    {241, 3, {{99, 99}}},
    {249, 0, {{208, 211}}},
};

// Every id 0 to 255: the row's type word, 0 for ids in no row.
std::array<uint16_t, 256> Expand(const std::vector<TypeRow> &rows)
{
    // Zero marks an id that no row has claimed yet. This works because no row uses element code 0.
    std::array<uint16_t, 256> types{};
    for (const TypeRow &row : rows) {
        for (const IdRange &range : row.ids) {
            // The counter is wider than a byte so that a range ending at 255 could still
            // terminate.
            for (uint16_t id = range.first; id <= range.last; ++id) {
                // Non-fatal because gtest's ASSERT macros need a void function. On an overlap the
                // later row wins and the test is reported as failed.
                EXPECT_EQ(types[id], 0) << "id " << id << " is in two rows";
                // Exponent 2 with code 244 gives 2 x 256 + 244 = 0x02F4. Going through uint8_t
                // keeps a negative exponent from spreading sign bits over the word.
                types[id] = static_cast<uint16_t>(static_cast<uint8_t>(row.exponent) << 8 | row.code);
            }
        }
    }
    return types;
}

} // namespace

TEST(ValueCoding, EveryIdOfBothDevicesHasItsValueType)
{
    struct Device {
        uint16_t type;
        std::array<uint16_t, 256> expected;
    };
    const Device devices[] = {{KR5Map::kDeviceRLX, Expand(kRLXTypes)}, {KR5Map::kDeviceKR5, Expand(kKR5Types)}};
    for (const Device &device : devices) {
        for (uint16_t id = 0; id < 256; ++id)
            EXPECT_EQ(GetChannelValueType(id, device.type), device.expected[id]) << "device " << device.type << " id "
                                                                                 << id;
        // 300 cut to a byte would be 44, a valid KR5 id, so this catches a lookup that drops the
        // high byte.
        for (uint16_t id : {256, 300, 0xFFFF})
            EXPECT_EQ(GetChannelValueType(id, device.type), 0) << id;
    }
    for (uint16_t other : {0, 3, 0xFFFF})
        for (uint16_t id = 0; id < 256; ++id)
            EXPECT_EQ(GetChannelValueType(id, other), 0) << "device " << other << " id " << id;
}

namespace {

// A table over an x axis of `columns` values with its own data block.
struct TableFixture {
    // The map owns the axis, data block and table, while the table holds plain pointers to them.
    // One of these points at defaultAxis inside the map member itself, so a fixture has to stay
    // where it was built.
    explicit TableFixture(uint8_t deviceType, uint8_t kind, uint8_t subKind, uint8_t valueChannel, uint8_t columns)
    {
        map.deviceType = deviceType;
        map.axes.push_back(std::make_unique<axisInfo_t>());
        map.axes[0]->count = columns;
        map.axes[0]->channelId = 1;
        map.dataBlocks.push_back(std::make_unique<tableData_t>());
        auto t = std::make_unique<KR5Table>();
        t->header.kind = kind;
        t->header.subKind = subKind;
        t->header.valueChannel = valueChannel;
        t->xAxis = map.axes[0].get();
        t->yAxis = &map.defaultAxis;
        t->data = map.dataBlocks[0].get();
        // Taken before ownership moves into the map. Moving the unique_ptr leaves the table at the
        // same address, so the pointer stays valid as long as the map keeps it.
        table = t.get();
        map.tables.push_back(std::move(t));
    }
    KR5Map map;
    KR5Table *table = nullptr;
};

} // namespace

TEST(TableCells, ScaledByTableKind)
{
    struct Case {
        uint8_t deviceType, kind, subKind, channel;
        double entered;
        std::vector<uint8_t> stored;
        double shown;
    };
    // 2-byte cells are little-endian: 123.4 in tenths is 1234 = 0x04D2, and 0.85 in thousandths is
    // 850 = 0x0352. Voltage cells map 5 volts to 1023 counts, unlike the voltage axis above, where
    // 5.0 gives 1022.
    const Case cases[] = {
        {1, 1, 0, 1, 123.4, {0xD2, 0x04}, 123.4},     // RLX fuel: tenths
        {1, 9, 0, 1, -2.5, {0xE7, 0xFF}, -2.5},       // trim: tenths, halves away from zero
        {1, 3, 0, 6, 5.0, {0xFF, 0x03}, 5.0},         // clamp of a voltage input: 10-bit counts
        {1, 3, 2, 83, 1500, {0xDC, 0x05}, 1500},      // clamp of another input: unscaled
        {1, 10, 0, 6, 2.5, {0x00, 0x02}, 2.5},        // transform: 511.5 counts round to 512
        {1, 8, 0, 6, 0.85, {0x52, 0x03}, 0.85},       // target lambda: thousandths
        {2, 64, 1, 208, 80, {170}, 80},               // KR5 fuel on an offset byte, unrounded
        {2, 64, 1, 208, -37, {63}, -37},
        {2, 65, 1, 212, -7, {0xF9}, -7},              // KR5 ignition, signed byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " entered " << c.entered);
        TableFixture f(c.deviceType, c.kind, c.subKind, c.channel, 4);
        const size_t size = c.stored.size();
        // Row 2, column 3 (1-based) is element 1 x 4 + 2.
        ASSERT_TRUE(SetTableCellValue(f.map, *f.table, 2, 3, 4, c.entered));
        const size_t at = 6 * size;
        EXPECT_EQ(std::vector<uint8_t>(f.table->data->cells.begin() + at, f.table->data->cells.begin() + at + size),
                  c.stored);
        // The getter counts rows and columns from 0 and the setter from 1, so (1, 2) here is the
        // cell written as (2, 3).
        EXPECT_DOUBLE_EQ(GetTableCellValue(f.map, *f.table, 1, 2), c.shown);
    }
}

// Bytes are placed directly in the block, so decoding is checked without the encoder; matching
// errors in both directions would cancel out in a round trip.
TEST(TableCells, StoredValuesShowAsThePartsOfTheDevicesSay)
{
    TableFixture rlx(1, 1, 0, 1, 4);
    rlx.table->data->cells[0] = 0xD2; // 1234
    rlx.table->data->cells[1] = 0x04;
    EXPECT_DOUBLE_EQ(GetTableCellValue(rlx.map, *rlx.table, 0, 0), 123.4);

    TableFixture clamp(1, 3, 0, 6, 4);
    clamp.table->data->cells[0] = 0xFF; // 1023
    clamp.table->data->cells[1] = 0x03;
    EXPECT_DOUBLE_EQ(GetTableCellValue(clamp.map, *clamp.table, 0, 0), 5.0);

    // The KR5 fuel cell is not rounded: 171 reads (71 - 60) x 2 + 60.
    TableFixture kr5(2, 64, 1, 208, 4);
    kr5.table->data->cells[0] = 171;
    EXPECT_DOUBLE_EQ(GetTableCellValue(kr5.map, *kr5.table, 0, 0), 82);
}

TEST(TableCells, CellsOutsideTheDataBlockAreNeverTouched)
{
    // 192 columns of 4-byte cells: row 48 starts exactly at the end of the block.
    TableFixture f(1, 2, 0, 184, 192);
    // A nonzero pattern makes the zero results below telling: a wrapped or clamped index would
    // read 0x11 bytes instead of 0.
    f.table->data->cells.fill(0x11);
    // One row is 192 x 4 = 768 bytes, so this cell is element 47 x 192 + 191 = 9215 and fills
    // bytes 36860 to 36863, the last four.
    EXPECT_TRUE(SetTableCellValue(f.map, *f.table, 48, 192, 192, 1)); // last cell of the block
    EXPECT_FALSE(SetTableCellValue(f.map, *f.table, 49, 1, 192, 1));
    EXPECT_FALSE(SetTableCellValue(f.map, *f.table, 1, 1, -5, 1));
    EXPECT_FALSE(SetTableCellValue(f.map, *f.table, 0, 1, 192, 1));
    // The byte offset is about 4 x 10^12, far beyond 32 bits, so the bounds check has to survive
    // the multiplication without wrapping back into the block.
    EXPECT_FALSE(SetTableCellValue(f.map, *f.table, 1000000, 1000000, 1000000, 1));
    EXPECT_EQ(GetTableCellValue(f.map, *f.table, 48, 0), 0.0);
    EXPECT_EQ(GetTableCellValue(f.map, *f.table, -1, 0), 0.0);
    EXPECT_EQ(GetTableCellValue(f.map, *f.table, 0, 100000), 0.0);
    EXPECT_EQ(f.table->data->cells[0], 0x11);

    KR5Table bare; // no records at all
    EXPECT_EQ(GetTableCellValue(f.map, bare, 0, 0), 0.0);
    EXPECT_FALSE(SetTableCellValue(f.map, bare, 1, 1, 1, 1));
}

TEST(TableLimits, ByDeviceKindAndBoostMode)
{
    struct Case {
        uint16_t deviceType;
        uint8_t kind, channel;
        int boostMode; // -1: no boost configuration
        double lo, hi;
    };
    // Mode 0x12 must give the same limits as 2, so the mode byte cannot simply be compared with 2.
    // Kind 1 also shows that limits depend on the device: -300 to 300 on device 1, -100 to 100 on
    // the others.
    const Case cases[] = {
        {1, 1, 0, -1, -300, 300},   {1, 3, 83, -1, 0, 20000}, {1, 3, 6, -1, 0, 5},
        {1, 6, 0, 2, 0, 100},       {1, 6, 0, 0x12, 0, 100},  {1, 6, 0, 1, -100, 100},
        {1, 6, 0, -1, -100, 100},   {1, 8, 0, -1, 0.68, 1.22}, {1, 2, 0, -1, -100, 100},
        {2, 64, 0, -1, -100, 250},  {2, 65, 0, -1, -20, 20},  {2, 1, 0, -1, -100, 100},
        {3, 1, 0, -1, -100, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.deviceType << " kind " << int(c.kind));
        KR5TableHeader h;
        h.kind = c.kind;
        h.valueChannel = c.channel;
        std::array<uint8_t, 20> boost{};
        // A boostMode of -1 becomes 255 here, but that byte is not used because the call below
        // then passes nullptr.
        boost[0] = static_cast<uint8_t>(c.boostMode);
        const auto [lo, hi] = GetTableValueLimits(h, c.deviceType, c.boostMode < 0 ? nullptr : &boost);
        EXPECT_DOUBLE_EQ(lo, c.lo);
        EXPECT_DOUBLE_EQ(hi, c.hi);
    }
}

TEST(RoundTo, HalvesAwayFromZero)
{
    // 1.25 is exact in binary, so this is a true half: 12.5 goes to 13. Rounding halves to even
    // would give 1.2.
    EXPECT_DOUBLE_EQ(RoundTo(1.25, 1), 1.3);
    EXPECT_DOUBLE_EQ(RoundTo(-1.25, 1), -1.3);
    EXPECT_DOUBLE_EQ(RoundTo(7.5, 0), 8);
    EXPECT_DOUBLE_EQ(RoundTo(-7.5, 0), -8);
    EXPECT_DOUBLE_EQ(RoundTo(0.4, 0), 0);
    EXPECT_DOUBLE_EQ(RoundTo(123.456, 2), 123.46);
    // Negative digits round left of the decimal point: 1250 / 100 = 12.5, which becomes 13 and
    // then 1300.
    EXPECT_DOUBLE_EQ(RoundTo(1250, -2), 1300);
}

TEST(RoundTo, LargeValuesNoLongerOverflowThroughA32BitInteger)
{
    // These used to be cut to a 32-bit integer and come back as garbage.
    EXPECT_DOUBLE_EQ(RoundTo(2147483647.5, 0), 2147483648.0);
    EXPECT_DOUBLE_EQ(RoundTo(-3000000000.4, 0), -3000000000.0);
    EXPECT_DOUBLE_EQ(RoundTo(5.0e9, 0), 5.0e9);
    EXPECT_DOUBLE_EQ(RoundTo(123456789.125, 2), 123456789.13);
    // The largest unsigned 32-bit element scales to 429496729500 at two decimals, so the scaled
    // value needs more than 32 bits even when the input fits.
    EXPECT_DOUBLE_EQ(RoundTo(4294967295.0, 2), 4294967295.0);
    EXPECT_DOUBLE_EQ(RoundTo(1.0e300, 2), 1.0e300);
    EXPECT_DOUBLE_EQ(RoundTo(9007199254740991.0, 0), 9007199254740991.0);
    // Infinity and NaN have to pass through unchanged; converting either to an integer type is
    // undefined in C++.
    EXPECT_TRUE(std::isinf(RoundTo(std::numeric_limits<double>::infinity(), 2)));
    EXPECT_TRUE(std::isnan(RoundTo(std::numeric_limits<double>::quiet_NaN(), 2)));
}
