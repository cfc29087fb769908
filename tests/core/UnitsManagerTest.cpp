/*
 * Checks unit conversion, table loading and unit naming. A UnitsManager turns text rows into
 * groups and their units, and a unit row whose group is unknown is dropped; Convert, FindGroup and
 * UnitLabel work on that data, so loading has to come first. One 32-bit id made of group and index
 * addresses a unit. Names are either plain texts or numbers looked up in a Language, which needs a
 * scanned folder and a selected language to supply them. Tests with their own rows use
 * LoadUnitsFrom, the others the built-in table.
 */
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Language.h"
#include "core/UnitsManager.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Needs no UnitsManager object, so kConversions can call it while it is being initialised. Id(16,
// 2) is 16 * 65536 + 2 = 0x100002.
int32_t Id(int16_t group, int16_t index) { return UnitsManager::MakeUnitId(group, index); }

// Each test gets a freshly loaded table without a language, so names stay the stored number texts.
class UnitsLoaded : public ::testing::Test {
protected:
    void SetUp() override { units.LoadUnits(); }
    UnitsManager units;
};

struct ConversionCase {
    const char *what;
    double value;
    int32_t source;
    int32_t target;
    double expected;
};

// Expected results computed by hand from the table's constants rounded to
// single precision, with the arithmetic in double precision.
const ConversionCase kConversions[] = {
    {"degree Fahrenheit to degree Celsius", 212.0, Id(16, 2), Id(16, 1), 100.00000476837158},
    {"foot to metre", 1.0, Id(1, 6), Id(1, 1), 0.30480000376701355},
    {"metre to foot", 1.0, Id(1, 1), Id(1, 6), 3.2808398544653277},
    {"degree Celsius to kelvin", 100.0, Id(16, 1), Id(16, 3), 373.1499938964844},
    {"kelvin to degree Celsius", 0.0, Id(16, 3), Id(16, 1), -273.1499938964844},
    {"degree Celsius to degree Fahrenheit", 100.0, Id(16, 1), Id(16, 2), 211.99999141693155},
    {"millisecond to second", 1500.0, Id(6, 6), Id(6, 1), 1.500000071246177},
    {"year to second (31556925.22 acts as 31556926)", 1.0, Id(6, 5), Id(6, 1), 31556926.0},
    {"horsepower to kilowatt", 100.0, Id(14, 3), Id(14, 2), 74.56998901367187},
    {"inch of mercury to pascal", 1.0, Id(12, 12), Id(12, 1), 3376.85009765625},
    {"mile per hour to itself runs the arithmetic", 60.0, Id(9, 7), Id(9, 7), 60.0},
    {"revolutions per minute to thousands", 5000.0, Id(15, 1), Id(15, 4), 5.0},
    {"second of arc to radian", 1.0, Id(4, 3), Id(4, 1), 4.848140179092297e-06},
    {"revolutions per minute to per hour", 100.0, Id(15, 1), Id(15, 5), 5999.999687075631},
    {"revolutions per hour to per minute", 6000.0, Id(15, 5), Id(15, 1), 100.00000521540642},
    {"metric horsepower to watt", 1.0, Id(14, 4), Id(14, 1), 735.498779296875},
    {"metric horsepower to kilowatt", 100.0, Id(14, 4), Id(14, 2), 73.5498779296875},
};

} // namespace

