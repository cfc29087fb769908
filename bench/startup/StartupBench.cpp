// Start-up of the program against a bare Qt main window, for timing the whole
// process from outside (each mode ends the process at once when its moment
// has come, so the process's run time is the time to that moment):
//   hxr_startup_bench bare   a QMainWindow with a menu and a status bar, shown,
//                            inside this program; ends at its first paint
//                            (hxr_startup_bare is the same window in a program
//                            that links Qt alone: the reference to quote)
//   hxr_startup_bench paint  the program's own start (ProgramStart) on the
//                            simulated devices; ends at the main window's
//                            first paint
//   hxr_startup_bench scan   the same, ending when the start-up after the
//                            first paint (device scan included) is done
// Each prints one line: the milliseconds from main() to the first paint, to
// the end of the start-up, and the longest gap between two ticks of a 10 ms
// timer on the user-interface thread from the first paint to that end, and
// within the device scan alone (while status panel 1 says so).
// Settings and program folders are fresh temporary ones for every run; for
// "scan" the program folder has an empty last workspace (a first start
// without one opens a window of every view kind), while "paint" ends before
// any workspace is read and starts on empty folders, as a true first start
// does. A start on a machine that has run the
// program before finds its folders in place: "hxr_startup_bench prepare DIR"
// makes them once in DIR, and "paint DIR" / "scan DIR" start on them (and
// leave them), so that making and removing them is not in the time.
//   hxr_startup_bench first  as "scan", on fresh folders without a last
//                            workspace: a first start, a window of every
//                            view kind
//   hxr_startup_bench open FILE   the program started with FILE on its
//                            command line, on fresh folders (a first start:
//                            a window of every view kind); ends at the end
//                            of the start-up and tells besides when Replay
//                            mode came on with the run's channels
//                            (replay_ms) and when the window painted
//                            after that (shown_ms), both from
//                            main(), and how long after the first paint the
//                            first message box came (box_after_paint_ms)
//   hxr_startup_bench read FILE   a plain read of FILE into one buffer
//                            (read_ms), the other half of the reference
//   hxr_startup_bench write-run FILE   writes a run of one hour, 40
//                            channels every 10 ms (about 230 MB)
//   hxr_startup_bench quiet FILE   rewrites the user settings FILE
//                            ("Default.usr") so that every module kind it
//                            holds a channel choice for has every channel
//                            switched off, as a user who turned them all
//                            off left it (bench/startup/idle.sh quiet)
// bench/startup/open.sh runs these in pairs against the reference.
// A message box is answered at once and counted (message_boxes=N), so that
// the run never waits for a hand.
// Offscreen: QT_QPA_PLATFORM=offscreen.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "bench/shell/HourRun.h"
#include "bench/startup/BareWindow.h"
#include "core/ChannelID.h"
#include "documents/IOTemplates.h"
#include "documents/KVFileHXRSettings.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/ProgramStart.h"
#include "shell/TFrmHXRMain.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();
std::string g_mode;
std::filesystem::path g_temp;
int g_messageBoxes = 0;

// With HXR_STARTUP_GAPS set, each gap above this goes to stderr with the
// moment it began (ms from main()).
constexpr double kTellGapMs = 30.0;

double Ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - g_start).count(); }

// The moments of the "open" mode (ms from main(); negative: not come).
double g_paintMs = -1.0;
double g_replayMs = -1.0;
double g_shownMs = -1.0;
double g_boxMs = -1.0;

[[noreturn]] void Finish(double paintMs, double doneMs, double gapMs, double scanGapMs = 0.0)
{
    std::printf("%s first_paint_ms=%.1f started_ms=%.1f longest_gap_ms=%.1f longest_gap_in_scan_ms=%.1f "
                "message_boxes=%d",
                g_mode.c_str(), paintMs, doneMs, gapMs, scanGapMs, g_messageBoxes);
    if (g_mode == "open")
        std::printf(" replay_ms=%.1f shown_ms=%.1f box_after_paint_ms=%.1f", g_replayMs, g_shownMs,
                    g_boxMs < 0.0 ? -1.0 : g_boxMs - paintMs);
    std::printf("\n");
    std::fflush(stdout);
    std::error_code ec;
    if (!g_temp.empty())
        std::filesystem::remove_all(g_temp, ec);
    _exit(0);
}

// Watches the application's events for the main window's first paint, then
// the 10 ms ticks until its start-up is done.
class Watch : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // The run shown: the window painting once Replay mode is on with
        // the run's channels.
        if (m_painted && g_replayMs >= 0.0 && g_shownMs < 0.0 && object->isWidgetType())
            g_shownMs = Ms(Clock::now());
        if (m_painted)
            return false;
        auto *main = qobject_cast<QMainWindow *>(object);
        if (!main)
            return false;
        m_painted = true;
        m_paint = Clock::now();
        g_paintMs = Ms(m_paint);
        if (g_mode != "scan" && g_mode != "first" && g_mode != "open")
            Finish(Ms(m_paint), Ms(m_paint), 0.0);
        auto *hxr = qobject_cast<TFrmHXRMain *>(main);
        m_last = m_paint;
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, hxr] {
            const Clock::time_point now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
            m_gap = std::max(m_gap, gap);
            if (gap > kTellGapMs && std::getenv("HXR_STARTUP_GAPS"))
                std::fprintf(stderr, "gap %.1f ms from %.1f ms\n", gap, Ms(m_last));
            // Within the device scan: status panel 1 says so at both ticks.
            const bool scanning = hxr && hxr->StatusPanel(1) && hxr->StatusPanel(1)->text() == "Connecting devices...";
            if (scanning && m_wasScanning)
                m_scanGap = std::max(m_scanGap, gap);
            m_wasScanning = scanning;
            m_last = now;
            if (hxr && g_replayMs < 0.0 && hxr->StatusPanel(0) &&
                hxr->StatusPanel(0)->text() == "Channel Mode: Replay")
                g_replayMs = Ms(now);
            if (hxr && hxr->StartedUp() && m_startedAt < 0.0)
                m_startedAt = Ms(now);
            // "open" waits past the start-up for the run shown (a refused
            // file has its box instead), 5 s at most.
            const bool waited = g_mode != "open" || g_shownMs >= 0.0 || g_boxMs >= 0.0 ||
                                (m_startedAt >= 0.0 && Ms(now) - m_startedAt > 5000.0);
            if (!hxr || (hxr->StartedUp() && waited))
                Finish(Ms(m_paint), m_startedAt >= 0.0 ? m_startedAt : Ms(now), m_gap, m_scanGap);
        });
        timer->start();
        return false;
    }

