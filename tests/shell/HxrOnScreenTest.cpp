// The real program on a virtual screen, driven as a tuner drives it: `hxr`
// runs under Xvfb, the test clicks its replay controls with xdotool and reads
// what it shows from pictures of the screen.
//
// A run recorded from the simulated dyno is given on the command line; a
// gauge view saved as the last workspace holds a bar gauge of two bars: the
// drum speed (a ramp from 10 to 90 over the run) and the engine speed (100
// throughout). The speed bar's length against the engine-speed bar's gives
// the value the gauge shows; the replay scroll bar's handle gives the replay
// position. The places of the controls come from the same main window built
// in this process at the same size.
//
// The graph case: two graph views of the drum and engine speed saved as the
// last workspace come back with their channels and grow live; a run handed
// over by a second start opens in Replay, a click in the first view places
// its cursor, the replay moves there and the second view's cursor follows.
//
// The splash case: the start-up's frames show the splash picture, and once
// the main window is up it is gone.
//
// The place case, under a real window manager: the main window stays where
// it was put over five starts, maximised or not, and a saved place off the
// screen comes back onto it.
//
// The damaged last workspace case: a user folder with two gauge views'
// layouts and a named workspace; a start with a damaged last workspace tells
// the user, keeps the file aside under a name that says so, and the close
// rewrites none of the other files.
//
// The start-up case: a last workspace with a graph of the drum speed comes
// back painted at the main window's first paint, before the device scan; the
// only windows the program ever puts on the screen are the splash and one
// main window; the scan's devices then reach the graph, which grows live.
//
// HXR_TEST_PNG_DIR keeps the screenshots.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSlider>
#include <QThread>
#include <QMenu>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/graph/TAdvancedGraph.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/StringList.h"
#include "simulator/PopulateSimulatedBus.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/XvfbSession.h"
#include "views/TAppGauges.h"
#include "views/TAppGraphView.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WorkspaceFormRecord.h"

namespace fs = std::filesystem;

namespace {

// Start-up, close and every wait take long in a sanitizer build on a loaded
// machine; the waits poll and end as soon as their condition holds.
constexpr int kTimeoutMs = 180000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
// Wide enough for every tool bar on one row, the replay scroll bar included.
const QSize kWindowSize(1270, 800);

constexpr double kRunStartMs = 1000.0;
constexpr double kRunMs = 30000.0;
constexpr double kSpeedFrom = 10.0, kSpeedTo = 90.0, kReference = 100.0;

double RecordedSpeed(double positionMs) { return kSpeedFrom + (kSpeedTo - kSpeedFrom) * positionMs / kRunMs; }

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool PureBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

// The bars of the bar gauge: runs of pure blue columns, each with the length
// of its fill and the row of its foot.
struct Bar {
    int left = 0, right = 0, length = 0, foot = 0;
};

std::vector<Bar> FindBars(const QImage &whole)
{
    const QImage screen = whole.copy(QRect(QPoint(0, 0), kWindowSize)).convertToFormat(QImage::Format_RGB32);
    std::vector<Bar> bars;
    std::optional<Bar> open;
    std::vector<int> lengths, feet;
    auto close = [&] {
        if (open && open->right - open->left >= 6 && !lengths.empty()) {
            std::sort(lengths.begin(), lengths.end());
            std::sort(feet.begin(), feet.end());
            open->length = lengths[lengths.size() / 2];
            open->foot = feet[feet.size() / 2];
            bars.push_back(*open);
        }
        open.reset();
        lengths.clear();
        feet.clear();
    };
    for (int x = 0; x < screen.width(); ++x) {
        // The longest run of blue in this column.
        int best = 0, bestFoot = 0, run = 0;
        for (int y = 0; y < screen.height(); ++y) {
            run = PureBlue(reinterpret_cast<const QRgb *>(screen.constScanLine(y))[x]) ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestFoot = y;
            }
        }
        if (best >= 2) {
            if (!open)
                open = Bar{x, x, 0, 0};
            open->right = x;
            lengths.push_back(best);
            feet.push_back(bestFoot);
        } else {
            close();
        }
    }
    close();
    return bars;
}

// What the gauge shows, from its two bars; nothing when they are not found.
std::optional<double> GaugeValue(const QImage &screen)
{
    const std::vector<Bar> bars = FindBars(screen);
    if (bars.size() != 2 || bars[1].length <= 0 || std::abs(bars[0].foot - bars[1].foot) > 2)
        return std::nullopt;
    return kReference * bars[0].length / bars[1].length;
}

// The main window's controls as this process lays them out, in window
// coordinates, and the scroll bar's handle as it looks.
struct Layout {
    QRect play, loop, faster, scroll;
    QImage playPicture, handle;
    int handleAtStart = 0, handleAtEnd = 0; // the handle's left edge, relative to the scroll bar
    int maximum = 0;
};

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QRect InWindow(QWidget *widget, QWidget *window) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); }

// The first column, from the left or from the right, where the two pictures
// differ in their top `rows` rows.
int FirstDifferentColumn(const QImage &a, const QImage &b, bool fromLeft, int rows)
{
    const int w = a.width();
    for (int i = 0; i < w; ++i) {
        const int x = fromLeft ? i : w - 1 - i;
        for (int y = 0; y < rows; ++y)
            if (a.pixel(x, y) != b.pixel(x, y))
                return x;
    }
    return -1;
}

// Where the replay controls lie while a run is open in Replay, and how the
// scroll bar's handle looks at either end.
void MeasureReplayControls(TFrmHXRMain &window, Layout &layout)
{
    QWidget *faster = window.UpDownSpeed->findChild<QToolButton *>(QStringLiteral("UpDownSpeedUp"));
    ASSERT_NE(faster, nullptr);
    layout.play = InWindow(window.ToolButtonPlay, &window);
    layout.loop = InWindow(window.ToolButtonLoop, &window);
    layout.faster = InWindow(faster, &window);
    layout.scroll = InWindow(window.ReplayScroll, &window);
    layout.playPicture = window.ToolButtonPlay->grab().toImage();
    layout.maximum = window.ReplayScroll->maximum();
    window.ReplayScroll->setValue(0);
    Settle();
    const QImage atStart = window.ReplayScroll->grab().toImage();
    window.ReplayScroll->setValue(layout.maximum);
    Settle();
    const QImage atEnd = window.ReplayScroll->grab().toImage();
    window.ReplayScroll->setValue(0);
    // Above the groove only the handle differs (the groove's part before the
    // handle is filled in the highlight colour), so the handle is found and
    // matched by its upper third.
    const int rows = std::max(3, atStart.height() / 3);
    layout.handleAtStart = FirstDifferentColumn(atStart, atEnd, true, rows);
    ASSERT_GE(layout.handleAtStart, 0);
    const int startRight = [&] {
        // The handle's right edge at the start: the first column from
        // there on that is the same in both pictures again.
        for (int x = layout.handleAtStart; x < atStart.width(); ++x) {
            bool same = true;
            for (int y = 0; y < rows && same; ++y)
                same = atStart.pixel(x, y) == atEnd.pixel(x, y);
            if (same)
                return x;
        }
        return atStart.width();
    }();
    const int endRight = FirstDifferentColumn(atStart, atEnd, false, rows);
    ASSERT_GT(startRight, layout.handleAtStart);
    layout.handle = atStart.copy(layout.handleAtStart, 0, startRight - layout.handleAtStart, rows);
    layout.handleAtEnd = endRight + 1 - layout.handle.width();
    ASSERT_GT(layout.handleAtEnd, layout.handleAtStart);
}

