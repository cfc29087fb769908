// The gauge view in the real main window on the simulated dyno: opened from
// the View menu, a round gauge bound to the drum's speed moves, its layout
// is saved, the view closed and freed, and a new view loads the layout with
// the gauge bound again; after a restart the view lists the named layouts; a
// run of the older dyno software shows its computed channels. Through the
// real `hxr`: the last workspace's trend of one channel stays one channel,
// and in Replay the gauges bound to the drum's "Speed" show a run's
// "Speed 1". Set HXR_TEST_PNG_DIR to keep the pictures of four gauges and of
// the older run's gauges.

// Before any Qt header: its "signals" keyword would rename a field there.
#include "tests/runs/LegacyFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "core/PluginInfo.h"
#include "core/PluginManager.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/HardwareManager.h"
#include "hardware/ModuleIds.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "platform/text/Text.h"
#include "platform/vcl/StringList.h"
#include "shell/TFrmHXRMain.h"
#include "simulator/PopulateSimulatedBus.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "runs/ReplayFile.h"
#include "views/PLC_AppGaugeView.h"
#include "views/TAppGauges.h"
#include "views/TSaveWindow.h"

namespace fs = std::filesystem;

namespace {

class GaugeViewEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("gauges-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("gauges-settings").c_str(), 1);
        frametest::WriteEmptyWorkspace(app);
        setenv("HXR_HID", "simulated", 1);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDNO;
        });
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

    // The drum's channel of that name. Its channels come only once the
    // start-up scan has found the simulated gateway and the drum module
    // behind it has connected, which on a loaded machine can take seconds;
    // a scan that missed the gateway altogether is made again once.
    GenericChannel *DrumChannel(const std::string &name)
    {
        GenericChannel *found = nullptr;
        if (hxrtest::WaitFor([&] { return (found = FindDrumChannel(name)) != nullptr; }, 20000))
            return found;
        core->GetHardwareManager()->ScanHIDDevices();
        core->GetHardwareManager()->ScanCANExtModules();
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        hxrtest::WaitFor([&] { return (found = FindDrumChannel(name)) != nullptr; }, 20000);
        return found;
    }
    GenericChannel *FindDrumChannel(const std::string &name)
    {
        KVListT<GenericChannel> channels;
        ChannelID filter;
        filter.Kind = kModuleKindDrum;
        core->GetChannelFactory()->FindMatching(&channels, filter, 0);
        GenericChannel *found = nullptr;
        for (GenericChannel *c = channels.First(); c; c = channels.Next())
            if (c->Name == name)
                found = c;
        channels.Clear(false);
        return found;
    }

    TAppGauges *OpenGaugeView()
    {
        const int before = window->MDIClient->subWindowList().size();
        window->NewGaugeView->trigger();
        Settle();
        const QList<QMdiSubWindow *> views = window->MDIClient->subWindowList();
        if (views.size() != before + 1)
            return nullptr;
        return qobject_cast<TAppGauges *>(views.last()->widget());
    }

    template <class G> G *AddGauge(TAppGauges &view, QRect bounds, const std::string &channel, const char *title)
    {
        auto *gauge = new G(view.GDIplusEditorPanel1);
        gauge->setGeometry(bounds);
        gauge->SetTitle(title);
        view.GDIplusEditorPanel1->AddGauge(gauge);
        // What the gauge's settings dialog does when a channel is picked.
        gauge->ChannelNames = std::make_unique<TStringList>();
        gauge->ChannelNames->Add(channel);
        gauge->SetNumChannels(1);
        return gauge;
    }

    fs::path app;
    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

