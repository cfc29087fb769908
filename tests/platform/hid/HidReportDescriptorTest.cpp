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
    ASSERT_TRUE(layout.Ok());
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
    ASSERT_TRUE(layout.Ok());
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
    EXPECT_FALSE(ParseHidReportDescriptor(cut).Ok());
    // A Pop without a Push.
    const std::vector<uint8_t> pop = {0x75, 0x08, 0xB4, 0x95, 0x01, 0x81, 0x02};
    EXPECT_FALSE(ParseHidReportDescriptor(pop).Ok());
    // A long item whose data runs past the end.
    const std::vector<uint8_t> longItem = {0xFE, 0x10, 0x01, 0x00};
    EXPECT_FALSE(ParseHidReportDescriptor(longItem).Ok());
}

TEST(HidReportDescriptor, DescriptorWithoutReportsGivesZeroLengths)
{
    const std::vector<uint8_t> none = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};
    const HidReportLayout layout = ParseHidReportDescriptor(none);
    ASSERT_TRUE(layout.Ok());
    EXPECT_EQ(layout.Caps.InputReportByteLength, 0);
    EXPECT_EQ(layout.Caps.OutputReportByteLength, 0);
    EXPECT_EQ(layout.Caps.FeatureReportByteLength, 0);
}

// Descriptors at and beyond the limits of the kernel's HID core: what it
// refuses we refuse with a status and leave unmeasured; what it takes we
// measure. Each body sits in one application collection (A1 01 ... C0).
TEST(HidReportDescriptor, KernelLimitsTable)
{
    using S = HidDescriptorStatus;
    struct Case {
        const char *what;
        std::vector<uint8_t> body;
        S status;
        uint16_t input; // longest input report with the id byte, when taken
    } cases[] = {
        {"two-byte report id 257 is not id 1", {0x86, 0x01, 0x01, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02}, S::InvalidReportId, 0},
        {"four-byte report id 257", {0x87, 0x01, 0x01, 0x00, 0x00, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02}, S::InvalidReportId, 0},
        {"report id 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02}, S::InvalidReportId, 0},
        {"two-byte report id 255", {0x86, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02}, S::Ok, 8},
        {"collection left open", {0xA1, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, S::UnbalancedCollection, 0},
        {"end collection with none open", {0xC0, 0xC0}, S::UnbalancedCollection, 0},
        {"four pushes", {0xA4, 0xA4, 0xA4, 0xA4, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xB4, 0xB4, 0xB4, 0xB4}, S::Ok, 3},
        {"five pushes", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4}, S::PushTooDeep, 0},
        {"report size 256", {0x76, 0x00, 0x01, 0x95, 0x01, 0x81, 0x02}, S::Ok, 33},
        {"report size 257", {0x76, 0x01, 0x01, 0x95, 0x01, 0x81, 0x02}, S::ReportSizeTooLarge, 0},
        {"report count 12288", {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02}, S::Ok, 12289},
        {"report count 12289", {0x75, 0x08, 0x96, 0x01, 0x30, 0x81, 0x02}, S::ReportCountTooLarge, 0},
        {"report of 16383 data bytes", {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x96, 0xFF, 0x0F, 0x81, 0x02}, S::Ok, 16384},
        {"report of 16384 data bytes",
         {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x96, 0x00, 0x10, 0x81, 0x02},
         S::ReportTooLong,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
        descriptor.insert(descriptor.end(), c.body.begin(), c.body.end());
        descriptor.push_back(0xC0);
        const HidReportLayout layout = ParseHidReportDescriptor(descriptor);
        EXPECT_EQ(layout.Status, c.status) << HidDescriptorStatusText(layout.Status);
        EXPECT_EQ(layout.Caps.InputReportByteLength, c.input);
        EXPECT_EQ(layout.Caps.OutputReportByteLength, 0);
        EXPECT_EQ(layout.Caps.FeatureReportByteLength, 0);
    }
}
