// Repaint costs of the gauge kinds: a value change through the cached layers
// beside a full redraw of the same gauge at 400 x 400, and one refresh tick of
// a 20-gauge panel (what the editor panel does every 100 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

namespace {

constexpr int kSide = 400;

// The picture the window would show, copied as a paint does.
void Show(QWidget &w)
{
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&target);
    benchmark::DoNotOptimize(target.constBits());
}

template <typename G>
std::unique_ptr<G> Made()
{
    auto g = std::make_unique<G>();
    g->resize(kSide, kSide);
    g->DrawMainGauge();
    return g;
}

double Wave(int64_t i) { return 4 + 3 * std::sin(i * 0.1); }

void RoundValue(benchmark::State &s)
{
    auto g = Made<TGDIplusKVGauge>();
    int64_t i = 0;
    for (auto _ : s) {
        g->SetValue(Wave(++i));
        Show(*g);
    }
}
void RoundFull(benchmark::State &s)
{
    auto g = Made<TGDIplusKVGauge>();
    for (auto _ : s) {
        g->RedrawGauge();
        Show(*g);
    }
}

void SevenSegValue(benchmark::State &s)
{
    auto g = Made<TGDIplusKV7SegDisp>();
    g->InitializeBitmaps();
    g->DrawMainGauge();
    int64_t i = 0;
    for (auto _ : s) {
        g->SetDispVal(Wave(++i));
        Show(*g);
    }
}
void SevenSegFull(benchmark::State &s)
{
    auto g = Made<TGDIplusKV7SegDisp>();
    for (auto _ : s) {
        g->InitializeBitmaps();
        g->DrawMainGauge();
        Show(*g);
    }
}

void LedValue(benchmark::State &s)
{
    auto g = Made<TGDIplusKVLabelLED>();
    g->SetMaxValue(8);
    g->SetFRange1(4);
    g->SetFRange2(8);
    int64_t i = 0;
    for (auto _ : s) {
        g->SetDisplayValue(Wave(++i)); // repaints only when the state changes
        Show(*g);
    }
}
void LedFull(benchmark::State &s)
{
    auto g = Made<TGDIplusKVLabelLED>();
    for (auto _ : s) {
        g->DrawMainGauge();
        Show(*g);
    }
}

void BarValue(benchmark::State &s)
{
    auto g = Made<TGDIplusKVMultiBar>();
    g->SetNumChannels(3);
    int64_t i = 0;
    for (auto _ : s) {
        ++i;
        for (int c = 0; c < 3; ++c) {
            g->DeferRedraw = c < 2;
            g->SetCurValue(c, Wave(i + c * 7));
        }
        Show(*g);
    }
}
void BarFull(benchmark::State &s)
{
    auto g = Made<TGDIplusKVMultiBar>();
    g->SetNumChannels(3);
    for (auto _ : s) {
        g->DrawMainGauge();
        Show(*g);
    }
}

void TrendValue(benchmark::State &s)
{
    auto g = Made<TGDIplusKVTrendLite>();
    g->SetNumChannels(2);
    int64_t i = 0;
    for (auto _ : s) {
        ++i;
        g->DeferRedraw = true;
        g->SetCurValue(0, Wave(i));
        g->SetCurValue(1, Wave(i + 9));
        g->DeferRedraw = false;
        g->SetTimeIndex(g->GetTimeIndex() + 0.1);
        Show(*g);
    }
}
void TrendFull(benchmark::State &s)
{
    auto g = Made<TGDIplusKVTrendLite>();
    g->SetNumChannels(2);
    for (int i = 0; i < 600; ++i) {
        g->SetCurValue(0, Wave(i));
        g->SetTimeIndex(i * 0.1);
    }
    for (auto _ : s) {
        g->DrawMainGauge();
        Show(*g);
    }
}

// One refresh tick of a panel of 20 gauges of 200 x 200 (four of each value
// kind). The figure to watch is the share of one core at 10 ticks a second.
// The argument selects what a tick does, to see where the time goes: 1 round
// gauges, 2 displays, 4 lamps, 8 bars, 16 trends, 32 the panel's paint.
void Panel20Tick(benchmark::State &s)
{
    QWidget panel;
    panel.resize(1000, 800);
    std::vector<TGDIplusKVGauge *> rounds;
    std::vector<TGDIplusKV7SegDisp *> segs;
    std::vector<TGDIplusKVLabelLED *> leds;
    std::vector<TGDIplusKVMultiBar *> bars;
    std::vector<TGDIplusKVTrendLite *> trends;
    int n = 0;
    auto place = [&](QWidget *w) {
        w->setGeometry((n % 5) * 200, (n / 5) * 200, 200, 200);
        ++n;
    };
    for (int k = 0; k < 4; ++k) {
        rounds.push_back(new TGDIplusKVGauge(&panel));
        place(rounds.back());
        segs.push_back(new TGDIplusKV7SegDisp(&panel));
        place(segs.back());
        leds.push_back(new TGDIplusKVLabelLED(&panel));
        place(leds.back());
        bars.push_back(new TGDIplusKVMultiBar(&panel));
        place(bars.back());
        trends.push_back(new TGDIplusKVTrendLite(&panel));
        place(trends.back());
    }
    for (QObject *o : panel.children())
        if (auto *g = dynamic_cast<TGDIplusKVMainGauge *>(o))
            g->DrawMainGauge();
    for (auto *g : segs)
        g->InitializeBitmaps(), g->DrawMainGauge();
    for (auto *g : bars)
        g->SetNumChannels(3);
    for (auto *g : trends)
        g->SetNumChannels(2);
    QImage screen(panel.size(), QImage::Format_ARGB32_Premultiplied);
    int64_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (auto _ : s) {
        ++i;
        const double v = Wave(i);
        const int64_t parts = s.range(0);
        if (parts & 1)
            for (auto *g : rounds)
                g->SetValue(v);
        if (parts & 2)
            for (auto *g : segs)
                g->SetDispVal(v);
        if (parts & 4)
            for (auto *g : leds)
                g->SetDisplayValue(v * 1000);
        if (parts & 8)
            for (auto *g : bars)
                for (int c = 0; c < 3; ++c) {
                    g->DeferRedraw = c < 2;
                    g->SetCurValue(c, Wave(i + c * 5));
                }
        if (parts & 16)
            for (auto *g : trends) {
                g->DeferRedraw = true;
                g->SetCurValue(0, v);
                g->SetCurValue(1, Wave(i + 11));
                g->DeferRedraw = false;
                g->SetTimeIndex(g->GetTimeIndex() + 0.1);
            }
        if (parts & 32)
            panel.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    // Ten ticks a second: the share of one core the panel takes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ticks = static_cast<double>(std::max<int64_t>(1, s.iterations()));
    s.counters["core_share_at_10Hz"] = 10.0 * seconds / ticks;
    // The same from the processor time the process used (every thread of
    // it), which a busy machine does not inflate.
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    s.counters["cpu_share_at_10Hz"] = 10.0 * cpuSeconds / ticks;
}

} // namespace

BENCHMARK(RoundValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(SevenSegValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(SevenSegFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(LedValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(LedFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BarValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BarFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrendValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrendFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(Panel20Tick)->Arg(63)->Arg(31)->Arg(33)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