// The two graph views' first panes in window coordinates, where the test
// clicks in the first and the moment of the run that click places the
// cursor at, as this process's own view placed it.
struct GraphLayout {
    QRect pane[2];
    QPoint click;
    double cursorMs = 0.0;
};

// The channel menu's item whose caption is the name, with or without its unit.
QAction *MenuItem(TAppGraphView &view, const std::string &name)
{
    const QString bare = QString::fromStdString(name);
    for (QAction *item : view.MnuChanlist->actions())
        if (item->text() == bare || item->text().startsWith(bare + QStringLiteral(" (")))
            return item;
    return nullptr;
}

bool ChooseY(TAppGraphView &view, int axis, const std::string &name)
{
    view.AdvancedGraph1YAxisButtonClicked(axis);
    QAction *item = MenuItem(view, name);
    view.MnuChanlist->hide();
    if (!item)
        return false;
    item->trigger();
    return true;
}

int Points(TAppGraphView &view, int axis)
{
    for (auto &line : view.AdvancedGraph1->Lines)
        if (line->YAxis == axis)
            return line->GetNumData();
    return -1;
}

QRect PaneInWindow(TAppGraphView &view, QWidget *window)
{
    const TRect &p = view.AdvancedGraph1->PaneRect[0];
    return QRect(view.AdvancedGraph1->mapTo(window, QPoint(p.Left, p.Top)), QSize(p.Right - p.Left, p.Bottom - p.Top));
}

// The column of `after` (within the rectangle) with the longest vertical run
// of dark pixels that differ from `before`: where a cursor line appeared (the
// place it left differs too, but is light again). -1 when no column has a
// run of at least `least` pixels.
int NewVerticalLine(const QImage &before, const QImage &after, const QRect &area, int least)
{
    int bestX = -1, best = least - 1;
    for (int x = area.left(); x <= area.right(); ++x) {
        int run = 0, longest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QRgb now = after.pixel(x, y);
            run = before.pixel(x, y) != now && qGray(now) < 96 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest > best) {
            best = longest;
            bestX = x;
        }
    }
    return bestX;
}

class HxrOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("hxrscreen-app");
        settings = hxrtest::MakeTempDir("hxrscreen-settings");
        runs = hxrtest::MakeTempDir("hxrscreen-runs");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", settings.c_str(), 1);
        setenv("HXR_HID", "simulated", 1);
        SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
        if (const char *dir = hxrtest::PngDir())
            m_pictures = QString::fromLocal8Bit(dir);
    }
    void TearDown() override
    {
        if (hxr.state() != QProcess::NotRunning) {
            hxr.kill();
            hxr.waitForFinished(30000);
        }
        unsetenv("HXR_HID");
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // The simulated device's channel of that name, made active as the device
    // manager's choice does (a second scan when the start-up scan missed it).
    static GenericChannel *LiveChannel(HXR_Core &core, uint16_t kind, const std::string &name)
    {
        GenericChannel *found = nullptr;
        hxrtest::WaitFor(
            [&] {
                HardwareManager::ModuleList modules;
                if (core.GetHardwareManager()->GetModulesByKind(kind, modules) != 0 || modules.empty()) {
                    core.GetHardwareManager()->ScanHIDDevices();
                    core.GetHardwareManager()->ScanCANExtModules();
                    Settle();
                }
                KVListT<GenericChannel> channels;
                ChannelID filter;
                filter.Kind = kind;
                core.GetChannelFactory()->FindMatching(&channels, filter, 0);
                for (GenericChannel *c = channels.First(); c; c = channels.Next())
                    if (c->Name == name && !c->IsRecorded())
                        found = c;
                channels.Clear(false);
                return found != nullptr;
            },
            60000);
        if (found) {
            std::lock_guard lock(*found);
            found->SetActive(true);
        }
        return found;
    }

    // The drum speed rising from 10 to 90 and the engine speed at 100, under
    // the identities of the simulated dyno's channels.
    fs::path WriteRun(const ChannelID &speedId, const ChannelID &rpmId)
    {
        const fs::path path = runs / "ramp.kvl";
        KVFileRunFile8 run;
        run.SetLogTimes(kRunStartMs, kRunStartMs + kRunMs);
        run.SetChannelCount(2);
        const std::pair<const char *, ChannelID> recorded[] = {{"Speed", speedId}, {"RPM", rpmId}};
        for (uint16_t i = 0; i < 2; ++i) {
            GenericChannel channel;
            channel.Name = recorded[i].first;
            channel.ChanID = recorded[i].second;
            channel.ChanID.FileKey = 0;
            channel.SetHistoryLimit(0);
            for (double t = 0.0; t <= kRunMs; t += 50.0) {
                GenericSample s{i == 0 ? RecordedSpeed(t) : kReference, kRunStartMs + t};
                channel.AddSample(&s);
            }
            run.WriteChannel(i, channel);
        }
        EXPECT_EQ(run.Save(path), 0);
        return path;
    }

    // Starts the main window on the simulated bus with an empty last
    // workspace, finds the simulated drum's speed and engine speed, lets
    // arrange set the window up, then goes back to Live without the run
    // (unless the arrangement stayed in Live, without one) and closes the
    // window, which saves the workspace.
    template <typename Arrange>
    void InMainWindow(Arrange &&arrange, bool fromReplay = true)
    {
        frametest::WriteEmptyWorkspace(app);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        {
            auto window = std::make_unique<TFrmHXRMain>();
            window->resize(kWindowSize);
            window->show();
            ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, kTimeoutMs));
            GenericChannel *speed = LiveChannel(*core, kModuleKindDrum, "Speed");
            GenericChannel *rpm = LiveChannel(*core, 10, "RPM");
            ASSERT_NE(speed, nullptr) << "the simulated drum's speed";
            ASSERT_NE(rpm, nullptr) << "the simulated engine speed";
            core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
            Settle();
            arrange(*core, window.get(), speed, rpm);
            if (HasFatalFailure())
                return;
            if (fromReplay) {
                window->ToggleLiveChannelsButton();
                window->CloseFile(0);
            }
            Settle();
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
            ASSERT_TRUE(canClose);
        }
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        ASSERT_TRUE(boxes.empty()) << boxes.front();
    }

    // The run of WriteRun for the identities the two live channels have now.
    fs::path WriteRunOf(GenericChannel &speed, GenericChannel &rpm)
    {
        ChannelID speedId, rpmId;
        {
            std::lock_guard a(speed);
            speedId = speed.ChanID;
        }
        {
            std::lock_guard b(rpm);
            rpmId = rpm.ChanID;
        }
        return WriteRun(speedId, rpmId);
    }

    // In this process: a gauge view with the bar gauge bound to the simulated
    // drum and engine, saved as the last workspace; the run; and where the
    // replay controls lie while that run is open.
    void Arrange(fs::path &run, Layout &layout)
    {
        InMainWindow([&](HXR_Core &, TFrmHXRMain *window, GenericChannel *speed, GenericChannel *rpm) {
            window->NewGaugeView->trigger();
            Settle();
            auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(view, nullptr);
            view->MDIHost()->setGeometry(20, 20, 380, 480);
            auto *gauge = new TGDIplusKVMultiBar(view->GDIplusEditorPanel1);
            gauge->setGeometry(20, 60, 200, 300);
            gauge->SetTitle("Ramp");
            gauge->SetMinValue(0.0);
            gauge->SetMaxValue(120.0);
            gauge->Set3D(false);
            gauge->SetFShowDigital(false);
            gauge->SetFShowRangeLines(false);
            // One colour for the whole bar, whatever band a value is in.
            gauge->SetColor1(clBlue);
            gauge->SetColor2(clBlue);
            gauge->SetColor3(clBlue);
            gauge->SetColor4(clBlue);
            view->GDIplusEditorPanel1->AddGauge(gauge);
            gauge->ChannelNames = std::make_unique<TStringList>();
            gauge->ChannelNames->Add("Speed");
            gauge->ChannelNames->Add("RPM");
            gauge->SetNumChannels(2);
            view->GDIplusEditorPanel1->SetEditMode(false); // no blue grips around the gauge
            view->RefreshChannelList();
            Settle();

            run = WriteRunOf(*speed, *rpm);

            // The controls' places while a run is open in Replay.
            PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
            Settle();
            window->ToggleLiveChannelsButton();
            Settle();
            ASSERT_EQ(window->ReplayFiles.size(), 1u);
            ASSERT_TRUE(window->ReplayScroll->isEnabled());
            ASSERT_NO_FATAL_FAILURE(MeasureReplayControls(*window, layout));
            Save(window->grab().toImage(), "reference");

            // Back to Live without the run, then the close saves the workspace.
        });
        ASSERT_FALSE(HasFatalFailure());
        const std::string layoutFile = ReadAll(app / "lastWorkspace0.kvgauge");
        ASSERT_EQ(Count(layoutFile, "<ChanHardwareID>"), 2u) << "both bars bound: " << layoutFile;
    }

    // In this process: two graph views of the drum speed and the engine
    // speed against time with their cursors shown, saved as the last
    // workspace; the run; the replay controls' places; and the moment a
    // click two thirds across the first view's pane places the cursor at.
    void ArrangeGraphs(fs::path &run, Layout &layout, GraphLayout &graphs)
    {
        InMainWindow([&](HXR_Core &core, TFrmHXRMain *window, GenericChannel *speed, GenericChannel *rpm) {
            TAppGraphView *views[2] = {};
            for (int i = 0; i < 2; ++i) {
                window->NewGraphView->trigger();
                Settle();
                views[i] = qobject_cast<TAppGraphView *>(window->MDIClient->subWindowList().last()->widget());
                ASSERT_NE(views[i], nullptr);
                views[i]->MDIHost()->setGeometry(10 + 490 * i, 10, 480, 420);
                ASSERT_TRUE(ChooseY(*views[i], 0, "Speed"));
                ASSERT_TRUE(ChooseY(*views[i], 1, "RPM"));
                views[i]->CursorToggle->trigger();
            }
            ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*views[0], 0) >= 3; }, 20000)) << "live here too";
            // The program starts in Live, where the replay controls look
            // disabled: that is the picture its window is recognised by.
            const QImage livePlay = window->ToolButtonPlay->grab().toImage();

            run = WriteRunOf(*speed, *rpm);
            PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(run.string())});
            Settle();
            window->ToggleLiveChannelsButton();
            core.GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
            ASSERT_TRUE(hxrtest::WaitFor(
                [&] { return !views[0]->LiveMode() && Points(*views[0], 0) > 100 && Points(*views[1], 0) > 100; },
                20000));
            ASSERT_NO_FATAL_FAILURE(MeasureReplayControls(*window, layout));
            layout.playPicture = livePlay;
            Settle();
            for (int i = 0; i < 2; ++i)
                graphs.pane[i] = PaneInWindow(*views[i], window);
            TAdvancedGraph &graph = *views[0]->AdvancedGraph1;
            const TRect pane = graph.PaneRect[0];
            // Low in the pane, below both lines: a click on a line selects
            // the line instead of placing the cursor, and the constant
            // engine speed runs through the pane's middle.
            const QPoint click(pane.Left + (pane.Right - pane.Left) * 2 / 3, pane.Top + (pane.Bottom - pane.Top) * 7 / 8);
            QTest::mouseClick(&graph, Qt::LeftButton, {}, click);
            Settle();
            // The time axis is in the time group's display unit, seconds unless chosen otherwise.
            const double perMs = graph.GetXAxisButtonText().find("(ms)") != std::string::npos ? 1.0 : 0.001;
            graphs.cursorMs = graph.GetCursorVal() / perMs;
            ASSERT_GT(graphs.cursorMs, kRunMs / 2);
            graphs.click = graph.mapTo(window, click);
            Save(window->grab().toImage(), "graphs-reference");

        });
        ASSERT_FALSE(HasFatalFailure());
    }

    void Save(const QImage &image, const char *name) const
    {
        if (!m_pictures.isEmpty())
            image.save(QDir(m_pictures).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }

    // The program's window has its play button where this process's has it
    // (the clicks go by this process's layout), once it has painted.
    void ExpectLaidOutAsHere(const xscreen::XvfbSession &x, const Layout &layout, QPoint origin)
    {
        QImage shot;
        double difference = 255.0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kTimeoutMs) {
            shot = x.Screenshot();
            if (!shot.isNull()) {
                difference = xscreen::MeanDifference(shot.copy(layout.play.translated(origin)), layout.playPicture);
                if (difference < 10.0)
                    return;
            }
            QThread::msleep(500);
        }
        Save(shot, "layout");
        FAIL() << "the play button is not where this process lays it out (mean difference " << difference << ")";
    }

    void StartHxr(const QString &display, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        // The X keyboard library reads past its own strings' ends with
        // strndup, which the strict string checks report; the program's own
        // code is still checked by every other setting.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
        hxr.setProcessEnvironment(env);
        hxr.setProcessChannelMode(QProcess::MergedChannels);
        hxr.start(QStringLiteral(HXR_EXECUTABLE), arguments);
        ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
    }

    bool WaitForOutput(const char *text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text)) {
            if (timer.elapsed() > kTimeoutMs || hxr.state() == QProcess::NotRunning) {
                output += hxr.readAll();
                return output.contains(text);
            }
            hxr.waitForReadyRead(100);
            output += hxr.readAll();
        }
        return true;
    }

    // Asks the program to close as a session does; it must end cleanly.
    void Close()
    {
        hxr.terminate();
        EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
        output += hxr.readAll();
        EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(hxr.exitCode(), 0) << output.toStdString();
    }

    fs::path app, settings, runs;
    std::vector<std::string> boxes;
    QProcess hxr;
    QByteArray output;

private:
    std::string m_savedApp, m_savedSettings;
    QString m_pictures;
};

// What the screen shows of the replay: the position from the scroll bar's
// handle and the gauge's value; nothing where either is not found.
struct Reading {
    std::optional<double> positionMs;
    std::optional<double> value;
    double atMs = 0.0; // when the picture was taken, on this process's clock
};

