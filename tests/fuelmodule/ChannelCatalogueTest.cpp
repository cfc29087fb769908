/*
 * Pins down what the channel catalogue returns for a channel code (names, unit, type, allowed
 * range and factor) and how ChannelList finds its entries. A code holds the kind in its low 24
 * bits and an instance number in bits 24 to 30, while bit 31 is a mark that the catalogue ignores.
 * Both parts rely on this split, but the list's lookups differ in whether they heed the mark.
 */
#include <gtest/gtest.h>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/ChannelList.h"

namespace {

struct NameCase {
    uint32_t code;
    const char *longName;
    const char *shortName;
    uint32_t unitId;
};

// Texts are compared exactly, trailing blanks included. In 0x81F0000C the mark is dropped,
// 0xF0000C selects "Fuel DC " and instance 1 adds " 1", which gives the two blanks. The number is
// also added to the fallback name, as 0x03000023 shows: kind 35 is unknown, instance 3.
const NameCase kNameCases[] = {
    {1, "Fuel DC In", "Fuel DC In", 0},
    {3, "Ignition In", "Ign In", 0},
    {5, "MAF In", "MAF In", 0x110001},
    {11, "Engine Speed", "RPM", 0xF0001},
    {16, "Boost Duty Cycle Out", "BDC Out", 0},
    {21, "Throttle Pos Out (Volts)", "TPS Out (Volts)", 0x110001},
    {25, "Lambdex 2 Lambda", "NZ2 Lambda", 0},
    {27, "Lambdex 2 Analog", "NZ2 ANA", 0x110001},
    {31, "Run Time", "Run Time", 0x60001},
    {33, "Fuel PW In", "Fuel PW In", 0x60006},
    {34, "Fuel PW Out", "Fuel PW Out", 0x60006},
    {0xF00001, "Distance", "Dist", 0},
    {0xF00005, "ADC 1 Volts", "ADC 1 Volts", 0x110001},
    {0xF00007, "Engine Speed", "RPM", 0xF0001},
    {0xF0000C, "Fuel DC ", "Fuel DC ", 0},
    {0xF0000F, "Ignition Timing ", "Ign Timing ", 0},
    {0xF00010, "Ignition Adjust ", "Ign Adj ", 0},
    {0xF00017, "J1850 RPM", "J1850 RPM", 0xF0001},
    {0xF00018, "J1850 Speed", "J1850 Speed", 0x90009},
    {0xF0001A, "J1850 Intake Air Temp", "J1850 IAT", 0x100002},
    {0xF0001D, "J1850 Battery Voltage", "J1850 Bat Volts", 0x110001},
    {0xF00027, "J1850 Rear Knock", "J1850 R Knock", 0},
    {0xF0002A, "NZ2 AFR ", "AFR ", 0},
    {0xF0002E, "Analog In (Volts) ", "Ana In ", 0x110001},
    // Instances: a blank and the number; names ending in a blank show two.
    {0x01F0000C, "Fuel DC  1", "Fuel DC  1", 0},
    {0x02000005, "MAF In 2", "MAF In 2", 0x110001},
    {0x7F00000B, "Engine Speed 127", "RPM 127", 0xF0001},
    // Bit 31 is neither part of the kind nor of the instance.
    {0x80000011, "Boost Duty Cycle In", "BDC In", 0},
    {0x81F0000C, "Fuel DC  1", "Fuel DC  1", 0},
    // Kinds not in the catalogue.
    {0, "Invalid Channel", "Inv Chan", 0},
    {35, "Invalid Channel", "Inv Chan", 0},
    {0xF00011, "Invalid Channel", "Inv Chan", 0},
    {0xF0002F, "Invalid Channel", "Inv Chan", 0},
    {0xFFFFFF, "Invalid Channel", "Inv Chan", 0},
    {0x03000023, "Invalid Channel 3", "Inv Chan 3", 0},
};

} // namespace

TEST(ChannelCatalogue, NamesAndUnitsByCodeExactly)
{
    for (const auto &c : kNameCases) {
        // Adds the row's code to a failure message, as the three checks look alike for every row.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetChannelLongName(c.code), c.longName);
        EXPECT_EQ(GetChannelShortName(c.code), c.shortName);
        EXPECT_EQ(GetChannelUnitId(c.code), c.unitId);
    }
}

