// Painting 8 lines of 100,000 points into a 1600 x 900 graph, beside a bare
// QPainter::drawPolyline of the same pixel points into an image of the same
// size. Run: QT_QPA_PLATFORM=offscreen build-test/bench/hxr_graph_bench
// The lines-only figure is the graph with lines less the graph without.
// After the timings the program prints how many pixels of the two pictures differ.
//
// The selected-run figures: what the graph view draws once a run file is
// selected (8 lines, each pen doubled to 2 px, round joins), for a run of
// 36 s, 6 min and 1 hour (1,000, 10,000 and 100,000 points per line, the
// whole run in view), each a full repaint (DrawGraphs and Paint); beside
// them bare QPainter drawing the same picture: the lines reduced to the
// first, lowest, highest and last point of each pixel column, as 2-px
// round-joined polylines (and, quicker, as separate segments). Growth is the
// largest of the three run lengths' times over the smallest, taken per
// repetition; ...Stamped and ...EveryPoint are the graph's older ink and
// walk, as references in the same run. Ratios from repeated runs, e.g.
//   --benchmark_repetitions=5 --benchmark_report_aggregates_only=false

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include "controls/graph/TAdvancedGraph.h"

namespace {

constexpr int kLines = 8;
constexpr int kPoints = 100000;
constexpr TColor kLineColour = 0xFF0000; // blue

struct Scene {
    std::unique_ptr<TAdvancedGraph> graph;
    std::vector<std::vector<QPoint>> pixels; // control pixels of every point, per line
};

std::unique_ptr<TAdvancedGraph> MakeGraph(bool withLines)
{
    auto g = std::make_unique<TAdvancedGraph>();
    g->resize(1600, 900);
    if (withLines) {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0, 1.5f);
        for (int l = 0; l < kLines; ++l) {
            TLineData *line = g->AddLine();
            line->Pen.Color = kLineColour;
            for (int i = 0; i < kPoints; ++i) {
                const float x = i * 0.001f;
                const float y = 10 + l * 10 + 4 * std::sin(x * (0.2f + l * 0.05f)) + noise(rng);
                line->AddPointData(x, y, 0);
            }
            line->FindMinMax();
            g->ShowLine(line->ID);
        }
    }
    g->HoldUpdates = true;
    g->SetXMin(0);
    g->SetXMax(100);
    g->SetYMin(0, 0);
    g->SetYMax(0, 100);
    g->HoldUpdates = false;
    g->DrawGraphs();
    return g;
}

Scene &Shared()
{
    static Scene scene = [] {
        Scene s;
        s.graph = MakeGraph(true);
        TAdvancedGraph &g = *s.graph;
        const TRect &r = g.PaneRect[0];
        g.CalcAxisScales(r, 1);
        const int ph = r.Height() - g.PlotInsetY;
        const double xo = -g.XMin * g.XScale, yo = -g.YMin[0] * g.YScale[0];
        for (const auto &line : g.Lines) {
            std::vector<int> xs(kPoints), ys(kPoints);
            TAdvancedGraph::ConvertDataToPoints(line->GetPointData(), xs.data(), ys.data(), kPoints, g.XScale,
                                                g.YScale[0]);
            std::vector<QPoint> pts(kPoints);
            for (int i = 0; i < kPoints; ++i)
                pts[i] = QPoint(r.Left + g.PlotInsetLeft + static_cast<int>(xs[i] + xo),
                                r.Top + g.PlotInsetTop + static_cast<int>(ph - (ys[i] + yo)));
            s.pixels.push_back(std::move(pts));
        }
        return s;
    }();
    return scene;
}

void DrawReference(QImage &image, const Scene &s)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0, 0, 255), 0));
    for (const auto &pts : s.pixels)
        p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

void BM_GraphWithLines(benchmark::State &state)
{
    Scene &s = Shared();
    for (auto _ : state) {
        s.graph->DrawGraphs();
        benchmark::DoNotOptimize(s.graph->PaneBitmap[0].Image().constBits());
    }
}
BENCHMARK(BM_GraphWithLines)->Unit(benchmark::kMillisecond);