class Screen {
public:
    Screen(const xscreen::XvfbSession &x, const Layout &layout, QPoint origin)
        : m_x(x), m_layout(layout), m_origin(origin)
    {
        m_clock.start();
    }

    QPoint Centre(const QRect &inWindow) const { return m_origin + inWindow.center(); }

    Reading Read(QImage *picture = nullptr) const
    {
        Reading r;
        const double before = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        const QImage screen = m_x.Screenshot();
        const double after = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        r.atMs = (before + after) / 2.0;
        if (screen.isNull())
            return r;
        if (picture)
            *picture = screen;
        r.value = GaugeValue(screen);
        const QRect scroll = m_layout.scroll.translated(m_origin);
        double difference = 0.0;
        const QRect band(scroll.left(), scroll.top() - 2, scroll.width(), m_layout.handle.height() + 4);
        const QPoint at = xscreen::FindPart(screen, m_layout.handle, band, difference);
        if (at.x() >= 0 && difference < 12.0) {
            const double span = m_layout.handleAtEnd - m_layout.handleAtStart;
            const double x = at.x() - scroll.left() - m_layout.handleAtStart;
            r.positionMs = std::clamp(x / span, 0.0, 1.0) * m_layout.maximum;
        }
        return r;
    }

    // Reads until the condition holds for a reading; the last reading.
    template <class Pred> std::optional<Reading> Until(Pred pred, int timeoutMs = kTimeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        Reading r;
        do {
            r = Read();
            if (pred(r))
                return r;
            QThread::msleep(100);
        } while (timer.elapsed() < timeoutMs);
        return std::nullopt;
    }

    // One handle step of the scroll bar in milliseconds of the run.
    double Step() const { return m_layout.maximum / double(m_layout.handleAtEnd - m_layout.handleAtStart); }

private:
    const xscreen::XvfbSession &m_x;
    const Layout &m_layout;
    QPoint m_origin;
    QElapsedTimer m_clock;
};

// How often the area of the screen changed between pictures half a second
// apart, counted until it has changed `wanted` times or the time is up;
// `last` gets the last picture.
int CountChanges(const xscreen::XvfbSession &x, const QRect &area, int wanted, QImage &last)
{
    QImage previous;
    int changes = 0;
    QElapsedTimer timer;
    timer.start();
    while (changes < wanted && timer.elapsed() < kTimeoutMs) {
        last = x.Screenshot();
        if (!last.isNull()) {
            const QImage crop = last.copy(area);
            if (!previous.isNull() && xscreen::MeanDifference(previous, crop) > 0.01)
                ++changes;
            previous = crop;
        }
        QThread::msleep(500);
    }
    return changes;
}

} // namespace

TEST_F(HxrOnScreen, ARunGivenOnTheCommandLineReplaysItsValuesAtTwiceTheSpeedLoopsAndPauses)
{
    fs::path run;
    Layout layout;
    ASSERT_NO_FATAL_FAILURE(Arrange(run, layout));

    // The X server after the arrangement: the thread sanitizer loses track
    // of this process's locks once it has started a child process, and the
    // arrangement runs the simulated devices' threads here.
    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the on-screen test: " << why.toStdString();

    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {QString::fromStdString(run.string())}));
    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
    const unsigned long id = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(id, 0ul) << "the main window appears";
    ASSERT_TRUE(x.PlaceWindow(id, kWindowSize));
    const QRect placed = x.WindowGeometry(id);
    Screen screen(x, layout, placed.topLeft());
    ASSERT_NO_FATAL_FAILURE(ExpectLaidOutAsHere(x, layout, placed.topLeft()));

    // The run opened in Replay: the scroll bar's handle at the start and the
    // gauge showing the run's first value, once the window has settled.
    const auto opened = screen.Until([&](const Reading &r) {
        return r.positionMs && *r.positionMs <= screen.Step();
    });
    {
        QImage picture;
        const Reading last = screen.Read(&picture);
        Save(picture, "opened");
        ASSERT_TRUE(opened.has_value()) << "position " << last.positionMs.value_or(-1) << " value "
                                        << last.value.value_or(-1) << "\n"
                                        << output.toStdString();
    }
    EXPECT_EQ(output.indexOf("unable to open"), -1) << output.toStdString();

    // x2, then play: the position moves twice as fast as the clock.
    ASSERT_TRUE(x.Click(screen.Centre(layout.faster)));
    ASSERT_TRUE(x.Click(screen.Centre(layout.play)));
    const auto moving = screen.Until([&](const Reading &r) { return r.positionMs && *r.positionMs > 500.0; });
    ASSERT_TRUE(moving.has_value()) << "playing moves the position";
    std::optional<Reading> later;
    for (;;) {
        const Reading r = screen.Read();
        if (r.positionMs && r.atMs - moving->atMs >= 4000.0) {
            later = r;
            break;
        }
        ASSERT_LT(r.atMs - moving->atMs, 30000.0) << "no reading of the position while playing";
        QThread::msleep(200);
    }
    const double rate = (*later->positionMs - *moving->positionMs) / (later->atMs - moving->atMs);
    EXPECT_GT(rate, 1.5) << "x2 plays " << rate << " ms of the run a millisecond";
    EXPECT_LT(rate, 2.6) << "x2 plays " << rate << " ms of the run a millisecond";

    // Pause holds the position, and the gauge shows the value recorded there.
    ASSERT_TRUE(x.Click(screen.Centre(layout.play)));
    std::optional<double> held;
    const auto still = screen.Until([&](const Reading &r) {
        if (!r.positionMs)
            return false;
        const bool same = held && std::abs(*r.positionMs - *held) < 0.5;
        held = r.positionMs;
        return same;
    }, 30000);
    ASSERT_TRUE(still.has_value()) << "the position comes to rest after the pause";
    EXPECT_GT(*still->positionMs, *later->positionMs - 1.0);
    QElapsedTimer holding;
    holding.start();
    while (holding.elapsed() < 2000) {
        const Reading r = screen.Read();
        ASSERT_TRUE(r.positionMs.has_value());
        EXPECT_NEAR(*r.positionMs, *still->positionMs, 0.5) << "paused, the position holds";
        QThread::msleep(250);
    }
    const auto shown = screen.Until([&](const Reading &r) {
        return r.positionMs && r.value && std::abs(*r.value - RecordedSpeed(*r.positionMs)) < 2.5;
    }, 30000);
    {
        QImage picture;
        const Reading last = screen.Read(&picture);
        Save(picture, "paused");
        ASSERT_TRUE(shown.has_value()) << "the gauge shows " << last.value.value_or(-1) << " at "
                                       << last.positionMs.value_or(-1) << " ms, recorded there "
                                       << RecordedSpeed(last.positionMs.value_or(0));
    }

    // The handle dragged on to three quarters of the run: the gauge follows.
    const QRect scroll = layout.scroll.translated(placed.topLeft());
    const double span = layout.handleAtEnd - layout.handleAtStart;
    const int handleY = scroll.center().y();
    const int handleX = scroll.left() + layout.handleAtStart + layout.handle.width() / 2 +
                        static_cast<int>(std::lround(*shown->positionMs / layout.maximum * span));
    const int targetX = scroll.left() + layout.handleAtStart + layout.handle.width() / 2 +
                        static_cast<int>(std::lround(0.75 * span));
    ASSERT_TRUE(x.Drag(QPoint(handleX, handleY), QPoint(targetX, handleY)));
    const auto dragged = screen.Until([&](const Reading &r) {
        return r.positionMs && r.value && std::abs(*r.positionMs - kRunMs * 0.75) < 3.0 * screen.Step() &&
               std::abs(*r.value - RecordedSpeed(*r.positionMs)) < 2.5;
    }, 60000);
    {
        QImage picture;
        const Reading last = screen.Read(&picture);
        Save(picture, "dragged");
        ASSERT_TRUE(dragged.has_value()) << "dragged to " << last.positionMs.value_or(-1) << " ms, the gauge shows "
                                         << last.value.value_or(-1);
    }

    // Loop on, x4: the end of the run returns to its start and playing goes on.
    ASSERT_TRUE(x.Click(screen.Centre(layout.loop)));
    ASSERT_TRUE(x.Click(screen.Centre(layout.faster)));
    ASSERT_TRUE(x.Click(screen.Centre(layout.play)));
    double previous = *dragged->positionMs;
    const auto wrapped = screen.Until([&](const Reading &r) {
        if (!r.positionMs)
            return false;
        const bool back = *r.positionMs < previous - kRunMs * 0.3;
        previous = *r.positionMs;
        return back;
    });
    {
        QImage picture;
        screen.Read(&picture);
        Save(picture, "looped");
        ASSERT_TRUE(wrapped.has_value()) << "the loop returns to the start";
    }
    const auto onwards = screen.Until([&](const Reading &r) {
        return r.positionMs && *r.positionMs > *wrapped->positionMs + 1000.0 && *r.positionMs < kRunMs * 0.9;
    });
    EXPECT_TRUE(onwards.has_value()) << "and plays on from there";
    ASSERT_TRUE(x.Click(screen.Centre(layout.play)));

    Close();
    EXPECT_EQ(output.indexOf("could not be saved"), -1) << output.toStdString();
}

