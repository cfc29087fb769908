// The legacy run graph at volume: 12 runs x 12 channels (six on the Y axes,
// six second channels drawn dash-dot-dot) x 100,000 points on three stacked
// graphs (1024 x 768). A pan step moves the X view by a few pixels and
// redraws the whole pass, as the pointer's pan does. Its reference is a bare
// QPainter drawing the same reduced picture: each line's points already in
// pixels and reduced to their pixel columns, drawn as polylines into an
// image of the same size. The ratio benchmark times both in turn, so a busy
// machine slows both alike. A zoom step changes the Y scales too, which
// makes the graph take the rows of its styled lines again. Run (Release):
//   QT_QPA_PLATFORM=offscreen build-release/bench/hxr_controls_bench --benchmark_filter=Legacy
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include "controls/legacy_graph/TRGraph.h"
#include "platform/canvas/PieceBuilder.h"

namespace {

constexpr int kRuns = 12;
constexpr int kSlots = 12;
constexpr int kPoints = 100000;
constexpr int kWidth = 1024, kHeight = 768;
constexpr float kXMax = 8000;

struct LegacyScene {
    std::unique_ptr<TTRGraph> graph;
    std::vector<std::vector<QPoint>> pieces; // the reduced lines, in pixels
    std::vector<QColor> colours;             // per piece
    std::vector<bool> dashed;                // per piece
    int panStep = 0;
};

std::unique_ptr<trgraph::TChannel> Channel(int run, int slot, bool isX, trgraph::TSegmentTable *drum)
{
    auto c = std::make_unique<trgraph::TChannel>();
    c->NumPoints = kPoints;
    c->XValues.resize(kPoints);
    c->YValues.resize(kPoints);
    const int ch = slot % 6;
    for (int i = 0; i < kPoints; ++i) {
        const double x = kXMax * i / (kPoints - 1);
        c->XValues[i] = static_cast<float>(x);
        c->YValues[i] = isX ? c->XValues[i]
                            : static_cast<float>(100 + 40 * ch + 3 * run + 20 * (slot / 6) +
                                                 60 * std::sin(x / 700.0 + slot) + 4 * std::sin(i * 0.37));
    }
    c->Axis = isX ? 0 : ch + 1;
    c->ChannelMinSpan = 0.01f;
    c->Segments = drum;
    return c;
}

// Pans the X view by a few pixels, back and forth, and redraws the pass.
void PanStep(LegacyScene &s)
{
    const float shift = (s.panStep++ % 2 == 0 ? 1 : -1) * kXMax * 0.004f;
    s.graph->manScale(0, s.graph->RangeMin(0) + shift, s.graph->RangeMax(0) + shift);
    s.graph->DrawGraph();
}

LegacyScene &Shared()
{
    static LegacyScene s = [] {
        LegacyScene scene;
        scene.graph = std::make_unique<TTRGraph>();
        TTRGraph &g = *scene.graph;
        g.resize(kWidth, kHeight);
        g.Loaded();
        g.SetNumGraphs(3);
        auto &d = *g.GetData();
        d.ChannelIDs = {0, 1, 2, 3, 4, 5, 6, 7};
        d.ChannelCaptions = {"None", "Engine rpm", "Power", "Torque", "Boost", "AFR", "Oil", "Water"};
        d.ChannelAbbrevs = d.ChannelCaptions;
        d.ChannelCount = 8;
        d.XChannel = 1;
        for (int l = 0; l < 6; ++l)
            d.YChannels[l] = l + 2;
        for (int r = 0; r < kRuns; ++r) {
            auto run = std::make_unique<trgraph::TRunData>();
            trgraph::TSegmentTable *drum = run->AddSegmentTable();
            drum->CorrFactor = {1.0f};
            drum->FirstPoint = {0};
            drum->LastPoint = {kPoints - 1};
            drum->SegmentCount = 1;
            auto x = Channel(r, 0, true, drum);
            run->XChannels.push_back(x.get());
            run->Channels.push_back(std::move(x));
            for (int slot = 0; slot < kSlots; ++slot) {
                auto c = Channel(r, slot, false, drum);
                run->Slots[slot] = c.get();
                run->Channels.push_back(std::move(c));
            }
            run->NumChan = static_cast<int>(run->Channels.size());
            d.Runs.push_back(std::move(run));
            d.SetNumRuns(r + 1);
            d.ScanRun(r);
            d.OnAddRun(nullptr);
        }
        g.DrawGraph();
        // From here on the view is the user's: each pan step shifts it.
        g.SetSnapToScale(false);
        g.SetAutoScaling(false);
        PanStep(scene);
        PanStep(scene);
        for (int r = 0; r < kRuns; ++r)
            for (int slot = 0; slot < kSlots; ++slot) {
                const trgraph::TChannel *c = d.Run(r)->Slots[slot];
                PieceBuilder builder(true);
                builder.Start(0, 0);
                bool started = false;
                for (int i = 1; i < kPoints - 1; ++i) {
                    const QPoint p = g.Graph2Screen(slot % 6 + 1, c->XValues[i], c->YValues[i]);
                    if (started) {
                        builder.Add(p.x(), p.y());
                    } else {
                        builder.Start(p.x(), p.y());
                        started = true;
                    }
                }
                builder.EndPiece();
                for (auto &piece : builder.Pieces()) {
                    scene.pieces.push_back(std::move(piece));
                    scene.colours.push_back(ToQColor(g.GetLineColor(d.Run(r)->Pens[slot % 6]->Color, slot % 2)));
                    scene.dashed.push_back(slot >= 6);
                }
            }
        return scene;
    }();
    return s;
}

void BareReducedLines(LegacyScene &s, QImage &image)
{
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < s.pieces.size(); ++i) {
        QPen pen(s.colours[i], 0);
        if (s.dashed[i])
            pen.setDashPattern({9, 3, 3, 3, 3, 3});
        p.setPen(pen);
        p.drawPolyline(s.pieces[i].data(), static_cast<int>(s.pieces[i].size()));
    }
}

