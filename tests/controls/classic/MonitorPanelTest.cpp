/*
 * Checks the monitor panel from its parts up to the whole widget: one row, the text a value takes
 * in it, the panel that stacks rows by ID, the caption label with its gradient, and a grab of a
 * filled panel. Expected sizes are worked out by hand from the width and height given to each
 * widget. Adding, hiding or removing a row moves the others at once, while some row changes need
 * an explicit resize call before the geometry is read. Rows are added between SetBuilding(true)
 * and SetBuilding(false) when several come together, and sizes are read after that.
 */
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "controls/classic/IAeverLiquidIndicator.h"
#include "controls/classic/IAgaloLED.h"
#include "controls/classic/KRMonitorPanel.h"
#include "controls/classic/KVGradLabel.h"
#include "controls/classic/PanelChannel.h"

TEST(ClassicChannelRow, NewRowAndItsLayout)
{
    TPanelChannel row;
    EXPECT_EQ(row.GetType(), 0);
    EXPECT_EQ(row.GetID(), -1);
    EXPECT_EQ(row.GetOrientation(), 1);
    ASSERT_NE(row.LCD(), nullptr);
    EXPECT_EQ(row.LCD()->SignNumber(), 3);
    EXPECT_EQ(row.LCD()->BackColor(), 0);
    EXPECT_EQ(row.LCD()->NumberForeColor(), 0x00FF00);

    row.resize(200, 30);
    // Qt holds back the resize event of a widget that is not shown, so the layout is run by hand
    // before any geometry is read.
    row.PanelChannelResize();
    // The display sits flush right (155 + 45 = 200) and the label takes the 155 pixels left of it.
    EXPECT_EQ(row.LCD()->geometry(), QRect(155, 0, 45, 30));
    EXPECT_EQ(row.NameLabel()->geometry(), QRect(0, 0, 155, 30));
    // The setter lays the row out itself, with no resize call after it. The display is centred,
    // (200 - 33) / 2 = 83.5 giving x 84, and 7 + 22 leaves one of the 30 pixels unused.
    row.SetOrientation(0); // name on top, the display below it
    EXPECT_EQ(row.NameLabel()->geometry(), QRect(0, 0, 200, 7));
    EXPECT_EQ(row.LCD()->geometry(), QRect(84, 7, 33, 22));
    row.SetOrientation(5); // ignored
    EXPECT_EQ(row.GetOrientation(), 0);

    row.SetChannelName("RPM");
    // The name comes back with a leading blank, so a caller comparing names must allow for it.
    EXPECT_EQ(row.GetChannelName(), " RPM");

    TPanelChannel led;
    // A change of type swaps the display object: one accessor turns null as the other is filled.
    // Pointers fetched before SetType must be fetched again.
    led.SetType(1);
    EXPECT_EQ(led.LCD(), nullptr);
    ASSERT_NE(led.LED(), nullptr);
    led.resize(200, 30);
    led.PanelChannelResize();
    // Two pixels stay free around the lamp: 30 - 2 x 2 = 26 high, and 200 - 26 - 2 = 172 for its
    // left edge.
    EXPECT_EQ(led.LED()->geometry(), QRect(172, 2, 26, 26));
    EXPECT_EQ(led.NameLabel()->width(), 200); // the lamp overlaps the label's right end
    led.SetChannelValue(5); // no LCD: nothing
    // FLT_MAX stands for "no value", so it cannot serve as a reading.
    EXPECT_EQ(led.GetChannelValue(), FLT_MAX);
    led.SetLEDValue(true, clYellow);
    EXPECT_TRUE(led.LED()->LedOn());
    EXPECT_EQ(led.LED()->LedClass(), TIAgaloLED::ialcRound);
    led.SetType(0); // a fresh LCD with the set-up colours
    ASSERT_NE(led.LCD(), nullptr);
    EXPECT_EQ(led.LED(), nullptr);
    EXPECT_EQ(led.LCD()->NumberBackColor(), 0x303030);
}

TEST(ClassicChannelRow, ValuesThroughTheFormat)
{
    TPanelChannel row;
    struct Case {
        const char *format;
        float value;
        const char *shown;
    } cases[] = {
        {"%3.0f", 12.4f, " 12"},
        {"%5.1f", 12.34f, " 12.3"},
        {"%.2f bar", 1.5f, "1.50 bar"},
        {"%s", 3.0f, "  3"},    // not a number pattern: the default instead
        {"%f%n", 3.0f, "  3"},  // never two conversions
        {"100%% %3.0f", 7.0f, "100%   7"},
    };
    // One row runs through all the cases, so a refused pattern must not leave the previous one in
    // force: "%s" follows "%.2f bar" and still shows "  3", not "3.00 bar".
    for (const Case &c : cases) {
        row.SetChannelFormat(c.format);
        row.SetChannelValue(c.value);
        EXPECT_EQ(row.LCD()->Indicatorstring(), c.shown) << c.format;
    }
    row.SetChannelFormat("%5.1f");
    row.SetChannelValue(42.5f);
    EXPECT_FLOAT_EQ(row.GetChannelValue(), 42.5f);
    // A value that is not finite replaces the stored 42.5 with FLT_MAX as well as showing dashes,
    // so no stale reading is left to fetch.
    row.SetChannelValue(INFINITY);
    EXPECT_EQ(row.LCD()->Indicatorstring(), "-----");
    EXPECT_EQ(row.GetChannelValue(), FLT_MAX);
    row.SetChannelValue(NAN);
    EXPECT_EQ(row.LCD()->Indicatorstring(), "-----");
}

