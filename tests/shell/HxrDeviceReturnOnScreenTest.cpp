// A fuel device that leaves the bus and comes back while the real program
// runs on a virtual screen, each when the test sends it to the simulated bus
// (HXR_SIM_CONTROL=stdin) once the screen shows what comes before: the last
// workspace holds a gauge view with a bar gauge on the fuel controller's
// throttle position and the map editor on the controller's map. A cell is typed
// into the map (an edit saved nowhere yet); the controller leaves, the bar
// goes, the controller comes back and the bar shows the throttle position again.
// The map editor asks whether to get the device's map, instead of replacing
// the edit unasked; Cancel keeps the cell as typed, and the close still asks
// about the unsaved map.
//
// HXR_TEST_PNG_DIR keeps the screenshots.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/StringList.h"
#include "shell/TFrmHXRMain.h"
#include "simulator/PopulateSimulatedBus.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/XvfbSession.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormTBMain.h"
#include "views/TAppGauges.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 180000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";
const QSize kWindowSize(1270, 800);
constexpr const char *kLeft = "SimulatedBus: controller left the bus";
constexpr const char *kBack = "SimulatedBus: controller is back on the bus";

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool PureBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

// The longest run of pure blue in a column of the area, and where.
int BlueRun(const QImage &picture, const QRect &area, int *column = nullptr)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int best = 0;
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        int run = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            run = PureBlue(image.pixel(x, y)) ? run + 1 : 0;
            if (run > best) {
                best = run;
                if (column)
                    *column = x;
            }
        }
    }
    return best;
}

// The bar's length: the run of blue in the middle of the bar (the frame
// round the bar's track may be blue too, on some platforms).
int BarLength(const QImage &picture, const QRect &gauge, int column)
{
    return BlueRun(picture, QRect(column - 2, gauge.top(), 5, gauge.height()));
}

// Where the arrangement put things, in the main window's coordinates.
struct Places {
    QRect gauge;   // the bar gauge
    QRect cell;    // the map cell that is typed into
    QRect grid;    // the map's visible cells
    int bar = 0;   // the bar's length for the throttle at rest
    int column = 0; // a column in the middle of the bar
};

