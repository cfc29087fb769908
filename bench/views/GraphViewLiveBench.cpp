// The graph view's live extension: one tick of its 100 ms live timer with
// 8 live lines in three panes (two drums' speeds and two engine speeds on
// the first pane, one channel on each other axis) while a recorded run of
// one hour (8 channels, a sample every 100 ms) is open, including the
// repaint of the window. Beside it, the plain reference: the same axes,
// grid, texts and lines drawn bare with QPainter (PlainPicture). Run:
//   QT_QPA_PLATFORM=offscreen build-bench/bench/hxr_views_bench
// At the end the program prints the tick's share of one core (tick time
// over the 100 ms period) and the ratio to the reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QPainter>
#include <QImage>
#include <QLinearGradient>
#include <QWidget>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "views/TAppGraphView.h"

#include "bench/views/ViewsBenchSupport.h"

namespace {

constexpr int kLines = 8;
constexpr int kPoints = TAppGraphView::kLivePoints;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kRunMs = 3600.0 * 1000.0;
constexpr double kPeriodMs = 100.0;

struct Results {
    double viewSeconds = 0;
    double referenceSeconds = 0;
    ~Results()
    {
        if (viewSeconds <= 0 || referenceSeconds <= 0)
            return;
        std::printf("live tick: %.3f ms, %.2f %% of one core at one tick per %.0f ms; "
                    "%.2f times the plain reference (%.3f ms)\n",
                    viewSeconds * 1e3, viewSeconds / (kPeriodMs * 1e-3) * 100.0, kPeriodMs,
                    viewSeconds / referenceSeconds, referenceSeconds * 1e3);
    }
} results;

using viewsbench::App;
using viewsbench::TempDir;

// The program's core with the live channels and the open hour-long run.
struct Scene {
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<DIReplay> replay;
    ReplayFile file;
    std::vector<GenericChannel *> live;
    std::unique_ptr<TAppGraphView> view;
    double now = 0;

    Scene()
    {
        App();
        setenv("HXR_APP_DIR", TempDir("app").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", TempDir("settings").c_str(), 1);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        core->SetChannelMode(1);

        replay = std::make_unique<DIReplay>(core.get());
        file.path = "/runs/hour.kvl";
        file.stopTime = static_cast<int32_t>(kRunMs);
        for (int c = 0; c < kLines; ++c) {
            GenericChannel source;
            source.Name = "RP0_Recorded " + std::to_string(c);
            source.ChanID.Kind = 8;
            source.ChanID.TypeID = static_cast<uint16_t>(100 + c);
            std::vector<GenericSample> samples;
            samples.reserve(static_cast<size_t>(kRunMs / kPeriodMs) + 1);
            for (double t = 0; t <= kRunMs; t += kPeriodMs)
                samples.push_back({std::sin(t * 1e-4 + c) * 50 + 60, t});
            replay->AddChannel(&source, &file, std::move(samples));
        }

        // Two drums' speeds and two engine speeds share their captions; the
        // other four channels have one axis each.
        const char *names[kLines] = {"Speed", "Speed", "RPM", "RPM", "Power", "Torque", "AFR", "Boost"};
        for (int c = 0; c < kLines; ++c) {
            GenericChannel *channel = core->GetChannelFactory()->CreateChannel();
            std::lock_guard lock(*channel);
            channel->Name = names[c];
            channel->ChanID.Kind = static_cast<uint16_t>(c < 2 ? 8 : 10);
            channel->ChanID.TypeID = static_cast<uint16_t>(c + 1);
            channel->ChanID.Index = static_cast<uint16_t>(c);
            channel->SetActive(true);
            live.push_back(channel);
        }
        Feed();

        view = std::make_unique<TAppGraphView>(nullptr);
        view->resize(kWidth, kHeight);
        view->show();
        view->ShowThreeGraphs->trigger();
        const char *axes[TAppGraphView::kAxisCount] = {"Speed", "RPM", "Power", "Torque", "AFR", "Boost"};
        for (int axis = 0; axis < TAppGraphView::kAxisCount; ++axis) {
            view->SelectingYAxis = 1;
            view->CurrentAxis = axis;
            for (QAction *item : view->MnuChanlist->actions())
                if (item->text() == QLatin1String(axes[axis]))
                    view->PopupMenuClick(item);
        }
        view->LiveChannelUpdate->stop(); // ticked by hand
        for (int i = 0; i < kPoints; ++i)
            Tick();
    }
    ~Scene()
    {
        view.reset();
        replay.reset();
        core->Destroy();
        SetCore(nullptr);
    }
    // The modules' side: one new sample per channel.
    void Feed()
    {
        now += kPeriodMs;
        for (int c = 0; c < kLines; ++c) {
            GenericChannel *channel = live[static_cast<size_t>(c)];
            std::lock_guard lock(*channel);
            GenericSample s{std::sin(now * 1e-3 + c) * 40 + 50, now};
            channel->AddSample(&s);
        }
    }
    void Tick()
    {
        view->LiveChannelUpdateTimer();
        // What the repaint does: compose the face, then show it.
        view->AdvancedGraph1->Paint();
        view->AdvancedGraph1->repaint();
    }
};

Scene &Shared() { return viewsbench::Hold<Scene>(); }

// The plain reference: the graph's picture drawn bare with QPainter into an
// image of the graph's size: the background, the title and the heading, and
// in each of the three panes its frame, its dashed grid (a line at each time
// label and one at the middle value), the three value labels and the
// turned caption of either axis, the key box with its two entries, the time
// labels and caption under the last pane, and the pane's two lines of 75
// points, the labels' texts made anew each tick as the time moves on.
struct PlainPicture {
    static constexpr int kPanes = 3;
    static constexpr int kTimeLabels = 10;
    QImage image;
    std::vector<QRect> panes;
    std::vector<std::vector<QPointF>> lines = std::vector<std::vector<QPointF>>(kLines - 2, std::vector<QPointF>(kPoints));
    QLinearGradient background;
    double now = 0;

