// Painting 8 lines of 100,000 points into a 1600 x 900 graph, beside a bare
// QPainter::drawPolyline of the same pixel points into an image of the same
// size. Run: QT_QPA_PLATFORM=offscreen build-test/bench/hxr_graph_bench
// The lines-only figure is the graph with lines less the graph without.
// After the timings the program prints how many pixels of the two pictures differ.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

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