class HxrDeviceReturn : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("hxrreturn-app");
        settings = hxrtest::MakeTempDir("hxrreturn-settings");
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

    void Save(const QImage &image, const char *name) const
    {
        if (!m_pictures.isEmpty())
            image.save(QDir(m_pictures).filePath(QStringLiteral("return-") + QString::fromLatin1(name) + QStringLiteral(".png")));
    }

    // In this process: the gauge view and the map editor on the simulated
    // controller, placed and saved as the last workspace by the close.
    void Arrange(Places &places)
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
            window->NewTrimbay->trigger();
            Settle();
            auto *editor = qobject_cast<TFormTBMain *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(hxrtest::WaitFor([&] { return editor->currentTable != nullptr; }, 60000)) << "the map is read";
            editor->MDIHost()->setGeometry(330, 10, 900, 560);

            window->NewGaugeView->trigger();
            Settle();
            auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(view, nullptr);
            view->MDIHost()->setGeometry(10, 10, 310, 460);
            auto *gauge = new TGDIplusKVMultiBar(view->GDIplusEditorPanel1);
            gauge->setGeometry(20, 60, 120, 300);
            gauge->SetTitle("Throttle");
            gauge->SetMinValue(0.0);
            gauge->SetMaxValue(200.0);
            gauge->Set3D(false);
            gauge->SetFShowDigital(false);
            gauge->SetFShowRangeLines(false);
            gauge->SetColor1(clBlue);
            gauge->SetColor2(clBlue);
            gauge->SetColor3(clBlue);
            gauge->SetColor4(clBlue);
            view->GDIplusEditorPanel1->AddGauge(gauge);
            gauge->ChannelNames = std::make_unique<TStringList>();
            gauge->ChannelNames->Add("Throttle Pos (ticks)");
            gauge->SetNumChannels(1);
            view->GDIplusEditorPanel1->SetEditMode(false);
            core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
            Settle();

            places.gauge = QRect(gauge->mapTo(window.get(), QPoint(0, 0)), gauge->size());
            ASSERT_TRUE(hxrtest::WaitFor(
                [&] {
                    Settle();
                    places.bar = BlueRun(window->grab().toImage(), places.gauge, &places.column);
                    return places.bar > 10;
                },
                60000))
                << "the bar shows the controller's throttle position here too";
            TKVCustomStringGrid *grid = editor->StringGrid1;
            const TRect cell = grid->CellRect(2, 2);
            places.cell = QRect(grid->mapTo(window.get(), QPoint(cell.Left, cell.Top)),
                                QSize(cell.Right - cell.Left, cell.Bottom - cell.Top));
            const TRect last = grid->CellRect(4, 4);
            places.grid = QRect(grid->mapTo(window.get(), QPoint(0, 0)),
                                grid->mapTo(window.get(), QPoint(last.Right, last.Bottom)));
            Save(window->grab().toImage(), "reference");
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
            ASSERT_TRUE(canClose);
        }
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        ASSERT_TRUE(boxes.empty()) << boxes.front();
    }

    void StartHxr(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        // The X keyboard library reads past its own strings' ends with
        // strndup, which the strict string checks report.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
        env.insert("HXR_TRACE", "1");
        env.insert("HXR_SIM_CONTROL", "stdin");
        hxr.setProcessEnvironment(env);
        hxr.setProcessChannelMode(QProcess::MergedChannels);
        hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
        ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
    }

    void ReadOutput() { output += hxr.readAll(); }

    // Takes screenshots until the condition holds for one; the last one.
    template <class Pred> bool UntilScreen(const xscreen::XvfbSession &x, Pred pred, QImage &shot, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            ReadOutput();
            shot = x.Screenshot();
            if (!shot.isNull() && pred(shot))
                return true;
            QThread::msleep(200);
        } while (timer.elapsed() < timeoutMs && hxr.state() != QProcess::NotRunning);
        return false;
    }

    bool WaitForOutput(const char *text, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text) && timer.elapsed() < timeoutMs && hxr.state() != QProcess::NotRunning) {
            hxr.waitForReadyRead(100);
            ReadOutput();
        }
        return output.contains(text);
    }

    // Sends the simulated bus a command and waits until it is carried out.
    bool Send(const std::string &command)
    {
        const QByteArray done = QByteArray::fromStdString("SimulatedBus: done \"" + command + "\"");
        ReadOutput();
        const qsizetype before = output.count(done);
        hxr.write(QByteArray::fromStdString(command + "\n"));
        if (!hxr.waitForBytesWritten(kTimeoutMs) && hxr.bytesToWrite() > 0)
            return false;
        QElapsedTimer timer;
        timer.start();
        while (output.count(done) <= before && timer.elapsed() < kTimeoutMs && hxr.state() != QProcess::NotRunning) {
            hxr.waitForReadyRead(100);
            ReadOutput();
        }
        return output.count(done) > before;
    }

    bool Visible(const xscreen::XvfbSession &x, const QString &title) const
    {
        QString found;
        return x.Xdotool({"search", "--onlyvisible", "--name", title}, &found) && !found.trimmed().isEmpty();
    }

    fs::path app, settings;
    std::vector<std::string> boxes;
    QProcess hxr;
    QByteArray output;

private:
    std::string m_savedApp, m_savedSettings;
    QString m_pictures;
};

} // namespace