void LegacyGraphPanStep(benchmark::State &state)
{
    LegacyScene &s = Shared();
    for (auto _ : state) {
        PanStep(s);
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
    }
}
BENCHMARK(LegacyGraphPanStep)->Unit(benchmark::kMillisecond);

// Every point drawn, as before the lines were reduced to their pixel columns.
void LegacyGraphPanStepEveryPoint(benchmark::State &state)
{
    LegacyScene &s = Shared();
    s.graph->ReduceLines = false;
    for (auto _ : state) {
        PanStep(s);
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
    }
    s.graph->ReduceLines = true;
}
BENCHMARK(LegacyGraphPanStepEveryPoint)->Unit(benchmark::kMillisecond)->Iterations(3);

// One run selected in the list: its pens are two pixels wide.
void LegacyGraphPanStepOneSelected(benchmark::State &state)
{
    LegacyScene &s = Shared();
    trgraph::TRunData *run = s.graph->GetData()->Run(0);
    for (auto &p : run->Pens)
        p->Width = 2;
    for (auto _ : state) {
        PanStep(s);
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
    }
    for (auto &p : run->Pens)
        p->Width = 1;
}
BENCHMARK(LegacyGraphPanStepOneSelected)->Unit(benchmark::kMillisecond);

// A zoom step in X and Y, in and out by turns: every line's rows change,
// so what the graph keeps of a styled line's rows for one Y scale is taken
// again at each step.
void LegacyGraphZoomStep(benchmark::State &state)
{
    LegacyScene &s = Shared();
    TTRGraph &g = *s.graph;
    std::array<float, 7> low{}, high{};
    for (int a = 0; a < 7; ++a) {
        low[a] = g.RangeMin(a);
        high[a] = g.RangeMax(a);
    }
    int step = 0;
    for (auto _ : state) {
        const float f = step++ % 2 == 0 ? 0.1f : 0.0f; // a tenth in from each end, then back
        for (int a = 0; a < 7; ++a) {
            const float span = high[a] - low[a];
            g.manScale(a, low[a] + f * span, high[a] - f * span);
        }
        g.DrawGraph();
        benchmark::DoNotOptimize(g.OffscreenImage().constBits());
    }
    for (int a = 0; a < 7; ++a)
        g.manScale(a, low[a], high[a]);
}
BENCHMARK(LegacyGraphZoomStep)->Unit(benchmark::kMillisecond);

void LegacyGraphBareReducedLines(benchmark::State &state)
{
    LegacyScene &s = Shared();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        BareReducedLines(s, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(LegacyGraphBareReducedLines)->Unit(benchmark::kMillisecond);

// Both in turn; the counter is the pan step's time over the bare drawing's.
void LegacyGraphPanRatio(benchmark::State &state)
{
    LegacyScene &s = Shared();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    using Clock = std::chrono::steady_clock;
    Clock::duration graph{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PanStep(s);
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
        const auto t1 = Clock::now();
        BareReducedLines(s, image);
        benchmark::DoNotOptimize(image.constBits());
        const auto t2 = Clock::now();
        graph += t1 - t0;
        bare += t2 - t1;
    }
    state.counters["pan_step_ms"] = std::chrono::duration<double, std::milli>(graph).count() / state.iterations();
    state.counters["graph_over_bare"] =
        std::chrono::duration<double>(graph).count() / std::max(1e-12, std::chrono::duration<double>(bare).count());
}
BENCHMARK(LegacyGraphPanRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