    explicit PlainPicture(const TAdvancedGraph &g) : image(g.width(), g.height(), QImage::Format_ARGB32_Premultiplied)
    {
        for (int p = 0; p < kPanes; ++p) {
            const TRect &r = g.PaneRect[static_cast<size_t>(p)];
            panes.emplace_back(r.Left + g.PlotInsetLeft, r.Top + g.PlotInsetTop, r.Width() - g.PlotInsetX,
                               r.Height() - g.PlotInsetY);
        }
        background = QLinearGradient(0, 0, 0, image.height());
        background.setColorAt(0, QColor(235, 235, 235));
        background.setColorAt(1, Qt::white);
    }
    void Shift(double at)
    {
        now = at;
        for (size_t l = 0; l < lines.size(); ++l) {
            const QRect &r = panes[l / 2];
            for (int i = 0; i < kPoints; ++i)
                lines[l][static_cast<size_t>(i)] = {
                    r.left() + r.width() * i / (kPoints - 1.0),
                    r.center().y() + r.height() * 0.45 * std::sin((now + i * kPeriodMs) * 1e-3 + static_cast<double>(l))};
        }
    }
    void Paint()
    {
        static const char *captions[kLines - 2] = {"Speed", "RPM", "Power", "Torque", "AFR", "Boost"};
        QPainter p(&image);
        p.fillRect(image.rect(), background);
        QFont bold = p.font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, image.width(), 24), Qt::AlignCenter, QStringLiteral("Velmora Research"));
        p.drawText(QRect(0, 0, image.width() - 8, 24), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("CF: SAE, Smoothing: 5"));
        const QFont plain = QFont();
        const double first = now * 1e-3 - (kPoints - 1) * kPeriodMs * 1e-3;
        for (int pane = 0; pane < kPanes; ++pane) {
            const QRect &r = panes[static_cast<size_t>(pane)];
            p.fillRect(r, Qt::white);
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            for (int k = 1; k < kTimeLabels; ++k) {
                const int x = r.left() + r.width() * k / kTimeLabels;
                p.drawLine(x, r.top(), x, r.bottom());
            }
            p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(r);
            p.setFont(plain);
            for (int side = 0; side < 2; ++side) {
                const int x = side ? r.right() + 4 : r.left() - 34;
                for (int k = 0; k < 3; ++k)
                    p.drawText(QRect(x, r.top() + r.height() * k / 2 - 8, 30, 16),
                               (side ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                               QString::number(98 - 48 * k));
                p.save();
                p.translate(side ? r.right() + 52 : r.left() - 52, r.center().y());
                p.rotate(side ? 90 : -90);
                p.setFont(bold);
                p.drawText(QRect(-40, -8, 80, 16), Qt::AlignCenter,
                           QString::fromLatin1(captions[static_cast<size_t>(2 * pane + side)]));
                p.restore();
            }
            const QRect key(r.left() + 2, r.top() + 2, 60, 30);
            p.fillRect(key, Qt::white);
            p.drawRect(key);
            for (int k = 0; k < 2; ++k) {
                p.setPen(QColor::fromHsv((2 * pane + k) * 50, 255, 200));
                p.drawLine(key.left() + 4, key.top() + 8 + 13 * k, key.left() + 16, key.top() + 8 + 13 * k);
                p.setPen(Qt::black);
                p.drawText(QRect(key.left() + 20, key.top() + 1 + 13 * k, 40, 14), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromLatin1(captions[static_cast<size_t>(2 * pane + k)]));
            }
            for (int k = 0; k < 2; ++k) {
                const auto &line = lines[static_cast<size_t>(2 * pane + k)];
                p.setPen(QColor::fromHsv((2 * pane + k) * 50, 255, 200));
                p.drawPolyline(line.data(), kPoints);
            }
        }
        const QRect &last = panes.back();
        p.setPen(Qt::black);
        for (int k = 0; k <= kTimeLabels; ++k)
            p.drawText(QRect(last.left() + last.width() * k / kTimeLabels - 30, last.bottom() + 4, 60, 16),
                       Qt::AlignCenter, QString::number(first + (kPoints - 1) * kPeriodMs * 1e-3 * k / kTimeLabels, 'f', 1));
        p.setFont(bold);
        p.drawText(QRect(last.left(), last.bottom() + 20, last.width(), 16), Qt::AlignCenter,
                   QStringLiteral("Time (Seconds)"));
    }
};

void BM_GraphViewLiveTick(benchmark::State &state)
{
    Scene &scene = Shared();
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        scene.Feed();
        const auto start = std::chrono::steady_clock::now();
        scene.Tick();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    results.viewSeconds = total / static_cast<double>(n);
    state.counters["core_share_pct"] = results.viewSeconds / (kPeriodMs * 1e-3) * 100.0;
    int points = 0;
    for (auto &line : scene.view->AdvancedGraph1->Lines)
        points += line->GetNumData();
    state.counters["points"] = points;
}
BENCHMARK(BM_GraphViewLiveTick)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainPictureReference(benchmark::State &state)
{
    PlainPicture plain(*Shared().view->AdvancedGraph1);
    double now = 0, total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        now += kPeriodMs;
        const auto start = std::chrono::steady_clock::now();
        plain.Shift(now);
        plain.Paint();
        benchmark::DoNotOptimize(plain.image.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    results.referenceSeconds = total / static_cast<double>(n);
}
BENCHMARK(BM_PlainPictureReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two in turn, each tick beside its reference, timed in the processor
// time of the process: a busy machine slows both alike. ratio_tick is the
// median of the pairs' ratios, with its quartiles.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_LiveTickRatio(benchmark::State &state)
{
    Scene &scene = Shared();
    PlainPicture plain(*scene.view->AdvancedGraph1);
    std::vector<double> ratios;
    for (auto _ : state) {
        scene.Feed();
        const double t0 = ProcessSeconds();
        scene.Tick();
        const double t1 = ProcessSeconds();
        plain.Shift(scene.now);
        plain.Paint();
        benchmark::DoNotOptimize(plain.image.constBits());
        const double t2 = ProcessSeconds();
        ratios.push_back((t1 - t0) / (t2 - t1));
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
        state.counters["ratio_tick"] = ratios[ratios.size() / 2];
        state.counters["ratio_tick_q1"] = ratios[ratios.size() / 4];
        state.counters["ratio_tick_q3"] = ratios[ratios.size() * 3 / 4];
    }
}
BENCHMARK(BM_LiveTickRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
