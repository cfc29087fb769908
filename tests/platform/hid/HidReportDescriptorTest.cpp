#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid/HidReportDescriptor.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> ReadFixture(const char *name)
{
    std::ifstream in(hxrtest::FixturesDir() / "hid" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// vendor64.rdesc: one vendor-defined collection without report ids, 63 data
// bytes in and out and a 5-byte feature, as the maker's modules describe
// themselves. Windows-style lengths count the id byte.
TEST(HidReportDescriptor, VendorInterfaceGivesLengthsWithReportIdByte)
{
    const auto descriptor = ReadFixture("vendor64.rdesc");
    ASSERT_EQ(descriptor.size(), 33u);
    const HidReportLayout layout = ParseHidReportDescriptor(descriptor);
    ASSERT_TRUE(layout.Ok);
    EXPECT_FALSE(layout.NumberedReports);
    EXPECT_EQ(layout.Caps.InputReportByteLength, 64);
    EXPECT_EQ(layout.Caps.OutputReportByteLength, 64);
    EXPECT_EQ(layout.Caps.FeatureReportByteLength, 6);
}

// numbered.rdesc: reports 1 (7 bytes in), 2 (31 bytes in), 3 (12 bits out),
// 4 (three 16-bit features inside Push/Pop), 5 (4 feature bits after the Pop,
// so the report size must be back to 1 bit) and a long item to skip.
TEST(HidReportDescriptor, NumberedReportsTakeLongestPerTypeAndRestorePushedState)
{
    const auto descriptor = ReadFixture("numbered.rdesc");
    ASSERT_FALSE(descriptor.empty());
    const HidReportLayout layout = ParseHidReportDescriptor(descriptor);
    ASSERT_TRUE(layout.Ok);
    EXPECT_TRUE(layout.NumberedReports);
    EXPECT_EQ(layout.Caps.InputReportByteLength, 32);
    EXPECT_EQ(layout.Caps.OutputReportByteLength, 3);
    EXPECT_EQ(layout.Caps.FeatureReportByteLength, 7);
}

TEST(HidReportDescriptor, TruncatedOrUnbalancedDescriptorIsRefused)
{
    auto descriptor = ReadFixture("vendor64.rdesc");
    ASSERT_FALSE(descriptor.empty());
    // Cut inside the two-byte Logical Maximum item.
    std::vector<uint8_t> cut(descriptor.begin(), descriptor.begin() + 11);
    EXPECT_FALSE(ParseHidReportDescriptor(cut).Ok);
    // A Pop without a Push.
    const std::vector<uint8_t> pop = {0x75, 0x08, 0xB4, 0x95, 0x01, 0x81, 0x02};
    EXPECT_FALSE(ParseHidReportDescriptor(pop).Ok);
    // A long item whose data runs past the end.
    const std::vector<uint8_t> longItem = {0xFE, 0x10, 0x01, 0x00};
    EXPECT_FALSE(ParseHidReportDescriptor(longItem).Ok);
}

TEST(HidReportDescriptor, DescriptorWithoutReportsGivesZeroLengths)
{
    const std::vector<uint8_t> none = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};
    const HidReportLayout layout = ParseHidReportDescriptor(none);
    ASSERT_TRUE(layout.Ok);
    EXPECT_EQ(layout.Caps.InputReportByteLength, 0);
    EXPECT_EQ(layout.Caps.OutputReportByteLength, 0);
    EXPECT_EQ(layout.Caps.FeatureReportByteLength, 0);
}
