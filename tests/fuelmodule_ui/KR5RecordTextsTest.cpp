/*
 * Checks how the text helpers for the KR5 record windows turn raw device bytes into what the user
 * reads: serial number, build date, model, map type and error entries. The small builders at the
 * top lay out synthetic blocks with little-endian fields at fixed offsets, and the tests hand a
 * pointer into such a block to one helper and compare the text. No device or window is needed. The
 * inputs sit on the edges: fields without a terminator, dates out of range, neighbouring bits set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuelmodule/ui/KR5RecordTexts.h"

namespace {

// Letters fill bytes 0 to 5 and are cut at six; shorter ones are ended by the zero fill. Group and
// number follow as 16-bit values at 6 and 8, low byte first.
std::vector<uint8_t> IdentityBlock(const char *letters, uint16_t group, uint16_t number)
{
    std::vector<uint8_t> block(256, 0);
    std::memcpy(block.data(), letters, std::min<size_t>(std::strlen(letters), 6));
    block[6] = static_cast<uint8_t>(group);
    block[7] = static_cast<uint8_t>(group >> 8);
    block[8] = static_cast<uint8_t>(number);
    block[9] = static_cast<uint8_t>(number >> 8);
    return block;
}

// Goes through a 64-bit integer so that the bytes come out low first on any host. The block must
// hold eight bytes from `at`.
void PutDouble(std::vector<uint8_t> &block, size_t at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        block[at + size_t(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

// The five words lie 8 bytes apart, at 4, 12, 20, 28 and 36. A word left out becomes zero, which
// reads as an entry that is not present.
std::vector<uint8_t> ErrorRecord(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> record(44, 0xEE); // the bytes the window does not use
    for (size_t k = 0; k < 5; ++k) {
        const uint32_t word = k < words.size() ? words[k] : 0;
        for (int i = 0; i < 4; ++i)
            record[4 + 8 * k + size_t(i)] = static_cast<uint8_t>(word >> (8 * i));
    }
    return record;
}

} // namespace

TEST(KR5RecordTexts, SerialJoinsLettersGroupAndFiveDigitNumber)
{
    struct Case {
        const char *letters;
        uint16_t group;
        uint16_t number;
        const char *expected;
    } cases[] = {
        {"ABC123", 7, 42, "ABC123700042"},
        {"AB", 0, 0, "AB000000"},       // letters end at their zero byte
        {"XYZ", 12, 65535, "XYZ1265535"}, // more digits than the minimum are kept
    };
    for (const Case &c : cases)
        EXPECT_EQ(KR5SerialText(IdentityBlock(c.letters, c.group, c.number).data()), c.expected) << c.letters;
}

TEST(KR5RecordTexts, SerialLettersStopAtSixWithoutTerminator)
{
    std::vector<uint8_t> block = IdentityBlock("ABCDEF", 1, 2);
    block[6] = 'G'; // the group's low byte right after the six letters
    block[7] = 0;
    EXPECT_EQ(KR5SerialText(block.data()), "ABCDEF7100002");
}

TEST(KR5RecordTexts, BornOnIsAShortDateOrDashes)
{
    std::vector<uint8_t> block(256, 0);
    PutDouble(block, 16, 45292.0); // 1 January 2024
    EXPECT_EQ(KR5BornOnText(block.data()), "1/1/2024");
    for (const double bad : {std::nan(""), 1e300, -1e9}) {
        PutDouble(block, 16, bad);
        EXPECT_EQ(KR5BornOnText(block.data()), "--/--/---") << bad;
    }
}

TEST(KR5RecordTexts, ModelTextOfSixteenCharactersWithoutTerminatorIsShownWhole)
{
    std::vector<uint8_t> info(32, 0);
    std::memcpy(info.data() + 4, "ABCDEFGHIJKLMNOP", 16);
    info[20] = 0x34; // map type right behind the model text
    info[21] = 0x12;
    EXPECT_EQ(KR5ModelText(info.data()), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(KR5MapTypeText(info.data()), "4660");
    info[4 + 5] = 0;
    EXPECT_EQ(KR5ModelText(info.data()), "ABCDE");
}

TEST(KR5RecordTexts, ErrorEntriesTakeCodePresenceAndLevelFromTheirFirstWord)
{
    // Bit 29 marks presence, bits 30 and 31 hold the level (0 low, 1 medium, 2 high, 3 fatal), and
    // bits 0 to 26 hold the code.
    const uint32_t present = 1u << 29;
    const std::vector<uint8_t> record = ErrorRecord({
        0x00000042,                      // not present, code bits set
        present | (3u << 30) | 42,       // fatal
        present | (1u << 30) | 42,       // medium
        present | 0x07FFFFFF,            // low, widest code
        present | (2u << 30) | (1u << 27), // high; bit 27 is no part of the code
    });
    const KR5ErrorEntry e1 = KR5ErrorEntryAt(record.data(), 1);
    EXPECT_FALSE(e1.present);
    const KR5ErrorEntry e2 = KR5ErrorEntryAt(record.data(), 2);
    EXPECT_TRUE(e2.present);
    EXPECT_EQ(e2.code, 42u);
    EXPECT_STREQ(KR5ErrorLevelText(e2.level), "Fatal");
    const KR5ErrorEntry e3 = KR5ErrorEntryAt(record.data(), 3);
    EXPECT_EQ(e3.code, 42u);
    EXPECT_STREQ(KR5ErrorLevelText(e3.level), "Medium");
    const KR5ErrorEntry e4 = KR5ErrorEntryAt(record.data(), 4);
    EXPECT_EQ(e4.code, 0x07FFFFFFu);
    EXPECT_STREQ(KR5ErrorLevelText(e4.level), "Low");
    const KR5ErrorEntry e5 = KR5ErrorEntryAt(record.data(), 5);
    EXPECT_EQ(e5.code, 0u);
    EXPECT_STREQ(KR5ErrorLevelText(e5.level), "High");
}
