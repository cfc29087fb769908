/*
 * Checks byte-level reading and writing in little-endian order against literal byte arrays, and
 * that an access reaching past the end is refused, not partly done.
 */
#include <gtest/gtest.h>

#include "platform/bytes/Bytes.h"

TEST(ByteReader, ReadsLittleEndianFieldsInOrder)
{
    const uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0x12345678u);
    EXPECT_FLOAT_EQ(r.F32(), 1.0f);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, ReadPastEndFailsAndSticks)
{
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U16(), 0xBBAA);
    // The failed read takes nothing, so the position stays at 2 and 0xCC is still unread.
    EXPECT_EQ(r.U32(), 0u); // only one byte left
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Pos(), 2u);
    EXPECT_EQ(r.U8(), 0u); // failure is sticky even where a byte remains
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(r.Bytes(out, 1));
    EXPECT_EQ(out[0], 9);
}

TEST(ByteReader, HugeLengthFromAFileDoesNotWrap)
{
    const uint8_t data[] = {1, 2, 3, 4};
    ByteReader r(data, sizeof data);
    r.Skip(2);
    // An end computed as 2 + SIZE_MAX would wrap to 1 and seem to fit in the 4 bytes.
    EXPECT_TRUE(r.View(SIZE_MAX).empty());
    EXPECT_FALSE(r.Ok());
}

TEST(ByteWriter, WritesGoldenBytesAndFixedStrings)
{
    ByteWriter w;
    w.U16(0xBEEF);
    w.I32(-2);
    w.FixedString("ABCDEFGH", 5);
    w.F64(1.0);
    const std::vector<uint8_t> expected = {0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 'A', 'B', 'C', 'D', 0,
                                           0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(w.Data(), expected);
    EXPECT_TRUE(w.PatchU32(0, 0x11223344));
    // The 19 bytes end at index 18; a patch at 16 would need index 19.
    EXPECT_FALSE(w.PatchU32(w.Size() - 3, 1));
    EXPECT_EQ(w.Data()[0], 0x44);
}

TEST(FixedPositionAccess, OutOfRangeIsRefused)
{
    uint8_t buf[6] = {};
    EXPECT_TRUE(PutU32LE(buf, 2, 0xA1B2C3D4));
    EXPECT_FALSE(PutU32LE(buf, 3, 1));
    // Reads back the first value, so the refused write at 3 stored none of its bytes.
    EXPECT_EQ(GetU32LE(buf, 2), 0xA1B2C3D4u);
    EXPECT_EQ(GetU16LE(buf, 5), 0);
    EXPECT_EQ(GetU16LE(buf, 4), 0xA1B2);
}
