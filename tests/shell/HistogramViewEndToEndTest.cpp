// The histogram view in the real main window on the simulated dyno: opened
// from the View menu, a recorded pull opened as a run file, engine speed
// against throttle filled by the playing replay and then by "Show All".
// HXR_TEST_PNG_DIR keeps the pictures.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TPanelButton.h"
#include "core/AppMessages.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "documents/KVFileRunFile8.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "platform/trace/Trace.h"
#include "shell/TFrmHXRMain.h"
#include "simulator/PopulateSimulatedBus.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TAppHistogramView.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRpmUnit = 0xF0001;

double Rpm(double t) { return 2500 + 4500 * (t / 30000.0) + 400 * std::sin(t / 2300.0); }
double Throttle(double t) { return 52 + 46 * std::sin(t / 1700.0); }
double AirFuel(double t) { return 14.7 - 2.4 * Throttle(t) / 100.0 - (Rpm(t) - 2500) / 9000.0; }

class HistogramViewEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("histogram-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("histogram-settings").c_str(), 1);
        setenv("HXR_HID", "simulated", 1);
        hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), app / "Languages", "ENUENG_0409.so");
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        SetMessageBoxHook([](std::string_view, std::string_view, unsigned) { return IDNO; });
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1280, 860);
        window->show();
        Settle();
    }
    void TearDown() override
    {
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        window.reset();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        unsetenv("HXR_HID");
        SetMessageBoxHook({});
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A 30 s pull recorded as a binary run file.
    fs::path WritePull()
    {
        const fs::path path = app / "pull.kvl";
        KVFileRunFile8 run;
        const char *names[3] = {"Air/Fuel", "Throttle", "Engine Speed"};
        for (int c = 0; c < 3; ++c) {
            GenericChannel channel;
            channel.Name = names[c];
            channel.Unit = c == 2 ? kRpmUnit : 0;
            channel.ChanID.Kind = 10;
            channel.ChanID.ParamID = static_cast<uint32_t>(300 + c);
            channel.SetHistoryLimit(0);
            for (double t = 0; t <= 30000; t += c == 0 ? 50 : 20) {
                GenericSample s{c == 0 ? AirFuel(t) : c == 1 ? Throttle(t) : Rpm(t), t};
                channel.AddSample(&s);
            }
            run.WriteChannel(static_cast<uint16_t>(c), channel);
        }
        run.SetChannelCount(3);
        run.SetLogTimes(0, 30000);
        EXPECT_EQ(run.Save(path), 0);
        return path;
    }
    // Picks the X and Y axes the buttons name, as a user binds them.
    static void PickAxes(TAppHistogramView &view)
    {
        for (TPanelButton *button : {view.XAxisButton, view.YAxisButton}) {
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
            const std::string wanted = button->GetCaption();
            for (QAction *a : view.ChannelPopup->actions())
                if (a->data().toString().toStdString() == wanted)
                    a->trigger();
        }
    }
    // Closes the program as the user does (the workspace is saved) and
    // starts it again on the same program and settings folders.
    void Restart()
    {
        bool canClose = true;
        window->FormCloseQuery(window.get(), canClose);
        ASSERT_TRUE(canClose);
        window.reset();
        SetCore(nullptr);
        core.reset();
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1280, 860);
        window->show();
        Settle();
    }
    TAppHistogramView *Histogram()
    {
        for (QMdiSubWindow *sub : window->MDIClient->subWindowList())
            if (auto *view = qobject_cast<TAppHistogramView *>(sub->widget()))
                return view;
        return nullptr;
    }
    int Filled(const TAppHistogramView &view)
    {
        int cells = 0;
        for (const auto &column : view.cellCounts)
            for (int n : column)
                cells += n > 0;
        return cells;
    }

    fs::path app;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(HistogramViewEndToEnd, APlayingReplayFillsEngineSpeedAgainstThrottleAndShowAllTheWholeRun)
{
    core->GetUnitsManager()->FindGroup(static_cast<int32_t>(kRpmUnit))->SetDisplayUnit(1);
    window->NewHistogramView->trigger();
    Settle();
    const QList<QMdiSubWindow *> views = window->MDIClient->subWindowList();
    ASSERT_EQ(views.size(), 1);
    auto *view = qobject_cast<TAppHistogramView *>(views.last()->widget());
    ASSERT_NE(view, nullptr) << "the View menu opens a histogram window";
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Histogram"}));
    view->ShowChannelPopup = [](QMenu *) {};

    const fs::path path = WritePull();
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(path.string())});
    Settle();
    EXPECT_EQ(view->FileSelectedLabel->text(), "File Selected: pull.kvl");
    // A file that does not open used to be named as the selected one.
    const fs::path wrongKind = app / "wrongkind.kvl";
    std::ofstream(wrongKind) << "no run";
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(wrongKind.string())});
    Settle();
    EXPECT_EQ(view->FileSelectedLabel->text(), "File Selected: pull.kvl");
    ASSERT_EQ(view->XAxisButton->GetCaption(), "Throttle");
    ASSERT_EQ(view->YAxisButton->GetCaption(), "Engine Speed (RPM)");
    // Picking the two axes binds them (the first choices only name them).
    PickAxes(*view);
    ASSERT_NE(view->xChannel, nullptr);
    ASSERT_NE(view->yChannel, nullptr);

    window->ToggleLiveChannelsButton();
    ASSERT_TRUE(window->ToolButtonPlay->isEnabled());
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    ASSERT_TRUE(window->ReplayPlaying.load());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return Filled(*view) >= 6; }, 15000)) << Filled(*view);
    QTest::mouseClick(window->ToolButtonPlay, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(view->KVCustomStringGrid1->GetTraceOn());
    hxrtest::SavePng(window->grab(), QStringLiteral("hxr-histogram-main-playing.png"));

    TraceSink quiet = SetTraceSink([](std::string_view) {});
    view->ButtonShowAll->click();
    SetTraceSink(quiet);
    Settle();
    EXPECT_GT(Filled(*view), 30);
    hxrtest::SavePng(window->grab(), QStringLiteral("hxr-histogram-main-show-all.png"));

    // After a restart the workspace brings the window back; the view keeps no
    // setting of its own, so it shows its form's captions and nothing bound,
    // and once the run is open again the first names offered, which the
    // table follows when they are picked.
    Restart();
    view = Histogram();
    ASSERT_NE(view, nullptr) << "the last workspace's histogram window is back";
    view->ShowChannelPopup = [](QMenu *) {};
    EXPECT_EQ(view->XAxisButton->GetCaption(), " X-Axis");
    EXPECT_EQ(view->YAxisButton->GetCaption(), "Y-Axis");
    EXPECT_EQ(view->DataButton->GetCaption(), "Data:");
    EXPECT_EQ(view->xChannel, nullptr);
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(path.string())});
    ASSERT_TRUE(hxrtest::WaitFor(
        [&] {
            return view->FileSelectedLabel->text() == "File Selected: pull.kvl" &&
                   view->XAxisButton->GetCaption() == "Throttle";
        },
        10000))
        << view->XAxisButton->GetCaption();
    EXPECT_EQ(view->DataButton->GetCaption(), "Data: Air/Fuel");
    // The modules the start-up scan finds announce their channels when they
    // come, and each refresh empties the table until the axes are picked
    // again: picked until the table holds the run.
    SetTraceSink([](std::string_view) {});
    const bool filled = hxrtest::WaitFor(
        [&] {
            PickAxes(*view);
            view->ButtonShowAll->click();
            Settle();
            return Filled(*view) > 30;
        },
        30000);
    SetTraceSink(quiet);
    ASSERT_TRUE(filled) << Filled(*view);
    EXPECT_FALSE(view->KVCustomStringGrid1->GetCell(1, 0).empty()) << "the throttle's column headers";
    EXPECT_FALSE(view->KVCustomStringGrid1->GetCell(0, 1).empty()) << "the engine speed's row headers";
    hxrtest::SavePng(window->grab(), QStringLiteral("hxr-histogram-main-restarted.png"));
}
