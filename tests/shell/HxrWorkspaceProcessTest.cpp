// The last workspace through the real program: an arrangement made in this
// process on the simulated dyno (two gauge views with gauges bound to the
// drum, a graph view, the device manager docked) is saved as the last workspace; `hxr`
// starts with it, offscreen on the simulated bus, on a main window of another
// size, and writes it back at its close: the same views, gauges, bindings and
// docking, every position scaled by the change of size.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "platform/vcl/StringList.h"
#include "simulator/PopulateSimulatedBus.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/PLC_AppGraphView.h"
#include "views/TAppGauges.h"
#include "views/TAppGraphView.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;
constexpr const char *kStarted = "Starting Thread: FormHXRMain-Thread";

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of every element of that name, in document order.
std::vector<std::string> Elements(const std::string &text, const std::string &name)
{
    std::vector<std::string> found;
    const std::regex element("<" + name + ">([^<]*)</" + name + ">");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// The left edge of the first element of that name (a rectangle).
int First(const std::string &text, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("<" + name + ">[\\s\\S]*?<Corner>\\s*<X>(-?\\d+)</X>")))
        return -1;
    return std::stoi(m[1]);
}

// The left edge of the window entry of that plug-in kind, and how many there are.
int WindowCorner(const std::string &text, const std::string &guid, int &count)
{
    count = 0;
    int x = -1;
    const std::regex entry("<Guid>" + guid + "</Guid>[\\s\\S]*?<Corner>\\s*<X>(-?\\d+)</X>");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it, ++count)
        x = std::stoi((*it)[1]);
    return x;
}

class HxrWorkspaceProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("hxrws-app");
        settings = hxrtest::MakeTempDir("hxrws-settings");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", settings.c_str(), 1);
        setenv("HXR_HID", "simulated", 1);
        SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
    }
    void TearDown() override
    {
        unsetenv("HXR_HID");
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    static bool WaitForOutput(QProcess &process, QByteArray &output, const char *text)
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

    // Runs the program until it has started and its gauges had time to bind,
    // then asks it to close as a session does.
    void RunProgram(QByteArray &out)
    {
        QProcess hxr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
        env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
        env.insert("HXR_HID", "simulated");
        hxr.setProcessEnvironment(env);
        hxr.setProcessChannelMode(QProcess::MergedChannels);
        hxr.start(QStringLiteral(HXR_EXECUTABLE), {});
        ASSERT_TRUE(hxr.waitForStarted(kTimeoutMs)) << hxr.errorString().toStdString();
        ASSERT_TRUE(WaitForOutput(hxr, out, kStarted)) << out.toStdString();
        hxrtest::WaitFor([] { return false; }, 3000); // a few gauge refreshes
        hxr.terminate();
        EXPECT_TRUE(hxr.waitForFinished(kTimeoutMs));
        out += hxr.readAll();
        EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(hxr.exitCode(), 0) << out.toStdString();
    }

    fs::path app;
    fs::path settings;
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(HxrWorkspaceProcess, TheProgramComesBackWithTheLastWorkspacesViewsGaugesAndDocking)
{
    // The arrangement, made in the real main window of this process.
    {
        frametest::WriteEmptyWorkspace(app);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        auto window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
        ASSERT_NE(window->DeviceManagerForm, nullptr);
        ASSERT_TRUE(window->DeviceManagerForm->ManualDock(window->LeftPanel));
        window->DeviceManagerForm->setVisible(true);
        const char *titles[2][2] = {{"Drum", "Speed"}, {"Roller", "Speed"}};
        for (int v = 0; v < 2; ++v) {
            window->NewGaugeView->trigger();
            hxrtest::WaitFor([] { return false; }, 50);
            auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
            ASSERT_NE(view, nullptr);
            view->MDIHost()->setGeometry(10 + 450 * v, 20, 430, 340);
            auto *gauge = new TGDIplusKVGauge(view->GDIplusEditorPanel1);
            gauge->setGeometry(20, 60, 200, 200);
            gauge->SetTitle(titles[v][0]);
            gauge->SetMaxValue(80.0);
            view->GDIplusEditorPanel1->AddGauge(gauge);
            gauge->ChannelNames = std::make_unique<TStringList>();
            gauge->ChannelNames->Add(titles[v][1]);
            gauge->SetNumChannels(1);
            view->RefreshChannelList();
            ASSERT_TRUE(hxrtest::WaitFor([&] { return gauge->GetDisplayValue() > gauge->GetMinimumValue(); }, 20000))
                << "bound to the simulated drum";
        }
        window->NewGraphView->trigger();
        hxrtest::WaitFor([] { return false; }, 50);
        auto *graph = qobject_cast<TAppGraphView *>(window->MDIClient->subWindowList().last()->widget());
        ASSERT_NE(graph, nullptr);
        graph->MDIHost()->setGeometry(120, 380, 500, 300);
        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        ASSERT_TRUE(canClose);
        window.reset();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
    }
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const fs::path workspace = app / "lastWorkspace.kvwksp";
    const std::string saved = ReadAll(workspace);
    ASSERT_EQ(Elements(saved, "GaugeTemplates"), (std::vector<std::string>{"lastWorkspace", "lastWorkspace"}));
    ASSERT_NE(saved.find("<Name>LeftPanel</Name>"), std::string::npos);
    const std::string layout0 = ReadAll(app / "lastWorkspace0.kvgauge");
    const std::string layout1 = ReadAll(app / "lastWorkspace1.kvgauge");
    ASSERT_EQ(First(layout1, "Location"), 460);
    int graphs = 0;
    const int graphX = WindowCorner(saved, PLC_AppGraphView::kGUIDText, graphs);
    ASSERT_EQ(graphs, 1) << saved;

    // Saved, as the file now says, on a main window half the size of the one
    // the program will restore: every position is doubled.
    const std::smatch width = [&] {
        std::smatch m;
        std::regex_search(saved, m, std::regex("<ScreenResolution>\\s*<X>(\\d+)</X>\\s*<Y>(\\d+)</Y>"));
        return m;
    }();
    ASSERT_EQ(width.size(), 3u);
    const int x = std::stoi(width[1]);
    const int y = std::stoi(width[2]);
    {
        std::string halved = std::regex_replace(saved, std::regex("<ScreenResolution>\\s*<X>\\d+</X>\\s*<Y>\\d+</Y>"),
                                                "<ScreenResolution><X>" + std::to_string(x / 2) + "</X><Y>" +
                                                    std::to_string(y / 2) + "</Y>");
        std::ofstream(workspace, std::ios::binary | std::ios::trunc) << halved;
    }

    QByteArray out;
    RunProgram(out);
    EXPECT_EQ(out.indexOf("workspace refused"), -1) << out.toStdString();
    EXPECT_EQ(out.indexOf("could not be saved"), -1) << out.toStdString();

    // Written back at the close: the program had the same windows.
    const std::string back = ReadAll(workspace);
    EXPECT_EQ(Elements(back, "GaugeTemplates"), (std::vector<std::string>{"lastWorkspace", "lastWorkspace"}));
    const std::string back0 = ReadAll(app / "lastWorkspace0.kvgauge");
    const std::string back1 = ReadAll(app / "lastWorkspace1.kvgauge");
    EXPECT_EQ(Elements(back0, "Title"), Elements(layout0, "Title"));
    EXPECT_EQ(Elements(back1, "Title"), Elements(layout1, "Title"));
    // The channel's name is written only for a gauge that is fed from it.
    EXPECT_EQ(Elements(back0, "ChannelName"), (std::vector<std::string>{"Speed"})) << back0;
    EXPECT_EQ(Elements(back1, "ChannelName"), (std::vector<std::string>{"Speed"}));
    EXPECT_EQ(Elements(back1, "ChanHardwareID"), Elements(layout1, "ChanHardwareID"));
    EXPECT_EQ(First(back1, "Location"), static_cast<int>(460 * (static_cast<float>(x) / static_cast<float>(x / 2))))
        << "the gauge view's place, scaled";
    EXPECT_EQ(WindowCorner(back, PLC_AppGraphView::kGUIDText, graphs),
              static_cast<int>(graphX * (static_cast<float>(x) / static_cast<float>(x / 2))))
        << "the graph view's place, scaled";
    EXPECT_EQ(graphs, 1) << "the graph view came back once";
    // The device manager is still docked in the left panel.
    std::smatch left;
    ASSERT_TRUE(std::regex_search(back, left,
                                  std::regex("<Name>LeftPanel</Name>[\\s\\S]*?<BinaryData[^>]*>([0-9A-F]*)</BinaryData>")));
    QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(left[1]));
    EXPECT_TRUE(bytes.contains("FrmDeviceManager")) << left[1];
}