TEST_F(UnitsLoaded, ConversionsWithinAGroupUseSinglePrecisionConstants)
{
    for (const auto &c : kConversions) {
        double result = -1.0;
        EXPECT_TRUE(units.Convert(c.value, c.source, result, c.target)) << c.what;
        EXPECT_DOUBLE_EQ(result, c.expected) << c.what;
        // Stricter than the line above, which accepts doubles a few steps away, so even a last-bit
        // change in the arithmetic shows here.
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// What a tuner reads off a display: the single-precision constants must not
// move a shown digit (a revolution per hour of 0.01666 showed 100 rpm as
// 6002.4 rev/h; a metric horsepower of 735.4768 W showed 100 PS as 73.548 kW).
TEST_F(UnitsLoaded, RotationalSpeedAndMetricPowerReadRightAsShown)
{
    const struct {
        const char *what;
        double value;
        int32_t source;
        int32_t target;
        int decimals;
        const char *shown;
    } cases[] = {
        {"100 rpm in rev/h", 100.0, Id(15, 1), Id(15, 5), 2, "6000.00"},
        {"7500 rpm in rev/h", 7500.0, Id(15, 1), Id(15, 5), 1, "450000.0"},
        {"90 rev/h in rpm", 90.0, Id(15, 5), Id(15, 1), 3, "1.500"},
        {"1 PS in W", 1.0, Id(14, 4), Id(14, 1), 3, "735.499"},
        {"100 PS in kW", 100.0, Id(14, 4), Id(14, 2), 3, "73.550"},
        {"100 PS in hp", 100.0, Id(14, 4), Id(14, 3), 2, "98.63"},
        {"1 inHg in Pa stays as the table has it", 1.0, Id(12, 12), Id(12, 1), 2, "3376.85"},
    };
    for (const auto &c : cases) {
        double result = 0.0;
        ASSERT_TRUE(units.Convert(c.value, c.source, result, c.target)) << c.what;
        char text[64];
        // The precision comes from `decimals`, and printing rounds: 73.5498779296875 kW with three
        // decimals is shown as 73.550.
        std::snprintf(text, sizeof text, "%.*f", c.decimals, result);
        EXPECT_STREQ(text, c.shown) << c.what;
    }
}

TEST_F(UnitsLoaded, RefusedConversionLeavesTheOutputUntouched)
{
    // Both ids have to lead to units of one group. Equal ids are no shortcut: group 2 is refused
    // even when converting a unit to itself.
    const struct {
        const char *what;
        int32_t source;
        int32_t target;
    } cases[] = {
        {"metre to second", Id(1, 1), Id(6, 1)},
        {"pascal to group 12's missing index 2", Id(12, 1), Id(12, 2)},
        {"from group 12's missing index 2", Id(12, 2), Id(12, 1)},
        {"within group 2, which does not exist", Id(2, 1), Id(2, 1)},
        {"no unit", 0, 0},
    };
    for (const auto &c : cases) {
        double result = 123.25;
        EXPECT_FALSE(units.Convert(5.0, c.source, result, c.target)) << c.what;
        EXPECT_EQ(result, 123.25) << c.what;
    }
}

TEST(UnitsManager, ConversionModeOtherThanOneAndZeroTargetFactorAreRefused)
{
    // The last field is the conversion mode, 2 for group 30 and 1 for group 31. Group 30's factors
    // are fine, so its refusal comes from the mode.
    const char *groups[] = {"30, 0, 1, 9000, 2", "31, 0, 1, 9001, 1"};
    const char *unitRows[] = {
        "30, 1, 1, 1, 0, a, b, c, 1.0, 0.0",  "30, 2, 1, 1, 0, a, b, c, 2.0, 0.0",
        "31, 1, 1, 1, 0, a, b, c, 1.0, 0.0",  "31, 2, 1, 1, 0, a, b, c, junk, 0.0",
    };
    UnitsManager units;
    units.LoadUnitsFrom(groups, unitRows);
    double result = 7.0;
    EXPECT_FALSE(units.Convert(1.0, Id(30, 1), result, Id(30, 2)));
    // A factor text that does not read is 0; dividing by it used to give infinity.
    EXPECT_FALSE(units.Convert(1.0, Id(31, 1), result, Id(31, 2)));
    EXPECT_EQ(result, 7.0);
    // A zero factor is refused only as divisor. As source it gives (1 - 0) * 0 / 1 + 0 = 0, a
    // valid result that replaces the 7.
    EXPECT_TRUE(units.Convert(1.0, Id(31, 2), result, Id(31, 1)));
    EXPECT_EQ(result, 0.0);
}

TEST_F(UnitsLoaded, TableHasThirteenGroupsAndEightyOneUnitsInTableOrder)
{
    const auto &groups = units.GetGroupList();
    const std::vector<int16_t> numbers = {1, 4, 5, 6, 7, 9, 11, 12, 14, 15, 16, 17, 18};
    const std::vector<size_t> counts = {8, 8, 5, 6, 6, 7, 6, 12, 7, 5, 3, 4, 4};
    ASSERT_EQ(groups.size(), numbers.size());
    size_t total = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        const UnitGroup &g = *groups[i];
        EXPECT_EQ(g.GetGroup(), numbers[i]);
        EXPECT_EQ(g.GetNameText(), std::to_string(1000 + numbers[i] - 1));
        EXPECT_TRUE(g.GetTextIdFlag());
        EXPECT_TRUE(g.GetSecondFlag());
        EXPECT_EQ(g.GetConversionMode(), 1);
        EXPECT_EQ(g.GetUnits().size(), counts[i]) << "group " << numbers[i];
        // Before the core applies its defaults every group shows its base unit.
        EXPECT_EQ(g.GetDisplayUnit(), 1) << "group " << numbers[i];
        total += g.GetUnits().size();
    }
    EXPECT_EQ(total, 81u);

    // The millisecond's row stands before the other time rows.
    const auto &time = units.FindGroup(Id(6, 0))->GetUnits();
    // Units stay in row order, so position and index differ: the first time unit has index 6. Look
    // units up with FindUnit, not by position.
    std::vector<int16_t> order;
    for (const auto &u : time)
        order.push_back(u->GetIndex());
    EXPECT_EQ(order, (std::vector<int16_t>{6, 1, 2, 3, 4, 5}));

    // Gaps give null: FindUnit for a missing index, FindGroup and GetGroupUnits for a missing
    // group. Callers must check before chaining calls as the tests do.
    EXPECT_EQ(units.FindGroup(Id(12, 0))->FindUnit(2), nullptr);
    for (int16_t missing : {2, 3, 8, 10, 13})
        EXPECT_EQ(units.FindGroup(Id(missing, 1)), nullptr) << missing;
    EXPECT_EQ(units.GetGroupUnits(Id(8, 0)), nullptr);
    EXPECT_EQ(units.GetGroupUnits(Id(15, 0)), &units.FindGroup(Id(15, 0))->GetUnits());
}

TEST_F(UnitsLoaded, RowsKeepTheirTextsAsWritten)
{
    const struct {
        int16_t group, index;
        const char *name, *display, *abbreviation, *factor, *offset;
    } rows[] = {
        {6, 6, "1436", "1437", "1438", ".001", "0.0"},
        {1, 3, "1136", "1137", "1138", "10", "0.0"},
        {4, 3, "1202", "1203", "1204", "4.84814E-06", "0.0"},
        {6, 5, "1256", "1257", "1258", "31556925.22", "0.0"},
        {14, 2, "1501", "1502", "1503", "1000.0", "0.0"},
        {16, 2, "1468", "1469", "1470", "0.555555556", "32.0"},
        {16, 3, "1471", "1472", "1473", "1.0", "273.15"},
        {18, 4, "1495", "1496", "1497", "1000", "0.0"},
    };
    for (const auto &r : rows) {
        const UnitType *u = units.FindGroup(Id(r.group, 0))->FindUnit(r.index);
        ASSERT_NE(u, nullptr) << r.group << "." << r.index;
        EXPECT_EQ(u->GetGroup(), r.group);
        EXPECT_EQ(u->GetNameText(), r.name);
        EXPECT_EQ(u->GetDisplayNameText(), r.display);
        EXPECT_EQ(u->GetAbbreviationText(), r.abbreviation);
        EXPECT_EQ(u->GetFactorText(), r.factor);
        EXPECT_EQ(u->GetOffsetText(), r.offset);
        EXPECT_TRUE(u->GetFirstFlag() && u->GetSecondFlag() && u->GetTextIdFlag());
    }
    EXPECT_EQ(units.FindGroup(Id(16, 0))->FindUnit(2)->GetFactor(), 0.5555555820465088f);
}

TEST(UnitsManager, MalformedRowsAreSkippedAndLoadingGoesOn)
{
    // A group row needs exactly five fields and a number that fits 16 bits. Cut to 16 bits, 99999
    // would turn into 34463, or -31073 when signed, and name a different group. Only 42 passes.
    const char *groups[] = {
        "",                   // empty slot
        "40, 1, 1, 5000",     // four fields
        "x, 1, 1, 5000, 1",   // not an integer
        "41, 1, 1, 5001, 1, 9", // six fields
        "42,1,1,5002,1",      // no blanks: fine
        "99999, 1, 1, 5003, 1", // beyond 16 bits
    };
    // A unit row needs ten fields, an integer index and a loaded group. The first and last rows
    // pass, so the bad ones between them neither stop the loading nor leave holes in the list.
    const char *unitRows[] = {
        "42, 1, 1, 1, 0, a, b, c, 1.0, 0.0",
        "42, 2, 1, 1, 0, a, b, c, 2.0",      // nine fields
        "42, y, 1, 1, 0, a, b, c, 2.0, 0.0", // not an integer
        "43, 1, 1, 1, 0, a, b, c, 1.0, 0.0", // no such group: dropped
        "42, 3, 1, 1, 0, d, e, f, 3.0, 0.0",
    };
    UnitsManager units;
    units.LoadUnitsFrom(groups, unitRows);
    ASSERT_EQ(units.GetGroupList().size(), 1u);
    const UnitGroup &g = *units.GetGroupList()[0];
    EXPECT_EQ(g.GetGroup(), 42);
    ASSERT_EQ(g.GetUnits().size(), 2u);
    EXPECT_EQ(g.GetUnits()[0]->GetIndex(), 1);
    EXPECT_EQ(g.GetUnits()[1]->GetIndex(), 3);
}

TEST(UnitsManager, GroupWithoutBaseUnitKeepsDisplayUnitZero)
{
    const char *groups[] = {"50, 0, 0, Odd, 1"};
    // Unit 4 narrowly misses being the base: 1.0000001 reads as about 1.00000012 in single
    // precision, not 1. Unit 5 has factor 1 and offset 0 and becomes the display unit although it
    // stands second.
    const char *unitRows[] = {"50, 4, 1, 1, 0, a, b, c, 1.0000001, 0.0", "50, 5, 1, 1, 0, a, b, c, 1.0, 0.0"};
    UnitsManager units;
    units.LoadUnitsFrom(groups, std::span<const char *const>(unitRows, 1));
    EXPECT_EQ(units.FindGroup(Id(50, 0))->GetDisplayUnit(), 0);
    UnitsManager withBase;
    withBase.LoadUnitsFrom(groups, unitRows);
    EXPECT_EQ(withBase.FindGroup(Id(50, 0))->GetDisplayUnit(), 5);
}

TEST(UnitsManager, MakeAndSplitUnitIds)
{
    // The index fills the low 16 bits unsigned: (1, -1) gives 0x10000 + 0xFFFF = 0x1FFFF.
    // Sign-extended and combined by OR, it would overwrite the group half and give -1. Splitting
    // has to restore both signs; (-1, 1) is 0xFFFF0001, which is -65535 as int32_t.
    const struct {
        int16_t group, index;
        int32_t id;
    } cases[] = {
        {16, 2, 0x100002}, {9, 9, 0x90009}, {1, -1, 0x1FFFF}, {-1, 1, -65535}, {-1, -1, -1}, {0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UnitsManager::MakeUnitId(c.group, c.index), c.id);
        int16_t g = 0, i = 0;
        UnitsManager::SplitUnitId(c.id, g, i);
        EXPECT_EQ(g, c.group);
        EXPECT_EQ(i, c.index);
    }
}

TEST_F(UnitsLoaded, LabelsOfUnknownUnitsAndWithoutLanguage)
{
    // Id 0 gives an empty label, while the other ids without a unit show themselves in decimal:
    // 0x90009 is 9 * 65536 + 9 = 589833. It makes no difference whether the unit or its whole
    // group is missing.
    EXPECT_EQ(units.UnitLabel(0), "");
    EXPECT_EQ(units.UnitLabel(0x90009), "Unit: 589833");
    EXPECT_EQ(units.UnitLabel(Id(-1, 1)), "Unit: -65535");
    EXPECT_EQ(units.UnitLabel(Id(2, 1)), "Unit: 131073");
    // The text-id flag is set but no language is attached: the stored text.
    EXPECT_EQ(units.UnitLabel(Id(1, 6)), "1114");
    EXPECT_EQ(units.FindGroup(Id(1, 0))->DisplayName(), "1000");
}

TEST(UnitsManager, ClearTextIdFlagShowsStoredTextEvenWithALanguage)
{
    // A language is attached, but the rows' text-id flags are 0, so the texts are taken as
    // written. In a unit row that flag is the fifth field, right before the three names.
    Language language;
    const char *groups[] = {"60, 0, 1, Flow, 1"};
    const char *unitRows[] = {"60, 1, 1, 1, 0, litre per second, Litres per Second, l/s, 1.0, 0.0"};
    UnitsManager units(&language);
    units.LoadUnitsFrom(groups, unitRows);
    EXPECT_EQ(units.UnitLabel(Id(60, 1)), "l/s");
    EXPECT_EQ(units.FindGroup(Id(60, 0))->DisplayName(), "Flow");
    EXPECT_EQ(units.FindGroup(Id(60, 0))->FindUnit(1)->GetDisplayName(), "Litres per Second");
}

TEST(UnitsManager, LabelsAndNamesComeFromTheLanguage)
{
    const auto folder = hxrtest::MakeTempDir("units-lang") / "Languages";
    // The library must be in the folder before the scan, and the scan must precede SelectLanguage,
    // which returns the selected number. 1033 is 0x0409, the number in the file name.
    hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), folder, "ENUENG_0409.so");
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1033), 1033);

    UnitsManager units(&language);
    units.LoadUnits();
    EXPECT_EQ(units.UnitLabel(Id(1, 6)), "ft");
    // The texts use single bytes, 0xB0 for the degree sign, not UTF-8. The literal is split
    // because F is a hex digit and would be read as part of the escape; V is none, so the
    // microvolt literal can stay whole.
    EXPECT_EQ(units.UnitLabel(Id(16, 2)), "\xB0"
                                          "F");
    EXPECT_EQ(units.UnitLabel(Id(17, 3)), "\xB5V");
    EXPECT_EQ(units.FindGroup(Id(9, 0))->DisplayName(), "Speed");
    EXPECT_EQ(units.FindGroup(Id(9, 0))->FindUnit(7)->GetDisplayName(), "Miles per Hour");
    EXPECT_EQ(units.FindGroup(Id(9, 0))->FindUnit(7)->GetName(), "mile per hour");

    // Every text id of the table has an English text.
    for (const auto &g : units.GetGroupList()) {
        EXPECT_FALSE(g->DisplayName().empty()) << g->GetNameText();
        // A number that finds no text is shown as "STR: " and the number. rfind from position 0
        // tests only the start of the string, which makes it a prefix check.
        for (const auto &u : g->GetUnits())
            for (const std::string &text : {u->GetName(), u->GetDisplayName(), u->GetAbbreviation()})
                EXPECT_TRUE(!text.empty() && text.rfind("STR: ", 0) != 0) << g->GetGroup() << "." << u->GetIndex();
    }
}

