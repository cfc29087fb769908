/*
 * Pins the byte layout of graph settings, channel identifiers and user records by comparing
 * written bytes with hand-built ones and reading them back. Objects go through WriteStored into a
 * ByteWriter, whose bytes then feed a ByteReader and ReadStored or ReadStoredChannelID. Numbers
 * are little-endian; graph settings and channels have a fixed size, while a user record grows with
 * its texts. A failed read has to leave its target as it was.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/ChannelID.h"
#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "core/StoredIdentity.h"
#include "platform/bytes/Bytes.h"

namespace {

// Writes the low `width` bytes of `value` at `pos`, lowest byte first: 0x461C4000 becomes 00 40 1C
// 46. It overwrites and does not grow the vector, so pos + width must lie within it.
void Put(std::vector<uint8_t> &v, size_t pos, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        v[pos + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Appends a text the way a user record stores it: a four-byte length, lowest byte first, then the
// characters without a terminator. "Ann" becomes 03 00 00 00 41 6E 6E.
void Text(std::vector<uint8_t> &v, const std::string &s)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(s.size() >> (8 * i)));
    v.insert(v.end(), s.begin(), s.end());
}

} // namespace

TEST(GraphSettingsRecord, DefaultRecordHasGoldenBytes)
{
    // 540 is 36 bytes of settings plus seven channels of 72 bytes: X at 36 and six Y channels from
    // 108. An unset channel is all zeros, its text field included.
    std::vector<uint8_t> expected(540, 0);
    Put(expected, 0, 1, 4);        // mouse mode: pan
    Put(expected, 8, 1, 4);        // one pane
    Put(expected, 16, 5, 4);       // smoothing
    expected[20] = 1;              // key shown
    expected[23] = 1;              // file name
    expected[24] = 1;              // channel names
    Put(expected, 32, 0x461C4000u, 4); // 10000.0f

    ByteWriter w;
    GraphSettings().WriteStored(w);
    EXPECT_EQ(w.Data(), expected);
}

TEST(GraphSettingsRecord, FieldsSitAtTheirOffsetsAndRoundTrip)
{
    GraphSettings g;
    g.MouseMode = 2;
    g.CursorShown = 1;
    g.AxesLocked = 1;
    g.GraphCount = 3;
    g.NotesVisible = 1;
    g.Smoothing = 0;
    g.ShowAUC = 1;
    g.AUCStart = 1.5f;
    g.XChannel.Kind = 8;
    // Each word is stored lowest byte first, so 0x04030201 gives the bytes 01 02 03 04 and the
    // text starts with 01020304.
    g.XChannel.Source.SetWords(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    g.XChannel.TypeID = 2;
    g.XChannel.Index = 1;
    g.XChannel.ParamID = 5;
    g.XChannel.FileKey = 77;
    g.YChannels[5].Kind = 10;

    ByteWriter w;
    g.WriteStored(w);
    const std::vector<uint8_t> &b = w.Data();
    ASSERT_EQ(b.size(), 540u);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(b[8], 3);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(GetF32LE(b, 28), 1.5f);
    EXPECT_EQ(GetU16LE(b, 36), 8);   // X channel kind
    EXPECT_EQ(b[40], 1);             // its source's set flag
    EXPECT_EQ(b[44], 0x01);          // raw source bytes
    EXPECT_EQ(b[59], 0x10);
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 92), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(b[92], 0);             // text terminator
    EXPECT_EQ(GetU16LE(b, 96), 2);   // type id
    EXPECT_EQ(GetU16LE(b, 98), 1);   // index
    EXPECT_EQ(GetU32LE(b, 100), 5u); // parameter id
    EXPECT_EQ(GetU32LE(b, 104), 77u);
    // This channel starts at 468, and its 72 bytes end exactly at 540.
    EXPECT_EQ(GetU16LE(b, 108 + 5 * 72), 10); // sixth Y channel

    GraphSettings back;
    back.Smoothing = 4;
    ByteReader r(b);
    ASSERT_TRUE(back.ReadStored(r));
    EXPECT_EQ(back.MouseMode, 2);
    EXPECT_EQ(back.GraphCount, 3);
    EXPECT_EQ(back.Smoothing, 0);
    EXPECT_EQ(back.AUCEnd, 10000.0f);
    EXPECT_EQ(back.XChannel.Source.GetText(), g.XChannel.Source.GetText());
    EXPECT_EQ(back.XChannel.FileKey, 77u);
    EXPECT_EQ(back.YChannels[5].Kind, 10);

    ByteReader shortReader(b.data(), 539);
    EXPECT_FALSE(back.ReadStored(shortReader));
    EXPECT_EQ(back.GraphCount, 3) << "unchanged";
}

TEST(UserRecord, EmptyTextsGive79BytesInFieldOrder)
{
    KVUser u;
    u.Name.clear();
    u.UserFileName.clear();
    u.Value = 0x1234;
    u.Flag = 1;
    ByteWriter w;
    u.WriteStored(w);
    // Five length prefixes of 4 bytes, 56 for the identifier, 2 for the value and 1 for the flag:
    // 20 + 56 + 2 + 1 = 79.
    EXPECT_EQ(w.Size(), 79u);
    EXPECT_EQ(u.StoredSize(), 79u);
    // three empty texts, 56 identifier bytes, the value, the flag, two empty texts
    std::vector<uint8_t> expected(12 + 56, 0);
    expected.push_back(0x34);
    expected.push_back(0x12);
    expected.push_back(1);
    expected.insert(expected.end(), 8, 0);
    EXPECT_EQ(w.Data(), expected);
}

TEST(UserRecord, TextsAndIdentifierRoundTrip)
{
    KVUser u;
    u.Name = "Ann";
    u.SecondText = "Shop";
    u.Contact = "ann@example.org";
    u.Guid.SetText("00112233445566778899AABBCCDDEEFF");
    u.Value = 7;
    u.Flag = 0;
    u.UserFileName = "Ann.usr";
    u.ExtraText = "x";
    ByteWriter w;
    u.WriteStored(w);
    std::vector<uint8_t> head;
    Text(head, "Ann");
    Text(head, "Shop");
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w.Data().begin()));
    EXPECT_EQ(w.Size(), 79u + 3 + 4 + 15 + 7 + 1);

    KVUser back;
    ByteReader r(w.Data());
    ASSERT_TRUE(back.ReadStored(r));
    EXPECT_EQ(back.Name, "Ann");
    EXPECT_EQ(back.Contact, "ann@example.org");
    EXPECT_EQ(back.Guid.GetText(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(back.Value, 7);
    EXPECT_EQ(back.Flag, 0);
    EXPECT_EQ(back.UserFileName, "Ann.usr");
    EXPECT_EQ(back.ExtraText, "x");
}

TEST(UserRecord, LengthPrefixPastTheEndLeavesTheRecordUnchanged)
{
    KVUser u;
    ByteWriter w;
    u.WriteStored(w);
    std::vector<uint8_t> bytes = w.Take();
    // Added to position 4 in 32 bits, 0xFFFFFFFF would wrap to 3 and slip past a bounds check made
    // that way.
    for (uint32_t claimed : {5u, 1000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bad = bytes;
        Put(bad, 0, claimed, 4); // the name claims more than there is
        KVUser back;
        back.Name = "kept";
        // Cut to 9 bytes, the name itself still fits (4 + 5) and the read fails at the next text.
        // The kept name shows that fields reach the record only after the whole read has
        // succeeded.
        if (claimed == 5u)
            bad.resize(9);
        ByteReader r(bad);
        EXPECT_FALSE(back.ReadStored(r)) << claimed;
        EXPECT_EQ(back.Name, "kept");
    }
    // Cut anywhere: never a partial record.
    for (size_t n = 0; n < bytes.size(); ++n) {
        KVUser back;
        back.Contact = "kept";
        ByteReader r(bytes.data(), n);
        EXPECT_FALSE(back.ReadStored(r)) << n;
        EXPECT_EQ(back.Contact, "kept");
    }
}

TEST(StoredIdentity, UnterminatedIdentifierTextIsRebuiltFromItsBytes)
{
    ChannelID id;
    id.Kind = 4;
    id.Source.SetWords(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    id.ParamID = 9;
    ByteWriter w;
    id.WriteStored(w);
    std::vector<uint8_t> b = w.Take();
    // The 33-byte text field filled with letters and no terminator, as a
    // damaged or foreign file may hold it.
    for (size_t i = 24; i < 24 + 33; ++i)
        b[i] = 'Z';
    ChannelID back;
    ByteReader r(b);
    ASSERT_TRUE(ReadStoredChannelID(r, back));
    // The damaged text does not shift what follows: the reader consumes the full fixed 72 bytes.
    EXPECT_EQ(r.Pos(), 72u);
    EXPECT_EQ(back.Kind, 4);
    EXPECT_EQ(back.Source.GetText(), "11111111222222223333333344444444");
    EXPECT_EQ(back.ParamID, 9u);

    ByteReader tooShort(b.data(), 71);
    back.Kind = 99;
    EXPECT_FALSE(ReadStoredChannelID(tooShort, back));
    EXPECT_EQ(back.Kind, 99);
}