TEST_F(HxrDeviceReturn, AFuelDeviceThatLeavesAndComesBackKeepsTheMapEditsAndItsGaugeShowsItAgain)
{
    Places places;
    ASSERT_NO_FATAL_FAILURE(Arrange(places));

    xscreen::XvfbSession x;
    QString why;
    if (!x.Start(why))
        GTEST_SKIP() << "no virtual X server for the on-screen test: " << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartHxr(x.Display()));
    ASSERT_TRUE(WaitForOutput(kStarted)) << output.toStdString();
    const unsigned long id = x.FindWindow(QStringLiteral("Halvexor"), kTimeoutMs);
    ASSERT_NE(id, 0ul) << "the main window appears";
    ASSERT_TRUE(x.PlaceWindow(id, kWindowSize));
    const QPoint origin = x.WindowGeometry(id).topLeft();
    const QRect gauge = places.gauge.translated(origin);
    const QRect cell = places.cell.translated(origin);
    const int column = places.column + origin.x();

    // The gauge shows the throttle position, and the map's cells have settled.
    QImage shot;
    // The real window draws the gauge a little smaller than this process
    // does: the bar is measured on the screen once it holds still.
    int shown = -1;
    ASSERT_TRUE(UntilScreen(
        x,
        [&](const QImage &s) {
            const int length = BarLength(s, gauge, column);
            const bool steady = length > 10 && length == shown;
            shown = length;
            return steady;
        },
        shot))
        << "bar " << BarLength(shot, gauge, column) << " (" << places.bar << " here)" << (Save(shot, "no-bar"), "\n")
        << output.toStdString();
    QImage unedited;
    QImage previous;
    ASSERT_TRUE(UntilScreen(
        x,
        [&](const QImage &s) {
            const QImage grid = s.copy(places.grid.translated(origin));
            const bool steady = !previous.isNull() && xscreen::MeanDifference(previous, grid) < 0.01;
            previous = grid;
            return steady;
        },
        unedited));
    Save(unedited, "before-edit");

    // A value typed into a cell, each step once the one before it shows:
    // the click selects the cell, the digit opens its editor, Tab stores the
    // value and moves on.
    QImage edited = unedited;
    const auto changes = [&](const char *what, const QStringList &input) {
        const QImage from = edited.copy(cell);
        QImage last = from;
        EXPECT_TRUE(x.Xdotool(input)) << what;
        const bool changed = UntilScreen(
            x,
            [&](const QImage &s) {
                const QImage now = s.copy(cell);
                const bool settled = xscreen::MeanDifference(now, from) > 1.0 && xscreen::MeanDifference(now, last) < 0.01;
                last = now;
                return settled;
            },
            edited, 30000);
        EXPECT_TRUE(changed) << what;
        return changed;
    };
    ASSERT_TRUE(changes("the click selects the cell", {"mousemove", "--sync", QString::number(cell.center().x()),
                                                       QString::number(cell.center().y()), "click", "1"}));
    ASSERT_TRUE(changes("the digit opens the cell's editor", {"key", "7"}));
    ASSERT_TRUE(changes("Tab stores the value and moves on", {"key", "Tab"}));
    Save(edited, "edited");
    ReadOutput();
    ASSERT_FALSE(output.contains(kLeft)) << "the controller left before it was sent away";

    // The controller leaves: its channel goes, and with it the bar.
    ASSERT_TRUE(Send("unplug controller")) << output.toStdString();
    ASSERT_TRUE(WaitForOutput(kLeft)) << output.toStdString();
    ASSERT_TRUE(UntilScreen(x, [&](const QImage &s) { return BarLength(s, gauge, column) < 3; }, shot, 60000))
        << "the bar goes with the controller: " << BarLength(shot, gauge, column);
    Save(shot, "away");

    // It comes back: the bar shows its throttle position again, and the map
    // editor asks before it would take the device's map over the edit.
    ASSERT_TRUE(Send("plug controller")) << output.toStdString();
    ASSERT_TRUE(WaitForOutput(kBack)) << output.toStdString();
    ASSERT_TRUE(UntilScreen(x, [&](const QImage &s) { return std::abs(BarLength(s, gauge, column) - shown) <= 3; }, shot,
                            60000))
        << "the bar is back: " << BarLength(shot, gauge, column) << " of " << shown;
    const unsigned long question = x.FindWindow(QStringLiteral("^Attention!$"), 60000);
    ASSERT_NE(question, 0ul) << "the map editor asks about the device's map\n" << output.toStdString();
    ASSERT_TRUE(x.Xdotool({"windowfocus", "--sync", QString::number(question)}));
    ASSERT_TRUE(x.Xdotool({"key", "Escape"}));
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !Visible(x, QStringLiteral("^Attention!$")); }, 30000))
        << "Cancel closes the question";

    // Cancel kept the typed value.
    ASSERT_TRUE(UntilScreen(
        x, [&](const QImage &s) { return xscreen::MeanDifference(s.copy(cell), edited.copy(cell)) < 1.0; }, shot,
        30000))
        << "the cell shows the typed value still" << (Save(shot, "lost"), "");
    Save(shot, "kept");
    EXPECT_GT(xscreen::MeanDifference(shot.copy(cell), unedited.copy(cell)), 2.0);

    // The close asks about the map that is still unsaved; No lets it end.
    hxr.terminate();
    const unsigned long save = x.FindWindow(QStringLiteral("^Save$"), kTimeoutMs);
    ASSERT_NE(save, 0ul) << "the close asks about the unsaved map\n" << output.toStdString();
    ASSERT_TRUE(x.Xdotool({"windowfocus", "--sync", QString::number(save)}));
    ASSERT_TRUE(x.Xdotool({"key", "n"}));
    EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
    ReadOutput();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(hxr.exitCode(), 0) << output.toStdString();
}
