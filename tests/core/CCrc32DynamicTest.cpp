/*
 * Checks the CRC-32 calculator against a slow bitwise reference and published check values. A
 * calculator needs BuildTable before Calculate, which writes the CRC through its last argument and
 * returns 0, or returns 23 and writes zero when it has no table or no buffer. The choice between
 * table path and folding path is a static switch shared by all instances, so tests that flip it
 * put the old setting back. Combine is static too and joins two finished CRCs without seeing the
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/CCrc32Dynamic.h"

namespace {

// Bit-at-a-time reference of the standard CRC-32.
uint32_t ReferenceCrc(const uint8_t *p, size_t n)
{
    // Starting from all ones and inverting at the end means zero bytes give ~0xFFFFFFFF = 0, the
    // same answer Calculate must give for length 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

} // namespace

TEST(CCrc32Dynamic, KnownValues)
{
    CCrc32Dynamic crc;
    crc.BuildTable();
    struct Case {
        const char *text;
        uint32_t value;
    };
    const Case cases[] = {
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case &c : cases) {
        // Starts at 1, which none of the cases expects, so a call that returns 0 without writing
        // its result fails.
        uint32_t value = 1;
        EXPECT_EQ(crc.Calculate(c.text, static_cast<uint32_t>(std::strlen(c.text)), value), 0);
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(CCrc32Dynamic, EmptyBufferGivesZero)
{
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 7;
    EXPECT_EQ(crc.Calculate("x", 0, value), 0);
    EXPECT_EQ(value, 0u);
}

TEST(CCrc32Dynamic, WithoutTableAnswers23AndZero)
{
    CCrc32Dynamic crc;
    uint32_t value = 7;
    EXPECT_EQ(crc.Calculate("123456789", 9, value), 23);
    EXPECT_EQ(value, 0u);
    // Building and then freeing must bring back the state of a calculator that never had a table,
    // not leave a stale one in use.
    crc.BuildTable();
    crc.FreeTable();
    value = 7;
    EXPECT_EQ(crc.Calculate("123456789", 9, value), 23);
    EXPECT_EQ(value, 0u);
}

TEST(CCrc32Dynamic, NoBufferForNonZeroLengthAnswers23)
{
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 7;
    EXPECT_EQ(crc.Calculate(nullptr, 10, value), 23);
    EXPECT_EQ(value, 0u);
}

class CrcPaths : public ::testing::TestWithParam<bool> {
protected:
    // SetAccelerated returns the setting it replaces. TearDown restores it, since the switch would
    // otherwise carry over into later tests.
    void SetUp() override { m_previous = CCrc32Dynamic::SetAccelerated(GetParam()); }
    void TearDown() override { CCrc32Dynamic::SetAccelerated(m_previous); }
    bool m_previous = false;
};

TEST_P(CrcPaths, BlockProcessingInvisibleAtEveryLengthAndAlignment)
{
    // 600 bytes crosses any internal block size; every length and start
    // offset must agree with the bit-at-a-time standard, on the table path
    // and on the folding path.
    std::vector<uint8_t> data(600 + 16);
    // A fixed seed makes failures repeatable. The bytes come from bits 16 to 23 because the low
    // bits of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (auto &b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    ASSERT_EQ(crc.Calculate(data.data(), 600, value), 0);
    EXPECT_EQ(value, ReferenceCrc(data.data(), 600));
    // Lengths run singly from 0 to 40, then in steps of 37 up to 595. The furthest read ends at 15
    // + 595 = 610, inside the 616 bytes allocated.
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t n = 0; n <= 600; n += (n < 40 ? 1 : 37)) {
            ASSERT_EQ(crc.Calculate(data.data() + offset, static_cast<uint32_t>(n), value), 0);
            ASSERT_EQ(value, n ? ReferenceCrc(data.data() + offset, n) : 0u) << offset << " " << n;
        }
}

INSTANTIATE_TEST_SUITE_P(CCrc32Dynamic, CrcPaths, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Accelerated" : "Tables"; });

TEST(CCrc32Dynamic, LargeBufferMatchesStandardOnBothPaths)
{
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    // Starting at byte 1 with 1048573 bytes gives an odd start and a length 13 over a multiple of
    // 16, so head and tail handling run along with the bulk loop.
    const uint32_t expected = ReferenceCrc(data.data() + 1, data.size() - 3);
    CCrc32Dynamic crc;
    crc.BuildTable();
    for (bool accelerated : {false, true}) {
        const bool previous = CCrc32Dynamic::SetAccelerated(accelerated);
        uint32_t value = 0;
        EXPECT_EQ(crc.Calculate(data.data() + 1, static_cast<uint32_t>(data.size() - 3), value), 0);
        CCrc32Dynamic::SetAccelerated(previous);
        EXPECT_EQ(value, expected) << accelerated;
    }
}

TEST(CCrc32Dynamic, CombinedPartsGiveTheWholeBuffersCrc)
{
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    const uint32_t whole = ReferenceCrc(data.data(), data.size());
    // Splits at 0 and at the full size leave one part empty. Its CRC is 0, and combining with it
    // must return the other part's CRC unchanged.
    for (size_t split : {size_t(0), size_t(1), size_t(15), size_t(4096), size_t(123457), data.size() - 1, data.size()}) {
        const uint32_t a = split ? ReferenceCrc(data.data(), split) : 0u;
        const size_t rest = data.size() - split;
        const uint32_t b = rest ? ReferenceCrc(data.data() + split, rest) : 0u;
        // Combine needs the length of the second part only, as that is how far the first CRC has
        // to be advanced.
        EXPECT_EQ(CCrc32Dynamic::Combine(a, b, rest), whole) << split;
    }
}
