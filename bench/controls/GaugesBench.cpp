// Repaint costs of the gauge kinds: a value change through the cached layers
// beside a full redraw of the same gauge at 400 x 400, and one refresh tick of
// a 20-gauge panel (what the editor panel does every 100 ms) beside a plain
// Qt panel of the same 20 widgets (cached faces, moving parts only).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <time.h>
#include <cmath>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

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

// The panel of 20 gauges of 200 x 200 (four of each value kind).
struct GaugePanel {
    QWidget panel;
    std::vector<TGDIplusKVGauge *> rounds;
    std::vector<TGDIplusKV7SegDisp *> segs;
    std::vector<TGDIplusKVLabelLED *> leds;
    std::vector<TGDIplusKVMultiBar *> bars;
    std::vector<TGDIplusKVTrendLite *> trends;
    QImage screen;

    GaugePanel()
    {
        panel.resize(1000, 800);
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
        // The lamps' bands as the single lamp's above; each tick moves the
        // value across the first band's edge, so every tick changes the lamps.
        for (auto *g : leds) {
            g->SetMaxValue(8);
            g->SetFRange1(4);
            g->SetFRange2(8);
        }
        screen = QImage(panel.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // What tick i does; parts as Panel20Tick's argument.
    void Tick(int64_t i, int64_t parts = 63)
    {
        const double v = Wave(i);
        if (parts & 1)
            for (auto *g : rounds)
                g->SetValue(v);
        if (parts & 2)
            for (auto *g : segs)
                g->SetDispVal(v);
        if (parts & 4)
            for (auto *g : leds)
                g->SetDisplayValue(i % 2 ? 2.0 : 6.0);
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
};

// One refresh tick of the panel (what the editor panel does every 100 ms).
// The figure to watch is the share of one core at 10 ticks a second.
// The argument selects what a tick does, to see where the time goes: 1 round
// gauges, 2 displays, 4 lamps, 8 bars, 16 trends, 32 the panel's paint.
void Panel20Tick(benchmark::State &s)
{
    GaugePanel gauges;
    int64_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (auto _ : s)
        gauges.Tick(++i, s.range(0));
    // Ten ticks a second: the share of one core the panel takes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ticks = static_cast<double>(std::max<int64_t>(1, s.iterations()));
    s.counters["core_share_at_10Hz"] = 10.0 * seconds / ticks;
    // The same from the processor time the process used (every thread of
    // it), which a busy machine does not inflate.
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    s.counters["cpu_share_at_10Hz"] = 10.0 * cpuSeconds / ticks;
}

// The plain reference of the panel tick: a bare Qt panel of the same 20
// widgets at the same places, each keeping its face (dial, ticks, frame,
// titles) as a picture drawn once and painting over it only what moves: the
// round gauges an antialiased needle, hub and readout text, the displays
// their digits, the lamps a filled disc, the bars three filled bars with
// their value texts, the trends two polylines of their last 100 values.
class PlainGauge : public QWidget {
public:
    enum Kind { kRound, kDisplay, kLamp, kBars, kTrend };
    PlainGauge(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {}

    void SetValue(int channel, double v)
    {
        if (m_kind == kTrend && channel < 2) {
            auto &h = m_history[static_cast<size_t>(channel)];
            h.push_back(v);
            if (h.size() > kTrendPoints)
                h.erase(h.begin());
        }
        m_values[static_cast<size_t>(channel)] = v;
        update();
    }

protected:
    static constexpr size_t kTrendPoints = 100;

    void resizeEvent(QResizeEvent *) override { m_face = QImage(); }
    void paintEvent(QPaintEvent *) override
    {
        if (m_face.size() != size())
            DrawFace();
        QPainter p(this);
        p.drawImage(0, 0, m_face);
        const double w = width(), h = height();
        switch (m_kind) {
        case kRound: {
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(w / 2, h / 2);
            p.rotate(-135 + 270 * m_values[0] / 8);
            const QPointF needle[4] = {{-3, 0}, {0, -0.42 * w}, {3, 0}, {0, 10}};
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 60, 0));
            p.drawPolygon(needle, 4);
            p.resetTransform();
            p.setBrush(QColor(90, 90, 90));
            p.drawEllipse(QPointF(w / 2, h / 2), 8, 8);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, h * 0.62, w, h * 0.15), Qt::AlignCenter, QString::number(m_values[0], 'f', 2));
            break;
        }
        case kDisplay: {
            QFont f = p.font();
            f.setPixelSize(static_cast<int>(h / 4));
            p.setFont(f);
            p.setPen(QColor(255, 40, 40));
            p.drawText(rect(), Qt::AlignCenter, QString::number(m_values[0], 'f', 2));
            break;
        }
        case kLamp:
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_values[0] < 4 ? QColor(0, 200, 0) : QColor(230, 200, 0));
            p.drawEllipse(QPointF(w / 2, h / 2), w * 0.3, h * 0.3);
            break;
        case kBars:
            for (int c = 0; c < 3; ++c) {
                const double v = m_values[static_cast<size_t>(c)];
                const double top = h - 30 - (h - 50) * v / 8;
                p.fillRect(QRectF(20 + c * 60, top, 40, h - 30 - top), QColor(0, 120, 255));
                p.setPen(Qt::black);
                p.drawText(QRectF(10 + c * 60, h - 28, 60, 20), Qt::AlignCenter, QString::number(v, 'f', 1));
            }
            break;
        case kTrend:
            p.setRenderHint(QPainter::Antialiasing);
            for (int c = 0; c < 2; ++c) {
                const auto &hist = m_history[static_cast<size_t>(c)];
                QPointF pts[kTrendPoints];
                for (size_t k = 0; k < hist.size(); ++k)
                    pts[k] = {10 + (w - 20) * static_cast<double>(k) / kTrendPoints, h - 10 - (h - 20) * hist[k] / 8};
                p.setPen(QPen(c ? QColor(255, 0, 0) : QColor(0, 160, 0), 1.5));
                p.drawPolyline(pts, static_cast<int>(hist.size()));
            }
            break;
        }
    }

