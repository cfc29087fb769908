// The load-control window and its dialog driven with the mouse and keyboard,
// checked by what the simulated gateway receives.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/LoadControl.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ui/TFrmLoadControl.h"
#include "hardware/ui/TFrmLoadControlConfig.h"
#include "tests/hardware_ui/DynoWindowsFixture.h"

namespace {

constexpr uint32_t kOff = 0x00006400;     // value 100, channel 0, instance 0, off
constexpr uint32_t kOffRpm = 0x01006400;  // channel 1 (engine speed)

class LoadControlWindowTest : public dynoui::DynoWindowsTest {
protected:
    void SetUp() override
    {
        DynoWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        window = std::make_unique<TFrmLoadControl>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Settle();
        gateway.ClearRecorded();
    }
    void TearDown() override
    {
        window.reset();
        DynoWindowsTest::TearDown();
    }

    LoadControl &Control() { return *hardware->GetLoadControl(); }

    // Picks a channel in the combo box with the keyboard, as a user does.
    void Choose(const QString &text)
    {
        QComboBox *box = window->ComboBoxChannels;
        const int wanted = box->findText(text);
        ASSERT_GE(wanted, 0) << text.toStdString();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < wanted; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText(), text);
        Settle();
    }

    // A left-button drag on gauge 1 that ends straight above its centre.
    void DragAboveCentre()
    {
        TGDIplusKVGauge *gauge = window->LoadControlGauge1;
        const QPoint centre(gauge->DialCenterX, gauge->DialCenterY);
        QTest::mousePress(gauge, Qt::LeftButton, {}, centre + QPoint(-30, 10));
        QTest::mouseMove(gauge, centre + QPoint(-20, -30));
        QTest::mouseRelease(gauge, Qt::LeftButton, {}, centre + QPoint(0, -40));
        Settle();
    }

    std::unique_ptr<TFrmLoadControl> window;
};

} // namespace

TEST_F(LoadControlWindowTest, ListsSpeedOnceAndTheOtherTargets)
{
    QComboBox *box = window->ComboBoxChannels;
    EXPECT_TRUE(box->isEnabled());
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    EXPECT_EQ(items.count(QStringLiteral("Speed")), 1);
    EXPECT_TRUE(items.contains(QStringLiteral("RPM"))) << items.join(',').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Brake 1"))) << items.join(',').toStdString();
    // One drum: one gauge.
    EXPECT_FALSE(window->SecondGaugeShown());
    EXPECT_EQ(window->StatusText(), QStringLiteral("Load Control Off"));
}