void BM_GraphWithoutLines(benchmark::State &state)
{
    auto g = MakeGraph(false);
    for (auto _ : state) {
        g->DrawGraphs();
        benchmark::DoNotOptimize(g->PaneBitmap[0].Image().constBits());
    }
}
BENCHMARK(BM_GraphWithoutLines)->Unit(benchmark::kMillisecond);

void BM_BareDrawPolyline(benchmark::State &state)
{
    Scene &s = Shared();
    QImage image(1600, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        DrawReference(image, s);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BareDrawPolyline)->Unit(benchmark::kMillisecond);

// The selected run: 8 lines of `points` points spread over the same 100 s of
// X range, every line selected, as the graph view shows a selected run file.
std::unique_ptr<TAdvancedGraph> MakeSelectedGraph(int points)
{
    auto g = std::make_unique<TAdvancedGraph>();
    g->resize(1600, 900);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0, 1.5f);
    for (int l = 0; l < kLines; ++l) {
        TLineData *line = g->AddLine();
        line->Pen.Color = kLineColour;
        line->Pen.Style = psSolid;
        line->Selected = true;
        for (int i = 0; i < points; ++i) {
            const float x = static_cast<float>(i) * 100.0f / static_cast<float>(points);
            const float y = 10 + l * 10 + 4 * std::sin(x * (0.2f + l * 0.05f)) + noise(rng);
            line->AddPointData(x, y, 0);
        }
        line->FindMinMax();
        g->ShowLine(line->ID);
    }
    g->HoldUpdates = true;
    g->SetXMin(0);
    g->SetXMax(100);
    g->SetYMin(0, 0);
    g->SetYMax(0, 100);
    g->HoldUpdates = false;
    g->DrawGraphs();
    return g;
}

// A repaint that keeps the scaling (a cursor or replay step, a selection).
// ...Stamped strokes each segment of the wide pen on its own, as the graph
// did before it filled a pixel column's segments as one span.
void Repaint(benchmark::State &state, bool columnSpans)
{
    auto g = MakeSelectedGraph(static_cast<int>(state.range(0)));
    g->FillColumnSpans = columnSpans;
    for (auto _ : state) {
        g->DrawGraphs();
        g->Paint();
        benchmark::DoNotOptimize(g->Buffer.Image().constBits());
    }
}

void BM_SelectedRunRepaint(benchmark::State &state)
{
    Repaint(state, true);
}
BENCHMARK(BM_SelectedRunRepaint)->Arg(1000)->Arg(10000)->Arg(kPoints)->Unit(benchmark::kMillisecond);

void BM_SelectedRunRepaintStamped(benchmark::State &state)
{
    Repaint(state, false);
}
BENCHMARK(BM_SelectedRunRepaintStamped)->Arg(1000)->Arg(10000)->Arg(kPoints)->Unit(benchmark::kMillisecond);

// A repaint at a new scaling every time (a zoom step): the long lines find
// their pixel columns' extremes from their blocks. ...EveryPoint walks every
// point again, as the graph did before it kept blocks.
void Rescaled(benchmark::State &state, bool fromBlocks)
{
    auto g = MakeSelectedGraph(static_cast<int>(state.range(0)));
    g->ReduceFromBlocks = fromBlocks;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        g->HoldUpdates = true;
        g->SetXMax(odd ? 100.001 : 100);
        g->HoldUpdates = false;
        g->DrawGraphs();
        g->Paint();
        benchmark::DoNotOptimize(g->Buffer.Image().constBits());
    }
}

void BM_SelectedRunRescaled(benchmark::State &state)
{
    Rescaled(state, true);
}
BENCHMARK(BM_SelectedRunRescaled)->Arg(1000)->Arg(10000)->Arg(kPoints)->Unit(benchmark::kMillisecond);

void BM_SelectedRunRescaledEveryPoint(benchmark::State &state)
{
    Rescaled(state, false);
}
BENCHMARK(BM_SelectedRunRescaledEveryPoint)->Arg(1000)->Arg(10000)->Arg(kPoints)->Unit(benchmark::kMillisecond);