private:
    bool m_painted = false;
    Clock::time_point m_paint, m_last;
    double m_gap = 0.0;
    double m_scanGap = 0.0;
    bool m_wasScanning = false;
    double m_startedAt = -1.0;
};

void InstallWatch()
{
    qApp->installEventFilter(new Watch);
}

} // namespace

namespace {

// The program and settings folders under root, with an empty last workspace
// when asked.
bool PrepareFolders(const std::filesystem::path &root, bool withWorkspace = true)
{
    std::error_code ec;
    std::filesystem::create_directories(root / "app", ec);
    std::filesystem::create_directories(root / "settings", ec);
    if (!withWorkspace)
        return true;
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(root / "app" / "lastWorkspace.kvwksp");
    if (workspace.Save() != 0) {
        std::fprintf(stderr, "cannot write the empty workspace in %s\n", root.c_str());
        return false;
    }
    return true;
}

// Every saved channel choice replaced by the module kind's "none chosen".
bool SwitchChannelsOff(const std::filesystem::path &path)
{
    KVFileHXRSettings file;
    file.FileName = path;
    uint32_t count = 0;
    if (file.Load() != 0 || !file.IsSettingsFile() || file.GetSavedChannelCount(count) != 0) {
        std::fprintf(stderr, "%s: no user settings file\n", path.c_str());
        return false;
    }
    std::vector<ChannelID> off;
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        ChannelID id;
        if (file.GetSavedChannel(static_cast<uint16_t>(i), id) != 0)
            continue;
        bool listed = false;
        for (const ChannelID &o : off)
            listed = listed || o.Kind == id.Kind;
        if (listed)
            continue;
        id.ParamID = HardwareManager::kNoChannelChosen;
        off.push_back(id);
    }
    for (size_t i = 0; i < off.size(); ++i)
        file.SetSavedChannel(static_cast<uint16_t>(i), off[i]);
    file.SetSavedChannelCount(static_cast<uint32_t>(off.size()));
    return file.SaveCurrent() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    g_mode = argc > 1 ? argv[1] : "";
    const bool known = g_mode == "bare" || g_mode == "paint" || g_mode == "scan" || g_mode == "first" || g_mode == "prepare" ||
                       g_mode == "open" || g_mode == "read" || g_mode == "write-run" || g_mode == "quiet";
    const bool needsPath = g_mode == "prepare" || g_mode == "open" || g_mode == "read" || g_mode == "write-run" ||
                           g_mode == "quiet";
    if (!known || (needsPath && argc < 3)) {
        std::fprintf(stderr, "usage: %s bare | paint [DIR] | scan [DIR] | first | prepare DIR | open FILE | read FILE | "
                             "write-run FILE | quiet FILE\n", argv[0]);
        return 2;
    }
    if (g_mode == "prepare")
        return PrepareFolders(argv[2]) ? 0 : 1;
    if (g_mode == "write-run")
        return shellbench::WriteHourRunFile(argv[2]) ? 0 : 1;
    if (g_mode == "quiet")
        return SwitchChannelsOff(argv[2]) ? 0 : 1;
    if (g_mode == "read") {
        std::printf("read read_ms=%.1f\n", shellbench::PlainReadMs(argv[2]));
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::filesystem::path root;
    if (argc > 2 && g_mode != "open") {
        root = argv[2];
        if (!std::filesystem::exists(root / "app" / "lastWorkspace.kvwksp")) {
            std::fprintf(stderr, "%s is not prepared: run %s prepare %s\n", root.c_str(), argv[0], root.c_str());
            return 2;
        }
    } else {
        char pattern[] = "/tmp/hxr-startup-XXXXXX";
        if (const char *dir = mkdtemp(pattern))
            g_temp = root = dir;
    }
    setenv("HXR_APP_DIR", (root / "app").c_str(), 1);
    setenv("HXR_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv("HXR_HID", "simulated", 0);

    int one = g_mode == "open" ? 2 : 1;
    char *args[] = {argv[0], g_mode == "open" ? argv[2] : nullptr, nullptr};
    if (g_mode == "bare") {
        QApplication app(one, args);
        InstallWatch();
        QMainWindow window;
        ShowBareWindow(window);
        return app.exec();
    }
    if (!g_temp.empty() && !PrepareFolders(g_temp, g_mode == "scan"))
        return 1;
    SetMessageBoxHook([](std::string_view, std::string_view, unsigned) {
        if (g_boxMs < 0.0)
            g_boxMs = Ms(Clock::now());
        ++g_messageBoxes;
        return IDOK;
    });
    qAddPreRoutine(InstallWatch);
    return ProgramStart(one, args);
}
