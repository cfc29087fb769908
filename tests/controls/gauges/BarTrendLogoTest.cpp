/*
 * Checks the multi-bar, the light trend and the logo control by setting properties and then
 * reading back numbers or pixels of the painted image. Initializing holds back painting while
 * limits and sizes are set, and DeferRedraw holds it back while a batch of values goes in. Both
 * gauges run through one shared table of limits, including reversed, equal, NaN and infinite ones,
 * and must still paint. The logo tests build their JPEG files in memory, write them to a temporary
 * folder and load them from there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>

#include "controls/gauges/TGDIplusKVLogo.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares channel by channel, because smoothed edges, shading and JPEG loss shift colours
// slightly. The tolerance of 40 is still far below the 255 that separates the pure colours tested
// here.
bool Near(const QColor &c, TColor expected, int tolerance = 40)
{
    const QColor e = ToQColor(expected);
    return std::abs(c.red() - e.red()) <= tolerance && std::abs(c.green() - e.green()) <= tolerance &&
           std::abs(c.blue() - e.blue()) <= tolerance;
}

// Ranges a layout file can hold, sound or not.
const struct RangeCase {
    // The table holds normal limits, then equal, reversed, nearly equal, very large, NaN and
    // infinite ones. Tests that loop over it expect a usable picture for each entry, not a
    // particular scale.
    double minimum, maximum;
} kRanges[] = {{0, 8}, {0, 100}, {-5, 5}, {5, 5}, {8, 0}, {0, 1e-12}, {-1e15, 1e15}, {0, 1e300},
               {kNaN, 3}, {0, kInf}, {1e9, 1e9 + 1}, {-kInf, kInf}};

} // namespace

// ---- Multi-bar ----

TEST(TGDIplusKVMultiBar, TheScaleStepAimsAtFiveDivisions)
{
    const struct {
        // The step is the expected return value of Scale_Bar, and bottom and top are the limits
        // widened to whole steps. For -5 to 5 the step is 2, and 5 / 2 = 2.5 rounds up to 3 steps
        // on either side, giving -6 and 6.
        double minimum, maximum, step, bottom, top;
        int minor;
    } cases[] = {{0, 8, 2, 0, 8, 3}, {0, 100, 20, 0, 100, 3}, {-5, 5, 2, -6, 6, 3}, {0, 1, 0.2, 0, 1, 3},
                 {0, 30, 5, 0, 30, 4}};
    for (const auto &c : cases) {
        TGDIplusKVMultiBar bar;
        bar.Initializing = true;
        bar.SetMinValue(c.minimum);
        bar.SetMaxValue(c.maximum);
        double above = 0, below = 0;
        EXPECT_NEAR(bar.Scale_Bar(above, below), c.step, 1e-12) << c.maximum;
        EXPECT_EQ(bar.GetMinorTicks(), c.minor) << c.maximum;
        // Scale_Bar hands back counts of steps above and below zero, not values, so they are
        // multiplied by the step. The count below is positive, hence the minus sign for the
        // bottom.
        EXPECT_NEAR(above * c.step, c.top, 1e-9);
        EXPECT_NEAR(-below * c.step, c.bottom, 1e-9);
    }
}

TEST(TGDIplusKVMultiBar, EveryRangeDrawsWithABoundedScale)
{
    for (const RangeCase &r : kRanges) {
        TGDIplusKVMultiBar bar;
        // Limits go in one at a time, so the pair is half set between the two calls; painting
        // waits until both are in place.
        bar.Initializing = true;
        bar.resize(100, 160);
        bar.SetMinValue(r.minimum);
        bar.SetMaxValue(r.maximum);
        bar.SetNumChannels(0); // clamped to one bar
        bar.Initializing = false;
        for (TBarOrient o : {boVertical, boHorizontal}) {
            bar.SetFOrientation(o);
            ASSERT_NE(bar.GetFrameBitmap(), nullptr);
            EXPECT_FALSE(bar.GetFrameBitmap()->Empty()) << r.minimum << " " << r.maximum;
            EXPECT_GE(bar.GetDivisions(), 1);
            EXPECT_LE(bar.GetDivisions(), TGDIplusKVMainGauge::kMaxSteps);
            EXPECT_TRUE(std::isfinite(bar.GetScaleMin()) && std::isfinite(bar.GetScaleMax()));
            // Strictly less, also for the equal limits 5 and 5 and the reversed 8 and 0: a scale
            // without height would leave nothing to divide by when values are turned into pixels.
            EXPECT_LT(bar.GetScaleMin(), bar.GetScaleMax());
            // This passes NaN and infinity as channel values too. The bar is not examined
            // afterwards; the call just has to return.
            bar.SetCurValue(0, r.maximum);
        }
        EXPECT_EQ(bar.GetNumChannels(), 1);
    }
}

TEST(TGDIplusKVMultiBar, BarsRiseWithTheirValuesInTheBandColours)
{
    TGDIplusKVMultiBar bar;
    bar.Initializing = true;
    bar.resize(200, 300);
    // Flat bars keep the fill close to the plain band colour, which the pixel checks below rely
    // on.
    bar.Set3D(false);
    bar.Initializing = false;
    bar.SetNumChannels(2);
    bar.SetCurValue(0, 2);
    bar.SetCurValue(1, 6);
    const QImage &image = bar.GetFrameBitmap()->Image();
    const int x0 = bar.GetBarOffset(0) + bar.GetBarThickness() / 2;
    const int x1 = bar.GetBarOffset(1) + bar.GetBarThickness() / 2;
    const int start = bar.GetScaleStartPixel(), end = bar.GetScaleEndPixel();
    // Turns a value on the 0 to 8 scale into a pixel row. The start pixel belongs to 0 and the end
    // pixel to 8, so y(8) = end, y(0) = start, and y(2) lies a quarter of the way up from the
    // start.
    auto y = [&](double v) { return static_cast<int>((8 - v) / 8 * (start - end) + end); };
    // Samples sit 3 pixels below and 4 above the expected top of the bar, leaving room for
    // rounding and a smoothed edge.
    EXPECT_TRUE(Near(image.pixelColor(x0, y(2) + 3), 0x00FF00));
    EXPECT_FALSE(Near(image.pixelColor(x0, y(2) - 4), 0x00FF00));
    EXPECT_TRUE(Near(image.pixelColor(x1, y(3)), 0x00FF00));   // below Range1 = 4
    EXPECT_TRUE(Near(image.pixelColor(x1, y(5.5)), 0x00FFFF)); // between 4 and 8
    EXPECT_FALSE(Near(image.pixelColor(x1, y(6) - 4), 0x00FFFF));
    // A batch while the redraw is deferred moves no bar until the last value.
    bar.DeferRedraw = true;
    bar.SetCurValue(0, 7);
    // The bar still ends at 2, so the row for 5 shows no fill yet. The image is fetched anew here
    // instead of trusting the earlier reference to describe the current frame.
    EXPECT_FALSE(Near(bar.GetFrameBitmap()->Image().pixelColor(x0, y(5)), 0x00FFFF));
    bar.DeferRedraw = false;
    // Channel 1 keeps its value of 6; the call is there to cause the redraw, which also brings the
    // stored 7 of channel 0 onto the picture.
    bar.SetCurValue(1, 6);
    EXPECT_TRUE(Near(bar.GetFrameBitmap()->Image().pixelColor(x0, y(5)), 0x00FFFF));
}

TEST(TGDIplusKVMultiBar, ValuesAverageIndexesAreCheckedAndBoundsResetToTheScaleBottom)
{
    TGDIplusKVMultiBar bar;
    bar.UseAveraging = true;
    bar.SetAveraging(4);
    bar.SetCurValue(0, 4);
    bar.SetCurValue(0, 8);
    EXPECT_DOUBLE_EQ(bar.GetCurValue(0), 3); // (8 + 4 + 0 + 0) / 4
    bar.SetCurValue(-1, 5);
    bar.SetCurValue(5, 5);
    EXPECT_DOUBLE_EQ(bar.GetCurValue(5), 0);
    EXPECT_DOUBLE_EQ(bar.GetCurValue(-1), 0);
    // Before the first redraw a reset bound takes the minimum.
    TGDIplusKVMultiBar fresh;
    fresh.Initializing = true;
    fresh.SetMinValue(-3);
    // Raising the first bound to 9 does not push the others up to 9; both fall back to the minimum
    // of -3.
    fresh.SetFRange1(9);
    EXPECT_DOUBLE_EQ(fresh.GetRange2(), -3);
    EXPECT_DOUBLE_EQ(fresh.GetRange3(), -3);
}

TEST(TGDIplusKVMultiBar, ReadoutFormatsAndColours)
{
    TGDIplusKVMultiBar bar;
    bar.Initializing = true;
    const struct {
        double minimum, maximum;
        // Limits of size 1 get three decimals, 8 gets one and 100 gets none. The row from -150 to
        // 0 shows that the lower limit counts as well, since its upper limit alone is 0.
        const char *format;
    } cases[] = {{0, 100, "#0"}, {0, 8, "#0.0"}, {0, 1, ".000"}, {-1, 1, ".000"}, {-150, 0, "#0"}};
    for (const auto &c : cases) {
        bar.SetMinValue(c.minimum);
        bar.SetMaxValue(c.maximum);
        EXPECT_EQ(bar.ReadoutFormat(), c.format);
    }
    bar.SetMinValue(0);
    bar.SetMaxValue(8);
    EXPECT_EQ(bar.RangeColour(4), bar.GetColor1()); // on a bound: the band below
    EXPECT_EQ(bar.RangeColour(4.1), bar.GetColor2());
}

// ---- Trend ----

namespace {

// A drawn trend of one channel fed like the editor panel does at 100 ms.
struct Trend {
    explicit Trend(bool drawn = true)
    {
        t.Initializing = !drawn; // an undrawn trend records without painting
        t.resize(480, 320);
        t.Initializing = false;
        if (drawn)
            t.DrawMainGauge();
    }
    void Feed(double value)
    {
        // The value is stored without painting, and SetTimeIndex then records it at the new time
        // and may paint. In the other order the row would carry the previous value.
        t.DeferRedraw = true;
        t.SetCurValue(0, value);
        t.DeferRedraw = false;
        t.SetTimeIndex(t.GetTimeIndex() + 0.1);
    }
    TGDIplusKVTrendLite t;
};

} // namespace

TEST(TGDIplusKVTrendLite, SecondsRoundUpToWholeTimeSteps)
{
    TGDIplusKVTrendLite t;
    t.Initializing = true;
    t.SetSeconds(61);
    // 61 seconds takes step 20, and 61 / 20 = 3.05 rounds up to 4 steps, or 80 seconds. 60 takes
    // step 10 and fits exactly in 6 steps.
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 80);
    EXPECT_DOUBLE_EQ(t.GetTimeStep(), 20);
    t.SetSeconds(60);
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 60);
    EXPECT_EQ(t.GetTimeStepsAbove(), 6);
    // Zero, negative, NaN and infinite spans are ignored, so the last good span of 60 remains.
    for (double bad : {0.0, -5.0, kNaN, kInf})
        t.SetSeconds(bad);
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 60);
}

TEST(TGDIplusKVTrendLite, TheRingWrapsAfterItsLastSlot)
{
    Trend f(false); // recording only
    for (int i = 0; i < TGDIplusKVTrendLite::kPoints; ++i)
        f.Feed(i % 8);
    // With the ring full the write index stands one past the last slot; it goes back to the start
    // when the next point is written, not before.
    EXPECT_EQ(f.t.GetWriteIndex(), TGDIplusKVTrendLite::kPoints);
    f.Feed(3.5); // the next point starts the ring again
    EXPECT_EQ(f.t.GetWriteIndex(), 1);
    EXPECT_DOUBLE_EQ(f.t.GetSampleValue(0, 0), 3.5);
    // 2000 points of 0.1 s reach 200.0, so the point that wraps has time 200.1. The tolerance
    // covers the rounding that builds up from adding 0.1 repeatedly.
    EXPECT_NEAR(f.t.GetSampleTime(0), 200.1, 1e-6);
    f.t.SetTimeIndex(0); // time 0 restarts as well
    // The index was 1 before this call as well; recording without a restart would have made it 2.
    EXPECT_EQ(f.t.GetWriteIndex(), 1);
}

TEST(TGDIplusKVTrendLite, TheTraceFollowsTheValuesAndTheWindowScrolls)
{
    Trend f;
    for (int i = 0; i < 50; ++i)
        f.Feed(2);
    for (int i = 0; i < 50; ++i)
        f.Feed(6);
    EXPECT_DOUBLE_EQ(f.t.GetWindowStart(), 0);
    const QImage &image = f.t.GetFrameBitmap()->Image();
    const TColor trace = f.t.GetClrLines(0);
    // The value 2 was fed up to 5.0 s and 6 from 5.1 to 10.0 s, so 2.5 and 7.5 lie in the middle
    // of the two flat stretches, away from the jump.
    EXPECT_TRUE(Near(image.pixelColor(f.t.TimeToX(2.5), f.t.ValueToY(2)), trace));
    EXPECT_TRUE(Near(image.pixelColor(f.t.TimeToX(7.5), f.t.ValueToY(6)), trace));
    EXPECT_FALSE(Near(image.pixelColor(f.t.TimeToX(7.5), f.t.ValueToY(2)), trace));
    // Past the window's width the window starts later and the grid moves left.
    f.t.SetSeconds(10);
    for (int i = 0; i < 100; ++i)
        f.Feed(4);
    // 100 more points bring the time to 20, and the 10 second window then starts at 20 - 10 = 10.
    EXPECT_NEAR(f.t.GetWindowStart(), 10.0, 1e-6);
    EXPECT_NEAR(f.t.GetAxisStart(), 10, 1e-6);
    const int rightEdge = f.t.TimeToX(f.t.GetTimeIndex());
    EXPECT_NEAR(rightEdge, f.t.GetPlotRight(), 1);
    f.Feed(4);
    f.Feed(4);
    // At 20.2 s the window starts at 10.2, so the line at 10 has left the plot.
    EXPECT_GT(f.t.GetAxisStart(), 10); // the first labelled line is the next whole step
    const QImage &later = f.t.GetFrameBitmap()->Image();
    EXPECT_TRUE(Near(later.pixelColor(f.t.TimeToX(f.t.GetTimeIndex() - 1), f.t.ValueToY(4)), trace));
}

TEST(TGDIplusKVTrendLite, IndexesOutsideTheFiveTracesAreIgnored)
{
    TGDIplusKVTrendLite t;
    t.Initializing = true;
    t.SetCurValue(-1, 5);
    t.SetCurValue(5, 5);
    t.SetClrLines(-1, 0x123456);
    t.SetClrLines(7, 0x123456);
    EXPECT_EQ(t.GetClrLines(-1), 0u);
    EXPECT_EQ(t.GetClrLines(0), 0x00FFFFu);
    EXPECT_DOUBLE_EQ(t.GetCurValue(-3), 0);
    t.SetNumChannels(7);
    EXPECT_EQ(t.GetNumChannels(), 5);
    t.UseAveraging = true;
    t.SetAveraging(4);
    double shown[4];
    for (double &s : shown) {
        t.SetCurValue(0, 8);
        s = t.GetCurValue(0);
    }
    // The average over four values fills up from zeros with 8s: 2, 4, 6 and then 8.
    EXPECT_DOUBLE_EQ(shown[0], 2);
    EXPECT_DOUBLE_EQ(shown[3], 8);
}

TEST(TGDIplusKVTrendLite, DarkenTakesTwoThirdsOfEachComponent)
{
    // The expected values fit a factor of 0.67 cut to a whole number: 255 gives 170.85 and so 170,
    // 100 gives 67, and 1 gives 0. An exact two thirds, cut the same way, would turn 100 into 66.
    EXPECT_EQ(TGDIplusKVTrendLite::Darken(RGBColor(255, 100, 3)), RGBColor(170, 67, 2));
    EXPECT_EQ(TGDIplusKVTrendLite::Darken(RGBColor(0, 1, 2)), RGBColor(0, 0, 1));
    EXPECT_EQ(TGDIplusKVTrendLite::Darken(clWhite), RGBColor(170, 170, 170));
    // A system colour is darkened from what it shows.
    EXPECT_EQ(TGDIplusKVTrendLite::Darken(clBtnFace), TGDIplusKVTrendLite::Darken(ColorToRGB(clBtnFace)));
}

TEST(TGDIplusKVTrendLite, EveryRangeDrawsAndReadoutsFollowTheBands)
{
    for (const RangeCase &r : kRanges) {
        TGDIplusKVTrendLite t;
        t.Initializing = true;
        t.resize(160, 120);
        t.SetMinValue(r.minimum);
        t.SetMaxValue(r.maximum);
        t.Initializing = false;
        t.DrawMainGauge();
        t.SetCurValue(0, 1);
        t.SetTimeIndex(0.1);
        t.SetCurValue(0, 2);
        t.SetTimeIndex(0.2);
        EXPECT_FALSE(t.GetFrameBitmap()->Empty()) << r.minimum << " " << r.maximum;
        // Steps are counted separately above and below zero, so the limit for the sum is twice
        // kMaxSteps.
        EXPECT_LE(t.GetValueStepsAbove() + t.GetValueStepsBelow(), 2 * TGDIplusKVMainGauge::kMaxSteps);
    }
    TGDIplusKVTrendLite t;
    // A value on a bound belongs to the band below it, so 4 still has the first colour and 4.1 the
    // second.
    EXPECT_EQ(t.ReadoutColour(4), t.GetColor1());
    EXPECT_EQ(t.ReadoutColour(4.1), t.GetColor2());
    EXPECT_EQ(t.ReadoutColour(8.1), t.GetColor4());
    t.Initializing = true;
    t.SetMaxValue(100);
    EXPECT_EQ(t.ReadoutFormat(), "#0");
    t.SetMinValue(-1);
    t.SetMaxValue(1);
    EXPECT_EQ(t.ReadoutFormat(), ".000");
    t.SetMinValue(0);
    t.SetMaxValue(50);
    EXPECT_EQ(t.ReadoutFormat(), "#0.0");
}

// ---- Logo ----

namespace {

// A JPEG of w x h: the left half red, the right half blue.
std::string MakeJpeg(int w, int h)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard libjpeg error handler ends the process on a fatal error, so no return codes are
    // checked here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory itself and enlarges it as
    // needed. Both variables must stay alive until compression has finished, when their final
    // values are stored.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, as this call would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        const bool left = x < w / 2;
        row[static_cast<size_t>(x) * 3] = left ? 255 : 0;
        row[static_cast<size_t>(x) * 3 + 1] = 0;
        row[static_cast<size_t>(x) * 3 + 2] = left ? 0 : 255;
    }
    // The same row is written for every line; jpeg_write_scanlines advances next_scanline, which
    // ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char *>(buffer), size);
    // Destroying the compressor does not release the output buffer, so it is freed here, after the
    // bytes have been copied.
    free(buffer);
    return out;
}

std::string WriteFile(const QTemporaryDir &dir, const char *name, const std::string &bytes)
{
    const std::string path = QDir(dir.path()).filePath(name).toStdString();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a caller opens it. Binary mode keeps line-end bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(TGDIplusKVLogo, AJpegPictureIsStretchedIntoTheControl)
{
    QTemporaryDir dir;
    TGDIplusKVLogo logo;
    logo.resize(416, 116); // 400 x 100 inside the grips
    logo.SetMakeTransparent(false); // the picture's red corner would key out its red half
    ASSERT_EQ(logo.LoadLogoFile(WriteFile(dir, "logo.jpg", MakeJpeg(40, 10))), TGDIplusKVLogo::kLoadOk);
    const QImage &shown = logo.GetLastPaint();
    const int g = logo.GetGripSize();
    // The 40 x 10 picture is enlarged ten times, so its colour change falls at x = 200 inside the
    // grips; 100 and 300 are the centres of the two halves.
    EXPECT_TRUE(Near(shown.pixelColor(g + 100, g + 50), 0x0000FF)); // red (TColor is BGR)
    EXPECT_TRUE(Near(shown.pixelColor(g + 300, g + 50), 0xFF0000)); // blue
    EXPECT_TRUE(Near(shown.pixelColor(g + 10, g + 95), 0x0000FF));
    EXPECT_EQ(shown.pixelColor(2, 2).alpha(), 0); // the grip margin stays clear
    EXPECT_FALSE(logo.ShowConfig(nullptr, nullptr));
}

TEST(TGDIplusKVLogo, BrokenOrHugePicturesAreRefusedAndTheOldOneStays)
{
    QTemporaryDir dir;
    TGDIplusKVLogo logo;
    const std::string good = MakeJpeg(16, 16);
    std::string truncated = good.substr(0, good.size() / 3);
    std::string garbage = good;
    // The first 20 bytes stay intact, so the file still begins like a JPEG and the damage shows up
    // later in reading.
    for (size_t i = 20; i < garbage.size(); i += 7)
        garbage[i] = static_cast<char>(0xFF);
    // A header that claims 60000 x 60000 pixels.
    std::string huge = good;
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
            // In a baseline frame header the marker, a two-byte length and one precision byte come
            // before height and width, which places them at offsets 5 and 7. Both are stored high
            // byte first, and 0xEA60 is 60000.
            huge[i + 5] = static_cast<char>(0xEA);
            huge[i + 6] = static_cast<char>(0x60);
            huge[i + 7] = static_cast<char>(0xEA);
            huge[i + 8] = static_cast<char>(0x60);
            break;
        }
    const int width = static_cast<int>(logo.GetLogoImage()->GetWidth());
    EXPECT_EQ(logo.LoadLogoFile(WriteFile(dir, "t.jpg", truncated)), TGDIplusKVLogo::kLoadBadPicture);
    // The damaged bytes may fail at different stages of reading, so the test asks for a refusal
    // and not for a particular code.
    EXPECT_NE(logo.LoadLogoFile(WriteFile(dir, "g.jpg", garbage)), TGDIplusKVLogo::kLoadOk);
    EXPECT_EQ(logo.LoadLogoFile(WriteFile(dir, "h.jpg", huge)), TGDIplusKVLogo::kLoadTooLarge);
    EXPECT_EQ(logo.LoadLogoFile(WriteFile(dir, "x.png", "not a picture")), TGDIplusKVLogo::kLoadBadPicture);
    EXPECT_EQ(logo.LoadLogoFile(QDir(dir.path()).filePath("missing.bmp").toStdString()), TGDIplusKVLogo::kLoadNotFound);
    // After five refused files the picture from before the first attempt must still be there,
    // recognised by its width.
    EXPECT_EQ(static_cast<int>(logo.GetLogoImage()->GetWidth()), width);
}

TEST(TGDIplusKVLogo, TheBackgroundColourIsTransparentUntilSwitchedOff)
{
    TGDIplusKVLogo logo;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.setPixelColor(10, 5, QColor(0, 0, 128));
    picture.setPixelColor(15, 8, QColor(255, 0, 255)); // inside: goes too
    TBitmap bitmap;
    bitmap.LoadFromImage(picture);
    logo.SetLogo(bitmap);
    Gdiplus::Color c;
    logo.GetLogoImage()->GetPixel(15, 8, &c);
    EXPECT_EQ(c.GetA(), 0);
    logo.GetLogoImage()->GetPixel(10, 5, &c);
    EXPECT_EQ(c.GetA(), 255);
    logo.SetMakeTransparent(false);
    logo.GetLogoImage()->GetPixel(0, 0, &c);
    // Switching transparency off brings back the opaque magenta, so the keyed colour must not be
    // lost while it is hidden; switching it on again clears the same pixel.
    EXPECT_EQ(c.GetA(), 255);
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetB(), 255);
    logo.SetMakeTransparent(true);
    logo.GetLogoImage()->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetA(), 0);
}
