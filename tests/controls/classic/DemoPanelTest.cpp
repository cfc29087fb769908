#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "controls/classic/Gauge.h"
#include "controls/classic/KVBar.h"
#include "controls/classic/KVGaugeTwo.h"

// Every classic gauge on one panel with live-looking values, written as a
// picture when HXR_TEST_PNG_DIR names a folder (for a look by eye).
TEST(ClassicDemoPanel, EveryControlShowsItsValue)
{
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

    auto *afr = new TKVGaugeTwo(&panel);
    afr->setGeometry(340, 220, 220, 220);
    afr->SetMinValue(10);
    afr->SetMaxValue(18);
    afr->SetUpperTitle("AFR");
    afr->SetValue(12.8);

    auto *egt = new TKVBar(&panel);
    egt->setGeometry(680, 10, 106, 320);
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

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    rpm->SetValue(6.6);
    const QImage shot = panel.grab().toImage();
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_demo_panel.png"));
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(rpm->LayersValid());
}
