#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "tests/controls/legacy_graph/GraphFixture.h"
#include "tests/controls/legacy_graph/PdfPage.h"

using namespace legacygraphtest;

namespace {

std::unique_ptr<TTRGraph> TwoRunGraph(int w, int h)
{
    auto g = MakeGraph(w, h);
    AddRun(*g->GetData(), DemoRun(200, 1.0f, "Baseline"));
    AddRun(*g->GetData(), DemoRun(200, 1.1f, "Tuned"));
    g->DrawGraph();
    return g;
}

// Runs of black pixels along row y (or column x when vertical), between from and to.
struct Dash {
    int start, length;
};
std::vector<Dash> DarkRuns(const QImage &img, int fixed, int from, int to, bool vertical)
{
    std::vector<Dash> out;
    int start = -1;
    for (int i = from; i <= to; ++i) {
        const QRgb px = vertical ? img.pixel(fixed, i) : img.pixel(i, fixed);
        const bool dark = i < to && qGray(px) < 80;
        if (dark && start < 0)
            start = i;
        if (!dark && start >= 0) {
            out.push_back({start, i - start});
            start = -1;
        }
    }
    return out;
}

// The row (or column) inside [from, to] of the plot that carries the most
// three-pixel dashes, and how many it carries.
std::pair<int, std::vector<Dash>> DashedLine(const QImage &img, int lo, int hi, int from, int to, bool vertical)
{
    std::pair<int, std::vector<Dash>> best{-1, {}};
    for (int k = lo; k <= hi; ++k) {
        std::vector<Dash> runs = DarkRuns(img, k, from, to, vertical);
        std::erase_if(runs, [](const Dash &r) { return r.length != 3; });
        if (runs.size() > best.second.size())
            best = {k, runs};
    }
    return best;
}

// The white plot areas of a page: the bounding box of the white pixels of the
// first plot (the page itself is filled grey).
QRect FirstPlot(const QImage &page)
{
    const int cx = page.width() / 2;
    int y = 0;
    while (y < page.height() && page.pixel(cx, y) != qRgb(255, 255, 255))
        ++y;
    int bottom = y;
    while (bottom < page.height() && qGray(page.pixel(cx, bottom)) > 60)
        ++bottom;
    int left = cx, right = cx;
    const int my = (y + bottom) / 2;
    while (left > 0 && qGray(page.pixel(left - 1, my)) > 60)
        --left;
    while (right < page.width() - 1 && qGray(page.pixel(right + 1, my)) > 60)
        ++right;
    return QRect(QPoint(left, y), QPoint(right, bottom));
}

} // namespace

