/*
 * Drives the run configuration dialog of the main window and checks what it leaves in the
 * settings, the core and the window's sampling state. The dialog runs modally inside the call that
 * opens it, so a test first queues an action with WhenDialogShows, then opens the dialog from the
 * menu action or its click handler. The queued action reads and edits the widgets and ends the
 * dialog, after which the opening call returns and the expectations run. Values seen inside the
 * dialog are carried out through captured locals, and the fixture's flag tells whether the action
 * ran at all. The last test needs no window and checks the tire speed limit as a plain function.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "core/UnitsManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "shell/TFormDynoMessage.h"
#include "tests/shell/FrameTestSupport.h"
#include "views/TFormRunConfig.h"

namespace fs = std::filesystem;
using namespace frametest;

namespace {

class RunConfiguration : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Answers message boxes with OK at once and records each as "caption|text", so a test can
        // also assert that none came up.
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned) {
            boxes.emplace_back(std::string(caption) + "|" + std::string(text));
            return IDOK;
        });
        base = hxrtest::MakeTempDir("runs-with-a-rather-long-folder-name-for-the-label");
        // Several long levels make the path too long for the dialog's label, so a shortened label
        // text stored as the folder would be noticed.
        core->GetSettings()->RunBaseFolder = (base / "customers" / "north-workshop" / "dyno-cell-two").string();
    }

    // Acts on the run configuration dialog once it is shown modally; the
    // action ends it with a click on OK or Cancel.
    void WhenDialogShows(std::function<void(TFormRunConfig &)> act)
    {
        // Cleared first so that a second use in one test can't pass on the result of an earlier
        // dialog.
        shown = false;
        // The zero timer fires once, in the next event loop to run, which is the modal dialog's
        // own. The action is captured by value because this method has returned by then; the
        // locals it refers to must still be alive.
        QTimer::singleShot(0, [this, act] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<TFormRunConfig *>(widget); dialog && dialog->isVisible()) {
                    shown = true;
                    act(*dialog);
                    return;
                }
        });
    }

    fs::path base;
    std::vector<std::string> boxes;
    bool shown = false;
};

TEST_F(RunConfiguration, AcceptedFromTheMenuStoresTheEntriesAndSendsTheOptions)
{
    GlobalSettings &s = *core->GetSettings();
    s.RunPaths = {"Acme", "Roadster", "2024", "Stage1"};
    bool pagesOnly = false;
    WhenDialogShows([&](TFormRunConfig &d) {
        pagesOnly = d.PageControl1->isVisible() && !d.PanelGraph->isVisible();
        d.EditRunName->setText("Pull_007");
        d.EditTitle->setText("Baseline");
        d.MemoNotes->setPlainText("line one\nline two");
        // Neither this nor the tire speed below is a number; the expectations show them stored as
        // 720 and 294.
        d.ComboBoxPlugFires->setEditText("abc");
        d.EditTireSpeed->setText("fast");
        d.ComboBoxLogRes->setCurrentIndex(2);
        d.EditMaxPreviewRuns->setText("5");
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    window->MakeRunConfiguration1->trigger();
    // Stops here if the dialog never came up, since the captured values would then mean nothing.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(pagesOnly);
    EXPECT_TRUE(window->RunConfigured);
    EXPECT_EQ(window->SampleState, 0);
    EXPECT_EQ(s.RunTexts[0], "Pull_007");
    EXPECT_EQ(s.RunTexts[1], "Baseline");
    EXPECT_EQ(s.RunTexts[2], "line one\r\nline two");
    EXPECT_EQ(s.PlugFires, 720);
    EXPECT_FLOAT_EQ(s.TireSpeed, 294.0f);
    EXPECT_EQ(s.LogResolution, 2);
    EXPECT_EQ(core->maxPreviewRuns, 5);
    // The run folder is kept whole, not as the label shortens it.
    const std::string full = s.RunBaseFolder + "/Acme/Roadster/2024/Stage1/";
    EXPECT_EQ(s.LastRunFolder, full);
    EXPECT_EQ(s.RunPaths[3], "Stage1");
}

TEST_F(RunConfiguration, TireSpeedShownInTheDisplayUnitComesBackUnchanged)
{
    // 250 ft/s is 250 * 3600 / 5280 = 170.4545 mph, shown as 170.45. Read back, that gives about
    // 249.993 ft/s, which is why the final check allows 0.05.
    core->GetSettings()->TireSpeed = 250.0f;
    QString shownSpeed, shownUnit;
    bool unitBesideTheField = false;
    WhenDialogShows([&](TFormRunConfig &d) {
        shownSpeed = d.EditTireSpeed->text();
        shownUnit = d.LabelTireSpeedUnit->text();
        // A widget on an unselected tab page doesn't count as visible, so the page is brought up
        // and pending events run before the geometry is read.
        d.PageControl1->setCurrentWidget(d.TabSheetLogOptions);
        QCoreApplication::processEvents();
        unitBesideTheField = d.LabelTireSpeedUnit->isVisible() &&
                             d.LabelTireSpeedUnit->geometry().left() >= d.EditTireSpeed->geometry().right();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    window->MakeRunConfiguration1->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shownSpeed, QStringLiteral("170.45")) << "250 ft/s in the default display unit, miles per hour";
    // The rating used to stand without its unit.
    EXPECT_EQ(shownUnit, FromCp1252(core->GetUnitsManager()->UnitLabel(UnitsManager::MakeUnitId(9, 7))));
    EXPECT_FALSE(shownUnit.isEmpty());
    EXPECT_TRUE(unitBesideTheField);
    EXPECT_NEAR(core->GetSettings()->TireSpeed, 250.0f, 0.05f);
}

// The refusal is the dyno message dialog's, holding the sample state at 2
// while it shows (it used to be a plain message box).
TEST_F(RunConfiguration, RefusedWhileSampling)
{
    window->SampleState = 1;
    // Not expected to run; if the configuration dialog did open, Cancel would keep the test from
    // hanging in it.
    WhenDialogShows([](TFormRunConfig &d) { QTest::mouseClick(d.ButtonCancel, Qt::LeftButton); });
    std::vector<std::string> messages;
    int stateShown = -1;
    // Repeats every 10 ms, unlike the single look of WhenDialogShows, so the message is found
    // whenever it becomes visible. The state is read before the click because closing the message
    // puts it back to 1.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *message = qobject_cast<TFormDynoMessage *>(widget); message && message->isVisible()) {
                messages.push_back(message->Title + "|" + message->Message);
                stateShown = window->SampleState;
                QTest::mouseClick(message->BitBtnOK, Qt::LeftButton);
                return;
            }
    });
    answer.start(10);
    window->MakeRunConfiguration1Click(window->MakeRunConfiguration1);
    answer.stop();
    Settle();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error!|Cannot configure log while sampling.");
    EXPECT_EQ(stateShown, 2);
    EXPECT_EQ(window->SampleState, 1);
}

TEST_F(RunConfiguration, InvalidPreviewCountBlocksOkAndCancelGivesSamplingBack)
{
    bool okBlocked = false;
    WhenDialogShows([&](TFormRunConfig &d) {
        d.EditMaxPreviewRuns->setText("13");
        // Calls the change handler directly, so the check doesn't depend on setText having set it
        // off.
        d.EditMaxPreviewRunsChange();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
        // Evaluated between the two clicks: had OK been accepted, the dialog would already be
        // hidden and this would be false.
        okBlocked = d.isVisible() && !d.BitBtnOK->isEnabled();
        QTest::mouseClick(d.ButtonCancel, Qt::LeftButton);
    });
    // Still the value from before the dialog, as the queued action can't run until the trigger
    // below enters an event loop.
    const uint8_t before = core->maxPreviewRuns;
    window->MakeRunConfiguration1->trigger();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(okBlocked);
    EXPECT_FALSE(window->RunConfigured);
    EXPECT_EQ(window->SampleState, 0);
    EXPECT_EQ(core->maxPreviewRuns, before);
}

TEST_F(RunConfiguration, AfterARunTheDialogShowsWhatTheSettingsAsk)
{
    core->GetSettings()->ShowGraph = 1;
    core->GetSettings()->ShowLogInfo = 0;
    bool previewOnly = false;
    WhenDialogShows([&](TFormRunConfig &d) {
        previewOnly = !d.PageControl1->isVisible() && d.PanelGraph->isVisible();
        QTest::mouseClick(d.BitBtnOK, Qt::LeftButton);
    });
    // The sender matters: from the menu item the pages show without the graph, while with the
    // window as sender ShowGraph and ShowLogInfo decide, here giving the graph alone.
    window->MakeRunConfiguration1Click(window.get());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(previewOnly);
    EXPECT_TRUE(window->RunConfigured);
}

// The result is the smallest of the speed and the nonzero maxima. With 294 and {250, 0} the 0 is
// passed over and 250 wins; 200 under a maximum of 250 stays 200, so a limit never raises the
// speed.
TEST(RunConfigurationOptions, TireSpeedIsLimitedOnlyByKnownDrumMaxima)
{
    struct Case {
        float speed;
        std::vector<float> maxima;
        float expected;
    };
    const std::vector<Case> cases = {
        {294.0f, {}, 294.0f},
        {294.0f, {0.0f}, 294.0f},          // no constants file: no limit, never 0
        {294.0f, {250.0f, 0.0f}, 250.0f},
        {294.0f, {300.0f, 260.0f}, 260.0f},
        {200.0f, {250.0f}, 200.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(TFrmHXRMain::LimitedTireSpeed(c.speed, c.maxima), c.expected) << c.speed;
}

} // namespace
