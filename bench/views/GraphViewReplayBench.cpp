// The graph view on two recorded runs of one hour (4 channels each, a sample
// every 36 ms: 100,000 points a line, 8 lines on the four axes of two panes),
// with the first run's file selected (its lines drawn with doubled pens), as
// a user sees it after opening and selecting a run. Each timing includes the
// graph's repaint; beside them the plain reference: bare QPainter drawing
// the same picture (each line reduced to the first, lowest, highest and last
// point of each pixel column, with its own pen, as separate segments).
//   ratio_select : selecting the run file (a repaint with other pens)
//   ratio_step   : one replay position step (the cursor moves)
//   ratio_zoom   : one zoom step (a new X range: every point walked again)
// Run: QT_QPA_PLATFORM=offscreen build-rel/bench/hxr_views_bench --benchmark_filter=Replay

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
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPen>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "runs/DIReplay.h"
#include "runs/ReplayFile.h"
#include "views/TAppGraphView.h"

#include "bench/views/ReducedReference.h"
#include "bench/views/ViewsBenchSupport.h"

namespace {

constexpr int kRuns = 2;
constexpr int kChannels = 4;
constexpr double kRunMs = 3600.0 * 1000.0;
constexpr double kPeriodMs = 36.0;
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

using viewsbench::App;
using viewsbench::TempDir;

struct Scene {
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<DIReplay> replay;
    std::vector<std::unique_ptr<ReplayFile>> files;
    std::unique_ptr<TAppGraphView> view;

    Scene()
    {
        App();
        setenv("HXR_APP_DIR", TempDir("replay-app").c_str(), 1);
        setenv("HXR_SETTINGS_DIR", TempDir("replay-settings").c_str(), 1);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        core->SetChannelMode(0); // replay
        replay = std::make_unique<DIReplay>(core.get());
        const char *names[kChannels] = {"Power", "Torque", "RPM", "AFR"};
        for (int f = 0; f < kRuns; ++f) {
            auto file = std::make_unique<ReplayFile>();
            file->path = "/runs/hour" + std::to_string(f) + ".kvl";
            file->fileNumber = f;
            file->startTime = 0;
            file->stopTime = static_cast<int32_t>(kRunMs);
            for (int c = 0; c < kChannels; ++c) {
                GenericChannel source;
                source.Name = "RP" + std::to_string(f) + "_" + names[c];
                source.ChanID.Kind = 8;
                source.ChanID.TypeID = static_cast<uint16_t>(1 + c);
                std::vector<GenericSample> samples;
                samples.reserve(static_cast<size_t>(kRunMs / kPeriodMs) + 1);
                uint32_t seed = 17u + static_cast<uint32_t>(f * 7 + c);
                for (double t = 0; t < kRunMs; t += kPeriodMs) {
                    seed = seed * 1664525u + 1013904223u;
                    const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 6.0;
                    samples.push_back({std::sin(t * 2e-6 + c + f) * 40 + 60 + noise, t});
                }
                replay->AddChannel(&source, file.get(), samples);
            }
            files.push_back(std::move(file));
        }
        view = std::make_unique<TAppGraphView>(nullptr);
        view->resize(kWidth, kHeight);
        view->show();
        view->ShowTwoGraphs->trigger();
        for (int axis = 0; axis < kChannels; ++axis) {
            view->SelectingYAxis = 1;
            view->CurrentAxis = axis;
            for (QAction *item : view->MnuChanlist->actions())
                if (item->text() == QLatin1String(names[axis]))
                    view->PopupMenuClick(item);
        }
        // The lines of a long run are built beside the window, which takes
        // them from its own queue: the scene is ready once all have come.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const size_t wanted = static_cast<size_t>(kRuns * kChannels);
        while (view->AdvancedGraph1->ShownLines.size() < wanted && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        view->SelectReplayFile(files[0]->path);
        Repaint();
    }
    ~Scene()
    {
        view.reset();
        replay.reset();
        core->Destroy();
        SetCore(nullptr);
    }
    // What the repaint does: compose the face, then show it (offscreen the
    // window may not be exposed, so the composition is called as well).
    void Repaint()
    {
        view->AdvancedGraph1->Paint();
        view->AdvancedGraph1->repaint();
    }
};

Scene &Shared() { return viewsbench::Hold<Scene>(); }

double g_reference = 0;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(benchmark::State &state, double total, int64_t n, const char *ratio)
{
    const double each = total / static_cast<double>(n);
    state.counters["ms"] = each * 1e3;
    if (g_reference > 0)
        state.counters[ratio] = each / g_reference;
}

void BM_ReplayReferencePaint(benchmark::State &state)
{
    Scene &scene = Shared();
    viewsbench::ReducedReference reference(*scene.view->AdvancedGraph1);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reference.Paint();
        benchmark::DoNotOptimize(reference.image.constBits());
        total += Seconds(start);
        ++n;
    }
    g_reference = total / static_cast<double>(n);
    size_t segments = 0;
    for (const auto &b : reference.batches)
        segments += b.segments.size();
    state.counters["segments"] = static_cast<double>(segments);
    if (segments == 0)
        state.SkipWithError("the reference drew nothing: the run's lines never came");
}
BENCHMARK(BM_ReplayReferencePaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReplaySelectRun(benchmark::State &state)
{
    Scene &scene = Shared();
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.view->SelectReplayFile(scene.files[static_cast<size_t>(n % kRuns)]->path);
        scene.Repaint();
        total += Seconds(start);
        ++n;
    }
    Report(state, total, n, "ratio_select");
    scene.view->SelectReplayFile(scene.files[0]->path);
}
BENCHMARK(BM_ReplaySelectRun)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReplayPositionStep(benchmark::State &state)
{
    Scene &scene = Shared();
    scene.view->AdvancedGraph1->SetShowCursor(true);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double ms = std::fmod(n * 997.0, kRunMs);
        const auto start = std::chrono::steady_clock::now();
        scene.view->MoveCursorToTime(static_cast<WPARAM>(ms * 1000.0));
        scene.Repaint();
        total += Seconds(start);
        ++n;
    }
    Report(state, total, n, "ratio_step");
}
BENCHMARK(BM_ReplayPositionStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReplayZoomStep(benchmark::State &state)
{
    Scene &scene = Shared();
    TAdvancedGraph &g = *scene.view->AdvancedGraph1;
    const double min = g.XMin, max = g.XMax;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        // In by a tenth and out again, in turn.
        const bool in = n % 2 == 0;
        const auto start = std::chrono::steady_clock::now();
        g.HoldUpdates = true;
        g.SetXMin(in ? min + (max - min) * 0.05 : min);
        g.SetXMax(in ? max - (max - min) * 0.05 : max);
        g.HoldUpdates = false;
        g.DrawGraphs();
        scene.Repaint();
        total += Seconds(start);
        ++n;
    }
    Report(state, total, n, "ratio_zoom");
}
BENCHMARK(BM_ReplayZoomStep)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