TEST_F(GaugeViewEndToEnd, ARoundGaugeOnTheDrumSpeedMovesAndComesBackBoundFromItsLayout)
{
    GenericChannel *speed = DrumChannel("Speed");
    ASSERT_NE(speed, nullptr) << "the simulated drum's speed channel";
    core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    Settle();

    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges"}));
    // The round-gauge tool and a drag on the panel place the gauge.
    view->ToolButton2->trigger();
    TGDIplusEditorPanel &panel = *view->GDIplusEditorPanel1;
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(40, 80));
    QTest::mouseMove(&panel, QPoint(150, 190));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(260, 300));
    ASSERT_EQ(panel.GaugeCount(), 2);
    auto *round = dynamic_cast<TGDIplusKVGauge *>(panel.Record(1).Gauge);
    ASSERT_NE(round, nullptr);
    round->SetTitle("Drum");
    round->SetMinValue(0.0);
    round->SetMaxValue(80.0);
    // What the gauge's settings dialog does when the channel is picked.
    round->ChannelNames = std::make_unique<TStringList>();
    round->ChannelNames->Add("Speed");
    round->SetNumChannels(1);
    EXPECT_TRUE(panel.DidItChange());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return round->GetDisplayValue() > round->GetMinimumValue(); }, 30000))
        << round->GetDisplayValue();

    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TSaveWindow *>(w); dialog && dialog->isVisible()) {
                dialog->ComboBox1->setEditText(QStringLiteral("Drum check"));
                dialog->OKButton->click();
            }
    });
    view->SaveLayoutButton->trigger();
    Settle();
    ASSERT_TRUE(fs::is_regular_file(app / "Templates" / "Gauges" / "Drum check.kvgauge"));

    QPointer<TAppGauges> closed(view);
    window->CloseWindow->trigger();
    EXPECT_TRUE(window->TabSet1->Tabs().isEmpty());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return closed.isNull(); }, 20000)) << "freed by the clean-up timer";
    {
        KVListT<PluginInfo> open;
        KVGUID gauges;
        gauges.SetText(PLC_AppGaugeView::kGUIDText);
        core->GetPluginManager()->EnumerateOpenByGUID(&open, gauges);
        EXPECT_EQ(open.Count(), 0) << "the closed view's plug-in is closed and its slot free";
        open.Clear(true);
    }

    TAppGauges *again = OpenGaugeView();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->LayoutSelector->findText(QStringLiteral("Drum check")), 0);
    again->LayoutSelector->setCurrentIndex(0);
    again->LayoutSelectorSelect();
    Settle();
    ASSERT_EQ(again->GDIplusEditorPanel1->GaugeCount(), 2);
    auto *back = dynamic_cast<TGDIplusKVGauge *>(again->GDIplusEditorPanel1->Record(1).Gauge);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTitle(), "Drum");
    EXPECT_TRUE(hxrtest::WaitFor([&] { return back->GetDisplayValue() > back->GetMinimumValue(); }, 30000))
        << "the loaded gauge is bound to the drum's speed again";
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges"}));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

// After a restart a tuner found the view's layout selector empty. The view
// comes back with the last workspace's own layout file, not a named layout,
// so no name is chosen in the selector (as the workspace's restore has it);
// every named layout is listed to pick from, and picking one loads it.
TEST_F(GaugeViewEndToEnd, AfterARestartTheSelectorListsTheNamedLayoutsWithNoneChosen)
{
    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    AddGauge<TGDIplusKVGauge>(*view, {20, 70, 200, 200}, "Speed", "Race gauge");
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TSaveWindow *>(w); dialog && dialog->isVisible()) {
                dialog->ComboBox1->setEditText(QStringLiteral("Race"));
                dialog->OKButton->click();
            }
    });
    view->SaveLayoutButton->trigger();
    Settle();
    ASSERT_EQ(view->LayoutSelector->currentText(), "Race");
    AddGauge<TGDIplusKVGauge>(*view, {240, 70, 200, 200}, "Speed", "Workspace gauge");

    // The close saves the last workspace; the next start restores it.
    bool canClose = false;
    window->FormCloseQuery(window.get(), canClose);
    ASSERT_TRUE(canClose);
    window.reset();
    SetCore(nullptr);
    core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    window = std::make_unique<TFrmHXRMain>();
    window->resize(1280, 860);
    window->show();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 60000));
    Settle();
    const QList<QMdiSubWindow *> views = window->MDIClient->subWindowList();
    ASSERT_EQ(views.size(), 1);
    auto *back = qobject_cast<TAppGauges *>(views.first()->widget());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GDIplusEditorPanel1->GaugeCount(), 3) << "the last workspace's layout, both gauges";
    EXPECT_EQ(back->LayoutSelector->count(), 1);
    EXPECT_EQ(back->LayoutSelector->itemText(0), "Race");
    EXPECT_EQ(back->LayoutSelector->currentIndex(), -1);
    EXPECT_TRUE(back->LayoutSelector->currentText().isEmpty());
    back->LayoutSelector->setCurrentIndex(0);
    back->LayoutSelectorSelect();
    Settle();
    ASSERT_EQ(back->GDIplusEditorPanel1->GaugeCount(), 2);
    EXPECT_EQ(back->GDIplusEditorPanel1->Record(1).Gauge->GetTitle(), "Race gauge");
    EXPECT_EQ(back->LayoutSelector->currentText(), "Race");
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

