/*
 * Pins down the two byte layouts of a channel identity and the rules for comparing it. The stored
 * form takes 72 bytes and goes through ByteWriter and ByteReader; the packed form takes 30 and is
 * read from a raw pointer and length. Both are checked against bytes written out by hand, so a
 * mistake made alike in writer and reader cannot cancel out. Input that is too short must be
 * turned down without changing the identity.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ChannelID.h"
#include "platform/bytes/Bytes.h"

namespace {

// The bytes within each field differ, so a swapped byte order or a shifted field shows up in the
// written output.
ChannelID SampleId()
{
    ChannelID id;
    id.Kind = 0x0208;
    id.Source.SetWords(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    id.TypeID = 0x1122;
    id.Index = 0x3344;
    id.ParamID = 0x55667788;
    id.FileKey = 0x99AABBCC;
    return id;
}

} // namespace

TEST(ChannelID, FreshIdentityIsEmpty)
{
    ChannelID id;
    EXPECT_EQ(id.Kind, 0);
    EXPECT_TRUE(id.Source.IsNull());
    EXPECT_EQ(id.TypeID, 0);
    EXPECT_EQ(id.Index, 0);
    EXPECT_EQ(id.ParamID, 0u);
    EXPECT_EQ(id.FileKey, 0u);
}

TEST(ChannelID, StoredFormIs72BytesWithFieldsAtTheirOffsets)
{
    // The sizes add up as 4 for the kind, 4 for the set flag, 16 source bytes, 32 characters of
    // source text, 4 for terminator and padding, and 12 for the tail: 72.
    std::vector<uint8_t> expected = {
        0x08, 0x02, 0x00, 0x00, // kind, zero
        0x01, 0x00, 0x00, 0x00, // source: set flag, zero
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    };
    const char *text = "0102030405060708090A0B0C0D0E0F10";
    for (int i = 0; i < 32; ++i)
        expected.push_back(static_cast<uint8_t>(text[i]));
    for (int i = 0; i < 4; ++i) // text terminator, then 3 zero bytes
        expected.push_back(0);
    // Type id at 60, index at 62, parameter id at 64 and file key at 68, each with its low byte
    // first.
    const std::vector<uint8_t> tail = {0x22, 0x11, 0x44, 0x33, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99};
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(expected.size(), 72u);

    ByteWriter w;
    SampleId().WriteStored(w);
    EXPECT_EQ(w.Data(), expected);

    ChannelID back;
    ByteReader r(expected.data(), expected.size());
    ASSERT_TRUE(back.ReadStored(r));
    EXPECT_EQ(r.Pos(), 72u);
    EXPECT_TRUE(back.Equals(SampleId()));
    // Checked on its own because Equals does not look at the file key, so the line above would
    // pass with a wrong one.
    EXPECT_EQ(back.FileKey, 0x99AABBCCu);
    EXPECT_EQ(back.Source.IsSet(), 1);
}

TEST(ChannelID, ShortStoredFormIsRefused)
{
    ByteWriter w;
    SampleId().WriteStored(w);
    ChannelID id;
    // One byte less than the full form. The read must fail, and the identity must still have its
    // initial kind.
    ByteReader r(w.Data().data(), 71);
    EXPECT_FALSE(id.ReadStored(r));
    EXPECT_EQ(id.Kind, 0);
}

TEST(ChannelID, PackedFormIs30BytesWithFieldsAtTheirOffsets)
{
    // The same fields without padding, set flag or source text: 2 + 16 + 2 + 2 + 4 + 4 = 30 bytes.
    const std::vector<uint8_t> expected = {
        0x08, 0x02,                                                                                     // kind
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, // source
        0x22, 0x11,                                                                                     // type id
        0x44, 0x33,                                                                                     // index
        0x88, 0x77, 0x66, 0x55,                                                                         // parameter id
        0xCC, 0xBB, 0xAA, 0x99,                                                                         // file key
    };
    ByteWriter w;
    SampleId().WritePacked(w);
    EXPECT_EQ(w.Data(), expected);
}

TEST(ChannelID, ReadPackedDecodesKnownBytes)
{
    std::vector<uint8_t> bytes = {0x08, 0x00};
    for (uint8_t b = 1; b <= 0x10; ++b)
        bytes.push_back(b);
    const std::vector<uint8_t> tail = {0x02, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), tail.begin(), tail.end());

    ChannelID id;
    // Preset to a nonzero value so that the zero expected below proves the field was read and not
    // merely left alone.
    id.FileKey = 77;
    id.ReadPacked(bytes.data(), bytes.size());
    EXPECT_EQ(id.Kind, 8);
    EXPECT_EQ(id.Source.GetText(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(id.TypeID, 2);
    EXPECT_EQ(id.Index, 1);
    EXPECT_EQ(id.ParamID, 5u);
    EXPECT_EQ(id.FileKey, 0u);
}

TEST(ChannelID, ReadPackedWithTooFewBytesLeavesIdentity)
{
    ByteWriter w;
    ChannelID other;
    other.Kind = 3;
    other.WritePacked(w);
    // The buffer really holds 30 bytes, so it is the length argument alone that must stop the
    // read. 29 is the closest length that is still too short.
    for (size_t length : {size_t(0), size_t(1), size_t(29)}) {
        ChannelID id = SampleId();
        id.ReadPacked(w.Data().data(), length);
        EXPECT_TRUE(id.Equals(SampleId())) << length;
        EXPECT_EQ(id.FileKey, SampleId().FileKey);
    }
    ChannelID id = SampleId();
    // A sufficient length does not make up for a null pointer; the identity keeps its old values.
    id.ReadPacked(nullptr, 30);
    EXPECT_TRUE(id.Equals(SampleId()));
}

TEST(ChannelID, EqualsIgnoresFileKeyOnly)
{
    ChannelID a = SampleId(), b = SampleId();
    b.FileKey = 1;
    EXPECT_TRUE(a.Equals(b));
    // Each call changes one field of a fresh copy, so a field that Equals skipped could not hide
    // behind another difference.
    auto differs = [&](auto change) {
        ChannelID c = SampleId();
        change(c);
        return !a.Equals(c);
    };
    EXPECT_TRUE(differs([](ChannelID &c) { c.Kind = 9; }));
    EXPECT_TRUE(differs([](ChannelID &c) { c.TypeID = 9; }));
    EXPECT_TRUE(differs([](ChannelID &c) { c.Index = 9; }));
    EXPECT_TRUE(differs([](ChannelID &c) { c.ParamID = 9; }));
    // The same hex digits in lower case count as a different source.
    EXPECT_TRUE(differs([](ChannelID &c) { c.Source.SetText("0102030405060708090a0b0c0d0e0f10"); }));
}
