/*
 * Fills one fixed-size dark panel with dials, bars, a trend chart, ellipse bars and a leader
 * board, configuring and feeding each before the panel is shown. Once the window is exposed, the
 * whole panel is grabbed into a single image. The automatic checks are narrow: the image must not
 * be null and the first dial must report valid layers. No pixels are compared and no values are
 * read back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "controls/classic/Gauge.h"
#include "controls/classic/KVBar.h"
#include "controls/classic/KVEllipseBar.h"
#include "controls/classic/KVGaugeTwo.h"
#include "controls/classic/KVLeaderBoard.h"
#include "controls/classic/KVTrend.h"

#include <cmath>

// Every classic gauge on one panel with live-looking values, written as a
// picture when HXR_TEST_PNG_DIR names a folder (for a look by eye).
TEST(ClassicDemoPanel, EveryControlShowsItsValue)
{
    // Lives on the stack and is the Qt parent of every control below, so its destructor deletes
    // them, also when an ASSERT returns early.
    QWidget panel;
    panel.resize(1280, 760);
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 48));
    panel.setPalette(pal);

    auto *rpm = new RGauge(&panel);
    rpm->setGeometry(10, 10, 320, 320);
    rpm->SetMaxValue(8);
    rpm->SetUpperTitle("RPM");
    rpm->SetLowerTitle("x1000");
    rpm->SetValue(6.6);

    auto *boost = new RGauge(&panel);
    boost->setGeometry(340, 10, 320, 200);
    boost->SetGaugeMode(gmHalf);
    boost->SetMinValue(-1);
    boost->SetMaxValue(2);
    boost->SetUpperTitle("Boost bar");
    boost->SetShowBorder(true);
    boost->SetValue(1.2);

    auto *tps = new TKVGaugeTwo(&panel);
    tps->setGeometry(340, 220, 260, 260);
    tps->SetHiDangerArc(false);
    tps->SetMaxValue(100);
    tps->SetUpperTitle("TPS %");
    tps->SetValue(64);

    auto *egt = new TKVBar(&panel);
    egt->setGeometry(680, 10, 106, 320);
    // Must come before the marker: a marker is held to the scale, so 900 would be cut down on the
    // default 0 .. 8.
    egt->SetMaxValue(1000);
    egt->SetRng1(700);
    egt->SetRng2(850);
    egt->SetTitle1("EGT");
    egt->SetTitle2("deg C");
    egt->SetMrkerOn(true);
    egt->SetMrkerVal(900);
    egt->SetValue(780);

    auto *oil = new TKVBar(&panel);
    oil->setGeometry(800, 10, 320, 110);
    oil->SetOrient(boHorizontal);
    oil->SetMaxValue(7);
    oil->SetRng1(5);
    oil->SetTitle1("Oil");
    oil->SetTitle2("bar");
    oil->SetValue(4.2);

    auto *trend = new TKVTrend(&panel);
    trend->setGeometry(680, 340, 480, 320);
    trend->BeginUpdate();
    trend->SetTitle1("AFR and boost");
    trend->SetNumLines(2);
    trend->SetTitle2({"AFR", "Boost psi"});
    TFont legend = TFont();
    legend.SetName("Times New Roman");
    legend.SetColor(0xFFFFFF);
    legend.SetHeight(26);
    trend->SetTitleFont(legend);
    trend->SetMaxValue(20);
    trend->SetRng1(14);
    trend->SetRng2(17);
    trend->SetShwRanges(true);
    trend->SetMrkerOn(true);
    trend->SetMrkerVal(15);
    for (int s = 0; s <= 90; ++s) {
        trend->SetCurValue(0, 9 + 3 * std::sin(s / 9.0));
        trend->SetCurValue(1, 4 + s * 0.12 + std::cos(s / 5.0));
        trend->SetTimeIndex(s);
    }
    trend->EndUpdate();

    auto *fuel = new TKVEllipseBar(&panel);
    fuel->setGeometry(10, 350, 300, 150);
    fuel->SetDisplayValue(6.3);
    auto *duty = new TKVEllipseBar(&panel);
    duty->setGeometry(10, 520, 300, 150);
    // Drops the default stops at 0 and 10, which would otherwise mix with the 0, 60 and 100 set
    // here.
    duty->ClearColors();
    duty->AddColor(0, 0x00C000);
    duty->AddColor(60, 0x00FFFF);
    duty->AddColor(100, 0x0000FF);
    duty->SetMaxValue(100);
    duty->SetDisplayType(dtGauge);
    duty->SetDisplayValue(72);

    auto *board = new TKVLeaderBoard(&panel);
    board->setGeometry(340, 490, 330, 260);
    board->SetColorFace(0x503010);
    board->SetColorGrad(0x100800);
    TFont boardTitle;
    boardTitle.SetColor(0x80FFFF);
    board->SetFontTitle(boardTitle); // shows with the title set next
    board->SetCaption("Dyno Day");
    board->SetTitle("Peak power");
    board->SetMessage("Runs corrected to standard conditions");
    board->SetPlaceData(0, "M. Keller", "Keller Motorsport", "512.4", "hp");
    board->SetPlaceData(1, "S. Ortiz", "Ortiz Performance", "498.0", "hp");
    board->SetPlaceData(2, "J. Brandt", "Brandt Tuning", "471.9", "hp");
    board->SetPlaceData(3, "L. Novak", "Novak Racing", "455.2", "hp");

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    rpm->SetValue(6.6);
    const QImage shot = panel.grab().toImage();
    // With the variable unset getenv returns null and nothing is written; the checks below run
    // either way.
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_demo_panel.png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(rpm->LayersValid());
}
