// The graph view's live extension: one tick of its 100 ms live timer with
// 8 live lines in three panes (two drums' speeds and two engine speeds on
// the first pane, one channel on each other axis) while a recorded run of
// one hour (8 channels, a sample every 100 ms) is open, including the
// repaint of the window. Beside it, the plain reference: a bare QPainter
// drawing 8 polylines of 75 points into an image of the window's size. Run:
//   QT_QPA_PLATFORM=offscreen build-bench/bench/hxr_views_bench
// At the end the program prints the tick's share of one core (tick time
// over the 100 ms period) and the ratio to the reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QPainter>
#include <QImage>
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

// The plain reference: 8 polylines of 75 points drawn into an image of the
// window's size, cleared first.
struct PlainLines {
    QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    std::vector<std::vector<QPointF>> lines = std::vector<std::vector<QPointF>>(kLines, std::vector<QPointF>(kPoints));

    void Shift(double now)
    {
        for (int l = 0; l < kLines; ++l) {
            auto &line = lines[static_cast<size_t>(l)];
            for (int i = 0; i < kPoints; ++i)
                line[static_cast<size_t>(i)] = {40.0 + i * 9.5,
                                                100.0 + l * 50 + 20 * std::sin((now + i * kPeriodMs) * 1e-3 + l)};
        }
    }
    void Paint()
    {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (int l = 0; l < kLines; ++l) {
            p.setPen(QColor::fromHsv(l * 40, 255, 200));
            p.drawPolyline(lines[static_cast<size_t>(l)].data(), kPoints);
        }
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

void BM_PlainPolylineReference(benchmark::State &state)
{
    App();
    PlainLines plain;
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
BENCHMARK(BM_PlainPolylineReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
