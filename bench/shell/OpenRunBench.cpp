// The program as a user meets a long run: the real main window with a graph
// view of four channels on two panes, in replay mode, opens a run of one hour
// with 40 channels sampled every 10 ms (about 230 MB), as the file dialog's
// request opens it. Each repetition runs in a fresh process, so its memory is
// the program's own. Figures, each the median of the repetitions with its
// lowest and highest:
//   ratio_open    : request until the graph has painted the run / (a plain
//                   read of the file + bare QPainter drawing the same picture,
//                   the reduced polylines)
//   gap_ms        : the longest wait of a 5 ms timer of the user-interface
//                   thread from the request until the graph showed the run
//   step_ms       : one replay slider step, the graph's cursor redrawn
//   zoom_ms       : one zoom step of the graph, redrawn
//   ratio_rss     : resident memory with the run shown, above the idle
//                   program before the request / the file's size
// Run: QT_QPA_PLATFORM=offscreen build-release/bench/hxr_shell_bench

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QAction>
#include <QCoreApplication>
#include <QPixmap>
#include <QSlider>

#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "shell/TFrmHXRMain.h"
#include "views/TAppGraphView.h"

#include "bench/shell/ShellBench.h"
#include "bench/views/ReducedReference.h"

namespace fs = std::filesystem;
using namespace shellbench;

namespace {

constexpr double kRunMs = kHourRunMs;
// HXR_BENCH_REPEATS sets another number of repetitions.
const int kRepeats = Repeats(5);
constexpr int kAxes = 4;

ChannelID IdOf(int c)
{
    return HourRunChannelID(c);
}

// Written by a child process, so that no process that measures ever held
// the writer's memory.
bool WriteHourRun(const fs::path &path)
{
    return InChild([&] { return WriteHourRunFile(path); });
}

struct Figures {
    double openMs = 0, referenceMs = 0, gapMs = 0, stepMs = 0, zoomMs = 0, rssAboveIdleMb = 0, fileMb = 0;
    int ok = 0;
};

// One repetition, in the calling (fresh) process.
Figures MeasureOnce(const fs::path &run)
{
    Figures figures;
    BenchWindow bench;
    if (!bench.Start({IdOf(0), IdOf(1), IdOf(2), IdOf(3)}))
        return figures;
    TFrmHXRMain *window = bench.window.get();
    TAppGraphView *view = bench.view;
    TAdvancedGraph &graph = *bench.graph;
    PaintWatch watch(&graph, kAxes);

    malloc_trim(0);
    const double idleMb = ResidentMb();
    GapMeter gaps;
    gaps.Start();
    const auto start = Clock::now();
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    if (!Until([&] { return watch.shown; }, 600000))
        return figures;
    figures.openMs = MsSince(start);
    figures.gapMs = gaps.Stop();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    figures.rssAboveIdleMb = ResidentMb() - idleMb;
    figures.fileMb = static_cast<double>(fs::file_size(run)) / (1024.0 * 1024.0);
    // What the user sees, when a folder for pictures is named.
    if (const char *folder = std::getenv("HXR_TEST_PNG_DIR"))
        window->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/open-hour-run.png"));

    // The reference: the file's bytes read and the same picture drawn bare
    // (its reduction prepared beforehand, as the graph's is cached).
    viewsbench::ReducedReference reference(graph);
    graph.DrawGraphs();
    {
        const auto p = Clock::now();
        reference.Paint();
        benchmark::DoNotOptimize(reference.image.constBits());
        const double paintMs = MsSince(p);
        figures.referenceMs = PlainReadMs(run) + paintMs;
    }

    // Slider steps: the replay moves, the view's cursor poll and its repaint.
    if (!graph.GetShowCursor())
        view->CursorToggle->trigger();
    std::vector<double> steps;
    for (int k = 1; k <= 21; ++k) {
        const auto s = Clock::now();
        window->ReplayScroll->setValue(static_cast<int>(std::fmod(k * 97003.0, kRunMs)));
        view->Timer1Timer();
        graph.repaint();
        steps.push_back(MsSince(s));
    }
    figures.stepMs = Median(steps);

    std::vector<double> zooms;
    const double min = graph.XMin, max = graph.XMax;
    for (int k = 0; k < 20; ++k) {
        const bool in = k % 2 == 0;
        const auto s = Clock::now();
        graph.HoldUpdates = true;
        graph.SetXMin(in ? min + (max - min) * 0.05 : min);
        graph.SetXMax(in ? max - (max - min) * 0.05 : max);
        graph.HoldUpdates = false;
        graph.DrawGraphs();
        graph.repaint();
        zooms.push_back(MsSince(s));
    }
    figures.zoomMs = Median(zooms);
    figures.ok = graph.ShownLines.size() == kAxes ? 1 : 0;

    bench.Close();
    return figures;
}

void BM_OpenHourRunToGraph(benchmark::State &state)
{
    const fs::path run = Scratch() / "hour.kvl";
    if (!fs::exists(run) && !WriteHourRun(run)) {
        state.SkipWithError("the run file could not be written");
        return;
    }
    std::vector<Figures> all;
    for (auto _ : state)
        all = RepeatInFreshProcesses<Figures>(kRepeats, [&] { return MeasureOnce(run); });
    if (all.empty()) {
        state.SkipWithError("no repetition completed");
        return;
    }
    ReportEach(state, "open_ms", all, [](const Figures &f) { return f.openMs; });
    ReportEach(state, "reference_ms", all, [](const Figures &f) { return f.referenceMs; });
    ReportEach(state, "ratio_open", all, [](const Figures &f) { return f.openMs / f.referenceMs; });
    ReportEach(state, "gap_ms", all, [](const Figures &f) { return f.gapMs; });
    ReportEach(state, "step_ms", all, [](const Figures &f) { return f.stepMs; });
    ReportEach(state, "zoom_ms", all, [](const Figures &f) { return f.zoomMs; });
    ReportEach(state, "rss_mb", all, [](const Figures &f) { return f.rssAboveIdleMb; });
    ReportEach(state, "ratio_rss", all, [](const Figures &f) { return f.rssAboveIdleMb / f.fileMb; });
    state.counters["file_mb"] = all.front().fileMb;
    state.counters["repeats"] = static_cast<double>(all.size());
}
BENCHMARK(BM_OpenHourRunToGraph)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
