/*
 * Pins down number, date, colour, font and string list helpers to the exact results of the class
 * library they follow. Most checks compare complete output text, error messages included, so a
 * change in rounding, quoting or wording shows up here. The tests are independent of each other
 * and share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/vcl/Color.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/SysUtils.h"

namespace {

struct FormatCase {
    const char *format;
    double value;
    const char *expected;
};

} // namespace

TEST(FormatFloat, FormatStringsGiveTheClassLibraryResults)
{
    // Sections are separated by semicolons and apply to positive, negative and zero values in that
    // order. A 0 forces a digit and a # drops one that is not needed, so 5.25 under 000.0 gives
    // 005.3 while 0.5 under #.## gives .5. E+ writes the exponent's sign even when it is positive,
    // as in 1.23E+04; E- writes only a minus, as in 1.3E2.
    const FormatCase cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"0.00", 2.675, "2.68"}, // rounded on the 15-digit decimal image, halves away from zero
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"#.##", 0.5, ".5"},
        {"0.##", 1.0, "1"},
        {"0.##", 1.5, "1.5"},
        {"#", 0.0, ""},
        {"00", 123.0, "123"},
        {"000", 7.0, "007"},
        {"#0.0", 88.8, "88.8"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", 999.0, "999"},
        {"000.0;0.0;0", 5.25, "005.3"},
        {"000.0;0.0;0", -5.25, "5.3"}, // an explicit negative section carries no sign
        {"000.0;0.0;0", 0.0, "0"},
        {"000.0;0.0;0", 0.01, "0"}, // rounds to zero: the zero section
        {"0.0", -0.01, "0.0"},      // rounds to zero without a zero section: no minus sign
        {"0.0", -1.25, "-1.3"},
        {"0.0;;\"zero\"", 0.0, "zero"},
        {"0.0;;\"zero\"", -2.0, "-2.0"}, // an empty negative section falls back to the first
        {"\"$\"0.00", 2.5, "$2.50"},
        {"0.00 'rpm'", 12.0, "12.00 rpm"},
        {"0.00E+00", 12345.0, "1.23E+04"},
        {"0.0E-0", 0.00125, "1.3E-3"},
        {"0.0E-0", 125.0, "1.3E2"},
        {"", 4.0, "4"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << "format " << c.format << " value " << c.value;
}

TEST(FloatToStr, GeneralFormWithFifteenDigits)
{
    EXPECT_EQ(FloatToStr(4.0), "4");
    EXPECT_EQ(FloatToStr(1e-5), "1E-5");
    EXPECT_EQ(FloatToStr(0.0001), "0.0001");
    EXPECT_EQ(FloatToStr(-2.5), "-2.5");
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FloatToStr(1.5e20), "1.5E20");
    EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
    // The exponent form starts where a number needs more than fifteen digits before the point. At
    // the small end 0.0001 is still written out and 1E-5 is not.
    EXPECT_EQ(FloatToStr(1e15), "1E15");
    EXPECT_EQ(FloatToStr(0.0), "0");
}

TEST(StrToFloat, AcceptsNumbersAndReportsOthersWithTheClassLibraryText)
{
    EXPECT_DOUBLE_EQ(StrToFloat(" 1.5 "), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(StrToFloat("+1e3"), 1000.0);
    EXPECT_DOUBLE_EQ(StrToFloat("5."), 5.0);
    // The whole text must be a number. The C function strtod would read 12 from "12abc" and accept
    // "inf", so its result alone would not be enough to refuse these.
    const char *bad[] = {"abc", "1,5", "", "1e", "1.2.3", "--1", "12abc", "inf"};
    for (const char *text : bad) {
        try {
            StrToFloat(text);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid floating point value");
        }
    }
    EXPECT_DOUBLE_EQ(StrToFloatDef("x", 7.5), 7.5);
}

TEST(StrToInt, AcceptsIntegersAndReportsOthersWithTheClassLibraryText)
{
    EXPECT_EQ(StrToInt("12"), 12);
    EXPECT_EQ(StrToInt(" -12"), -12);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt("0x10"), 16);
    // A leading blank is accepted above but a trailing one is not, unlike in StrToFloat. A number
    // too large for 32 bits gets the same message as text that is no number.
    const char *bad[] = {"12 ", "1.5", "", "99999999999", "abc", "-"};
    for (const char *text : bad) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
        }
    }
    EXPECT_EQ(StrToIntDef("", 100), 100);
}

TEST(TStringList, CommaTextQuotesWhatNeedsItAndReadsItBack)
{
    TStringList list;
    list.Add("RPM");
    list.Add("Air Fuel");
    list.Add("");
    list.Add("say \"hi\"");
    list.Add("a,b");
    const std::string text = list.GetCommaText();
    // An item is quoted when it is empty or contains a blank, a comma or a quote, and quotes
    // inside it are doubled. Without the quotes around the empty item it could not be told from no
    // item.
    EXPECT_EQ(text, "RPM,\"Air Fuel\",\"\",\"say \"\"hi\"\"\",\"a,b\"");
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(back.Items(), list.Items());

    // Unquoted blanks separate items, as the class library reads them.
    back.SetCommaText("one two, three");
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back[1], "two");
    // The search ignores case.
    EXPECT_EQ(back.IndexOf("THREE"), 2);
    EXPECT_THROW(back[3], EStringListError);
}

TEST(TFont, ChangesFireOnChangeAndHeightsStaySigned)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&](QObject *) { ++changes; };
    font.SetHeight(-16);
    font.SetHeight(-16); // same value: no event
    EXPECT_EQ(changes, 1);
    // Height and size convert at 96 pixels per inch: 16 x 72 / 96 = 12. Back again, size 8 gives 8
    // x 96 / 72 = 10.67, rounded to 11 and kept negative.
    EXPECT_EQ(font.GetSize(), 12);
    font.SetSize(8);
    EXPECT_EQ(font.GetHeight(), -11);
    TFont other;
    other.SetStyle(fsBold);
    font.Assign(other);
    // One event each for the first SetHeight, for SetSize and for Assign.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(font.GetStyle(), fsBold);
    EXPECT_EQ(font.ToQFont().pixelSize(), 11);
}

TEST(TColor, SystemColoursResolveFromTheFixedTable)
{
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
    // Red sits in the lowest byte: 0x00FF8040 has red 0x40, green 0x80 and blue 0xFF.
    EXPECT_EQ(ToQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
}

TEST(TDateTime, FormatsWithTheClassLibrarySpecifiers)
{
    const TDateTime dt = EncodeDateTime(2024, 3, 7, 14, 5, 9, 42);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt), "2024-03-07 14:05:09.042");
    // After an hour, mm means minutes and not the month, which gives 2:05 and not 2:03. The am/pm
    // part switches the hour from 14 to 2.
    EXPECT_EQ(FormatDateTime("d mmm yy, h:mm am/pm", dt), "7 Mar 24, 2:05 pm");
    EXPECT_EQ(FormatDateTime("dddd", dt), "Thursday");
    EXPECT_EQ(DateToStr(dt), "3/7/2024");
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30).Val, 0.0);
    int y, m, d;
    // The whole part counts days from 30 December 1899; the half day after the point does not
    // affect the date.
    DecodeDate(TDateTime{45000.5}, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20230315);
}
