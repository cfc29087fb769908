// The real program on the real-device path, once: started without HXR_HID
// under umockdev's preload, on a virtual screen of its own, it finds the
// simulated dyno of a run without hardware as kernel hidraw devices of this
// process's bed and talks to them over their nodes. Opened from the View
// menu as a user opens them, the device manager lists every module it found
// and the table view's values follow the engine speed coming over the nodes;
// the close ends the program cleanly.
//
// What the windows show is read from pictures of the screen: the device
// manager's module rows are the text rows that begin left of the channels'
// check boxes; the table view's cells lie between its grid lines.
//
// HXR_TEST_PNG_DIR keeps the screenshots.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "documents/IOTemplates.h"
#include "platform/hid/SimulatedHidBus.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedFuelDevice.h"
#include "simulator/SimulatedFuelDevices.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedRPMNode.h"
#include "tests/hidraw/KernelHidBed.h"
#include "tests/shell/XvfbSession.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using hidrawtest::KernelHidBed;

namespace {

constexpr int kTimeoutMs = 120000;
// The module threads the program starts for the controller and the dyno
// modules behind the gateway; the device manager lists the gateway too.
constexpr const char *kModuleThreads[] = {"Starting Thread: ModuleKR5Auto", "Starting Thread: ModuleDrum",
                                          "Starting Thread: ModuleRPM",     "Starting Thread: ModuleAirfuel",
                                          "Starting Thread: ModuleAtmo",    "Starting Thread: ModulePendant"};
constexpr int kModulesListed = 7;
// Where the windows are put, side by side on the 1280x1024 screen (the main
// window at its top left corner).
const QSize kMainSize(880, 580);
const QRect kDevicesPlace(960, 0, 320, 1000);
const QRect kTablePlace(0, 600, 600, 420);
// A tree's rows step in by Qt's indentation of 20 pixels a level: a module
// row's arrow and caption begin within the first two steps, a channel row's
// check box after them.
constexpr int kChannelIndent = 40;

bool WaitForOutput(QProcess &process, QByteArray &output, const char *text)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text)) {
        if (timer.elapsed() > kTimeoutMs || process.state() == QProcess::NotRunning) {
            output += process.readAll();
            return output.contains(text);
        }
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return true;
}

bool White(QRgb c) { return qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245; }
bool Dark(QRgb c) { return qGray(c) < 128; }
// The light grey of grid lines and frames.
bool LineGrey(QRgb c)
{
    const int g = qGray(c);
    return g >= 120 && g <= 235 && std::abs(qRed(c) - qGreen(c)) <= 12 && std::abs(qGreen(c) - qBlue(c)) <= 12;
}

// The text rows of the tree's white list that begin left of the channels'
// check boxes: the module rows.
int ModuleRows(const QImage &window)
{
    int rows = 0;
    bool inRow = false;
    for (int y = 0; y < window.height(); ++y) {
        bool mark = false;
        // The list's background; the caption bar and the status bar are grey.
        if (White(window.pixel(2, y)))
            for (int x = 3; x < kChannelIndent && !mark; ++x)
                mark = Dark(window.pixel(x, y));
        rows += mark && !inRow;
        inRow = mark;
    }
    return rows;
}

// The spans between long grey lines along one direction of the picture:
// the columns (vertical lines) or the rows (horizontal lines) of a grid.
std::vector<std::pair<int, int>> Spans(const QImage &picture, bool columns)
{
    constexpr int kLineRun = 40;
    const int across = columns ? picture.width() : picture.height();
    const int along = columns ? picture.height() : picture.width();
    std::vector<bool> line(static_cast<size_t>(across), false);
    for (int i = 0; i < across; ++i) {
        int run = 0;
        for (int j = 0; j < along && run < kLineRun; ++j)
            run = LineGrey(columns ? picture.pixel(i, j) : picture.pixel(j, i)) ? run + 1 : 0;
        line[static_cast<size_t>(i)] = run >= kLineRun;
    }
    std::vector<std::pair<int, int>> spans;
    int start = -1;
    for (int i = 0; i < across; ++i) {
        if (line[static_cast<size_t>(i)]) {
            if (start >= 0 && i - start >= 6)
                spans.emplace_back(start, i - 1);
            start = -1;
        } else if (start < 0 && i > 0 && line[static_cast<size_t>(i - 1)]) {
            start = i;
        }
    }
    return spans;
}

// The table view's columns: Module, Channel, Value, Unit.
constexpr size_t kTableColumns = 4;
constexpr size_t kValueColumn = 2;

// How the table's cells changed from one picture to the next: the rows that
// changed in each column, and the changed pixels outside every cell.
struct CellChanges {
    std::map<size_t, std::set<size_t>> rowsByColumn;
    int outside = 0;
    bool sameGrid = false;
    size_t columns = 0, rows = 0;
};