TEST_F(GaugeViewEndToEnd, AGaugeViewOfFourGaugesOnTheSimulatedDynoRenders)
{
    ASSERT_NE(DrumChannel("Speed"), nullptr);
    // Chosen for the run in the device manager: offered to the gauges.
    for (const char *name : {"Power 1", "Cell Torque"}) {
        GenericChannel *channel = DrumChannel(name);
        ASSERT_NE(channel, nullptr) << name;
        std::lock_guard<GenericChannel> lock(*channel);
        channel->SetActive(true);
    }
    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    view->MDIHost()->setGeometry(10, 10, 900, 560);
    Settle();
    auto *speed = AddGauge<TGDIplusKVGauge>(*view, {20, 70, 250, 250}, "Speed", "Drum Speed");
    speed->SetMaxValue(80.0);
    auto *power = AddGauge<TGDIplusKVGauge>(*view, {290, 70, 250, 250}, "Power 1", "Power");
    power->SetMaxValue(200.0);
    auto *display = AddGauge<TGDIplusKV7SegDisp>(*view, {570, 80, 280, 110}, "Speed", "Speed");
    display->SetMinValue(0.0);
    display->SetMaxValue(200.0);
    auto *torque = AddGauge<TGDIplusKVMultiBar>(*view, {570, 220, 280, 200}, "Cell Torque", "Torque");
    torque->SetMaxValue(100.0);
    TStringList bars;
    bars.Add("Cell");
    torque->SetTitle2(bars);
    view->GDIplusEditorPanel1->DeselectAll();
    view->RefreshChannelList();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return speed->GetDisplayValue() > 0.0; }, 30000));
    hxrtest::WaitFor([] { return false; }, 600); // a few refresh steps
    const QImage image = window->grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("gauges.png"));
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges"}));
    // The round gauge's face is drawn on the panel, not the document area's grey.
    const QPoint centre = speed->mapTo(window.get(), speed->rect().center());
    EXPECT_NE(image.pixelColor(centre), QColor(0xAB, 0xAB, 0xAB));
}

TEST_F(GaugeViewEndToEnd, AFourthGaugeViewWaitsUntilAClosedOneIsFreed)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(OpenGaugeView(), nullptr) << i;
    EXPECT_EQ(window->TabSet1->Tabs(), QStringList({"Gauges", "Gauge1", "Gauge2"}));
    EXPECT_EQ(OpenGaugeView(), nullptr) << "the fourth is refused";
    EXPECT_EQ(window->MDIClient->subWindowList().size(), 3);

    auto *last = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
    ASSERT_NE(last, nullptr);
    QPointer<TAppGauges> closed(last);
    last->SysCommand(SC_CLOSE);
    EXPECT_EQ(OpenGaugeView(), nullptr) << "a closed window holds its slot until the clean-up frees it";
    ASSERT_TRUE(hxrtest::WaitFor([&] { return closed.isNull(); }, 20000));
    EXPECT_NE(OpenGaugeView(), nullptr) << "the freed slot opens a new view";
    EXPECT_EQ(window->TabSet1->count(), 3);
}

