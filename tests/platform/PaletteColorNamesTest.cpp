/*
 * Checks two small value services: palettes kept behind a handle until deleted, and colours turned
 * into text and back. The palette test walks one handle from refused creation through reading to
 * deletion; the colour test converts each sample both ways and then tries loose and malformed
 * text.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Palette.h"
#include "platform/vcl/ColorNames.h"

TEST(Palette, HoldsItsEntriesUntilDeletedAndRefusesBadCounts)
{
    // Zero is the refusal: an empty list and 257 entries both give it, while 256 are accepted
    // below.
    EXPECT_EQ(CreatePalette(0x300, {}), 0u);
    EXPECT_EQ(CreatePalette(0x300, std::vector<PALETTEENTRY>(257)), 0u);
    std::vector<PALETTEENTRY> entries(256);
    // Red carries the index, so an entry read back tells its own position.
    for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{static_cast<uint8_t>(i), 1, 2, 0};
    const HPALETTE h = CreatePalette(0x300, entries);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GetPaletteSize(h), 256);
    EXPECT_EQ(GetPaletteVersion(h), 0x300);
    PALETTEENTRY got[4];
    // Four entries are asked for from 254, but only 254 and 255 exist, so two are copied.
    EXPECT_EQ(GetPaletteEntries(h, 254, 4, got), 2);
    EXPECT_EQ(got[0].peRed, 254);
    EXPECT_EQ(got[1].peRed, 255);
    EXPECT_TRUE(DeletePalette(h));
    EXPECT_FALSE(DeletePalette(h));
    EXPECT_EQ(GetPaletteSize(h), 0);
    EXPECT_EQ(GetPaletteEntries(h, 0, 1, got), 0);
}

TEST(ColorNames, NamedColoursByNameOthersAsHexAndBack)
{
    struct Case {
        TColor color;
        const char *text;
    };
    // Red is the lowest byte of a colour: red 255 with green and blue 127 gives 0x7F7FFF, written
    // with eight hex digits.
    const Case cases[] = {{clRed, "clRed"}, {clBtnFace, "clBtnFace"}, {0x0080FF, "$000080FF"},
                          {RGBColor(255, 127, 127), "$007F7FFF"}};
    for (const Case &c : cases) {
        EXPECT_EQ(ColorToString(c.color), c.text);
        TColor back = 1;
        ASSERT_TRUE(StringToColor(c.text, back)) << c.text;
        EXPECT_EQ(back, c.color) << c.text;
    }
    TColor v = 7;
    EXPECT_TRUE(StringToColor("255", v));
    EXPECT_EQ(v, 255);
    // Names match whatever their letter case.
    EXPECT_TRUE(StringToColor("clred", v));
    EXPECT_EQ(v, clRed);
    // Set again so the checks below show that refused text leaves the output as it was.
    v = 7;
    EXPECT_FALSE(StringToColor("", v));
    EXPECT_FALSE(StringToColor("red", v));
    EXPECT_FALSE(StringToColor("$1G", v));
    EXPECT_EQ(v, 7);
}
