/*
 * Gives the window benchmarks their timing, memory and repetition helpers, and starts the real
 * main window for them. BenchWindow::Start saves an empty workspace, builds the application, the
 * core and the window in that order, then opens a graph view and lets its events settle. A caller
 * then puts a PaintWatch on the graph, starts a GapMeter, posts its request and waits in Until,
 * whose event loop feeds both.
 */
#include "bench/shell/ShellBench.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/ICore.h"
#include "documents/IOTemplates.h"
#include "shell/TFrmHXRMain.h"
#include "views/TAppGraphView.h"

namespace fs = std::filesystem;

namespace shellbench {

double MsSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int Repeats(int fallback)
{
    const char *text = std::getenv("HXR_BENCH_REPEATS");
    // Zero, a negative number or text that is no number gives 1.
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// The folder is named at the first call, so a child forked after it shares its parent's folder,
// while one forked before it would make its own.
fs::path Scratch()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("hxr-open-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        // The path is built anew because atexit takes no capture, and because dir, completed after
        // this registration, is already destroyed when the handler runs. A child leaving by _exit
        // skips the handler, so the folder outlasts it.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("hxr-open-bench-" + std::to_string(getpid())), ec);
        });
        return d;
    }();
    return dir;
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
    // statm counts pages: 25600 resident pages of 4096 bytes give 100 MB. An unreadable file gives
    // 0.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakResidentMb()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    double kb = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                kb = std::atof(line + 6);
                break;
            }
        std::fclose(f);
    }
    return kb / 1024.0;
}

void ResetPeakResident()
{
    // "5" resets the peak to the present resident size.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return;
    if (::write(fd, "5", 1) != 1) {
        // An older kernel keeps the peak since the start: the figure is then an upper bound.
    }
    ::close(fd);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5; no values give 0.
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(benchmark::State &state, const std::string &key, const std::vector<double> &values)
{
    // min_element and max_element would return end() here, which must not be dereferenced.
    if (values.empty())
        return;
    state.counters[key] = Median(values);
    state.counters[key + "_lo"] = *std::min_element(values.begin(), values.end());
    state.counters[key + "_hi"] = *std::max_element(values.begin(), values.end());
}

bool InChild(const std::function<bool()> &work)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    // A failed fork or a child ended by a signal counts as false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met in the last round counts even past the time limit.
    return done();
}

BenchWindow::BenchWindow() = default;

BenchWindow::~BenchWindow()
{
    // The window goes while its core and the application still exist. After Close only the
    // application is left to release.
    window.reset();
    if (core) {
        SetCore(nullptr);
        core.reset();
    }
    m_application.reset();
}

bool BenchWindow::Start(const std::array<ChannelID, 4> &axes)
{
    const fs::path app = Scratch() / ("app-" + std::to_string(getpid()));
    fs::create_directories(app);
    // The environment has to be set before the application and the core are built; Qt picks its
    // platform in the QApplication constructor.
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
            return false;
    }
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    window = std::make_unique<TFrmHXRMain>();
    window->resize(1600, 1000);
    window->show();
    if (!Until([&] { return window->StartedUp(); }, 60000))
        return false;
    window->NewGraphView->trigger();
    Until([&] { return !window->MDIClient->subWindowList().isEmpty(); }, 10000);
    if (window->MDIClient->subWindowList().isEmpty())
        return false;
    QMdiSubWindow *sub = window->MDIClient->subWindowList().last();
    view = qobject_cast<TAppGraphView *>(sub->widget());
    if (!view)
        return false;
    sub->showMaximized();
    view->ShowTwoGraphs->trigger();
    for (size_t axis = 0; axis < axes.size(); ++axis)
        view->Settings.YChannels[axis] = axes[axis];
    // Toggled only when needed, as a toggle from mode 0 would leave it.
    if (core->GetChannelMode() != 0)
        window->ToggleLiveChannelsButton();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    graph = view->AdvancedGraph1;
    return true;
}

void BenchWindow::Close()
{
    if (!window)
        return;
    // The answer is not looked at: the window is destroyed either way, and view and graph must not
    // be used afterwards.
    bool canClose = false;
    window->FormCloseQuery(window.get(), canClose);
    window.reset();
    SetCore(nullptr);
    core.reset();
}

PaintWatch::PaintWatch(TAdvancedGraph *graph, size_t lines) : m_graph(graph), m_lines(lines)
{
    graph->installEventFilter(this);
}

bool PaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the graph handles the event, but Until looks at shown only after
    // processEvents returns, with the painting done.
    if (watched == m_graph && event->type() == QEvent::Paint && m_graph->ShownLines.size() == m_lines)
        shown = true;
    return false;
}

GapMeter::GapMeter()
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        const auto now = Clock::now();
        // Ticks before Start only move m_lastTick.
        if (m_counting)
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_lastTick).count());
        m_lastTick = now;
    });
    m_ticker.start(5);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void GapMeter::Start()
{
    m_longest = 0;
    m_counting = true;
    m_lastTick = Clock::now();
}

double GapMeter::Stop()
{
    m_counting = false;
    // With a longest wait of 12 ms and the last tick 80 ms ago, the result is 80.
    const double open = std::chrono::duration<double, std::milli>(Clock::now() - m_lastTick).count();
    m_ticker.stop();
    return std::max(m_longest, open);
}

} // namespace shellbench