TEST_F(GaugeViewEndToEnd, AnOlderRunsComputedChannelsShowInAGaugeViewAtTheReplayPosition)
{
    // A pull of the older software: drum tooth intervals shrinking, so the
    // drum speeds up and power and speed are computed from the intervals.
    const legacyfiles::M301Run m301 = legacyfiles::SpeedingDrumM301();
    TAppGauges *view = OpenGaugeView();
    ASSERT_NE(view, nullptr);
    view->MDIHost()->setGeometry(10, 10, 640, 420);
    Settle();
    auto *power = AddGauge<TGDIplusKVGauge>(*view, {20, 70, 250, 250}, "Power", "Power");
    power->SetMaxValue(10.0);
    auto *speed = AddGauge<TGDIplusKV7SegDisp>(*view, {300, 80, 300, 110}, "Speed", "Speed");
    speed->SetMinValue(0.0);
    speed->SetMaxValue(200.0);
    view->GDIplusEditorPanel1->DeselectAll();
    view->RefreshChannelList();

    // Opened with the view on screen: the view takes the opened file's key
    // (a view opened later starts with none until a file is selected).
    const std::string path = legacyfiles::WriteScratch("pull.001", legacyfiles::M301File(m301).data);
    PostMessage(window->Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(path)});
    Settle();
    ASSERT_EQ(window->ReplayFiles.size(), 1u) << (boxes.empty() ? "" : boxes.front());
    // The "Live Data" button: Replay, and every window reloads its channels.
    if (core->GetChannelMode() != 0)
        window->TbnLiveChannelsClick(nullptr);
    ASSERT_EQ(core->GetChannelMode(), 0) << "Replay";
    Settle();

    // What the computed channels hold at the replay position, read from the
    // replay channels themselves.
    auto newest = [&](const std::string &name) {
        KVListT<GenericChannel> list;
        core->GetChannelFactory()->FindMatching(&list, ChannelID{}, ChannelFactory::kMaskFromFile);
        double value = -1.0;
        for (GenericChannel *c = list.First(); c; c = list.Next())
            if (c->Name == name) {
                std::lock_guard lock(*c);
                if (GenericSample *s = c->LastSample())
                    value = s->value;
            }
        list.Clear(false);
        return value;
    };
    for (const int percent : {30, 80}) {
        window->ReplayScroll->setValue(window->ReplayScroll->maximum() * percent / 100);
        Settle();
        const double powerThere = newest("RP0_Power");
        const double speedThere = newest("RP0_Speed");
        ASSERT_GT(powerThere, 0.0) << "the run's power at " << percent << " %";
        ASSERT_GT(speedThere, 0.0) << "the run's speed at " << percent << " %";
        // The run's speed is held in feet a second and shown in the speed
        // group's display unit, miles an hour; power is shown as held.
        const double mph = speedThere * 3600.0 / 5280.0;
        EXPECT_TRUE(hxrtest::WaitFor(
            [&] {
                return std::abs(power->GetDisplayValue() - powerThere) < 1e-6 * std::max(1.0, powerThere) &&
                       std::abs(speed->GetDisplayValue() - mph) < 1e-6 * std::max(1.0, mph);
            },
            30000))
            << "at " << percent << " %: the gauges show " << power->GetDisplayValue() << " and "
            << speed->GetDisplayValue() << ", the run holds " << powerThere << " and " << mph << " mph";
    }
    hxrtest::SavePng(window->grab(), QStringLiteral("gauges-older-run.png"));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