// On a page five times the control the grid is the screen's dotted grid, not
// lines: three-pixel dashes (pen width 1), about the scaled tick length (25)
// apart, along rows at the Y labels and along columns at the X labels. The
// same page placed into a PDF and rasterised again shows the same grid.
TEST(TRGraphPrintAxes, PageGridIsTheScreensDottedGridScaled)
{
    auto g = TwoRunGraph(640, 400);
    QImage page(3200, 2000, QImage::Format_ARGB32);
    page.fill(qRgb(230, 230, 230));
    TCanvas c(&page);
    TRect r = Rect(0, 0, 3200, 2000);
    g->DrawGraphTo3(&c, &r, 1);
    SavePicture(page, "legacy_graph_print_grid");
    const QRect plot = FirstPlot(page);
    ASSERT_GT(plot.width(), 2000);
    ASSERT_GT(plot.height(), 1000);

    auto spacing = [](const std::vector<Dash> &runs) {
        std::vector<int> d;
        for (size_t i = 1; i < runs.size(); ++i)
            d.push_back(runs[i].start - runs[i - 1].start);
        std::sort(d.begin(), d.end());
        return d.empty() ? 0 : d[d.size() / 2];
    };
    const auto [row, rowDashes] =
        DashedLine(page, plot.top() + 40, plot.bottom() - 40, plot.left() + 30, plot.right() - 30, false);
    EXPECT_GT(rowDashes.size(), 50u) << "row " << row;
    EXPECT_GE(spacing(rowDashes), 15);
    EXPECT_LE(spacing(rowDashes), 40);
    const auto [column, columnDashes] =
        DashedLine(page, plot.left() + 40, plot.right() - 40, plot.top() + 30, plot.bottom() - 30, true);
    EXPECT_GT(columnDashes.size(), 20u) << "column " << column;
    EXPECT_GE(spacing(columnDashes), 15);
    EXPECT_LE(spacing(columnDashes), 40);

    // The same without snapping to the scale: the grid follows the labels inside the view.
    {
        auto free = TwoRunGraph(640, 400);
        free->SetAutoScaling(false);
        free->SetSnapToScale(false);
        free->manScale(0, 3, 97);
        free->DrawGraph();
        QImage other(3200, 2000, QImage::Format_ARGB32);
        other.fill(qRgb(230, 230, 230));
        TCanvas oc(&other);
        free->DrawGraphTo3(&oc, &r, 1);
        SavePicture(other, "legacy_graph_print_grid_free");
        const QRect op = FirstPlot(other);
        const auto [orow, oDashes] =
            DashedLine(other, op.top() + 40, op.bottom() - 40, op.left() + 30, op.right() - 30, false);
        EXPECT_GT(oDashes.size(), 50u) << "row " << orow;
        EXPECT_GE(spacing(oDashes), 15);
        EXPECT_LE(spacing(oDashes), 40);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("page.pdf");
    WritePdfPage(pdf, page, 400);
    QString why;
    const QImage back = PdfPageAsImage(pdf, 400, why);
    if (why.startsWith("pdftoppm is not"))
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(back.isNull()) << why.toStdString();
    ASSERT_EQ(back.size(), page.size());
    if (const char *out = std::getenv("HXR_TEST_PNG_DIR"); out && *out)
        back.save(QString::fromLocal8Bit(out) + "/legacy_graph_print_grid_pdf.png");
    // The dashes of the chosen row are still there, where they were.
    int kept = 0;
    for (const Dash &d : rowDashes)
        kept += qGray(back.pixel(d.start + 1, row)) < 110;
    EXPECT_GE(kept, static_cast<int>(rowDashes.size()) * 9 / 10);
}

// A view whose step is finer than the smallest meaningful span stops the page's
// grid and puts the control back on automatic scaling, as on screen.
TEST(TRGraphPrintAxes, ZoomGuardOnThePageTurnsAutomaticScalingBackOn)
{
    auto g = TwoRunGraph(640, 400);
    g->SetSnapToScale(false);
    g->SetAutoScaling(false);
    g->DrawGraph();
    ASSERT_FALSE(g->GetAutoScaling());
    g->GetData()->MinSpan = 1000;
    QImage page(1280, 800, QImage::Format_ARGB32);
    page.fill(Qt::white);
    TCanvas c(&page);
    TRect r = Rect(0, 0, 1280, 800);
    g->DrawGraphTo3(&c, &r, 2);
    EXPECT_TRUE(g->GetAutoScaling());
}

// The simpler rendering: the layout 150 in from the canvas's edges, plots
// divided inside it, data lines only inside the plots, the correction caption
// at the top; the next screen pass lays the control out again.
TEST(TRGraphPrintAxes, DrawGraphToCanvasKeepsLinesInsideThePlots)
{
    auto g = TwoRunGraph(640, 400);
    g->SetNumGraphs(2);
    g->DrawGraph();
    QImage page(1600, 1200, QImage::Format_ARGB32);
    page.fill(Qt::white);
    TCanvas c(&page);
    g->DrawGraphToCanvas(&c);
    SavePicture(page, "legacy_graph_to_canvas");
    const TRect p0 = g->PlotRect(0), p1 = g->PlotRect(1);
    EXPECT_EQ(p0.Top, 150);
    EXPECT_GT(p0.Left, 150);
    EXPECT_LT(p0.Right, 1450);
    EXPECT_EQ(p1.Bottom, 1050);
    EXPECT_EQ(p1.Top - p0.Bottom, 10);

    const TColor line = g->GetLineColor(g->GetData()->GetPen(0, 0)->Color, 0);
    int inside = 0, outside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (IsNear(page.pixel(x, y), line, 8)) {
                const bool in = (x >= p0.Left && x < p0.Right && y >= p0.Top && y < p0.Bottom) ||
                                (x >= p1.Left && x < p1.Right && y >= p1.Top && y < p1.Bottom);
                (in ? inside : outside) += 1;
            }
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    // Tick labels left of the first plot, the caption in the top band.
    int labels = 0, caption = 0;
    for (int y = p0.Top; y < p0.Bottom; ++y)
        for (int x = 150; x < p0.Left; ++x)
            labels += qGray(page.pixel(x, y)) < 100;
    for (int y = 0; y < 60; ++y)
        for (int x = 800; x < 1600; ++x)
            caption += qGray(page.pixel(x, y)) < 100;
    EXPECT_GT(labels, 50);
    EXPECT_GT(caption, 20);

    g->DrawGraph();
    EXPECT_EQ(g->LayoutRect().Right, g->LayoutRect().Left + g->LayoutRect().Width());
    EXPECT_LT(g->LayoutRect().Right, 640);
}

// The step for a wished label spacing in pixels: the raw step is the spacing
// over the plot's width (X) or height (Y) times the span; the table's search and
// tie-break are those of the screen; a fixed-range Y axis is capped at 2; a zero
// spacing gives 10.
TEST(TRGraphPrintAxes, ScaleAxis2StepForASpacing)
{
    auto g = TwoRunGraph(640, 400);
    TRGraphTestAccess::PlotRect(*g, 0) = Rect(0, 0, 1000, 500);
    int hi = 0, lo = 0;
    g->Scale_Axis2(0, &hi, &lo, 0, 0);
    const double spanX = TRGraphTestAccess::RangeMax(*g, 0) - TRGraphTestAccess::RangeMin(*g, 0);
    ASSERT_GT(spanX, 0);
    EXPECT_FLOAT_EQ(g->Step(0), 10);
    struct Case {
        double raw;
        float step;
    };
    for (const Case k : {Case{10, 10}, Case{18, 20}, Case{30, 25}, Case{45, 50}, Case{0.3, 0.5}, Case{600, 500}}) {
        const int spacing = static_cast<int>(std::lround(k.raw * 1000 / spanX));
        g->Scale_Axis2(0, &hi, &lo, spacing, 0);
        EXPECT_FLOAT_EQ(g->Step(0), k.step) << "raw " << k.raw;
        EXPECT_GE(hi * g->Step(0), TRGraphTestAccess::RangeMax(*g, 0) - 1e-3);
        EXPECT_LE(lo * g->Step(0), TRGraphTestAccess::RangeMin(*g, 0) + 1e-3);
    }
    // Y: the plot height; the same spacing on a fixed-range axis stops at 2.
    g->Scale_Axis2(1, &hi, &lo, 0, 0);
    const double spanY = TRGraphTestAccess::RangeMax(*g, 1) - TRGraphTestAccess::RangeMin(*g, 1);
    const int ySpacing = static_cast<int>(std::lround(45 * 500 / spanY));
    g->Scale_Axis2(1, &hi, &lo, 0, ySpacing);
    EXPECT_FLOAT_EQ(g->Step(1), 50);
    g->GetData()->FixedRange[0] = true;
    g->Scale_Axis2(1, &hi, &lo, 0, ySpacing);
    EXPECT_FLOAT_EQ(g->Step(1), 2);
}