TEST_F(HxrOnScreen, AGraphGrowsLiveThenACursorPlacedInARunMovesTheReplayAndTheSecondGraph)
{
    fs::path run;
    Layout layout;
    GraphLayout graphs;
    ASSERT_NO_FATAL_FAILURE(ArrangeGraphs(run, layout, graphs));

    // The X server after the arrangement: the thread sanitizer loses track
    // of this process's locks once it has started a child process, and the
    // arrangement runs the simulated devices' threads here.
    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the on-screen test: " << why.toStdString();

    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));
    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
    const unsigned long id = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(id, 0ul) << "the main window appears";
    ASSERT_TRUE(x.PlaceWindow(id, kWindowSize));
    const QPoint origin = x.WindowGeometry(id).topLeft();
    Screen screen(x, layout, origin);
    ASSERT_NO_FATAL_FAILURE(ExpectLaidOutAsHere(x, layout, origin));
    const QRect pane1 = graphs.pane[0].translated(origin);
    const QRect pane2 = graphs.pane[1].translated(origin);

    // Live: the first view's pane keeps changing as its lines are extended.
    {
        QImage shot;
        const int changes = CountChanges(x, pane1, 3, shot);
        Save(shot, "graphs-live");
        output += hxr.readAll();
        ASSERT_GE(changes, 3) << "the live graph grows\n" << output.toStdString();
    }

    // The recorded run handed over by a second start opens in Replay.
    {
        QProcess second;
        second.setProcessEnvironment(hxr.processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(HXR_EXECUTABLE), {QString::fromStdString(run.string())});
        ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    }
    ASSERT_TRUE(screen.Until([&](const Reading &r) { return r.positionMs && *r.positionMs <= screen.Step(); }))
        << "the replay at the run's start";
    // The second view at rest before the click.
    QImage before;
    {
        QImage previous;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kTimeoutMs) {
            const QImage shot = x.Screenshot();
            if (!shot.isNull() && !previous.isNull() && shot.copy(pane2) == previous.copy(pane2)) {
                before = shot;
                break;
            }
            previous = shot;
            QThread::msleep(500);
        }
        ASSERT_FALSE(before.isNull()) << "the second graph comes to rest";
    }

    // A click in the first view places its cursor: the replay moves there.
    ASSERT_TRUE(x.Click(origin + graphs.click));
    const auto moved = screen.Until([&](const Reading &r) {
        return r.positionMs && std::abs(*r.positionMs - graphs.cursorMs) <= 3.0 * screen.Step();
    });
    {
        QImage picture;
        const Reading last = screen.Read(&picture);
        Save(picture, "graphs-cursor");
        ASSERT_TRUE(moved.has_value()) << "replay position " << last.positionMs.value_or(-1) << " ms for the cursor's "
                                       << graphs.cursorMs << " ms";
    }
    // The second view's cursor follows, as far across its pane.
    const int expectedX = pane2.left() + (graphs.click.x() - graphs.pane[0].left());
    int found = -1;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kTimeoutMs) {
        const QImage shot = x.Screenshot();
        if (!shot.isNull()) {
            found = NewVerticalLine(before, shot, pane2, pane2.height() / 2);
            if (found >= 0 && std::abs(found - expectedX) <= 3)
                break;
        }
        QThread::msleep(250);
    }
    EXPECT_NEAR(found, expectedX, 3) << "the second view's cursor line";

    Close();
    EXPECT_EQ(output.indexOf("could not be saved"), -1) << output.toStdString();
}

namespace {

// Whether the screen shows the splash picture where the splash sits (centred,
// 600 x 400): the dark sky at its top left corner and the roller's light face
// in its lower middle.

// The top-level windows put on the screen (mapped), as the X server reports
// them, from a watcher started before the program: `xev` on the root window.
class MappedWindows {
public:
    ~MappedWindows()
    {
        if (m_xev.state() != QProcess::NotRunning) {
            m_xev.kill();
            m_xev.waitForFinished(30000);
        }
    }

    // False with the reason when the watcher cannot run; true once it
    // reports events (a property it sees set on the root window).
    bool Start(const QString &display, QString &why)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xev")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
            why = QStringLiteral("xev or xprop is missing (package x11-utils)");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        m_xev.setProcessEnvironment(env);
        m_xev.start(QStringLiteral("xev"), {"-root", "-event", "substructure", "-event", "property"});
        if (!m_xev.waitForStarted(kTimeoutMs)) {
            why = m_xev.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!m_text.contains("PropertyNotify") && timer.elapsed() < kTimeoutMs) {
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start(QStringLiteral("xprop"), {"-root", "-f", "HXR_WATCH", "8s", "-set", "HXR_WATCH", "ready"});
            xprop.waitForFinished(kTimeoutMs);
            m_xev.waitForReadyRead(200);
            m_text += m_xev.readAll();
        }
        why = QStringLiteral("the watcher reports nothing");
        return m_text.contains("PropertyNotify");
    }

    // The windows mapped so far, in the order they were, each once.
    std::vector<unsigned long> Mapped()
    {
        Read();
        std::vector<unsigned long> windows;
        static const QRegularExpression map(
            QStringLiteral("MapNotify event[^\\n]*\\n\\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+)"));
        for (auto it = map.globalMatch(QString::fromLatin1(m_text)); it.hasNext();) {
            const unsigned long id = it.next().captured(1).toULong(nullptr, 0);
            if (std::find(windows.begin(), windows.end(), id) == windows.end())
                windows.push_back(id);
        }
        return windows;
    }