// Each line's pixel points reduced per pixel column: first, lowest, highest
// and last, lowest and highest in the order met.
std::vector<std::vector<QPoint>> ReducedLines(TAdvancedGraph &g)
{
    const TRect &r = g.PaneRect[0];
    g.CalcAxisScales(r, 1);
    const int ph = r.Height() - g.PlotInsetY;
    const double xo = -g.XMin * g.XScale, yo = -g.YMin[0] * g.YScale[0];
    std::vector<std::vector<QPoint>> out;
    for (const auto &line : g.Lines) {
        const int n = static_cast<int>(line->GetPointData().size());
        std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        TAdvancedGraph::ConvertDataToPoints(line->GetPointData(), xs.data(), ys.data(), n, g.XScale, g.YScale[0]);
        std::vector<QPoint> reduced;
        int i = 0;
        while (i < n) {
            const int x = static_cast<int>(xs[i] + xo);
            int lo = i, hi = i, j = i;
            auto yAt = [&](int k) { return static_cast<int>(ph - (ys[k] + yo)); };
            for (; j < n && static_cast<int>(xs[j] + xo) == x; ++j) {
                if (yAt(j) < yAt(lo))
                    lo = j;
                if (yAt(j) > yAt(hi))
                    hi = j;
            }
            for (int k : {i, std::min(lo, hi), std::max(lo, hi), j - 1})
                if (reduced.empty() || reduced.back() != QPoint(x, yAt(k)))
                    reduced.emplace_back(x, yAt(k));
            i = j;
        }
        out.push_back(std::move(reduced));
    }
    return out;
}

void BM_BareReducedPolylines(benchmark::State &state)
{
    auto g = MakeSelectedGraph(static_cast<int>(state.range(0)));
    const std::vector<std::vector<QPoint>> lines = ReducedLines(*g);
    const TRect &r = g->PaneRect[0];
    QImage image(r.Width() - g->PlotInsetX, r.Height() - g->PlotInsetY, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(pen);
        for (const auto &pts : lines)
            p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BareReducedPolylines)->Arg(kPoints)->Unit(benchmark::kMillisecond);

// The same picture as separate segments (QPainter::drawLines): the painter
// strokes each segment on its own, far quicker than one long wide path.
void BM_BareReducedSegments(benchmark::State &state)
{
    auto g = MakeSelectedGraph(static_cast<int>(state.range(0)));
    std::vector<QLine> segments;
    for (const auto &pts : ReducedLines(*g))
        for (size_t k = 1; k < pts.size(); ++k)
            segments.emplace_back(pts[k - 1], pts[k]);
    const TRect &r = g->PaneRect[0];
    QImage image(r.Width() - g->PlotInsetX, r.Height() - g->PlotInsetY, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(pen);
        p.drawLines(segments.data(), static_cast<int>(segments.size()));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(BM_BareReducedSegments)->Arg(1000)->Arg(10000)->Arg(kPoints)->Unit(benchmark::kMillisecond);

void ReportPixelDifference()
{
    Scene &s = Shared();
    TAdvancedGraph &g = *s.graph;
    g.DrawGraphs();
    g.Paint();
    const QImage &ours = g.Buffer.Image();
    QImage ref(ours.size(), QImage::Format_RGB32);
    ref.fill(Qt::white);
    DrawReference(ref, s);
    const TRect &r = g.PaneRect[0];
    const QRgb blue = qRgb(0, 0, 255);
    long differ = 0, oursCount = 0, refCount = 0;
    // The plot area less its frame.
    for (int y = r.Top + g.PlotInsetTop + 1; y < r.Bottom - g.PlotInsetBottom - 1; ++y)
        for (int x = r.Left + g.PlotInsetLeft + 1; x < r.Right - g.PlotInsetRight - 1; ++x) {
            const bool a = ours.pixel(x, y) == blue, b = ref.pixel(x, y) == blue;
            oursCount += a;
            refCount += b;
            differ += a != b;
        }
    std::printf("line pixels: graph %ld, drawPolyline %ld, differing %ld (%.2f %%)\n", oursCount, refCount, differ,
                refCount ? 100.0 * differ / refCount : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReportPixelDifference();
    return 0;
}
