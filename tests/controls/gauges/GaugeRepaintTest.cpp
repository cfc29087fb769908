#include <gtest/gtest.h>

#include <QImage>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"

// The lamp remembers the picture of each lit colour and the round gauge its
// hub; what is shown again must be what a full paint would show now.

namespace {

QImage PictureOf(const TGDIplusKVLabelLED &lamp)
{
    return lamp.GetOffscreenBitmap() ? lamp.GetOffscreenBitmap()->Image().copy() : QImage();
}

// A lamp of the same settings painted from scratch.
QImage FreshPicture(const TGDIplusKVLabelLED &like, TLEDState state, bool border, bool selected)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(like.size());
    lamp.SetGaugeShape(like.GetLEDStyle());
    lamp.SetShowBorder(border);
    lamp.SetSelected(selected);
    lamp.SetLedState(state);
    return PictureOf(lamp);
}

} // namespace

TEST(GaugeRepaint, ALampShownAgainInAColourIsTheFullPaintOfThatColour)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(90, 70);
    lamp.SetGaugeShape(gshapeCircle);
    // Off, on, off, on: the second off and on come from the remembered pictures.
    for (int round = 0; round < 2; ++round)
        for (TLEDState state : {LEDOFF, LEDON, LEDDANGER}) {
            lamp.SetLedState(state);
            EXPECT_EQ(PictureOf(lamp), FreshPicture(lamp, state, true, false)) << round << " " << state;
        }
    // A setting change forgets them: the next colour change shows the new look.
    lamp.SetShowBorder(false);
    lamp.SetLedState(LEDON);
    EXPECT_EQ(PictureOf(lamp), FreshPicture(lamp, LEDON, false, false));
    lamp.SetLedState(LEDOFF);
    EXPECT_EQ(PictureOf(lamp), FreshPicture(lamp, LEDOFF, false, false));
    // So does a change of what the key holds without a repaint of its own.
    lamp.SetSelected(true);
    lamp.SetLedState(LEDON);
    EXPECT_EQ(PictureOf(lamp), FreshPicture(lamp, LEDON, false, true));
    // And a resize.
    lamp.resize(120, 90);
    lamp.SetLedState(LEDOFF);
    EXPECT_EQ(PictureOf(lamp), FreshPicture(lamp, LEDOFF, false, true));
}

TEST(GaugeRepaint, TheValuePathRelightsFromTheRememberedPicturesToo)
{
    TGDIplusKVLabelLED lamp;
    lamp.resize(80, 80);
    lamp.SetFRange1(10);
    lamp.SetFRange2(20);
    lamp.SetFRange3(20);
    lamp.DrawMainGauge();
    lamp.SetDisplayValue(5);
    const QImage off = PictureOf(lamp);
    lamp.SetDisplayValue(15);
    const QImage on = PictureOf(lamp);
    EXPECT_NE(off, on);
    lamp.SetDisplayValue(6);
    EXPECT_EQ(PictureOf(lamp), off);
    lamp.SetDisplayValue(16);
    EXPECT_EQ(PictureOf(lamp), on);
    lamp.SetColor2(0xFF0000); // while on: repainted in the new colour at once
    EXPECT_NE(PictureOf(lamp), on);
    EXPECT_EQ(lamp.GetLitColor(), TColor(0xFF0000));
}

TEST(GaugeRepaint, TheHubFollowsItsColourAndTheDialItSitsOn)
{
    TGDIplusKVGauge g;
    g.resize(200, 200);
    g.DrawMainGauge();
    g.SetValue(3);
    const int cx = g.width() / 2, cy = g.height() / 2;
    const QColor before = g.GetComposedBitmap()->Image().pixelColor(cx - 7, cy - 7);
    g.Needle()->SetHubClr(0x0000FF); // red
    g.SetValue(4);
    const QColor after = g.GetComposedBitmap()->Image().pixelColor(cx - 7, cy - 7);
    EXPECT_NE(before, after);
    EXPECT_GT(after.red() - after.blue(), 60);
    // A bigger dial moves and grows the hub with it.
    g.resize(300, 300);
    g.DrawMainGauge();
    const QImage face = g.GetComposedBitmap()->Image();
    const QColor rim = face.pixelColor(150 - 14, 150 - 3);
    EXPECT_GT(rim.red() - rim.blue(), 60) << "the hub spans its new radius";
}