// The gauges of the last workspace used to shrink at every close and start (a
// round gauge of 250 came back 128, then 63, then 30 pixels): five restarts
// now write back every gauge's rectangle and the view's bounds unchanged.
TEST_F(HxrWorkspaceProcess, FiveRestartsKeepEveryGaugesRectangle)
{
    {
        frametest::WriteEmptyWorkspace(app);
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        auto window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
        window->NewGaugeView->trigger();
        hxrtest::WaitFor([] { return false; }, 50);
        auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
        ASSERT_NE(view, nullptr);
        view->MDIHost()->setGeometry(10, 20, 640, 420);
        auto *round = new TGDIplusKVGauge(view->GDIplusEditorPanel1);
        round->setGeometry(20, 40, 250, 250);
        round->SetTitle("Round");
        view->GDIplusEditorPanel1->AddGauge(round);
        auto *bar = new TGDIplusKVMultiBar(view->GDIplusEditorPanel1);
        bar->setGeometry(300, 30, 80, 260);
        view->GDIplusEditorPanel1->AddGauge(bar);
        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        ASSERT_TRUE(canClose);
        window.reset();
        SetCore(nullptr);
        core.reset();
    }
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const fs::path layout = app / "lastWorkspace0.kvgauge";
    const std::string first = ReadAll(layout);
    const std::vector<std::string> positions = Elements(first, "Height");
    ASSERT_GE(positions.size(), 3u) << first; // the window, the logo and each gauge
    const auto rectangles = [](const std::string &text) {
        std::vector<std::string> all;
        const std::regex rect("<(Location|VelmoraLogoLocation|Position)>[\\s\\S]*?</\\1>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), rect); it != std::sregex_iterator(); ++it)
            all.push_back(std::regex_replace(it->str(), std::regex("\\s+"), ""));
        return all;
    };
    const std::vector<std::string> saved = rectangles(first);
    ASSERT_EQ(saved.size(), 4u) << first;
    EXPECT_NE(saved[2].find("<Height>250</Height>"), std::string::npos) << saved[2];
    EXPECT_NE(saved[3].find("<Height>260</Height>"), std::string::npos) << saved[3];
    for (int restart = 1; restart <= 5; ++restart) {
        QByteArray out;
        RunProgram(out);
        EXPECT_EQ(rectangles(ReadAll(layout)), saved) << "after restart " << restart;
    }
}