namespace {

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts of every element of that name inside the first element `outer`.
std::vector<std::string> ElementsIn(const std::string &text, const std::string &outer, const std::string &name)
{
    std::vector<std::string> found;
    std::smatch part;
    if (!std::regex_search(text, part, std::regex("<" + outer + ">([\\s\\S]*?)</" + outer + ">")))
        return found;
    const std::string inside = part[1];
    const std::regex element("<" + name + ">([^<]*)</" + name + ">");
    for (auto it = std::sregex_iterator(inside.begin(), inside.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

class HxrGaugeProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("hxrgauge-app");
        settings = hxrtest::MakeTempDir("hxrgauge-settings");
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

    fs::path app;
    fs::path settings;
    std::vector<std::string> boxes;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace

// A trend bound to one channel used to come back from a restart with five
// ("Speed Title1 Title2 Title3 Title4"), and in Replay a gauge bound to the
// drum's "Speed" showed nothing of a run that names it "Speed 1", as a run
// rebuilt from a one-drum dyno's log does. The arrangement is made in this
// process on the simulated dyno and closed, which saves the last workspace;
// `hxr` starts with it and with such a run on its command line, so it
// replays the run, and closes in Replay.
TEST_F(HxrGaugeProcess, TheLastWorkspacesTrendKeepsItsOneChannelAndReplayShowsTheRunsSpeed1)
{
    ChannelID speedId;
    {
        frametest::WriteEmptyWorkspace(app);
        ASSERT_NE(PopulateSimulatedBus(), nullptr);
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        auto window = std::make_unique<TFrmHXRMain>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }, 60000));
        window->NewGaugeView->trigger();
        hxrtest::WaitFor([] { return false; }, 50);
        auto *view = qobject_cast<TAppGauges *>(window->MDIClient->subWindowList().last()->widget());
        ASSERT_NE(view, nullptr);
        view->MDIHost()->setGeometry(10, 20, 700, 420);
        TGDIplusEditorPanel &panel = *view->GDIplusEditorPanel1;
        auto *trend = new TGDIplusKVTrendLite(&panel);
        trend->setGeometry(20, 60, 320, 260);
        trend->SetTitle("Trend");
        panel.AddGauge(trend);
        // What the trend's settings dialog leaves with the first line's channel chosen.
        trend->ChannelNames = std::make_unique<TStringList>();
        for (const char *name : {"Speed", "", "", "", ""})
            trend->ChannelNames->Add(name);
        trend->SetNumChannels(1);
        TStringList titles;
        for (const char *title : {"Speed", "Title1", "Title2", "Title3", "Title4"})
            titles.Add(title);
        trend->SetTitle2(titles);
        auto *round = new TGDIplusKVGauge(&panel);
        round->setGeometry(380, 60, 250, 250);
        round->SetTitle("Drum");
        round->SetMaxValue(80.0);
        panel.AddGauge(round);
        round->ChannelNames = std::make_unique<TStringList>();
        round->ChannelNames->Add("Speed");
        round->SetNumChannels(1);
        // The drum's channels come once the start-up scan has found the
        // gateway and the drum behind it; a scan that missed it is made again.
        const auto drumSpeed = [&core]() -> GenericChannel * {
            KVListT<GenericChannel> channels;
            ChannelID filter;
            filter.Kind = kModuleKindDrum;
            core->GetChannelFactory()->FindMatching(&channels, filter, 0);
            GenericChannel *found = nullptr;
            for (GenericChannel *c = channels.First(); c; c = channels.Next())
                if (c->Name == "Speed" && !c->IsRecorded())
                    found = c;
            channels.Clear(false);
            return found;
        };
        if (!hxrtest::WaitFor([&] { return drumSpeed() != nullptr; }, 20000)) {
            core->GetHardwareManager()->ScanHIDDevices();
            core->GetHardwareManager()->ScanCANExtModules();
        }
        ASSERT_TRUE(hxrtest::WaitFor([&] { return drumSpeed() != nullptr; }, 40000)) << "the simulated drum's speed";
        GenericChannel *speed = drumSpeed();
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        const auto bound = [&] {
            const auto &matched = panel.Record(1).MatchedChannels;
            return matched && matched->Count() == 1 && matched->Get(0) == speed &&
                   round->GetDisplayValue() > round->GetMinimumValue();
        };
        ASSERT_TRUE(hxrtest::WaitFor(bound, 60000)) << "both gauges bound to the simulated drum";
        {
            std::lock_guard lock(*speed);
            speedId = speed->ChanID;
        }
        bool canClose = false;
        window->FormCloseQuery(window.get(), canClose);
        ASSERT_TRUE(canClose);
        window.reset();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
    }
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const fs::path layout = app / "lastWorkspace0.kvgauge";
    ASSERT_EQ(ElementsIn(ReadAll(layout), "TrendExtras", "ChannelName"), std::vector<std::string>{"Speed"});

    // The run: the drum's speed at 42 under the name and the channel code a
    // run rebuilt from the drum's log gives it.
    const fs::path run = hxrtest::MakeTempDir("hxrgauge-runs") / "pull.kvl";
    {
        KVFileRunFile8 file;
        file.SetLogTimes(1000.0, 11000.0);
        file.SetChannelCount(1);
        GenericChannel channel;
        channel.Name = "Speed 1";
        channel.ChanID = speedId;
        channel.ChanID.ParamID = 0x4001;
        channel.ChanID.FileKey = 0;
        channel.SetHistoryLimit(0);
        for (double t = 1000.0; t <= 11000.0; t += 50.0) {
            GenericSample s{42.0, t};
            channel.AddSample(&s);
        }
        file.WriteChannel(0, channel);
        ASSERT_EQ(file.Save(run), 0);
    }

    QProcess hxr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HXR_APP_DIR", QString::fromStdString(app.string()));
    env.insert("HXR_SETTINGS_DIR", QString::fromStdString(settings.string()));
    env.insert("HXR_HID", "simulated");
    env.insert("HXR_TRACE", "1");
    hxr.setProcessEnvironment(env);
    hxr.setProcessChannelMode(QProcess::MergedChannels);
    hxr.start(QStringLiteral(HXR_EXECUTABLE), {QString::fromStdString(run.string())});
    ASSERT_TRUE(hxr.waitForStarted(120000)) << hxr.errorString().toStdString();
    // The trend may still wait under its saved identity ("Title0") when the
    // run replaces the live channels.
    const std::regex drumShows(R"re(gauge "Drum" shows the replayed "RP\d+_Speed 1" for "Speed")re");
    const std::regex trendShows(R"re(gauge "Trend" shows the replayed "RP\d+_Speed 1" for "(Speed|Title0)")re");
    std::string out;
    QElapsedTimer timer;
    timer.start();
    while (!(std::regex_search(out, drumShows) && std::regex_search(out, trendShows)) && timer.elapsed() < 120000 &&
           hxr.state() != QProcess::NotRunning) {
        hxr.waitForReadyRead(100);
        out += hxr.readAll().toStdString();
    }
    EXPECT_TRUE(std::regex_search(out, drumShows)) << out;
    EXPECT_TRUE(std::regex_search(out, trendShows)) << out;
    hxr.terminate(); // the close request a session sends: the program closes in Replay
    EXPECT_TRUE(hxr.waitForFinished(120000));
    out += hxr.readAll().toStdString();
    EXPECT_EQ(hxr.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(hxr.exitCode(), 0) << out;

    // Written back at the close: one channel for the trend, and both gauges
    // keep their live binding, not the run's channel.
    const std::string back = ReadAll(layout);
    EXPECT_EQ(ElementsIn(back, "TrendExtras", "ChannelName"), std::vector<std::string>{"Speed"}) << back;
    EXPECT_EQ(ElementsIn(back, "TrendExtras", "ChanParamID"), std::vector<std::string>{"1"}) << back;
    EXPECT_EQ(ElementsIn(back, "RoundExtras", "ChannelName"), std::vector<std::string>{"Speed"}) << back;
    EXPECT_EQ(ElementsIn(back, "RoundExtras", "ChanParamID"), std::vector<std::string>{"1"}) << back;
}
