#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <QPoint>

#include "controls/gauges/TKVNeedle.h"

namespace {

// A needle on a 100-pixel dial centred at (50, 50), with the gauge's outer radius.
struct Dial {
    Dial()
    {
        needle.DialSize = 100;
        needle.HubX = 50;
        needle.HubY = 50;
        needle.SetOutRad(0.4);
        needle.OnNeedleChange = [this](QObject *) { calls.push_back("needle"); };
        needle.OnFaceChange = [this](QObject *) { calls.push_back("face"); };
    }
    TKVNeedle needle;
    std::vector<std::string> calls;
};

using Points = std::array<QPoint, 6>;

} // namespace

TEST(TKVNeedle, InitialShape)
{
    const TKVNeedle n;
    EXPECT_EQ(n.GetHubColor(), 0x000000);
    EXPECT_EQ(n.GetColor(), 0x0000C6);
    EXPECT_EQ(n.GetAccents(), 0xFFFFFF);
    EXPECT_DOUBLE_EQ(n.GetLength(), 0.4);
    EXPECT_DOUBLE_EQ(n.GetWidth(), 0.08);
    EXPECT_DOUBLE_EQ(n.GetHubSize(), 0.14);
    EXPECT_DOUBLE_EQ(n.GetTipWidth(), 0.4);
    EXPECT_DOUBLE_EQ(n.GetTipLength(), 0.2);
    EXPECT_DOUBLE_EQ(n.GetOuterRadius(), 0.375);
}

TEST(TKVNeedle, PointsAtKnownAngles)
{
    // Half width 4: the back corners lie level with the centre, round(4 * 0.7071) = 3 to
    // either side; the shoulders at 0.8 of the outer radius (32), the tip at 40.
    const struct {
        double angle;
        Points points; // P2, P1, S+, tip, S-, P2
    } cases[] = {
        {0, {QPoint(53, 50), QPoint(47, 50), QPoint(50, 82), QPoint(50, 90), QPoint(50, 82), QPoint(53, 50)}},
        {90, {QPoint(50, 53), QPoint(50, 47), QPoint(18, 50), QPoint(10, 50), QPoint(18, 50), QPoint(50, 53)}},
        {180, {QPoint(47, 50), QPoint(53, 50), QPoint(50, 18), QPoint(50, 10), QPoint(50, 18), QPoint(47, 50)}},
        {270, {QPoint(50, 47), QPoint(50, 53), QPoint(82, 50), QPoint(90, 50), QPoint(82, 50), QPoint(50, 47)}},
    };
    for (const auto &c : cases) {
        Dial d;
        d.needle.SetNdlAngl(c.angle);
        EXPECT_EQ(d.needle.NeedlePoints(), c.points) << "angle " << c.angle;
    }
}

TEST(TKVNeedle, WideTipSpreadsTheShouldersByTheTipAngle)
{
    Dial d;
    d.needle.Setwidth(0.4);     // half width 20
    d.needle.SetTipWidth(1.0);  // shoulders 20 * 0.25 = 5 degrees off the needle
    d.needle.SetNdlAngl(0);
    const Points p = d.needle.NeedlePoints();
    // S+ at angle 5, S- at angle -5, distance 32: x = 50 -/+ round(32 sin 5) = 50 -/+ 3.
    EXPECT_EQ(p[2], QPoint(47, 82));
    EXPECT_EQ(p[4], QPoint(53, 82));
    // Tail: 40 - 40 - 20 * 0.7071 = -14.14: the tail centre lies on the needle's side.
    EXPECT_EQ(p[0], QPoint(64, 50));
    EXPECT_EQ(p[1], QPoint(36, 50));
}

TEST(TKVNeedle, NoTipWidthAndLengthMakeATriangle)
{
    Dial d;
    d.needle.SetTipWidth(0);
    d.needle.SetTipLength(0);
    d.needle.SetNdlAngl(37);
    const Points p = d.needle.NeedlePoints();
    EXPECT_EQ(p[2], p[3]);
    EXPECT_EQ(p[4], p[3]);
}

TEST(TKVNeedle, SettersCallTheirCallbacksOnlyOnChange)
{
    Dial d;
    d.needle.SetOutRad(0.4); // unchanged
    d.needle.SetNdlClr(0x0000C6);
    d.needle.SetNdlAngl(123); // never calls back
    EXPECT_TRUE(d.calls.empty());

    d.needle.SetNdlClr(0x00FF00);
    d.needle.Setlength(0.3);
    d.needle.Setwidth(0.1);
    d.needle.SetTipWidth(0.5);
    d.needle.SetTipLength(0.3);
    d.needle.SetOutRad(0.35);
    EXPECT_EQ(d.calls, std::vector<std::string>(6, "needle"));

    d.calls.clear();
    d.needle.SetHubClr(0x101010);
    d.needle.Sethubsize(0.2);
    d.needle.SetMrkClr(0x202020);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"face", "face", "face", "needle"}));
}

TEST(TKVNeedle, CopyTakesTheShapeButNotTheCallbacksOrGeometry)
{
    Dial d;
    d.needle.SetNdlClr(0x00FF00);
    d.needle.SetHubClr(0x00FFFF);
    d.needle.Setwidth(0.2);
    d.needle.SetNdlAngl(90);
    const TKVNeedle copy(nullptr, &d.needle);
    EXPECT_EQ(copy.GetColor(), 0x00FF00);
    EXPECT_EQ(copy.GetHubColor(), 0x00FFFF);
    EXPECT_DOUBLE_EQ(copy.GetWidth(), 0.2);
    EXPECT_DOUBLE_EQ(copy.GetOuterRadius(), 0.4);
    EXPECT_FALSE(copy.OnNeedleChange);
    EXPECT_EQ(copy.DialSize, 0);
    EXPECT_DOUBLE_EQ(copy.GetNeedleAngle(), 0.0);
}

TEST(TKVNeedle, PaintsInTheGivenColourWithTheHubOnTop)
{
    Dial d;
    d.needle.Setwidth(0.3);
    d.needle.SetNdlAngl(0); // straight down
    TBitmap bitmap(100, 100);
    bitmap.Canvas().Brush.Color = clBlack;
    bitmap.Canvas().FillRect(Rect(0, 0, 100, 100));
    d.needle.Draw(bitmap, 0x00C000); // green instead of the needle's own colour
    d.needle.DrawHub(bitmap);
    const QColor body = bitmap.Image().pixelColor(50, 75);
    EXPECT_GT(body.green(), body.red() + 40);
    EXPECT_GT(body.green(), body.blue() + 40);
    EXPECT_EQ(bitmap.Image().pixelColor(50, 20), QColor(0, 0, 0)); // nothing above the centre
    // The hub (radius 7) is lit by the accents near its centre, dark at its edge.
    const QColor hubCentre = bitmap.Image().pixelColor(51, 51);
    EXPECT_GT(hubCentre.red(), 200);
    EXPECT_GT(hubCentre.green(), 200);
    const QColor hubEdge = bitmap.Image().pixelColor(44, 50);
    EXPECT_LT(hubEdge.green(), 120);
}

TEST(TKVNeedle, WithoutGeometryNothingVisibleIsPainted)
{
    TKVNeedle n;
    TBitmap bitmap(20, 20);
    n.Draw(bitmap);
    n.DrawHub(bitmap);
    EXPECT_EQ(FromQColor(bitmap.Image().pixelColor(10, 10)), clWhite);
}