    // Whether the window was destroyed by now.
    bool Destroyed(unsigned long window)
    {
        Read();
        const QRegularExpression destroyed(
            QStringLiteral("DestroyNotify event[^\\n]*\\n\\s*event 0x[0-9a-f]+, window 0x%1\\b").arg(window, 0, 16));
        return QString::fromLatin1(m_text).contains(destroyed);
    }

    const QByteArray &Text() const { return m_text; }

private:
    // What the watcher has written by now.
    void Read()
    {
        do
            m_text += m_xev.readAll();
        while (m_xev.waitForReadyRead(200));
    }

    QProcess m_xev;
    QByteArray m_text;
};

bool ShowsSplash(const QImage &screen)
{
    if (screen.isNull())
        return false;
    const QPoint corner((screen.width() - 600) / 2, (screen.height() - 400) / 2);
    const auto near = [](QRgb pixel, int r, int g, int b) {
        return std::abs(qRed(pixel) - r) <= 16 && std::abs(qGreen(pixel) - g) <= 16 && std::abs(qBlue(pixel) - b) <= 16;
    };
    const QRgb sky = screen.pixel(corner + QPoint(12, 12));
    const QRgb face = screen.pixel(corner + QPoint(300, 300));
    return near(sky, 0x13, 0x1D, 0x30) && near(face, 0x9A, 0xA4, 0xB0);
}

} // namespace

// The splash shows its picture while the program starts, under the main
// window's first paint, and is gone once the main window is up.
TEST_F(HxrOnScreen, TheSplashShowsItsPictureWhileTheProgramStartsAndGoesOnceTheMainWindowIsUp)
{
    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the on-screen test: " << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));

    QImage splash;
    QElapsedTimer timer;
    timer.start();
    while (splash.isNull() && timer.elapsed() < kTimeoutMs && hxr.state() != QProcess::NotRunning) {
        const QImage screen = x.Screenshot();
        if (ShowsSplash(screen))
            splash = screen;
        output += hxr.readAll();
        ASSERT_FALSE(output.contains(kStarted) && splash.isNull()) << "the start-up ended with no splash picture seen";
    }
    ASSERT_FALSE(splash.isNull()) << output.toStdString();
    if (const char *dir = hxrtest::PngDir())
        splash.save(QString::fromLocal8Bit(dir) + QStringLiteral("/splash-at-start.png"));

    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
    ASSERT_NE(x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs), 0ul) << "the main window appears";
    QImage up;
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            up = x.Screenshot();
            return !up.isNull() && !ShowsSplash(up);
        },
        kTimeoutMs))
        << "the splash goes once the main window is up";
    if (const char *dir = hxrtest::PngDir())
        up.save(QString::fromLocal8Bit(dir) + QStringLiteral("/splash-gone.png"));
    Close();

    // A first start on the simulated bus opens one view of every kind, the
    // histogram among them (the single fuel device asks nothing of the map
    // editor), and keeps them in the last workspace at the close.
    std::ifstream file(app / "lastWorkspace.kvwksp");
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The window tabs, one caption a line, each line ending in a carriage return.
    std::smatch tabs;
    ASSERT_TRUE(std::regex_search(saved, tabs, std::regex("<TabSetOrder>([^<]*)</TabSetOrder>"))) << saved;
    const std::string list = "\n" + tabs[1].str();
    for (const char *view : {"Gauges", "Graph", "Histogram", "Trimbay"})
        EXPECT_NE(list.find("\n" + std::string(view) + "&#13;"), std::string::npos) << view << " in\n" << saved;
}

// A last workspace of one graph of the drum speed (and the tool windows it
// keeps) comes back at the main window's first paint, before the device
// scan; the screen only ever shows the splash and one main window; the
// scan's devices then reach the graph, which grows live.
TEST_F(HxrOnScreen, TheLastWorkspacesGraphShowsAtTheFirstPaintBeforeTheScanAndThenGrowsLive)
{
    QRect pane;
    InMainWindow(
        [&](HXR_Core &, TFrmHXRMain *window, GenericChannel *, GenericChannel *) {
            window->NewGraphView->trigger();
            Settle();
            auto *view = qobject_cast<TAppGraphView *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(view, nullptr);
            view->MDIHost()->setGeometry(10, 10, 600, 420);
            ASSERT_TRUE(ChooseY(*view, 0, "Speed"));
            ASSERT_TRUE(hxrtest::WaitFor([&] { return Points(*view, 0) >= 3; }, 20000)) << "live here";
            Settle();
            pane = PaneInWindow(*view, window);
        },
        false);
    ASSERT_FALSE(HasFatalFailure());

    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the on-screen test: " << why.toStdString();
    MappedWindows mapped;
    if (!mapped.Start(x.Display(), why))
        GTEST_SKIP() << "no window watcher for the on-screen test: " << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));
    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();

    // The trace tells what the first paint held; the devices' tasks start
    // as they are connected.
    const std::string trace = output.toStdString();
    const size_t painted = trace.find("TFrmHXRMain: first paint, 1 view windows shown");
    ASSERT_NE(painted, std::string::npos) << trace;
    for (const char *device : {"Starting Thread: ModuleKR5Auto", "Starting Thread: ModuleDrum"}) {
        const size_t arrived = trace.find(device);
        ASSERT_NE(arrived, std::string::npos) << device << "\n" << trace;
        EXPECT_LT(painted, arrived) << "the graph painted before " << device << "\n" << trace;
    }

    const unsigned long main = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(main, 0ul) << "the main window appears";
    ASSERT_TRUE(x.PlaceWindow(main, kWindowSize));
    const QPoint origin = x.WindowGeometry(main).topLeft();

    // Live: the graph's pane keeps changing as its line is extended.
    {
        QImage shot;
        const int changes = CountChanges(x, pane.translated(origin).adjusted(4, 4, -4, -4), 3, shot);
        Save(shot, "start-up-graph-live");
        output += hxr.readAll();
        ASSERT_GE(changes, 3) << "the graph grows live\n" << output.toStdString();
    }

    // Two windows were ever on the screen: the main window, and before it
    // the splash, gone since.
    const std::vector<unsigned long> windows = mapped.Mapped();
    ASSERT_EQ(windows.size(), 2u) << "the splash and the main window only:\n" << mapped.Text().toStdString();
    EXPECT_EQ(windows.back(), main);
    EXPECT_TRUE(mapped.Destroyed(windows.front())) << "the splash is gone";
    Close();
}