CellChanges Changes(const QImage &before, const QImage &after)
{
    CellChanges changes;
    const auto columns = Spans(after, true);
    const auto rows = Spans(after, false);
    changes.columns = columns.size();
    changes.rows = rows.size();
    changes.sameGrid = before.size() == after.size() && columns == Spans(before, true) && rows == Spans(before, false);
    if (!changes.sameGrid)
        return changes;
    const auto find = [](const std::vector<std::pair<int, int>> &spans, int at) {
        for (size_t i = 0; i < spans.size(); ++i)
            if (at >= spans[i].first && at <= spans[i].second)
                return i;
        return spans.size();
    };
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 60)
                continue;
            const size_t column = find(columns, x), row = find(rows, y);
            if (column == columns.size() || row == rows.size())
                ++changes.outside;
            else
                changes.rowsByColumn[column].insert(row);
        }
    return changes;
}

class OnScreen {
public:
    OnScreen(const xscreen::XvfbSession &x, QProcess &hxr, QByteArray &output) : m_x(x), m_hxr(hxr), m_output(output) {}

    // Takes pictures of the window until the condition holds for one; the last one.
    template <class Pred> bool Until(unsigned long window, Pred pred, QImage &shot, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            m_output += m_hxr.readAll();
            const QRect place = m_x.WindowGeometry(window);
            const QImage screen = m_x.Screenshot();
            if (!screen.isNull() && place.isValid()) {
                shot = screen.copy(place);
                if (pred(shot))
                    return true;
            }
            QThread::msleep(200);
        } while (timer.elapsed() < timeoutMs && m_hxr.state() != QProcess::NotRunning);
        return false;
    }

    // Each key once the one before it shows in the window.
    bool Keys(unsigned long window, const QStringList &keys)
    {
        QImage shot;
        for (const QString &key : keys) {
            const QImage before = Until(window, [](const QImage &) { return true; }, shot) ? shot : QImage();
            if (before.isNull() || !m_x.Xdotool({"key", key}) ||
                !Until(
                    window, [&](const QImage &now) { return xscreen::MeanDifference(now, before) > 0.0; }, shot, 30000))
                return false;
        }
        return true;
    }

    // Opens a tool window from the View menu, the item `downs` below the
    // menu's first; the window, put in its place.
    unsigned long FromViewMenu(unsigned long main, int downs, const QString &caption, const QRect &place)
    {
        QStringList keys{"alt+v"};
        for (int i = 0; i < downs; ++i)
            keys << "Down";
        if (!m_x.Xdotool({"windowfocus", "--sync", QString::number(main)}) || !Keys(main, keys) ||
            !m_x.Xdotool({"key", "Return"}))
            return 0;
        const unsigned long window = m_x.FindWindow(QStringLiteral("^%1$").arg(caption), kTimeoutMs);
        const QString id = QString::number(window);
        if (window == 0 ||
            !m_x.Xdotool({"windowmove", "--sync", id, QString::number(place.x()), QString::number(place.y())}) ||
            !m_x.Xdotool({"windowsize", "--sync", id, QString::number(place.width()), QString::number(place.height())}))
            return 0;
        return window;
    }

private:
    const xscreen::XvfbSession &m_x;
    QProcess &m_hxr;
    QByteArray &m_output;
};

