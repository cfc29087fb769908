// The gauge view in the real main window on the simulated dyno: opened from
// the View menu, a round gauge bound to the drum's speed moves, its layout
// is saved, the view closed and freed, and a new view loads the layout with
// the gauge bound again; a run of the older dyno software shows its computed
// channels. Set HXR_TEST_PNG_DIR to keep the pictures of four gauges and of
// the older run's gauges.

// Before any Qt header: its "signals" keyword would rename a field there.
#include "tests/runs/LegacyFiles.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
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
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "core/PluginInfo.h"
#include "core/PluginManager.h"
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
