// What the dyno module windows look like: each is painted offscreen and a
// few of its pixels and texts are checked. With HXR_TEST_PNG_DIR set, the
// pictures are written there to be looked at.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ui/TFormDynoConfig.h"
#include "hardware/ui/TFormModuleInfo.h"
#include "hardware/ui/TFrmLoadControl.h"
#include "hardware/ui/TFrmLoadControlConfig.h"
#include "hardware/ui/TFrmTorqueCalib.h"
#include "tests/hardware_ui/DynoWindowsFixture.h"
#include "tests/support/TestEnvironment.h"

using dynoui::DynoWindowsTest;

namespace {

// How many distinct colours a region of the picture holds: a painted dial
// has many, an empty panel one or two.
int Colours(const QImage &image, const QRect &region)
{
    // Clipping to the picture keeps pixel() within its bounds. A region wholly outside leaves an
    // empty rectangle, the loops do not run and the result is 0. Every second row and column is
    // sampled, so a 200 by 200 region costs 10,000 reads rather than 40,000.
    QSet<QRgb> seen;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Every child label's text lies within the window: nothing clipped.
void ExpectLabelsFit(QWidget &window)
{
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // Wrapped text may be wider than its label without being cut, so its one-line width proves
        // nothing. Labels hidden inside the window, such as those on a wizard step not on show,
        // are skipped too.
        if (!label->isVisibleTo(&window) || label->wordWrap())
            continue;
        // The width is measured in the label's own font, as one line. One pixel of slack is
        // allowed, and a misfit does not stop the loop, so one run reports each clipped label.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(needed, label->width() + 1) << label->text().toStdString();
    }
}

} // namespace

TEST_F(DynoWindowsTest, LoadControlWindowAndDialogAreDrawn)
{
    TFrmLoadControl window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.ComboBoxChannels->setCurrentIndex(window.ComboBoxChannels->findText(QStringLiteral("Speed")));
    // Setting the index in code does not emit Qt's activated signal, which is kept for a user's
    // choice, so the handler is called directly.
    window.ComboBoxChannelsSelect();
    window.LoadControlGauge1->SetMrkerVal(80);
    // Called by hand so that the picture does not depend on when a timer next fires.
    window.GaugeValuesUpdateTimer();
    Settle();
    const QImage image = Look(window, "load-control.png");
    // The gauge's geometry is relative to its panel, while the picture is in window coordinates.
    // With the panel at (0, 40), a gauge at (5, 5) is looked for at (5, 45).
    const QRect gauge = window.LoadControlGauge1->geometry().translated(window.FirstPanel->pos());
    EXPECT_GT(Colours(image, gauge), 20);
    EXPECT_GE(window.LoadControlGauge1->width(), 200);
    // The label ends left of the middle, the combo box starts right of it.
    EXPECT_LE(window.LabelChannel->geometry().right(), window.width() / 2 - 2);
    // Together with the check above this keeps a gap around the middle: in a window 400 wide the
    // label's last pixel is at most 198 and the box starts at 202 or later.
    EXPECT_GE(window.ComboBoxChannels->x(), window.width() / 2 + 2);
    ExpectLabelsFit(window);

    window.ConfigClick();
    Settle();
    Look(*window.ConfigForm(), "load-control-config.png");
    ExpectLabelsFit(*window.ConfigForm());
}

TEST_F(DynoWindowsTest, WizardStepsAreDrawn)
{
    TFrmTorqueCalib wizard;
    // Replaces the procedure's waits with nothing, and has to be set before the first click on
    // Next starts a step.
    wizard.Procedure().Sleep = [](uint32_t) {};
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.Timer1Timer();
    Settle();
    const QImage first = Look(wizard, "torque-calib-1.png");
    EXPECT_GT(Colours(first, wizard.TorqueGauge->geometry()), 20);
    ExpectLabelsFit(wizard);
    QTest::mouseClick(wizard.ButtonNext, Qt::LeftButton);
    Settle();
    // A fatal check, because from a wrong step the next click would lead elsewhere and the later
    // pictures would show the wrong page.
    ASSERT_EQ(wizard.State(), 3);
    Look(wizard, "torque-calib-3.png");
    ExpectLabelsFit(wizard);
    QTest::mouseClick(wizard.ButtonNext, Qt::LeftButton);
    Settle();
    Look(wizard, "torque-calib-4.png");
    ExpectLabelsFit(wizard);
}

