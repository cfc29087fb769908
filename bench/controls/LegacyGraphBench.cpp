// The legacy run graph's whole drawing pass with 12 runs x 6 channels x
// 10,000 points on three stacked graphs (1024 x 768), beside a bare QPainter
// drawing the same 72 polylines, already in pixels, into an image of the
// same size. The ratio benchmark times both in turn, so a busy machine slows
// both alike. Run (Release): QT_QPA_PLATFORM=offscreen build-rel/bench/hxr_controls_bench --benchmark_filter=Legacy
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include "controls/legacy_graph/TRGraph.h"

namespace {

constexpr int kRuns = 12;
constexpr int kChannels = 6;
constexpr int kPoints = 10000;
constexpr int kWidth = 1024, kHeight = 768;

struct LegacyScene {
    std::unique_ptr<TTRGraph> graph;
    std::vector<std::vector<QPoint>> pixels; // the same lines, mapped once
    std::vector<QColor> colours;
};

std::unique_ptr<trgraph::TChannel> Channel(int run, int ch, bool isX, trgraph::TSegmentTable *drum)
{
    auto c = std::make_unique<trgraph::TChannel>();
    c->NumPoints = kPoints;
    c->XValues.resize(kPoints);
    c->YValues.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double x = 8000.0 * i / (kPoints - 1);
        c->XValues[i] = static_cast<float>(x);
        c->YValues[i] = isX ? c->XValues[i]
                            : static_cast<float>(100 + 40 * ch + 3 * run + 60 * std::sin(x / 700.0 + ch) +
                                                 4 * std::sin(i * 0.37));
    }
    c->Axis = isX ? 0 : ch + 1;
    c->ChannelMinSpan = 0.01f;
    c->Segments = drum;
    return c;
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
            for (int ch = 0; ch < kChannels; ++ch) {
                auto c = Channel(r, ch, false, drum);
                run->Slots[ch] = c.get();
                run->Channels.push_back(std::move(c));
            }
            run->NumChan = static_cast<int>(run->Channels.size());
            d.Runs.push_back(std::move(run));
            d.SetNumRuns(r + 1);
            d.ScanRun(r);
            d.OnAddRun(nullptr);
        }
        g.DrawGraph();
        for (int r = 0; r < kRuns; ++r)
            for (int ch = 0; ch < kChannels; ++ch) {
                const trgraph::TChannel *c = d.Run(r)->Slots[ch];
                std::vector<QPoint> pts;
                pts.reserve(kPoints);
                for (int i = 1; i < kPoints - 1; ++i)
                    pts.push_back(g.Graph2Screen(ch + 1, c->XValues[i], c->YValues[i]));
                scene.pixels.push_back(std::move(pts));
                scene.colours.push_back(ToQColor(g.GetLineColor(r, ch % 2)));
            }
        return scene;
    }();
    return s;
}

void BarePolylines(LegacyScene &s, QImage &image)
{
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        p.setPen(QPen(s.colours[i], 0));
        p.drawPolyline(s.pixels[i].data(), static_cast<int>(s.pixels[i].size()));
    }
}

void LegacyGraphDrawPass(benchmark::State &state)
{
    LegacyScene &s = Shared();
    for (auto _ : state) {
        s.graph->DrawGraph();
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
    }
}
BENCHMARK(LegacyGraphDrawPass)->Unit(benchmark::kMillisecond);

// One run selected in the list: its pens are two pixels wide.
void LegacyGraphDrawPassOneSelected(benchmark::State &state)
{
    LegacyScene &s = Shared();
    trgraph::TRunData *run = s.graph->GetData()->Run(0);
    for (auto &p : run->Pens)
        p->Width = 2;
    for (auto _ : state) {
        s.graph->DrawGraph();
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
    }
    for (auto &p : run->Pens)
        p->Width = 1;
}
BENCHMARK(LegacyGraphDrawPassOneSelected)->Unit(benchmark::kMillisecond);

void LegacyGraphBarePolylines(benchmark::State &state)
{
    LegacyScene &s = Shared();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        BarePolylines(s, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(LegacyGraphBarePolylines)->Unit(benchmark::kMillisecond);

// Both in turn; the counter is the graph's time over the bare drawing's.
void LegacyGraphRatio(benchmark::State &state)
{
    LegacyScene &s = Shared();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    using Clock = std::chrono::steady_clock;
    Clock::duration graph{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.graph->DrawGraph();
        benchmark::DoNotOptimize(s.graph->OffscreenImage().constBits());
        const auto t1 = Clock::now();
        BarePolylines(s, image);
        benchmark::DoNotOptimize(image.constBits());
        const auto t2 = Clock::now();
        graph += t1 - t0;
        bare += t2 - t1;
    }
    // The same lines are there: the share of the bare picture's line pixels
    // that the graph's picture also shows in a line colour (not white, not grey).
    const QImage &shown = s.graph->OffscreenImage();
    int64_t lines = 0, matched = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb b = image.pixel(x, y);
            if (b == qRgb(255, 255, 255))
                continue;
            ++lines;
            const QRgb g = shown.pixel(x, y);
            matched += qRed(g) != qGreen(g) || qGreen(g) != qBlue(g);
        }
    state.counters["shared_line_pixels"] = lines ? static_cast<double>(matched) / lines : 0;
    state.counters["graph_over_bare"] =
        std::chrono::duration<double>(graph).count() / std::max(1e-12, std::chrono::duration<double>(bare).count());
}
BENCHMARK(LegacyGraphRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