// The main window's place and state over the program's starts, under a real
// window manager (openbox), as the saved workspace and the screen show them.
// The window used to walk up and left at every start by its frame's caption
// and border (its saved corner went from Y 29 to 9, -11, -31, and after four
// starts its caption and menus were off the screen): the place was given
// before the window manager framed the window, and taken as its client
// area's.
TEST_F(HxrOnScreen, TheMainWindowStaysWhereItWasPutOverFiveStartsMaximisedOrNotAndComesBackOntoTheScreen)
{
    xscreen::XvfbSession x;
    QString why;
    const QSize screenSize(1280, 1024);
    if (!x.Start(why, screenSize) || !x.StartWindowManager(why))
        GTEST_SKIP() << "no virtual X server with a window manager for the on-screen test: " << why.toStdString();
    frametest::WriteEmptyWorkspace(app);
    const fs::path workspace = app / "lastWorkspace.kvwksp";
    const QRect screen(QPoint(0, 0), screenSize);
    const QPoint put(150, 90);
    // Each look at the screen runs X tools: a few a second are enough.
    const auto Poll = [](auto &&condition) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > kTimeoutMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    };

    // The main window's entry of the saved workspace: its state and corner.
    const auto saved = [&](int &state) {
        std::smatch m;
        const std::string text = ReadAll(workspace);
        state = -1;
        if (!std::regex_search(text, m,
                               std::regex("658D7A0A702B0F498A0B2DECCD75B6C0</Guid>[\\s\\S]*?<WindowState>(\\d+)</WindowState>"
                                          "[\\s\\S]*?<X>(-?\\d+)</X>\\s*<Y>(-?\\d+)</Y>")))
            return QPoint(-99999, -99999);
        state = std::stoi(m[1]);
        return QPoint(std::stoi(m[2]), std::stoi(m[3]));
    };
    // One start: the program until its main window is framed, `use` on it,
    // then the close that saves the workspace.
    QRect frame;
    const auto cycle = [&](const char *what, auto &&use) {
        SCOPED_TRACE(what);
        output.clear();
        ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));
        ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
        const unsigned long main = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
        ASSERT_NE(main, 0ul) << "the main window appears";
        ASSERT_TRUE(Poll([&] { return !(frame = x.FrameGeometry(main)).isNull(); }))
            << "the window manager frames it";
        use(main);
        Close();
    };
    const auto near = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; };

    cycle("put in place", [&](unsigned long main) {
        ASSERT_TRUE(x.Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(main),
                               QString::number(put.x()), QString::number(put.y())}));
        EXPECT_TRUE(Poll([&] { return near((frame = x.FrameGeometry(main)).topLeft(), put); }))
            << "moved to " << frame.x() << "," << frame.y();
    });
    ASSERT_FALSE(HasFatalFailure());
    int state = -1;
    EXPECT_TRUE(near(saved(state), put)) << saved(state).x() << "," << saved(state).y();
    for (int start = 2; start <= 5; ++start) {
        cycle("restarted", [&](unsigned long main) {
            EXPECT_TRUE(Poll([&] { return near((frame = x.FrameGeometry(main)).topLeft(), put); }))
                << "start " << start << ": the frame is at " << frame.x() << "," << frame.y();
            if (start == 5) {
                // Maximised as a user does it: a double click on the caption.
                ASSERT_TRUE(x.Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                       QString::number(frame.center().x()), QString::number(frame.top() + 6),
                                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                       QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("1")}));
                EXPECT_TRUE(Poll([&] { return x.IsMaximized(main); })) << "maximised";
            }
        });
        ASSERT_FALSE(HasFatalFailure());
        if (start < 5) {
            EXPECT_TRUE(near(saved(state), put)) << "start " << start << ": " << saved(state).x() << "," << saved(state).y();
        }
    }
    saved(state);
    EXPECT_EQ(state, 2) << "saved maximised";
    cycle("maximised", [&](unsigned long main) {
        EXPECT_TRUE(Poll([&] { return x.IsMaximized(main); })) << "comes back maximised";
    });
    ASSERT_FALSE(HasFatalFailure());
    saved(state);
    EXPECT_EQ(state, 2) << "and is saved maximised again";

    // Saved where no screen is (a screen that was unplugged): it comes back
    // wholly on this one.
    {
        std::string text = ReadAll(workspace);
        text = std::regex_replace(text, std::regex("(658D7A0A702B0F498A0B2DECCD75B6C0</Guid>[\\s\\S]*?<WindowState>)2"), "$010");
        text = std::regex_replace(text,
                                  std::regex("(658D7A0A702B0F498A0B2DECCD75B6C0</Guid>[\\s\\S]*?<X>)-?\\d+(</X>\\s*<Y>)-?\\d+"),
                                  "$013000$2-2000");
        std::ofstream(workspace, std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(saved(state), QPoint(3000, -2000));
        ASSERT_EQ(state, 0);
    }
    cycle("saved off the screen", [&](unsigned long main) {
        EXPECT_TRUE(Poll([&] { return screen.contains(frame = x.FrameGeometry(main)); }))
            << "the frame is at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    });
    EXPECT_TRUE(screen.contains(saved(state))) << saved(state).x() << "," << saved(state).y();
}


// A damaged last workspace used to be taken at a start and overwritten at the
// close by the first-start windows, and the user's gauge layout
// lastWorkspace0.kvgauge rewritten with the first-start gauge view's empty
// one; 7 of 54 damaged files were even taken without a word (a gauge layout
// saved in its place, a byte flipped in the blanks between elements). Now,
// for each kind of damage, through the real program: one message, which names
// the file it was kept as ("lastWorkspace.kvwksp.refused-<yyyyMMdd-HHmmss>"),
// the first-start windows, and at the close every other file of the user's
// folder as it was, byte for byte.
TEST_F(HxrOnScreen, ADamagedLastWorkspaceIsKeptAsideWithAMessageAndNoOtherFileIsRewritten)
{
    // The user's folder: two gauge views with their gauges and a graph as the
    // last workspace, and the same saved by name.
    frametest::WriteEmptyWorkspace(app);
    {
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        auto window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, kTimeoutMs));
        for (int v = 0; v < 2; ++v) {
            window->NewGaugeView->trigger();
            Settle();
            auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(view, nullptr);
            view->MDIHost()->setGeometry(10 + 330 * v, 10, 320, 300);
            auto *gauge = new TGDIplusKVGauge(view->GDIplusEditorPanel1);
            gauge->setGeometry(20, 40, 180 + 20 * v, 180 + 20 * v);
            gauge->SetTitle(v == 0 ? "Drum" : "Engine");
            view->GDIplusEditorPanel1->AddGauge(gauge);
        }
        window->NewGraphView->trigger();
        Settle();
        ASSERT_TRUE(window->SaveWorkspace(QString::fromStdString((app / "Templates" / "Race.kvwksp").string()), "Race"));
        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        ASSERT_TRUE(canClose);
        window.reset();
        SetCore(nullptr);
    }
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const fs::path workspace = app / "lastWorkspace.kvwksp";
    const std::string good = ReadAll(workspace);
    ASSERT_NE(good.find("<GaugeTemplates>lastWorkspace</GaugeTemplates>"), std::string::npos) << good;
    // Every file of the folder but the last workspace and the user settings
    // (the core saves those at every close, with the channels of the
    // devices it found).
    std::map<fs::path, std::string> before;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(app))
        if (entry.is_regular_file() && entry.path() != workspace && entry.path().parent_path() != app / "Users")
            before[entry.path()] = ReadAll(entry.path());
    ASSERT_TRUE(before.count(app / "lastWorkspace0.kvgauge") && before.count(app / "lastWorkspace1.kvgauge"));

    std::string blankFlipped = good;
    const size_t blank = good.find("\n  <Window>");
    ASSERT_NE(blank, std::string::npos);
    blankFlipped[blank + 1] = 'z';
    std::string nameFlipped = good;
    nameFlipped[good.find("<Visible>") + 1] ^= 0x20;
    const struct {
        const char *kind;
        std::string bytes;
    } cases[] = {
        {"cut off in the middle", good.substr(0, good.size() / 2)},
        {"a byte flipped in an element's name", nameFlipped},
        // Both used to be taken without a word.
        {"a gauge layout saved in its place", before[app / "lastWorkspace0.kvgauge"]},
        {"a byte flipped in the blank between two elements", blankFlipped},
    };

    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why) || !x.StartWindowManager(why))
        GTEST_SKIP() << "no virtual X server with a window manager for the on-screen test: " << why.toStdString();
    const std::regex asideName("lastWorkspace\\.kvwksp\\.refused-\\d{8}-\\d{6}");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        std::ofstream(workspace, std::ios::binary | std::ios::trunc) << c.bytes;
        output.clear();
        ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));
        // The message, answered as a user does; the start goes on after it.
        const unsigned long box = x.FindWindow(QStringLiteral("^Error!$"), kTimeoutMs);
        ASSERT_NE(box, 0ul) << "a message tells the user\n" << (output += hxr.readAll()).toStdString();
        if (hxrtest::PngDir()) {
            // Once it has painted.
            QImage shot;
            const QPoint middle = x.FrameGeometry(box).center();
            for (QElapsedTimer timer; !timer.isValid() || timer.elapsed() < kTimeoutMs; QThread::msleep(100)) {
                if (!timer.isValid())
                    timer.start();
                shot = x.Screenshot();
                if (!shot.isNull() && shot.rect().contains(middle) && qGray(shot.pixel(middle)) > 100)
                    break;
            }
            Save(shot, "damaged-last-workspace-message");
        }
        ASSERT_TRUE(x.Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(box),
                               QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
        Close();

        // Kept aside under its new name, which the message named.
        std::vector<fs::path> aside;
        for (const fs::directory_entry &entry : fs::directory_iterator(app))
            if (std::regex_match(entry.path().filename().string(), asideName))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << output.toStdString();
        EXPECT_EQ(ReadAll(aside[0]), c.bytes);
        EXPECT_NE(output.indexOf(QByteArray("It is kept as ") + QByteArray::fromStdString(aside[0].string())), -1)
            << output.toStdString();
        // The close saved the first-start windows in its place, and nothing else.
        EXPECT_NE(ReadAll(workspace).find("<ScreenResolution>"), std::string::npos);
        for (const auto &[path, bytes] : before)
            EXPECT_EQ(ReadAll(path), bytes) << path << " was rewritten";
        // Nothing new either but the simulated dyno's configuration file.
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(app))
            EXPECT_TRUE(!entry.is_regular_file() || entry.path() == workspace || entry.path() == aside[0] ||
                        before.count(entry.path()) || entry.path().parent_path() == app / "Users" ||
                        entry.path().filename() == "data7.cfg")
                << entry.path() << " is new";
        fs::remove(aside[0]);
    }
}