TEST(ClassicMonitorPanel, RowsAddedHiddenAndRemovedWithTheHeightFollowing)
{
    TKRMonitorPanel panel;
    panel.show();
    EXPECT_EQ(panel.width(), 100);
    ASSERT_TRUE(panel.AddChannel(1, "RPM"));
    EXPECT_EQ(panel.height(), 20); // the row height is a fifth of the width
    EXPECT_EQ(panel.Channel(1)->geometry(), QRect(0, 0, 100, 20));
    // The ID is the key of a row: a second row with the same ID is refused and the first stays as
    // it was.
    EXPECT_FALSE(panel.AddChannel(1, "again"));
    EXPECT_EQ(panel.NumChannels(), 1);
    ASSERT_TRUE(panel.AddChannel(2, "Torque"));
    ASSERT_TRUE(panel.AddChannel(3, "Power"));
    EXPECT_EQ(panel.height(), 60);

    // A hidden row stays in the panel and can still be found by its ID; it only stops taking
    // space, so three rows of 20 become two and row 3 moves from 40 to 20.
    panel.Channel(2)->hide(); // the gap closes
    EXPECT_EQ(panel.height(), 40);
    EXPECT_EQ(panel.Channel(3)->y(), 20);
    panel.Channel(2)->show();
    EXPECT_EQ(panel.height(), 60);
    EXPECT_EQ(panel.Channel(3)->y(), 40);

    panel.Channel(3)->SetOrientation(0); // name on top: two row heights
    // The new orientation changes the height the row needs, and the panel is told to restack: 20 +
    // 20 + 40 = 80.
    panel.PanelMonitorResize();
    EXPECT_EQ(panel.Channel(3)->height(), 40);
    EXPECT_EQ(panel.height(), 80);

    panel.RemoveChannel(1);
    EXPECT_EQ(panel.NumChannels(), 2);
    // Rows() is indexed by position in the order of adding, Channel() by ID. After the removal
    // position 0 holds ID 2.
    EXPECT_EQ(panel.Rows()[0]->GetID(), 2);
    EXPECT_EQ(panel.Rows()[1]->GetID(), 3);
    EXPECT_EQ(panel.height(), 60);
    EXPECT_EQ(panel.Channel(2)->y(), 0);
    panel.RemoveChannel(99); // nothing
    EXPECT_EQ(panel.NumChannels(), 2);

    // The message takes a 24 pixel strip above the rows, 60 + 24 = 84, and pushes the first one
    // down to 24. An empty text gives the strip back.
    panel.SetMessage("Run 3 recording");
    EXPECT_EQ(panel.MessageLabel()->height(), 24);
    EXPECT_EQ(panel.height(), 84);
    EXPECT_EQ(panel.Channel(2)->y(), 24);
    panel.SetMessage("");
    EXPECT_EQ(panel.height(), 60);

    panel.ClearChannels();
    EXPECT_EQ(panel.NumChannels(), 0);
    EXPECT_EQ(panel.height(), 48); // the two text lines
}

