#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "controls/legacy_graph/MagBox.h"
#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/QMBox.h"
#include "tests/controls/legacy_graph/GraphFixture.h"
#include "tests/controls/legacy_graph/PdfPage.h"

using namespace legacygraphtest;

namespace {

// Two stacked graphs, two runs, the data cursor placed.
std::unique_ptr<TTRGraph> TunerGraph(int w, int h)
{
    auto g = MakeGraph(w, h);
    trgraph::TGphData &d = *g->GetData();
    d.ChannelIDs.push_back(4);
    d.ChannelNames.push_back("Boost");
    d.ChannelCaptions.push_back("Boost kPa");
    d.ChannelAbbrevs.push_back("Bst");
    d.ChannelCount = 5;
    d.YChannels[2] = 4;
    g->SetNumGraphs(2);
    g->SetSubTitle("Baseline against tuned");
    for (float scale : {1.0f, 1.15f}) {
        auto run = MakeRun(300, {1, 2, 3}, [&](int axis, int i) {
            const double x = 100.0 * i / 299;
            if (axis == 1)
                return static_cast<float>(scale * (20 + 1.6 * x - 0.008 * x * x));
            if (axis == 2)
                return static_cast<float>(scale * (180 + 2.0 * x - 0.03 * x * x));
            return static_cast<float>(scale * (40 + 60 * x / (x + 25)));
        }, 100.0f / 299);
        run->Title = scale == 1.0f ? "Baseline" : "Tuned";
        AddRun(d, std::move(run));
    }
    g->DisplayCursor = true;
    g->crsrTypes = true;
    g->SetCursorX(55);
    g->DrawGraph();
    return g;
}

// Pixels of colour c in a square of side 2r+1 around (x, y).
int CountNear(const QImage &img, int x, int y, TColor c, int r, int tolerance = 0)
{
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (x + dx >= 0 && y + dy >= 0 && x + dx < img.width() && y + dy < img.height() &&
                IsNear(img.pixel(x + dx, y + dy), c, tolerance))
                ++n;
    return n;
}

// Whether some pixel of colour c is the middle of a square of side 2r+1 that
// is nearly all c: a readout's dot, which no line five pixels wide fills.
bool HasDot(const QImage &img, TColor c, int r, int tolerance = 0)
{
    const int side = 2 * r + 1;
    for (int y = r; y < img.height() - r; y += 2)
        for (int x = r; x < img.width() - r; x += 2)
            if (IsNear(img.pixel(x, y), c, tolerance) && CountNear(img, x, y, c, r, tolerance) >= side * side - side)
                return true;
    return false;
}

} // namespace