// The last workspace's floating tool windows were shown before the main
// window reached the screen, and the main window then came up over them: at
// every start the channel table (and the device and file managers) left
// floating beside the views lay hidden behind the main window. They now come
// back in front of it, where they were left. Shown before the window manager
// knew the main window, they were not taken as its tool windows either, and
// each click into the main window put it over them again: they now stay in
// front of it, and the main window keeps the focus at the start.
TEST_F(HxrOnScreen, AFloatingToolWindowOfTheLastWorkspaceComesBackInFrontOfTheMainWindow)
{
    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why) || !x.StartWindowManager(why))
        GTEST_SKIP() << "no virtual X server with a window manager for the on-screen test: " << why.toStdString();
    {
        IOTemplates workspace;
        workspace.New();
        // A floating tool window's entry, as the main window writes one for
        // a tool window left open beside it.
        WorkspaceFormRecord table;
        table.caption = "Table View";
        table.left = 120, table.top = 140, table.width = 420, table.height = 300;
        KVGUID guid;
        guid.SetText("5266E9255529384B812480658A3566CF"); // the channel table
        workspace.AddWindow(table, guid, {});
        workspace.SetFileName(app / "lastWorkspace.kvwksp");
        ASSERT_EQ(workspace.Save(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display(), {}));
    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
    const unsigned long main = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(main, 0ul) << "the main window appears";
    const unsigned long table = x.FindWindow(QStringLiteral("^Table View$"), kTimeoutMs);
    ASSERT_NE(table, 0ul) << "the channel table is shown";
    // The window manager's stacking order, bottom first.
    const auto above = [&] {
        const std::vector<unsigned long> order = x.StackingOrder();
        const auto at = [&](unsigned long w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        return at(table) < static_cast<long>(order.size()) && at(main) < at(table);
    };
    QElapsedTimer timer;
    timer.start();
    while (!above() && timer.elapsed() < 60000)
        QThread::msleep(200);
    Save(x.Screenshot(), "floating-table-in-front");
    EXPECT_TRUE(above()) << "the channel table lies behind the main window";

    // A click into the main window then put it over the table, which stayed
    // hidden behind it: the table now stays in front of its main window, as
    // a tool window of its owner does. The table is clicked first, so that
    // the main window's turn to be the active window shows that the window
    // manager has taken the click (and raised what it raises with it).
    const auto active = [&] {
        QString id;
        return x.Xdotool({QStringLiteral("getactivewindow")}, &id) ? id.trimmed().toULong() : 0ul;
    };
    const auto becomes = [&](unsigned long window) {
        timer.restart();
        while (active() != window && timer.elapsed() < 60000)
            QThread::msleep(200);
        return active() == window;
    };
    EXPECT_TRUE(becomes(main)) << "the main window has the focus at the start";
    const QRect mainFrame = x.FrameGeometry(main);
    const QRect tableFrame = x.FrameGeometry(table);
    ASSERT_FALSE(mainFrame.isNull());
    ASSERT_FALSE(tableFrame.isNull());
    // A point of the main window that the table leaves free.
    QPoint beside;
    for (const QPoint p : {QPoint(mainFrame.right() - 80, mainFrame.center().y()),
                           QPoint(mainFrame.center().x(), mainFrame.bottom() - 80),
                           QPoint(mainFrame.left() + 40, mainFrame.bottom() - 80)})
        if (mainFrame.contains(p) && !tableFrame.adjusted(-4, -4, 4, 4).contains(p)) {
            beside = p;
            break;
        }
    ASSERT_FALSE(beside.isNull()) << "the table covers the main window";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(x.Click(tableFrame.center()));
        ASSERT_TRUE(becomes(table)) << "the click makes the table the active window";
        ASSERT_TRUE(x.Click(beside));
        ASSERT_TRUE(becomes(main)) << "the click makes the main window the active window";
        timer.restart();
        while (!above() && timer.elapsed() < 60000)
            QThread::msleep(200);
        EXPECT_TRUE(above()) << "a click into the main window put it over the channel table";
        EXPECT_EQ(x.FrameGeometry(table), tableFrame) << "the table stays where it was";
    }
    Save(x.Screenshot(), "floating-table-in-front-after-clicks");
    Close();
}