TEST(ClassicMonitorPanel, MaximumHeightColumnsAndColours)
{
    TKRMonitorPanel panel;
    panel.show();
    panel.resize(200, 10);
    // A width of 200 would give rows of 40, together 320. Sharing 100 among eight gives 12.5,
    // below the smallest row height of 15, so the limit yields and the panel becomes 8 x 15 = 120
    // high.
    panel.SetMaxHeight(100);
    panel.SetBuilding(true);
    for (int i = 0; i < 8; ++i)
        panel.AddChannel(i, "Ch " + std::to_string(i));
    panel.SetBuilding(false);
    EXPECT_EQ(panel.height(), 120); // rows shrink to 15, no further
    EXPECT_EQ(panel.Rows()[7]->height(), 15);

    TKRMonitorPanel cols;
    cols.show();
    cols.resize(200, 10);
    // Layout 0 sets the rows in two columns of half the width, filled from left to right and then
    // downwards, so index 2 starts the second line.
    cols.SetLayout(0);
    cols.SetBuilding(true);
    for (int i = 0; i < 4; ++i)
        cols.AddChannel(i, "Ch");
    cols.SetBuilding(false);
    const QPoint at[] = {{0, 0}, {100, 0}, {0, 30}, {100, 30}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cols.Rows()[i]->pos(), at[i]) << i;
        EXPECT_EQ(cols.Rows()[i]->width(), 100);
    }

    // The row's segment colour: every byte of the right colour lightened by 7, never past 255.
    EXPECT_EQ(TKRMonitorPanel::RowSegmentColor(0x00FAF005), 0x00FFF70C);
    // A system colour is a code and not a colour value, so it is resolved before its bytes are
    // taken; the function under test has to do the same.
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(TKRMonitorPanel::RowSegmentColor(clBtnFace),
              RGBColor(std::min(255, GetRValue(face) + 7), std::min(255, GetGValue(face) + 7),
                       std::min(255, GetBValue(face) + 7)));
    // A row added later takes the colour already set: F8 + 7 is FF, FF stays capped and F9 + 7 is
    // capped too. The second call below shows that existing rows follow a change as well.
    panel.SetGradRight(0x00F8FFF9);
    panel.AddChannel(20, "Lambda");
    EXPECT_EQ(panel.Channel(20)->LCD()->NumberBackColor(), 0x00FFFFFF);
    panel.SetGradRight(0x203040);
    EXPECT_EQ(panel.Channel(20)->LCD()->BackColor(), 0x203040);
    EXPECT_EQ(panel.Channel(20)->NameLabel()->ColorGrad(), 0x203040);
}

TEST(ClassicGradLabel, AlignmentAndBackground)
{
    TKVGradLabel l;
    EXPECT_EQ(l.size(), QSize(75, 15));
    EXPECT_TRUE(l.Transparent());
    l.SetCaption(std::string(30, 'W'));
    QImage img(75, 15, QImage::Format_RGB32);
    TCanvas c(&img);
    c.Font = l.Font();
    const int tw = c.TextWidth(l.Caption());
    // The caption has to be wider than the label, or the negative origins below would not be
    // tested.
    ASSERT_GT(tw, 75);
    l.SetAlignment(TKVGradLabel::taRightJustify);
    EXPECT_EQ(l.CaptionOrigin(c).x(), 75 - tw); // starts left of the label
    l.SetAlignment(TKVGradLabel::taCenter);
    // Integer division cuts towards zero: a width of 300 gives -225 / 2 = -112, where rounding
    // down would give -113.
    EXPECT_EQ(l.CaptionOrigin(c).x(), (75 - tw) / 2);
    const int before = l.Repaints();
    l.SetAlignment(TKVGradLabel::taCenter); // the same value still repaints
    EXPECT_EQ(l.Repaints(), before + 1);

    // Opaque with one colour: that colour everywhere but the caption.
    l.SetCaption("");
    l.SetTransparent(false);
    l.SetColorFace(0x336699);
    l.SetColorGrad(0x336699);
    // The white fill makes a pixel the label did not paint recognisable. The caption is empty by
    // now, so no letter can cover the sampled corners.
    img.fill(Qt::white);
    l.Render(c);
    EXPECT_EQ(c.GetPixel(0, 0), 0x336699);
    EXPECT_EQ(c.GetPixel(74, 14), 0x336699);
    l.SetTransparent(true);
    img.fill(Qt::white);
    l.Render(c);
    EXPECT_EQ(c.GetPixel(0, 0), clWhite);
}

TEST(ClassicMonitorPanel, Picture)
{
    TKRMonitorPanel panel;
    panel.resize(260, 10);
    panel.SetGradLeft(0x402000);
    panel.SetGradRight(0x100800);
    panel.SetTitle("Dyno 2 monitor");
    panel.SetBuilding(true);
    panel.AddChannel(1, "Engine speed");
    panel.AddChannel(2, "Wheel power");
    panel.AddChannel(3, "Oil pressure");
    panel.AddChannel(4, "Lambda");
    panel.SetBuilding(false);
    panel.Channel(1)->SetChannelValue(6480);
    panel.Channel(1)->SetChannelFormat("%5.0f");
    // The value is given again after the format, so the text in the picture comes from a call that
    // already used "%5.0f".
    panel.Channel(1)->SetChannelValue(6480);
    panel.Channel(2)->SetChannelFormat("%5.1f");
    panel.Channel(2)->SetChannelValue(312.4f);
    panel.Channel(3)->SetType(1);
    // The lamp made by SetType is new and gets its place from this call.
    panel.Channel(3)->PanelChannelResize();
    panel.Channel(3)->SetLEDValue(true, clLime);
    panel.Channel(4)->SetChannelFormat("%5.2f");
    panel.Channel(4)->SetChannelValue(0.87f);
    panel.SetMessage("Run 12 recording");
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Events still queued, such as pending layout and paint requests, are delivered before the
    // grab.
    QCoreApplication::sendPostedEvents();
    const QImage shot = panel.grab().toImage();
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_monitor_panel.png"));
    EXPECT_FALSE(shot.isNull());
}
