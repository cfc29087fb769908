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

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QPixmap>
#include <QTimer>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "documents/IOTemplates.h"
#include "documents/KVFileRunFile8.h"
#include "shell/TFrmHXRMain.h"
#include "views/TAppGraphView.h"

#include "bench/views/ReducedReference.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 40;
constexpr double kRunMs = 3600.0 * 1000.0;
constexpr double kPeriodMs = 10.0;
// HXR_BENCH_REPEATS sets another number of repetitions.
const int kRepeats = std::getenv("HXR_BENCH_REPEATS") ? std::max(1, std::atoi(std::getenv("HXR_BENCH_REPEATS"))) : 5;
constexpr int kAxes = 4;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

fs::path Scratch()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("hxr-open-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("hxr-open-bench-" + std::to_string(getpid())), ec);
        });
        return d;
    }();
    return dir;
}

ChannelID IdOf(int c)
{
    ChannelID id;
    id.Kind = 8;
    id.TypeID = static_cast<uint16_t>(1 + c);
    id.ParamID = static_cast<uint32_t>(700 + c);
    return id;
}

// Written by a child process, so that no process that measures ever held
// the writer's memory.
bool WriteHourRun(const fs::path &path)
{
    const pid_t child = fork();
    if (child == 0) {
        KVFileRunFile8 run;
        run.SetLogTimes(0.0, kRunMs);
        run.SetChannelCount(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            GenericChannel channel;
            channel.Name = "Channel" + std::to_string(c);
            channel.ChanID = IdOf(c);
            channel.SetHistoryLimit(0);
            uint32_t seed = 17u + static_cast<uint32_t>(c);
            for (double t = 0; t < kRunMs; t += kPeriodMs) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 6.0;
                GenericSample s{std::sin(t * 2e-6 + c) * 40 + 60 + noise, t};
                channel.AddSample(&s);
            }
            run.WriteChannel(static_cast<uint16_t>(c), channel);
        }
        _exit(run.Save(path) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ResidentMb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PlainReadMs(const fs::path &path)
{
    const auto start = Clock::now();
    std::vector<char> buffer(fs::file_size(path));
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (fd >= 0 && done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0)
        ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return MsSince(start);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    double openMs = 0, referenceMs = 0, gapMs = 0, stepMs = 0, zoomMs = 0, rssAboveIdleMb = 0, fileMb = 0;
    int ok = 0;
};

// Counts the graph's paints once it holds the run's lines.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TAdvancedGraph *graph) : m_graph(graph) { graph->installEventFilter(this); }
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_graph && event->type() == QEvent::Paint && m_graph->ShownLines.size() == kAxes)
            shown = true;
        return false;
    }

private:
    TAdvancedGraph *m_graph;
};

// One repetition, in the calling (fresh) process.
Figures MeasureOnce(const fs::path &run)
{
    Figures figures;
    const fs::path app = Scratch() / ("app-" + std::to_string(getpid()));
    fs::create_directories(app);
    setenv("HXR_APP_DIR", app.c_str(), 1);
    setenv("HXR_SETTINGS_DIR", (Scratch() / ("settings-" + std::to_string(getpid()))).c_str(), 1);
    setenv("HXR_HID", "simulated", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        // A workspace without windows: the start opens none.
        IOTemplates workspace;
        workspace.New();
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        if (workspace.Save() != 0)
            return figures;
    }
    int argc = 1;
    char name[] = "hxr";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    auto window = std::make_unique<TFrmHXRMain>();
    window->resize(1600, 1000);
    window->show();
    auto until = [](auto done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    if (!until([&] { return window->StartedUp(); }, 60000))
        return figures;
    window->NewGraphView->trigger();
    until([&] { return !window->MDIClient->subWindowList().isEmpty(); }, 10000);
    if (window->MDIClient->subWindowList().isEmpty())
        return figures;
    QMdiSubWindow *sub = window->MDIClient->subWindowList().last();
    auto *view = qobject_cast<TAppGraphView *>(sub->widget());
    if (!view)
        return figures;
    sub->showMaximized();
    view->ShowTwoGraphs->trigger();
    for (int axis = 0; axis < kAxes; ++axis)
        view->Settings.YChannels[static_cast<size_t>(axis)] = IdOf(axis);
    if (core->GetChannelMode() != 0)
        window->ToggleLiveChannelsButton();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    TAdvancedGraph &graph = *view->AdvancedGraph1;
    PaintWatch watch(&graph);

    malloc_trim(0);
    const double idleMb = ResidentMb();
    Clock::time_point lastTick = Clock::now();
    double longestGap = 0;
    bool counting = true;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        if (counting)
            longestGap = std::max(longestGap, gap);
        lastTick = now;
    });
    ticker.start(5);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    lastTick = Clock::now();
    const auto start = Clock::now();
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
    if (!until([&] { return watch.shown; }, 600000))
        return figures;
    figures.openMs = MsSince(start);
    counting = false;
    figures.gapMs = std::max(longestGap, std::chrono::duration<double, std::milli>(Clock::now() - lastTick).count());
    ticker.stop();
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

    bool canClose = false;
    window->FormCloseQuery(window.get(), canClose);
    window.reset();
    SetCore(nullptr);
    core.reset();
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
    for (auto _ : state) {
        for (int r = 0; r < kRepeats; ++r) {
            int pipeFds[2];
            if (pipe(pipeFds) != 0)
                break;
            const pid_t child = fork();
            if (child == 0) {
                close(pipeFds[0]);
                const Figures f = MeasureOnce(run);
                const ssize_t written = write(pipeFds[1], &f, sizeof f);
                _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
            }
            close(pipeFds[1]);
            Figures f;
            const ssize_t got = read(pipeFds[0], &f, sizeof f);
            close(pipeFds[0]);
            int status = 0;
            waitpid(child, &status, 0);
            if (got == static_cast<ssize_t>(sizeof f) && f.ok)
                all.push_back(f);
        }
    }
    if (all.empty()) {
        state.SkipWithError("no repetition completed");
        return;
    }
    auto report = [&](const char *key, auto of) {
        std::vector<double> v;
        for (const Figures &f : all)
            v.push_back(of(f));
        state.counters[key] = Median(v);
        state.counters[std::string(key) + "_lo"] = *std::min_element(v.begin(), v.end());
        state.counters[std::string(key) + "_hi"] = *std::max_element(v.begin(), v.end());
    };
    report("open_ms", [](const Figures &f) { return f.openMs; });
    report("reference_ms", [](const Figures &f) { return f.referenceMs; });
    report("ratio_open", [](const Figures &f) { return f.openMs / f.referenceMs; });
    report("gap_ms", [](const Figures &f) { return f.gapMs; });
    report("step_ms", [](const Figures &f) { return f.stepMs; });
    report("zoom_ms", [](const Figures &f) { return f.zoomMs; });
    report("rss_mb", [](const Figures &f) { return f.rssAboveIdleMb; });
    report("ratio_rss", [](const Figures &f) { return f.rssAboveIdleMb / f.fileMb; });
    state.counters["file_mb"] = all.front().fileMb;
    state.counters["repeats"] = static_cast<double>(all.size());
}
BENCHMARK(BM_OpenHourRunToGraph)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
