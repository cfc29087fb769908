#pragma once

// What the main window's benchmarks share: a scratch folder, the process's
// memory, the plain read of a file, medians, repetitions in fresh processes,
// the real main window started offscreen with a graph view, and the watch
// over the user-interface thread's answers.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include <QObject>
#include <QTimer>

#include "bench/shell/HourRun.h"
#include "core/ChannelID.h"

class HXR_Core;
class QApplication;
class QEvent;
class TAdvancedGraph;
class TAppGraphView;
class TFrmHXRMain;

namespace shellbench {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point since);

// HXR_BENCH_REPEATS, else the fallback.
int Repeats(int fallback);

// A folder of this process (the benchmark's parent), removed at its exit.
std::filesystem::path Scratch();

// Resident memory of this process (MB), now and at its peak since the last
// ResetPeakResident.
double ResidentMb();
double PeakResidentMb();
void ResetPeakResident();

double Median(std::vector<double> v);

// Puts the median of the values and their lowest and highest ("_lo", "_hi")
// into the benchmark's counters.
void Report(benchmark::State &state, const std::string &key, const std::vector<double> &values);
// The same for one figure of every repetition, taken by `of`.
template <class Figures, class Of>
void ReportEach(benchmark::State &state, const char *key, const std::vector<Figures> &all, Of of)
{
    std::vector<double> v;
    v.reserve(all.size());
    for (const Figures &f : all)
        v.push_back(of(f));
    Report(state, key, v);
}

// Runs work in a child process (a writer's memory never reaches a process
// that measures); true when it answered true.
bool InChild(const std::function<bool()> &work);

// Each repetition measured in a fresh child process, its figures handed back
// through a pipe; the figures are plain bytes with an `ok` member, and only
// those with ok set are kept.
template <class Figures>
std::vector<Figures> RepeatInFreshProcesses(int repeats, const std::function<Figures()> &measure)
{
    static_assert(std::is_trivially_copyable_v<Figures>, "the figures cross a pipe as bytes");
    std::vector<Figures> all;
    for (int r = 0; r < repeats; ++r) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            break;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            const Figures f = measure();
            const ssize_t written = write(pipeFds[1], &f, sizeof f);
            _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
        }
        close(pipeFds[1]);
        Figures f;
        const ssize_t got = child > 0 ? read(pipeFds[0], &f, sizeof f) : 0;
        close(pipeFds[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (got == static_cast<ssize_t>(sizeof f) && f.ok)
            all.push_back(f);
    }
    return all;
}

// Serves events until done answers true or ms have passed; done's answer.
bool Until(const std::function<bool()> &done, int ms);

// The real program's main window, started offscreen in a temporary program
// and settings folder of this process with the simulated HID bus and a
// workspace without windows, then a maximised graph view of two panes in
// replay mode with four chosen channels. Lives in one repetition's process.
class BenchWindow {
public:
    BenchWindow();
    ~BenchWindow();
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    // False when the window did not start or the view did not open.
    bool Start(const std::array<ChannelID, 4> &axes);
    // The user's close: the window's close query, then the window and the core.
    void Close();

    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    TAppGraphView *view = nullptr;
    TAdvancedGraph *graph = nullptr;

private:
    int m_argc = 1;
    char m_name[4] = {'h', 'x', 'r', 0};
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Says when the graph has painted with lines lines shown.
class PaintWatch : public QObject {
public:
    PaintWatch(TAdvancedGraph *graph, size_t lines);
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TAdvancedGraph *m_graph;
    size_t m_lines;
};

// The longest wait of a 5 ms timer of the user-interface thread between
// Start and Stop, the wait still open at Stop included.
class GapMeter {
public:
    GapMeter();
    void Start();
    double Stop();

private:
    QTimer m_ticker;
    Clock::time_point m_lastTick;
    double m_longest = 0;
    bool m_counting = false;
};

} // namespace shellbench