TEST(UnitsManager, CopyKeepsResolvedNamesAsPlainTexts)
{
    const auto folder = hxrtest::MakeTempDir("units-copy") / "Languages";
    hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), folder, "ENUENG_0409.so");
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1033), 1033);
    UnitsManager units(&language);
    units.LoadUnits();
    UnitGroup &pressure = *units.FindGroup(Id(12, 0));
    pressure.SetDisplayUnit(12);

    UnitGroup copy(nullptr);
    pressure.CopyTo(copy);
    EXPECT_EQ(copy.GetGroup(), 12);
    EXPECT_EQ(copy.GetDisplayUnit(), 12);
    EXPECT_EQ(copy.GetConversionMode(), 1);
    EXPECT_EQ(copy.GetLanguage(), &language);
    EXPECT_EQ(copy.DisplayName(), "Pressure");
    ASSERT_EQ(copy.GetUnits().size(), pressure.GetUnits().size());
    const UnitType &inHg = *copy.FindUnit(12);
    EXPECT_EQ(inHg.GetFactorText(), "3376.85");
    // The flag stays set although the names are already resolved, so in a copy it does not mean
    // that the names are still ids.
    EXPECT_TRUE(inHg.GetTextIdFlag());
    // The copied names are texts, not ids: they used to be read as id 0 again
    // and shown as "STR: 0".
    EXPECT_EQ(inHg.GetAbbreviation(), "inHg");
    EXPECT_EQ(inHg.GetDisplayName(), "Inches of Mercury");
    EXPECT_EQ(inHg.GetName(), "inch of mercury");
}