TEST(ChannelCatalogue, EveryKindOfBothDevicesIsCataloguedAndNothingBetween)
{
    // Works only for codes without an instance: 0x03000023 is named "Invalid Channel 3" and would
    // pass as known.
    auto known = [](uint32_t kind) { return GetChannelLongName(kind) != "Invalid Channel"; };
    for (uint32_t k = 1; k <= 34; ++k)
        EXPECT_TRUE(known(k)) << k;
    for (uint32_t k = 0xF00001; k <= 0xF00010; ++k)
        EXPECT_TRUE(known(k)) << std::hex << k;
    // The six kinds in this gap must keep the fallback name.
    for (uint32_t k = 0xF00011; k <= 0xF00016; ++k)
        EXPECT_FALSE(known(k)) << std::hex << k;
    for (uint32_t k = 0xF00017; k <= 0xF0002E; ++k)
        EXPECT_TRUE(known(k)) << std::hex << k;
}

TEST(ChannelCatalogue, TypeIdsRangesAndFactorsOfTheHosts)
{
    double lo = -1, hi = -1;
    EXPECT_TRUE(GetChannelAllowedRange(25, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 0.68);
    EXPECT_DOUBLE_EQ(hi, 1.22);
    EXPECT_EQ(GetChannelTypeId(25), 4);
    // Kind 13 with bit 31 set: the range lookup ignores the mark just as the names do.
    EXPECT_TRUE(GetChannelAllowedRange(0x8000000D, lo, hi));
    EXPECT_DOUBLE_EQ(hi, 100.0);
    EXPECT_TRUE(GetChannelAllowedRange(0xF0002A, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 10.0);
    EXPECT_DOUBLE_EQ(hi, 18.0);

    // Reset so that the next check can show that a failed lookup leaves the caller's value
    // untouched.
    lo = hi = -1;
    EXPECT_FALSE(GetChannelAllowedRange(11, lo, hi));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(GetChannelTypeId(11), 3);
    EXPECT_EQ(GetChannelTypeId(0xF00018), 2);
    EXPECT_EQ(GetChannelTypeId(0xF0002C), 10);
    // Kind 9 is in the catalogue, so type 0 does not mean an unknown channel.
    EXPECT_EQ(GetChannelTypeId(9), 0);

    EXPECT_DOUBLE_EQ(GetChannelValueFactor(1), 0.01);
    // Kinds 27 and 21 share the unit 0x110001 but not the factor, so the factor cannot be derived
    // from the unit.
    EXPECT_DOUBLE_EQ(GetChannelValueFactor(27), 0.00489);
    EXPECT_DOUBLE_EQ(GetChannelValueFactor(21), 1.0);
    EXPECT_DOUBLE_EQ(GetChannelValueFactor(11), 1.0);
    EXPECT_DOUBLE_EQ(GetChannelValueFactor(0xF0002A), 1.0);
}

TEST(ChannelList, IdOfCodeIgnoresBit31ButIndexOfCodeDoesNot)
{
    ChannelList list;
    list.Add(0x8000000B, 0x0107); // engine speed, marked; id wider than 8 bits
    list.Add(0x0000000A, 9);
    // Only the low 8 bits of the id come back: 0x0107 gives 7.
    EXPECT_EQ(list.IdOfCode(0x0000000B), 7);
    EXPECT_EQ(list.IdOfCode(0x8000000B), 7);
    EXPECT_EQ(list.IndexOfCode(0x0000000B), -1);
    EXPECT_EQ(list.IndexOfCode(0x8000000B), 0);
    EXPECT_EQ(list.IdOfCode(0x0100000A), ChannelList::kNoId); // another instance is another code
    EXPECT_EQ(list.IndexOfId(9), 1);
    // The search by id compares the full stored value 0x0107, so the shortened 7 from IdOfCode
    // does not lead back to the entry.
    EXPECT_EQ(list.IndexOfId(7), -1);
    EXPECT_EQ(list.CodeOfId(9), 0x0Au);
    EXPECT_EQ(list.CodeOfId(42), ChannelList::kNoCode);
    EXPECT_EQ(list.LongNameOfId(9), "Throttle Pos (%)");
    // An id that is not in the list gets the plain fallback name, without an instance number.
    EXPECT_EQ(list.LongNameOfId(42), "Invalid Channel");
}

TEST(ChannelList, RemoveAtKeepsTheOrderOfTheOthers)
{
    ChannelList list;
    for (uint16_t id = 1; id <= 4; ++id)
        list.Add(id, id);
    // Index 1 holds id 2; the entries behind it move down by one.
    list.RemoveAt(1);
    // Indexes beyond the end or below zero are ignored, so the count stays at three.
    list.RemoveAt(9);
    list.RemoveAt(-1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Entry(0).id, 1);
    EXPECT_EQ(list.Entry(1).id, 3);
    EXPECT_EQ(list.Entry(2).id, 4);
}