TEST_F(DynoWindowsTest, InformationAndDrumDialogsAreDrawn)
{
    TFormDrumInfo info;
    SmartPointer<IModule> module = Module(ModuleDrum::kKind);
    ASSERT_TRUE(module.CastTo(info.Module));
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    Settle();
    Look(info, "drum-info.png");
    EXPECT_EQ(info.LabelSerialValue->text(), QStringLiteral("DRMABC100007"));
    ExpectLabelsFit(info);
    info.Module.Reset();

    // Two drums from the program folder: the simulator's and a second one.
    DrumConstants second;
    second.serialNumber = 7002;
    second.drumMass = 1200.5f;
    second.circumferenceFt = 6.2832f;
    second.tabCount = 60;
    second.model = "Second Drum";
    const auto bytes = DynoConfigFile::MakeFileBytes(second);
    {
        std::FILE *file = std::fopen((app / DynoConfigFile::FileName(2)).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Closing flushes the buffered bytes, so the file is complete before ReadDrumRecords opens
        // it below.
        std::fclose(file);
    }
    const std::vector<DrumRecord> records = ReadDrumRecords(app);
    // Fatal, since records[0] and records[1] are indexed below.
    ASSERT_EQ(records.size(), 2u);
    TFormDynoConfig dialog;
    // The count comes first and sets the valid indexes, here 0 and 1. Indexes start at 0 but the
    // titles count from 1.
    dialog.SetDrumCount(2);
    dialog.SetDrumRecord(0, records[0]);
    dialog.SetDrumRecord(1, records[1]);
    dialog.SetDrumRecord(2, records[1]); // outside: ignored
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Settle();
    Look(dialog, "drum-information.png");
    ASSERT_EQ(dialog.DrumBoxes.size(), 2u);
    EXPECT_EQ(dialog.DrumBoxes[0]->title(), QStringLiteral("Drum: 1 Model: Simulated Inertia Drum"));
    EXPECT_EQ(dialog.DrumBoxes[1]->title(), QStringLiteral("Drum: 2 Model: Second Drum"));
    EXPECT_FALSE(dialog.LabelNotFound->isVisible());
    QStringList lines;
    // Qt returns the children in the order they were added, so the comparison below fixes the
    // order of the lines as well as their wording.
    for (QLabel *label : dialog.DrumBoxes[1]->findChildren<QLabel *>())
        lines << label->text();
    // With their units and the places that mean something (they used to
    // read "1200.500000" and "6.283200", units unsaid).
    EXPECT_EQ(lines, (QStringList{"Serial Number:  7002", "Drum Mass:  1200.50 slug", "Drum Circumference:  6.2832 ft",
                                  "Number of Tabs on Drum:  60"}));
    ExpectLabelsFit(dialog);
    dialog.close();
    EXPECT_TRUE(dialog.DrumBoxes.empty());

    TFormDynoConfig empty;
    empty.SetDrumCount(0);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    Settle();
    Look(empty, "drum-information-none.png");
    EXPECT_TRUE(empty.LabelNotFound->isVisible());
    EXPECT_EQ(empty.LabelNotFound->text(), QStringLiteral("Data7.cfg not found"));
}

TEST_F(DynoWindowsTest, TheCoreTakesTheOptionFlagsOfTheFirstGoodFile)
{
    // drums and options run in parallel: options[i] goes into the file of drums[i], so both need
    // the same length. a and b are the flags expected afterwards.
    struct Case {
        std::vector<int> drums; // files written, with their option bytes below
        std::vector<uint8_t> options;
        bool a, b;
    };
    // In the first row drum 1's 0x02 sets B alone. Drum 2's 0x01 would give the opposite pair, so
    // a result taken from the later file, or from both combined, fails.
    const Case cases[] = {
        {{1, 2}, {0x02, 0x01}, false, true},
        {{2, 3}, {0x03, 0x00}, true, true}, // drum 1's file missing: drum 2's counts
        {{}, {}, false, false},
    };
    for (const Case &c : cases) {
        // Files left by the fixture or the row before would otherwise be found first: drum 1's
        // from the first row would hide drum 2's in the second. Removing a file that is not there
        // is no error.
        std::filesystem::remove(app / DynoConfigFile::FileName(1));
        for (int drum = 2; drum <= 4; ++drum)
            std::filesystem::remove(app / DynoConfigFile::FileName(drum));
        for (size_t i = 0; i < c.drums.size(); ++i) {
            DrumConstants constants;
            constants.optionBits = c.options[i];
            constants.model = "Drum";
            const auto bytes = DynoConfigFile::MakeFileBytes(constants);
            std::FILE *file = std::fopen((app / DynoConfigFile::FileName(c.drums[i])).c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        // Both flags start as the opposite of what is expected, so the call must write each of
        // them. In the last row, with no files, they start true and must become false.
        core->dynoOptionA = !c.a;
        core->dynoOptionB = !c.b;
        ReadDynoOptionFlags(*core);
        EXPECT_EQ(core->dynoOptionA, c.a);
        EXPECT_EQ(core->dynoOptionB, c.b);
    }
}