private:
    void DrawFace()
    {
        m_face = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_face.fill(QColor(40, 40, 40));
        QPainter p(&m_face);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        p.setPen(QPen(QColor(200, 200, 200), 2));
        p.drawRect(QRectF(2, 2, w - 4, h - 4));
        if (m_kind == kRound) {
            p.setBrush(QColor(20, 20, 20));
            p.drawEllipse(QPointF(w / 2, h / 2), w * 0.45, h * 0.45);
            p.translate(w / 2, h / 2);
            for (int k = 0; k <= 40; ++k) {
                p.save();
                p.rotate(-135 + 270.0 * k / 40);
                p.drawLine(QPointF(0, -0.43 * w), QPointF(0, k % 5 ? -0.40 * w : -0.36 * w));
                p.restore();
            }
            p.resetTransform();
            for (int k = 0; k <= 8; ++k) {
                const double a = (-135 + 270.0 * k / 8 - 90) * 3.14159265 / 180;
                p.drawText(QRectF(w / 2 + 0.3 * w * std::cos(a) - 10, h / 2 + 0.3 * h * std::sin(a) - 8, 20, 16),
                           Qt::AlignCenter, QString::number(k));
            }
        }
        p.drawText(QRectF(0, 6, w, 16), Qt::AlignCenter, QStringLiteral("Title"));
    }

    Kind m_kind;
    QImage m_face;
    std::array<double, 3> m_values{};
    std::array<std::vector<double>, 2> m_history;
};

struct PlainPanel {
    QWidget panel;
    std::vector<PlainGauge *> gauges;
    QImage screen;

    PlainPanel()
    {
        panel.resize(1000, 800);
        for (int n = 0; n < 20; ++n) {
            auto *g = new PlainGauge(static_cast<PlainGauge::Kind>(n % 5), &panel);
            g->setGeometry((n % 5) * 200, (n / 5) * 200, 200, 200);
            gauges.push_back(g);
        }
        screen = QImage(panel.size(), QImage::Format_ARGB32_Premultiplied);
        panel.render(&screen); // the faces are drawn once
    }
    void Tick(int64_t i)
    {
        for (PlainGauge *g : gauges) {
            g->SetValue(0, Wave(i));
            g->SetValue(1, Wave(i + 11));
            g->SetValue(2, Wave(i + 10));
        }
        panel.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
};

void PlainPanel20Tick(benchmark::State &s)
{
    PlainPanel plain;
    int64_t i = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : s)
        plain.Tick(++i);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    s.counters["cpu_share_at_10Hz"] = 10.0 * cpuSeconds / static_cast<double>(std::max<int64_t>(1, s.iterations()));
}

// The gauge panel's tick and the plain panel's in turn, each timed in the
// processor time of the process (every thread of it), so a busy machine
// slows both alike.
// ratio_tick is the median of the pairs' ratios, with its quartiles.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void Panel20TickRatio(benchmark::State &s)
{
    GaugePanel gauges;
    PlainPanel plain;
    std::vector<double> ratios;
    int64_t i = 0;
    for (auto _ : s) {
        ++i;
        const double t0 = ProcessSeconds();
        gauges.Tick(i);
        const double t1 = ProcessSeconds();
        plain.Tick(i);
        const double t2 = ProcessSeconds();
        ratios.push_back((t1 - t0) / (t2 - t1));
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
        s.counters["ratio_tick"] = ratios[ratios.size() / 2];
        s.counters["ratio_tick_q1"] = ratios[ratios.size() / 4];
        s.counters["ratio_tick_q3"] = ratios[ratios.size() * 3 / 4];
    }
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
BENCHMARK(PlainPanel20Tick)->Unit(benchmark::kMillisecond);
BENCHMARK(Panel20TickRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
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
