/*
 * Checks an identifier that can be set from four words or from text and read back as text, as
 * sixteen bytes or as a 56-byte stored form. Most tests start from one sample whose bytes count
 * from 1 to 16, so a byte in the wrong place shows at once. The refusal tests start from that same
 * filled sample, which lets them prove that a rejected input leaves the earlier value standing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/KVGUID.h"
#include "platform/bytes/Bytes.h"

namespace {

KVGUID CountingGuid()
{
    KVGUID g;
    // Each word goes in low byte first: 0x04030201 becomes the bytes 01 02 03 04, so the four
    // words together give 01 to 10 hexadecimal in order.
    g.SetWords(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    return g;
}

} // namespace

TEST(KVGUID, FreshIdentifierIsNullAndUnset)
{
    KVGUID g;
    EXPECT_TRUE(g.IsNull());
    EXPECT_EQ(g.GetText(), "");
    EXPECT_EQ(g.IsSet(), 0);
    uint8_t bytes[16];
    // Filled with a non-zero pattern so that the zeros found below must have been written by
    // GetBytes.
    std::memset(bytes, 0xAA, sizeof bytes);
    EXPECT_EQ(g.GetBytes(bytes), bytes);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
}

TEST(KVGUID, SetWordsGivesUpperCasePairsInStoredByteOrder)
{
    const KVGUID g = CountingGuid();
    EXPECT_EQ(g.GetText(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_FALSE(g.IsNull());
    EXPECT_EQ(g.IsSet(), 1);
    uint8_t bytes[16];
    g.GetBytes(bytes);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i + 1);
}

TEST(KVGUID, SetTextTakesOnlyThirtyTwoCharacters)
{
    struct Case {
        std::string text;
        bool taken;
    };
    const Case cases[] = {
        {std::string(31, 'A'), false},
        {std::string(33, 'A'), false},
        {"", false},
        {std::string(32, 'A'), true},
    };
    for (const Case &c : cases) {
        KVGUID g = CountingGuid();
        g.SetText(c.text);
        EXPECT_EQ(g.GetText() == c.text, c.taken) << c.text.size();
        // Text cut from 33 characters to 32 would also differ from the input, so the old value is
        // checked as well.
        if (!c.taken) {
            EXPECT_EQ(g.GetText(), "0102030405060708090A0B0C0D0E0F10");
        }
    }
}

TEST(KVGUID, ThirtyTwoZerosAreNull)
{
    KVGUID g;
    g.SetText("00000000000000000000000000000000");
    EXPECT_TRUE(g.IsNull());
    // Being null goes by the value, being set by whether text was given: a fresh identifier is
    // null too, but unset.
    EXPECT_EQ(g.IsSet(), 1);
}

TEST(KVGUID, LowerCaseTextIsKeptAndDiffersFromSetWords)
{
    KVGUID lower;
    lower.SetText("0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(lower.GetText(), "0102030405060708090a0b0c0d0e0f10");
    const KVGUID upper = CountingGuid();
    EXPECT_FALSE(lower == upper);
    uint8_t a[16], b[16];
    lower.GetBytes(a);
    upper.GetBytes(b);
    // The pairs 0a and 0A both read as 10, so the bytes agree although the comparison tells the
    // two identifiers apart.
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
}

TEST(KVGUID, NonHexPairsBecomeZeroBytesInsteadOfLeftovers)
{
    // A pair that is not two hexadecimal digits used to leave whatever the
    // byte held before; it now reads as zero, and the text is kept.
    KVGUID g = CountingGuid();
    // The bad pairs are "ZZ", "G3", " A" and "1x", at bytes 0, 2, 9 and 15. One valid digit does
    // not save a pair: "G3" gives 0, not 3.
    g.SetText("ZZ02G3040506070809 A0B0C0D0E0F1x");
    uint8_t bytes[16];
    g.GetBytes(bytes);
    const uint8_t expected[16] = {0x00, 0x02, 0x00, 0x04, 0x05, 0x06, 0x07, 0x08,
                                  0x09, 0x00, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    EXPECT_EQ(g.GetText(), "ZZ02G3040506070809 A0B0C0D0E0F1x");
}

TEST(KVGUID, StoredFormHasFieldsAtTheirOffsets)
{
    const KVGUID g = CountingGuid();
    ByteWriter w;
    g.WriteStored(w);
    // Layout: the set mark at 0, the sixteen bytes from 4, the 32 characters from 20, and zeros
    // from 52 to 55.
    std::vector<uint8_t> expected(56, 0);
    expected[0] = 1;
    for (int i = 0; i < 16; ++i)
        expected[4 + i] = static_cast<uint8_t>(i + 1);
    const char *text = "0102030405060708090A0B0C0D0E0F10";
    for (int i = 0; i < 32; ++i)
        expected[20 + i] = static_cast<uint8_t>(text[i]);
    EXPECT_EQ(w.Data(), expected);

    ByteReader r(w.Data().data(), w.Size());
    KVGUID back;
    ASSERT_TRUE(back.ReadStored(r));
    EXPECT_EQ(r.Pos(), 56u);
    EXPECT_TRUE(back == g);
    EXPECT_EQ(back.IsSet(), 1);
}

TEST(KVGUID, StoredFormOfFreshIdentifierIsAllZero)
{
    ByteWriter w;
    KVGUID().WriteStored(w);
    EXPECT_EQ(w.Data(), std::vector<uint8_t>(56, 0));
}

TEST(KVGUID, StoredFormWithBadTextLengthOrTooFewBytesIsRefused)
{
    // Ten characters followed by zeros make a text that is neither empty nor 32 long.
    std::vector<uint8_t> bytes(56, 0);
    for (int i = 0; i < 10; ++i)
        bytes[20 + i] = 'A';
    KVGUID g = CountingGuid();
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_FALSE(g.ReadStored(r));
    // A refused read consumes nothing.
    EXPECT_EQ(r.Pos(), 0u);
    ByteReader shortReader(bytes.data(), 55);
    EXPECT_FALSE(g.ReadStored(shortReader));
    EXPECT_EQ(g.GetText(), "0102030405060708090A0B0C0D0E0F10");
}
