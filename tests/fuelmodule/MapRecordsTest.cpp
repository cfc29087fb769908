/*
 * Pins the stored byte layout of table headers, axis records, data blocks and channel lists by
 * comparing written bytes with literal expected ones and then reading them back. Multi-byte fields
 * are little-endian. The fixed-size records fill what short input lacks with zero, while oversized
 * input, or a channel count its bytes cannot satisfy, is refused. A refusal must leave the object
 * as it was, so the tests set a known value first and check it afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapRecords.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"

namespace {

// Each int is cut to its low 8 bits, so the lists hold byte values from 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

} // namespace

TEST(KR5TableHeader, WritesTheSixteenDeviceBytesFieldByField)
{
    KR5TableHeader h;
    h.flags = 0xC1; // position 1, host-created, has a y axis
    h.kind = 64;
    h.subKind = 0x03;
    h.valueChannel = 208;
    h.xAxisAddress = 0x80001234;
    h.yAxisAddress = 0x80005678;
    h.dataAddress = 0x00009ABC;
    const auto expected = Bytes({0xC1, 0x40, 0x03, 0xD0, 0x34, 0x12, 0x00, 0x80,
                                 0x78, 0x56, 0x00, 0x80, 0xBC, 0x9A, 0x00, 0x00});
    ByteWriter w;
    h.Write(w);
    EXPECT_EQ(w.Data(), expected);
    const auto array = h.ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(array.begin(), array.end()), expected);

    KR5TableHeader back;
    ASSERT_TRUE(back.Read(expected));
    EXPECT_EQ(back, h);
    EXPECT_EQ(back.PositionNumber(), 1);
    EXPECT_TRUE(back.HasYAxis());
}

TEST(KR5TableHeader, ShortInputIsZeroFilledAndLongInputRefused)
{
    KR5TableHeader h;
    // Five of the sixteen bytes: the fifth is the low byte of xAxisAddress, so that field becomes
    // 1 and the two addresses after it become 0.
    ASSERT_TRUE(h.Read(Bytes({0x02, 0x41, 0x00, 0x0D, 0x01})));
    EXPECT_EQ(h.flags, 0x02);
    EXPECT_EQ(h.kind, 0x41);
    EXPECT_EQ(h.xAxisAddress, 0x01u);
    EXPECT_EQ(h.dataAddress, 0u);

    const KR5TableHeader before = h;
    // One byte more than the header's sixteen; 0xFF throughout would show if any field were taken
    // over.
    EXPECT_FALSE(h.Read(std::vector<uint8_t>(17, 0xFF)));
    EXPECT_EQ(h, before);
}

TEST(AxisRecord, LayoutHoldsCountChannelReservedAndPackedValues)
{
    KR5Map map;
    map.deviceType = KR5Map::kDeviceKR5;
    axisInfo_t axis;
    axis.count = 3;
    axis.channelId = 13; // unsigned 16-bit, exponent 0
    axis.reserved = 0;
    EncodeChannelValue(map, axis, 0, 500, false);
    EncodeChannelValue(map, axis, 1, 1000, false);
    EncodeChannelValue(map, axis, 2, 1500, false);

    std::vector<uint8_t> expected = Bytes({0x03, 0x0D, 0x00, 0x00, 0xF4, 0x01, 0xE8, 0x03, 0xDC, 0x05});
    // Three two-byte values end at 4 + 6 = 10, and the rest of the full record is written as zero.
    expected.resize(axisInfo_t::kSize, 0);
    const auto whole = axis.ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.end()), expected);

    // A map file keeps only the used part: 4 + 3 x 2 bytes.
    ByteWriter used;
    ASSERT_TRUE(axis.Write(used, 10));
    EXPECT_EQ(used.Data(), std::vector<uint8_t>(expected.begin(), expected.begin() + 10));

    axisInfo_t back;
    // The non-zero filling shows that Read clears the values it gets no bytes for instead of
    // leaving them.
    back.values.fill(0x55);
    ASSERT_TRUE(back.Read(used.Data()));
    EXPECT_EQ(back, axis); // bytes beyond the stored part read as zero
}

TEST(AxisRecord, LengthsBeyondTheRecordAreRefused)
{
    axisInfo_t axis;
    axis.count = 7;
    ByteWriter w;
    EXPECT_FALSE(axis.Write(w, axisInfo_t::kSize + 1));
    EXPECT_EQ(w.Size(), 0u);
    EXPECT_FALSE(axis.Read(std::vector<uint8_t>(axisInfo_t::kSize + 1, 1)));
    EXPECT_EQ(axis.count, 7);
}

TEST(DataBlock, StoresAPrefixAndZeroFillsOnReadRefusingOversizeInput)
{
    auto block = std::make_unique<tableData_t>();
    block->cells.fill(0xEE);
    const auto stored = Bytes({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(block->Read(stored));
    EXPECT_EQ(block->cells[5], 6);
    EXPECT_EQ(block->cells[6], 0);
    EXPECT_EQ(block->cells[tableData_t::kSize - 1], 0);

    ByteWriter w;
    ASSERT_TRUE(block->Write(w, 4));
    EXPECT_EQ(w.Data(), Bytes({1, 2, 3, 4}));
    EXPECT_FALSE(block->Write(w, tableData_t::kSize + 1));
    EXPECT_FALSE(block->Read(std::vector<uint8_t>(tableData_t::kSize + 1, 9)));
    EXPECT_EQ(block->cells[0], 1);
}

TEST(ChannelListBytes, CountThenSixByteEntries)
{
    ChannelList list;
    // An entry stores the second argument first, in 16 bits, and the 32-bit code after it: 05 00,
    // then 07 00 F0 00.
    list.Add(0x00F00007, 5);
    list.Add(0x81F0000C, 0x0102);
    const auto expected = Bytes({0x02, 0x00, 0x00, 0x00,
                                 0x05, 0x00, 0x07, 0x00, 0xF0, 0x00,
                                 0x02, 0x01, 0x0C, 0x00, 0xF0, 0x81});
    ByteWriter w;
    list.Write(w);
    EXPECT_EQ(w.Data(), expected);

    ChannelList back;
    ASSERT_TRUE(back.Read(expected));
    EXPECT_EQ(back.Entries(), list.Entries());

    ByteWriter empty;
    ChannelList().Write(empty);
    EXPECT_EQ(empty.Data(), Bytes({0, 0, 0, 0}));
    ASSERT_TRUE(back.Read(empty.Data()));
    EXPECT_EQ(back.Count(), 0);
}

// The four-byte count is checked against the bytes present before the list is touched: count 3
// needs 4 + 3 x 6 = 22 bytes and gets 10. Two bytes, too few for the count itself, are refused as
// well.
TEST(ChannelListBytes, CountBeyondTheBytesIsRefusedAndLeavesTheList)
{
    ChannelList list;
    list.Add(11, 1);
    // Count 3 but only one entry present.
    EXPECT_FALSE(list.Read(Bytes({0x03, 0, 0, 0, 0x07, 0x00, 0x0A, 0x00, 0x00, 0x00})));
    // A count that would ask for gigabytes.
    EXPECT_FALSE(list.Read(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6})));
    EXPECT_FALSE(list.Read(Bytes({0x01, 0x00})));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entry(0).code, 11u);
}