TEST(UnitsManager, DecimalCommaLocaleChangesNothing)
{
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    bool comma = false;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name)) {
            comma = *std::localeconv()->decimal_point == ',';
            if (comma)
                break;
        }
    if (!comma) {
        // The loop may have left another locale set, and GTEST_SKIP returns from the test, so the
        // old one is restored first.
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    UnitsManager units;
    units.LoadUnits();
    double result = 0.0;
    // A parser that follows the locale would stop at the point and read 0.555555556 as 0, giving 0
    // here instead of 100.
    const bool ok = units.Convert(212.0, Id(16, 2), result, Id(16, 1));
    const uint16_t display = units.FindGroup(Id(6, 0))->GetDisplayUnit();
    // The locale belongs to the whole process, and other tests format numbers with snprintf, so it
    // is put back before the checks.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, 100.00000476837158);
    EXPECT_EQ(display, 1);
}

TEST(UnitType, NumberTextsReadLikeScanf)
{
    // Reading skips leading blanks, takes a sign and as many fitting characters as it can, and
    // gives 0 when there is no number: "1,5" stops at the comma and yields 1. So a unit row with
    // the factor "junk" loads with factor 0, whereas a bad index drops the row.
    const struct {
        const char *text;
        float value;
    } floats[] = {
        {"1.0", 1.0f},   {".001", 0.001f},  {"4.84814E-06", 4.84814E-06f}, {"  +2.5", 2.5f},
        {"-3", -3.0f},   {"12abc", 12.0f},  {"abc", 0.0f},                 {"", 0.0f},
        {"1,5", 1.0f},   {"--1", 0.0f},
    };
    for (const auto &c : floats)
        EXPECT_EQ(ReadUnitFloat(c.text), c.value) << c.text;

    const struct {
        const char *text;
        uint32_t value;
    } ids[] = {{"1114", 1114}, {" 1114", 1114}, {"12ab", 12}, {"ab", 0}, {"", 0}};
    for (const auto &c : ids)
        EXPECT_EQ(ReadUnitTextId(c.text), c.value) << c.text;
}