// The layout of the page: a 720 x 480 control onto a 3600 x 2400 page scales by
// 5: the 10-pixel gap between graphs becomes 50; only one to three graphs lay out.
TEST(TRGraphPrint, LayoutScalesTheGapAndRejectsOtherCounts)
{
    auto g = TunerGraph(720, 480);
    QImage page(3600, 2400, QImage::Format_ARGB32);
    page.fill(Qt::white);
    TCanvas c(&page);
    std::array<TRect, 3> rects{};
    ASSERT_TRUE(g->CalcGraphRectsVert(c, Rect(0, 0, 3600, 2400), rects.data(), 2, 5));
    EXPECT_EQ(rects[1].Top - rects[0].Bottom, 50);
    EXPECT_EQ(rects[0].Left, 0);
    EXPECT_EQ(rects[1].Right, 3600);
    EXPECT_FALSE(g->CalcGraphRectsVert(c, Rect(0, 0, 3600, 2400), rects.data(), 4, 5));
    // Nothing is drawn for a missing or empty target.
    TRect empty = Rect(10, 10, 10, 50);
    g->DrawGraphTo3(&c, &empty, 5);
    g->DrawGraphTo3(nullptr, &empty, 5);
    EXPECT_EQ(page.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
}

// A page five times the control: the data lines are five pixels wide, the
// readouts are drawn with the cursor and the list is emptied; without
// DisplayCursor the page has no readouts. The page goes into a PDF through
// Qt's PDF writer.
TEST(TRGraphPrint, LargePageIntoAPdf)
{
    auto g = TunerGraph(720, 480);
    g->SetLabelType(1);
    QImage page(3600, 2400, QImage::Format_ARGB32);
    page.fill(Qt::white);
    TCanvas c(&page);
    TRect r = Rect(0, 0, 3600, 2400);
    g->DrawGraphTo3(&c, &r, 5);
    EXPECT_EQ(g->ReadoutCount(), 0);
    SavePicture(page, "legacy_graph_print_page");

    // The first run's left line at the cursor's X, found on the page: a line
    // five pixels wide shows at least 5 x 5 of its colour around its centre.
    const TColor blue = g->GetLineColor(g->GetData()->GetPen(0, 0)->Color, 0);
    int thick = 0;
    QPoint thickAt;
    for (int y = 0; y < page.height() && thick == 0; ++y)
        for (int x = 1000; x < 2600 && thick == 0; x += 97)
            if (IsNear(page.pixel(x, y), blue) && CountNear(page, x, y, blue, 2) >= 20) {
                thick = 1;
                thickAt = QPoint(x, y);
            }
    EXPECT_EQ(thick, 1);
    EXPECT_TRUE(HasDot(page, blue, 6)); // the first run's readout on graph 0

    QImage plain(3600, 2400, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    TCanvas pc(&plain);
    g->DisplayCursor = false;
    g->DrawGraphTo3(&pc, &r, 5);
    EXPECT_EQ(g->ReadoutCount(), 0);
    // With the cursor the page carries its line and readouts: the pictures differ.
    EXPECT_NE(plain, page);
    // Without it the readouts are left out: no readout dot of either run.
    EXPECT_FALSE(HasDot(plain, blue, 6));
    EXPECT_FALSE(HasDot(plain, g->GetLineColor(g->GetData()->GetPen(1, 0)->Color, 0), 6));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("graph.pdf");
    WritePdfPage(pdf, page, 300);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_GT(f.size(), 10000);
    f.close();
    if (const char *out = std::getenv("HXR_TEST_PNG_DIR"); out && *out) {
        const QString kept = QString::fromLocal8Bit(out) + "/legacy_graph_print.pdf";
        QFile::remove(kept);
        QFile::copy(pdf, kept);
    }

    // The PDF's page as a viewer shows it: the same size, the wide line where it
    // was (its edges may fall a pixel apart), the readout's dot.
    QString why;
    const QImage back = PdfPageAsImage(pdf, 300, why);
    if (why.startsWith("pdftoppm is not"))
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(back.isNull()) << why.toStdString();
    ASSERT_EQ(back.size(), page.size());
    if (const char *out = std::getenv("HXR_TEST_PNG_DIR"); out && *out)
        back.save(QString::fromLocal8Bit(out) + "/legacy_graph_print_pdf.png");
    ASSERT_EQ(thick, 1);
    int onPage = 0, kept = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p = thickAt + QPoint(dx, dy);
            onPage += IsNear(page.pixel(p), blue);
            kept += IsNear(back.pixel(p), blue, 48);
        }
    EXPECT_GE(kept, onPage / 2) << "of " << onPage;
    EXPECT_TRUE(HasDot(back, blue, 6, 48));
}

// The control as a tuner sees it: cursor with readouts, a peak label, the
// QuickMove box and the magnifier.
TEST(TRGraphDemo, CursorReadoutsLabelQuickMoveAndMagnifier)
{
    auto g = TunerGraph(960, 640);
    g->SetAutoScaling(false);
    g->QuickMove = true;
    g->Magnifyer = true;
    g->SetLabelType(1);
    g->QuickMoveBox()->move(740, 330);
    g->MagBox()->move(600, 175);
    g->DrawGraph();
    SavePicture(g->grab().toImage(), "legacy_graph_cursor_overlays");
    EXPECT_GE(g->LastReadouts().size(), 3u); // two crossings in each graph's plot and the X readout
    EXPECT_FALSE(g->QuickMoveBox()->isHidden());
    EXPECT_FALSE(g->MagBox()->isHidden());
    EXPECT_FALSE(g->DataLabel(0)->isHidden());
    EXPECT_EQ(g->LastReadouts().back().text.rfind(" X = 55", 0), 0u);
}
