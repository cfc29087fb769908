#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/controls/legacy_graph/GraphFixture.h"
#include "tests/controls/legacy_graph/PdfPage.h"

using namespace legacygraphtest;

namespace {

constexpr int kDpi = 150;
constexpr int kPageW = 1800, kPageH = 1200; // 12 x 8 inches

// A demo run with an air/fuel channel on the lower graph's left axis,
// leaning out from 12 to 14.5 over the pull.
std::unique_ptr<trgraph::TRunData> RunWithAirFuel(int n, float scale, const std::string &title)
{
    auto run = DemoRun(n, scale, title);
    auto afr = MakeChannel(n, [&](int i) { return 12.0f + 2.5f * scale * i / (n - 1); }, run->Slots[0]->Segments,
                           100.0f / (n - 1), 3);
    afr->SubID = 4;
    run->Slots[2] = afr.get();
    run->Channels.push_back(std::move(afr));
    run->NumChan = static_cast<int>(run->Channels.size());
    return run;
}

// Two stacked graphs of two runs (power and torque above, air/fuel below with
// its baseline at 13), the titles, the cursor with its readouts.
std::unique_ptr<TTRGraph> PrintedGraph()
{
    auto g = MakeGraph(720, 480);
    trgraph::TGphData &d = *g->GetData();
    d.ChannelIDs.push_back(4);
    d.ChannelNames.push_back("Airfuel 1");
    d.ChannelCaptions.push_back("Airfuel 1 AFR");
    d.ChannelAbbrevs.push_back("AFR");
    d.ChannelCount = static_cast<int>(d.ChannelIDs.size());
    d.YChannels[2] = 4;
    g->SetNumGraphs(2);
    g->SetSubTitle("Baseline against tuned");
    AddRun(d, RunWithAirFuel(300, 1.0f, "Baseline"));
    AddRun(d, RunWithAirFuel(300, 1.15f, "Tuned"));
    g->DisplayCursor = true;
    g->crsrTypes = true;
    g->SetCursorX(55);
    g->DrawGraph();
    return g;
}

QString RunTool(const char *tool, const QStringList &arguments, QString &why)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (path.isEmpty()) {
        why = QString::fromLatin1(tool) + " is not installed";
        return {};
    }
    QProcess p;
    p.start(path, arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        why = QString::fromLatin1(tool) + " failed: " + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Pixels of the page near colour c (within `tolerance` a channel).
std::vector<QPoint> PixelsOf(const QImage &img, TColor c, int tolerance)
{
    std::vector<QPoint> found;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (IsNear(img.pixel(x, y), c, tolerance))
                found.push_back({x, y});
    return found;
}

// The centres of the squares of side 2r+1 that are nearly all colour c: the
// readouts' dots, which no line of the page fills.
std::vector<QPoint> DotsOf(const QImage &img, TColor c, int r, int tolerance)
{
    std::vector<QPoint> dots;
    const int side = 2 * r + 1;
    for (const QPoint &p : PixelsOf(img, c, tolerance)) {
        if (p.x() < r || p.y() < r || p.x() >= img.width() - r || p.y() >= img.height() - r)
            continue;
        int n = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                n += IsNear(img.pixel(p.x() + dx, p.y() + dy), c, tolerance);
        if (n >= side * side - side)
            dots.push_back(p);
    }
    return dots;
}

// The share of the columns left..right-1 that have a pixel near colour c
// within a row of y: a dashed line across them covers most, a line crossing
// them almost none.
double RowCover(const QImage &img, int y, int left, int right, TColor c, int tolerance)
{
    int n = 0;
    for (int x = left; x < right; ++x) {
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
            near = img.rect().contains(x, y + dy) && IsNear(img.pixel(x, y + dy), c, tolerance);
        n += near;
    }
    return right > left ? double(n) / (right - left) : 0.0;
}

} // namespace

// The run graph printed onto a printer's or PDF writer's own canvas used to be
// known only as a picture of the page laid into the PDF. Both print entries
// now draw on the page's painter: the PDF holds no picture at all, its texts
// (titles, tick labels, axis captions, readouts) are text, and its data lines,
// seen again through a viewer, lie where the same rendering puts them on a
// picture, the air/fuel baseline included.
TEST(TRGraphPrint, APdfPageHoldsTheGraphAsLinesAndText)
{
    auto g = PrintedGraph();
    SavePicture(g->OffscreenImage(), "legacy_graph_print_screen");
    const TColor blue = g->GetLineColor(g->GetData()->GetPen(0, 0)->Color, 0);
    TRect r = Rect(0, 0, kPageW, kPageH);
    QImage picture(kPageW, kPageH, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        TCanvas c(&picture);
        g->DrawGraphTo3(&c, &r, 3);
    }
    SavePicture(picture, "legacy_graph_print_picture");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("graph.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setResolution(kDpi);
        writer.setPageSize(QPageSize(QSizeF(double(kPageW) / kDpi, double(kPageH) / kDpi), QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        TCanvas c(&p);
        g->DrawGraphTo3(&c, &r, 3);
        EXPECT_EQ(g->ReadoutCount(), 0);
        writer.newPage();
        // The simpler entry, on the second page.
        g->DrawGraphToCanvas(&c);
    }
    if (const char *out = std::getenv("HXR_TEST_PNG_DIR"); out && *out) {
        QFile::remove(QString::fromLocal8Bit(out) + "/legacy_graph_print_vector.pdf");
        QFile::copy(pdf, QString::fromLocal8Bit(out) + "/legacy_graph_print_vector.pdf");
    }

    QString why;
    const QString images = RunTool("pdfimages", {"-list", pdf}, why);
    if (why.endsWith("is not installed"))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // "page num type ..." and a rule, then one row a picture: none.
    EXPECT_EQ(images.trimmed().split('\n').size(), 2) << images.toStdString();

    for (int page : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        const QString text =
            RunTool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"}, why);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        const std::vector<const char *> expected =
            page == 1 ? std::vector<const char *>{"VELMORA RESEARCH", "Baseline against tuned", "Power kW",
                                                  "Torque Nm", "Airfuel 1 AFR", "X = 55"}
                      : std::vector<const char *>{"CF: NONE", "Smoothing"};
        for (const char *e : expected)
            EXPECT_TRUE(text.contains(QString::fromLatin1(e))) << e << " in\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("\\b[1-9]0\\b"))) << "a tick label in\n" << text.toStdString();
    }

    const QImage back = PdfPageAsImage(pdf, kDpi, why);
    ASSERT_FALSE(back.isNull()) << why.toStdString();
    ASSERT_EQ(back.size(), picture.size());
    SavePicture(back, "legacy_graph_print_vector_pdf");
    // The first run's line: on the picture and on the PDF's page, where the
    // picture has it (anti-aliased edges aside).
    const std::vector<QPoint> onPicture = PixelsOf(picture, blue, 0);
    ASSERT_GT(onPicture.size(), 1000u);
    int kept = 0;
    for (const QPoint &p : onPicture) {
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
            for (int dx = -2; dx <= 2 && !near; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                near = back.rect().contains(q) && IsNear(back.pixel(q), blue, 60);
            }
        kept += near;
    }
    EXPECT_GE(kept, static_cast<int>(onPicture.size() * 9 / 10)) << "of " << onPicture.size();

    // The readout's dot at the end of its leader, where the picture has it:
    // on the printer the leader used to have no length, for want of a picture
    // to measure the page by.
    const std::vector<QPoint> dots = DotsOf(picture, blue, 5, 0);
    ASSERT_FALSE(dots.empty());
    const std::vector<QPoint> printedDots = DotsOf(back, blue, 5, 60);
    const QPoint at = dots[dots.size() / 2];
    EXPECT_TRUE(std::any_of(printedDots.begin(), printedDots.end(),
                            [&](const QPoint &p) { return (p - at).manhattanLength() <= 6; }))
        << "no dot near " << at.x() << ", " << at.y() << " of " << printedDots.size();

    // The air/fuel baseline at 13 across the lower plot, on both pages. On the
    // first, where the picture has it: the row holding most of its colour.
    const TColor baseline = TTRGraph::kAFRBaselineColor;
    const std::vector<QPoint> onRows = PixelsOf(picture, baseline, 0);
    ASSERT_GT(onRows.size(), 100u);
    std::map<int, int> perRow;
    for (const QPoint &p : onRows)
        ++perRow[p.y()];
    const int row = std::max_element(perRow.begin(), perRow.end(), [](auto &a, auto &b) {
                        return a.second < b.second;
                    })->first;
    int left = kPageW, right = 0;
    for (const QPoint &p : onRows)
        if (p.y() == row) {
            left = std::min(left, p.x());
            right = std::max(right, p.x() + 1);
        }
    EXPECT_GT(right - left, kPageW / 2);
    EXPECT_GT(RowCover(back, row, left, right, baseline, 60), 0.5) << "row " << row;

    // On the simpler entry's page it used to be missing: its line took its
    // length from the picture drawn on, and a printer's page has none. It
    // spans the lower plot at 13 on that page's own scale, and stops at its
    // edges.
    const QImage second = PdfPageAsImage(pdf, kDpi, why, 2);
    ASSERT_FALSE(second.isNull()) << why.toStdString();
    SavePicture(second, "legacy_graph_print_vector_pdf_2");
    const TRect plot = g->PlotRect(1);
    const double top = TRGraphTestAccess::ViewMax(*g, 3), bottom = TRGraphTestAccess::ViewMin(*g, 3);
    ASSERT_LT(bottom, 13.0);
    ASSERT_GT(top, 13.0);
    const int y = plot.Top + static_cast<int>(std::lround((top - 13.0) / (top - bottom) * plot.Height()));
    EXPECT_GT(RowCover(second, y, plot.Left + 2, plot.Right - 2, baseline, 60), 0.4) << "row " << y;
    EXPECT_EQ(RowCover(second, y, plot.Right + 2, std::min(kPageW, plot.Right + 60), baseline, 60), 0.0);
}
