#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "tests/support/TestEnvironment.h"

// A round gauge's titles stay clear of its scale labels. Set HXR_TEST_PNG_DIR
// to a folder to keep the pictures.

namespace {

void Keep(const QImage &image, const char *name)
{
    if (const char *dir = hxrtest::PngDir())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

QImage Face(const TBitmap *bitmap)
{
    return bitmap ? bitmap->Image().copy() : QImage();
}

} // namespace

TEST(GaugeFaceLayout, RoundGaugeTitlesStayClearOfTheScaleLabels)
{
    const struct {
        int side;
        double maximum;
        const char *title, *lower;
    } cases[] = {
        {160, 5000, "Engine RPM", "x1000"}, {200, 5000, "Engine RPM", "x1000"}, {300, 5000, "Engine RPM", "x1000"},
        {200, 5000, "Engine speed RPM", "Dyno drum 1 speed"}, {120, 8000, "RPM x1000", "Rear"},
        {200, 250, "Wheel speed km/h", "Drum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " " + c.title);
        TGDIplusKVGauge g;
        g.resize(c.side, c.side);
        g.SetMaxValue(c.maximum);
        g.SetTitle(c.title);
        g.SetLowerTitle(c.lower);
        g.DrawMainGauge();
        g.SetValue(c.maximum * 0.6);
        const std::vector<QRect> labels = g.LabelBoxes();
        ASSERT_FALSE(labels.empty());
        for (const QRect &title : {g.GetUpperTitleBox(), g.GetLowerTitleBox()}) {
            ASSERT_FALSE(title.isEmpty());
            for (const QRect &label : labels)
                EXPECT_FALSE(title.intersects(label)) << "title at " << title.x() << "," << title.y() << " "
                                                       << title.width() << "x" << title.height();
        }
        Keep(Face(g.GetComposedBitmap()),
             ("round_" + std::to_string(c.side) + "_" + std::to_string(static_cast<int>(c.maximum)) + "_" +
              std::to_string(std::string(c.title).size()))
                 .c_str());
    }
}

TEST(GaugeFaceLayout, AShortRoundGaugeTitleKeepsItsHeight)
{
    // The default 0..9 scale leaves room: the title is written at the height
    // its ratio gives.
    TGDIplusKVGauge g;
    g.resize(200, 200);
    g.SetTitle("RPM");
    g.DrawMainGauge();
    const double D = g.GetResizeArea();
    TBitmap scratch(1, 1);
    scratch.Canvas().Font = g.GetTitleUpperFont();
    scratch.Canvas().Font.SetHeight(static_cast<int>(D * 0.075 + 0.5));
    EXPECT_EQ(g.GetUpperTitleBox().height(), std::abs(scratch.Canvas().TextHeight("RPM")));
    EXPECT_TRUE(g.GetLowerTitleBox().isEmpty());
}