TEST_F(LoadControlWindowTest, SelectDragAndApplyReachTheGatewayExactly)
{
    // Selecting speed makes control channel 0 current: its gains (the fresh
    // settings' 10, 1, 5 in tenths), then the state word with its set points.
    Choose(QStringLiteral("Speed"));
    EXPECT_EQ(LastCommand(36), Gains({100, 10, 50, 100, 10, 50, 0, 0, 0}));
    EXPECT_EQ(LastCommand(34), State(kOff, 0, 0));
    EXPECT_EQ(window->LoadControlGauge1->GetMaximumValue(), 200.0);
    EXPECT_EQ(window->LoadControlGauge1->GetTitleLower(), "Speed");

    // Straight above the centre is the middle of the arc: with the scale to
    // 220 (the danger band above 200), 110, sent in tenths for speed.
    gateway.ClearRecorded();
    DragAboveCentre();
    EXPECT_EQ(window->LoadControlGauge1->GetMarkerValue(), 110.0);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Value: 110"));
    EXPECT_EQ(LastCommand(34), State(kOff, 1100, 1100));
    int32_t sp1 = 0, sp2 = 0;
    Control().GetSetPoints(&sp1, &sp2);
    EXPECT_EQ(sp1, 110);
    EXPECT_EQ(sp2, 110);

    // The dialog: new gains and a typed set point for speed, then Apply.
    window->ConfigClick();
    TFrmLoadControlConfig *config = window->ConfigForm();
    ASSERT_TRUE(config->isVisible());
    EXPECT_TRUE(config->RadioSpeed->isChecked());
    EXPECT_EQ(config->EditSP->text(), QStringLiteral("110"));
    auto type = [](QLineEdit *edit, const char *text) {
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    type(config->EditP, "12.5");
    type(config->EditI, "0.75");
    type(config->EditD, "3");
    type(config->EditSP, "45");
    gateway.ClearRecorded();
    QTest::mouseClick(config->ButtonApply, Qt::LeftButton);
    EXPECT_EQ(LastCommand(34), State(kOff, 450, 450));
    EXPECT_EQ(LastCommand(36), Gains({125, 8, 30, 125, 8, 30, 0, 0, 0}));
    EXPECT_TRUE(boxes.empty());

    // Engine speed: control channel 1, gauge to 20000, set points divided by 10.
    gateway.ClearRecorded();
    Choose(QStringLiteral("RPM"));
    EXPECT_EQ(window->LoadControlGauge1->GetMaximumValue(), 20000.0);
    EXPECT_EQ(LastCommand(34).size(), 12u);
    EXPECT_EQ(GetU32LE(LastCommand(34), 0), kOffRpm);
}

TEST_F(LoadControlWindowTest, TheDialogRefusesTextThatIsNoNumber)
{
    Choose(QStringLiteral("Speed"));
    window->ConfigClick();
    TFrmLoadControlConfig *config = window->ConfigForm();
    config->EditP->selectAll();
    QTest::keyClicks(config->EditP, QStringLiteral("fast"));
    gateway.ClearRecorded();
    QTest::mouseClick(config->ButtonApply, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please Enter Numeric Values");
    EXPECT_TRUE(gateway.LoadControlCommands().empty());
    EXPECT_EQ(Control().GetChannelSettings(0).P1, 10.0f);
}

TEST_F(LoadControlWindowTest, ASetPointStillReachesTheGatewayAfterAReplug)
{
    Choose(QStringLiteral("Speed"));
    Replug();
    // The window was told and took the new gateway; so did the load control.
    gateway.ClearRecorded();
    DragAboveCentre();
    EXPECT_EQ(LastCommand(34), State(kOff, 1100, 1100));
}

TEST_F(LoadControlWindowTest, LoadControlOffStaysOffThroughARefresh)
{
    Choose(QStringLiteral("Speed"));
    window->SetLoadControlOn(true);
    EXPECT_EQ(LastCommand(34), State(kOff | 1u, 0, 0));
    EXPECT_EQ(window->StatusText(), QStringLiteral("Load Control On"));

    // The gateway comes back: control goes off in the object, in the gateway
    // and on the lamps (the main window and pendant follow the message).
    posted.received.clear();
    Replug();
    EXPECT_EQ(Control().GetLoadControlState() & 1u, 0u);
    EXPECT_FALSE(window->IsLoadControlOn());
    EXPECT_EQ(window->StatusText(), QStringLiteral("Load Control Off"));
    EXPECT_EQ(LastCommand(34).at(0) & 1u, 0u);
    EXPECT_GE(posted.Count(WM_LOAD_CONTROL_STATE), 1);
    for (const auto &[message, wParam] : posted.received)
        if (message == WM_LOAD_CONTROL_STATE)
            EXPECT_EQ(wParam, 0u);

    // What follows never turns it on again unasked.
    gateway.ClearRecorded();
    DragAboveCentre();
    EXPECT_EQ(LastCommand(34), State(kOff, 1100, 1100));
    window->SetLoadControlOn(false);
    window->RefreshGateway();
    DragAboveCentre();
    EXPECT_EQ(LastCommand(34).at(0) & 1u, 0u);
}

TEST_F(LoadControlWindowTest, ADragBeyondTheTopKeepsTheStatusAndStopsAtTheMaximum)
{
    Choose(QStringLiteral("Speed"));
    DragAboveCentre();
    ASSERT_EQ(window->StatusText(), QStringLiteral("Value: 110"));
    // Just right of straight down: the end of the arc and beyond.
    TGDIplusKVGauge *gauge = window->LoadControlGauge1;
    const QPoint centre(gauge->DialCenterX, gauge->DialCenterY);
    gateway.ClearRecorded();
    QTest::mousePress(gauge, Qt::LeftButton, {}, centre + QPoint(2, 60));
    QTest::mouseRelease(gauge, Qt::LeftButton, {}, centre + QPoint(2, 60));
    EXPECT_EQ(window->StatusText(), QStringLiteral("Value: 110"));
    EXPECT_EQ(gauge->GetMarkerValue(), 200.0);
    EXPECT_EQ(LastCommand(34), State(kOff, 2000, 2000));
}

TEST_F(LoadControlWindowTest, ClosingOnlyAsksTheShellToHideIt)
{
    window->close();
    Settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(posted.Count(WM_TOOL_WINDOW_CLOSED), 1);
}

TEST_F(LoadControlWindowTest, TwoDrumsGiveOneSpeedItemAndASecondGauge)
{
    const int oneDrumHeight = window->height();
    // A second drum's constants, and the drum connects again.
    DrumConstants second;
    second.drumMass = 1200.0f;
    second.circumferenceFt = 7.0686f;
    second.tabCount = 72;
    second.model = "Second Drum";
    const auto bytes = DynoConfigFile::MakeFileBytes(second);
    std::FILE *file = std::fopen((app / DynoConfigFile::FileName(2)).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    drum->SetTiming(1, 0, 141372, 141500);
    drum->SetTurning(1, true);
    ASSERT_EQ(Module(ModuleDrum::kKind)->Reconnect(), 0);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->SecondGaugeShown(); }));

    QComboBox *box = window->ComboBoxChannels;
    int speeds = 0;
    for (int i = 0; i < box->count(); ++i)
        speeds += box->itemText(i).contains(QStringLiteral("Speed"));
    EXPECT_EQ(speeds, 1);
    // The window grew by a gauge; the two panels share the space.
    EXPECT_EQ(window->height(), oneDrumHeight + window->FirstPanel->height());
    EXPECT_EQ(window->SecondPanel->y(), window->FirstPanel->geometry().bottom() + 1);

    Choose(QStringLiteral("Speed"));
    EXPECT_EQ(window->LoadControlGauge2->GetMaximumValue(), 200.0);
    EXPECT_EQ(window->LoadControlGauge2->GetTitleLower(), "Speed 2");
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        window->GaugeValuesUpdateTimer();
        return window->LoadControlGauge1->GetDisplayValue() > 0.0;
    }));
    EXPECT_EQ(window->LoadControlGauge2->GetDisplayValue(), window->LoadControlGauge1->GetDisplayValue());
    // Dragging either gauge moves both markers.
    DragAboveCentre();
    EXPECT_EQ(window->LoadControlGauge2->GetMarkerValue(), 110.0);
    Look(*window, "load-control-two-drums.png");
}

TEST(LoadControlAngles, PointsAroundTheCentre)
{
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(50, 90, 50, 50), 0.0);   // straight below
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(50, 10, 50, 50), 180.0); // straight above
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(10, 50, 50, 50), 90.0);  // left
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(90, 50, 50, 50), 270.0); // right
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(90, 90, 50, 50), 315.0); // below right
    EXPECT_DOUBLE_EQ(TFrmLoadControl::PointAngle(10, 10, 50, 50), 135.0); // above left
}