TEST(HxrHidrawProcess, TheProgramFindsTheDynoAndTheControllerAsHidrawDevicesAndShowsThemLiveUntilItCloses)
{
    KernelHidBed *bed = KernelHidBed::Get();
    ASSERT_NE(bed, nullptr) << KernelHidBed::Failure();
    // The X server and its tools run without this process's preload: the
    // sanitizer run-time in them reports their leaks and fails their exit.
    const std::string preload = std::getenv("LD_PRELOAD");
    unsetenv("LD_PRELOAD");
    struct RestorePreload {
        std::string value;
        ~RestorePreload() { setenv("LD_PRELOAD", value.c_str(), 1); }
    } restore{preload};
    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the program's windows: " << why.toStdString();

    const fs::path app = hxrtest::MakeTempDir("hxr-hidraw-app");
    const fs::path settings = hxrtest::MakeTempDir("hxr-hidraw-settings");
    // A last workspace without windows keeps the start short.
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(app / "lastWorkspace.kvwksp");
    ASSERT_EQ(workspace.Save(), 0);
#ifdef HXR_LANGUAGES_BUILD_DIR
    // The units' labels come from the program's texts.
    fs::create_directories(app / "Languages");
    fs::copy_file(fs::path(HXR_LANGUAGES_BUILD_DIR) / "ENUENG_0409.so", app / "Languages" / "ENUENG_0409.so");
#endif

    setenv("HXR_HID", "simulated", 1);
    SimulatedGateway *gateway = PopulateSimulatedBus();
    unsetenv("HXR_HID");
    ASSERT_NE(gateway, nullptr);
    ASSERT_NE(GetSimulatedController(), nullptr);
    ASSERT_NE(GetPopulatedRPMNode(), nullptr);
    bed->Mirror(SimulatedHidBus::Global());
    struct Unmirror {
        KernelHidBed *bed;
        ~Unmirror()
        {
            bed->StopMirroring();
            DepopulateSimulatedBus();
        }
    } unmirror{bed};
    const std::string gatewayNode = bed->NodeOf(gateway->Path());
    const std::string controllerNode = bed->NodeOf(GetSimulatedController()->ApplicationPath());
    ASSERT_FALSE(gatewayNode.empty());
    ASSERT_FALSE(controllerNode.empty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.Display());
    // The X keyboard library reads past its own strings' ends with strndup,
    // which the strict string checks report.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS",
                   env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
    env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
    env.insert("HXR_TRACE", "1");
    env.remove("HXR_HID");
    // The bed of this process (UMOCKDEV_DIR) and the preload that points the
    // program's /sys, /dev and udev monitor into it.
    env.insert("LD_PRELOAD", QString::fromStdString(KernelHidBed::PreloadValue()));
    QProcess hxr;
    hxr.setProcessEnvironment(env);
    hxr.setProcessChannelMode(QProcess::MergedChannels);
    hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
    ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
    struct KillOnFailure {
        QProcess &process;
        ~KillOnFailure()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(30000);
            }
        }
    } killer{hxr};

    QByteArray output;
    // The gateway and the dyno modules behind it, and the controller.
    for (const char *module : kModuleThreads)
        ASSERT_TRUE(WaitForOutput(hxr, output, module)) << module << "\n" << output.toStdString();
    // Their live data keeps coming over the nodes.
    for (const std::string &node : {gatewayNode, controllerNode}) {
        const uint64_t reads = bed->ReadsAnswered(node);
        EXPECT_TRUE(hxrtest::WaitFor([&] { return bed->ReadsAnswered(node) > reads + 20; }, kTimeoutMs)) << node;
    }

    OnScreen screen(x, hxr, output);
    const unsigned long main = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(main, 0ul) << "the main window appears\n" << output.toStdString();
    ASSERT_TRUE(x.PlaceWindow(main, kMainSize));

    // View > Device Manager (below New, Show Trimbay and File Manager): a
    // row for every module.
    const unsigned long devices = screen.FromViewMenu(main, 3, QStringLiteral("Device Manager"), kDevicesPlace);
    ASSERT_NE(devices, 0ul) << "the device manager opens\n" << output.toStdString();
    QImage shot, previous;
    EXPECT_TRUE(screen.Until(
        devices,
        [&](const QImage &s) {
            // Once it has its new size and holds still.
            const bool steady = xscreen::MeanDifference(s, previous) == 0.0;
            previous = s;
            return steady && ModuleRows(s) == kModulesListed;
        },
        shot))
        << ModuleRows(shot) << " module rows" << (hxrtest::SavePng(shot, "hidraw-process-no-devices.png"), "");
    hxrtest::SavePng(shot, "hidraw-process-device-manager.png");

    // View > Table View (after Device Manager and Tree View): its rows, once
    // they have their values and units.
    const unsigned long table = screen.FromViewMenu(main, 5, QStringLiteral("Table View"), kTablePlace);
    ASSERT_NE(table, 0ul) << "the table view opens\n" << output.toStdString();
    QImage settled;
    previous = QImage();
    int quiet = 0;
    ASSERT_TRUE(screen.Until(
        table,
        [&](const QImage &s) {
            // Two pictures in a row that differ in one column at most (the
            // controller's run time counts on meanwhile).
            const CellChanges c = Changes(previous, s);
            quiet = c.sameGrid && c.columns == kTableColumns && c.rows >= 4 && c.outside == 0 &&
                            c.rowsByColumn.size() <= 1
                        ? quiet + 1
                        : 0;
            previous = s;
            return quiet >= 2;
        },
        settled))
        << (hxrtest::SavePng(settled, "hidraw-process-table-unsettled.png"), "the table view settles");
    hxrtest::SavePng(settled, "hidraw-process-table-before.png");

    // The engine speeds up: the engine module's value changes in place, and
    // with it the controller's rows that follow the engine speed; the
    // modules, the channels and their units stay as they were.
    GetPopulatedRPMNode()->SetEngineSpeed(2500.0f);
    CellChanges changed;
    EXPECT_TRUE(screen.Until(
        table,
        [&](const QImage &s) {
            changed = Changes(settled, s);
            return changed.sameGrid && changed.outside == 0 && changed.rowsByColumn.size() == 1 &&
                   changed.rowsByColumn.begin()->first == kValueColumn &&
                   changed.rowsByColumn.begin()->second.size() >= 3;
        },
        shot))
        << "the Value column changes in at least three rows, and nothing else: " << changed.rowsByColumn.size()
        << " columns changed (the first is column "
        << (changed.rowsByColumn.empty() ? 0 : changed.rowsByColumn.begin()->first) << ", in "
        << (changed.rowsByColumn.empty() ? 0 : changed.rowsByColumn.begin()->second.size()) << " rows), "
        << changed.outside << " pixels outside the cells"
        << (hxrtest::SavePng(shot, "hidraw-process-table-unchanged.png"), "");
    hxrtest::SavePng(shot, "hidraw-process-table-after.png");
    hxrtest::SavePng(x.Screenshot(), "hidraw-process-screen.png");

    hxr.terminate();
    EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
    output += hxr.readAll();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(hxr.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("can't be opened")) << output.toStdString();
    EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << output.toStdString();
    EXPECT_FALSE(output.contains("runtime error")) << output.toStdString();
}

} // namespace
