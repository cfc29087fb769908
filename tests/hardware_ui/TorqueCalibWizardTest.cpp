// The torque-cell calibration wizard on the simulated drum: what it stores
// under "TorqueCalib" and what it refuses.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/gauges/TGDIplusKVGauge.h"
#include "hardware/DeviceDrum.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ui/TFrmTorqueCalib.h"
#include "tests/hardware_ui/DynoWindowsFixture.h"

namespace {

class TorqueCalibWizardTest : public dynoui::DynoWindowsTest {
protected:
    void TearDown() override
    {
        wizard.reset();
        DynoWindowsTest::TearDown();
    }

    void Open()
    {
        wizard = std::make_unique<TFrmTorqueCalib>();
        // The waits between polls and readings are the drum's; here they are
        // left out, the exchanges themselves still go through the gateway.
        wizard->Procedure().Sleep = [](uint32_t) {};
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        Settle();
    }

    void Next() { QTest::mouseClick(wizard->ButtonNext, Qt::LeftButton); }

    // The step the user sees: the one visible group box.
    QString VisibleStep() const
    {
        for (QGroupBox *box : wizard->Steps)
            if (box->isVisible())
                return box->title();
        return {};
    }

    static std::optional<double> Stored(const char *name)
    {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(DeviceDrum::kTorqueCalibKey, false) || !registry.ValueExists(name))
            return std::nullopt;
        if (registry.GetDataType(name) == TRegDataType::rdInteger)
            return registry.ReadInteger(name);
        return registry.ReadFloat(name);
    }

    std::unique_ptr<TFrmTorqueCalib> wizard;
};

} // namespace

TEST_F(TorqueCalibWizardTest, ZeroAndSpanStoreTheCellsCalibration)
{
    Open();
    EXPECT_EQ(VisibleStep(), QStringLiteral("Zero Calibration"));
    EXPECT_TRUE(wizard->ButtonNext->isEnabled());
    EXPECT_FALSE(wizard->ButtonPrev->isEnabled());
    // One cell: the cell choice is off.
    EXPECT_EQ(wizard->CellCount(), 1);
    EXPECT_FALSE(wizard->TorqueComboBox->isEnabled());

    // Zeroing: the hardware zeroes cell 1 only, then the zero reading (1000)
    // is stored with the offset of the present gain (0.2123).
    drum->ClearReceived();
    Next();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(VisibleStep(), QStringLiteral("Calibration Mass"));
    bool controlWritten = false;
    for (const CANExtFrame &frame : drum->ReceivedRequests())
        if (frame.Command() == 44) {
            controlWritten = true;
            EXPECT_EQ(frame.Data[0] & 0x03, 0x02);
        }
    EXPECT_TRUE(controlWritten);
    EXPECT_EQ(Stored("11Calib"), 1000.0);
    ASSERT_TRUE(Stored("11Coefs0"));
    EXPECT_NEAR(*Stored("11Coefs0"), -212.3, 1e-9);
    EXPECT_FALSE(Stored("12Calib"));

    // The mass: the stored one is offered; 219.9 is refused silently.
    EXPECT_EQ(wizard->EditTorque->text(), QStringLiteral("467"));
    EXPECT_EQ(wizard->ButtonCancel->text(), QStringLiteral("Finish"));
    wizard->EditTorque->selectAll();
    QTest::keyClicks(wizard->EditTorque, QStringLiteral("219.9"));
    Next();
    EXPECT_EQ(VisibleStep(), QStringLiteral("Calibration Mass"));
    EXPECT_EQ(Stored("11Mass"), 467.0);
    wizard->EditTorque->selectAll();
    QTest::keyClicks(wizard->EditTorque, QStringLiteral("500"));
    Next();
    EXPECT_EQ(VisibleStep(), QStringLiteral("Span Calibration"));
    EXPECT_EQ(Stored("11Mass"), 500.0);

    // Span with the arm on: reading 3500, so gain 500 / 2500 and offset -200.
    drum->SetCellReading(1, 3500);
    Next();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(VisibleStep(), QStringLiteral("Calibration Complete"));
    ASSERT_TRUE(Stored("11Coefs1"));
    EXPECT_NEAR(*Stored("11Coefs1"), 0.2, 1e-12);
    EXPECT_NEAR(*Stored("11Coefs0"), -200.0, 1e-9);
    EXPECT_TRUE(wizard->ButtonPrev->isEnabled());
    EXPECT_FALSE(wizard->ButtonNext->isEnabled());
    // The drum converts with the new calibration at once.
    SmartPointer<DeviceDrum> device;
    ASSERT_TRUE(Module(ModuleDrum::kKind).CastTo(device));
    EXPECT_NEAR(device->Cell(1).Gain, 0.2f, 1e-6);
    EXPECT_EQ(device->Cell(1).Calib, 1000);

    // Previous goes back to the span step for another go.
    QTest::mouseClick(wizard->ButtonPrev, Qt::LeftButton);
    EXPECT_EQ(VisibleStep(), QStringLiteral("Span Calibration"));
}

TEST_F(TorqueCalibWizardTest, ADrumThatStopsAnsweringMidStepStoresNothingAndSaysSo)
{
    Open();
    // The cell reading fails during the zeroing's averaging.
    drum->DropAnswersTo(41, 1000);
    Next();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, TFrmTorqueCalib::kReadFailedText);
    EXPECT_EQ(VisibleStep(), QStringLiteral("Zero Calibration"));
    EXPECT_FALSE(Stored("11Calib"));

    // Zeroing that never finishes: the message of the hardware step.
    drum->DropAnswersTo(41, 0);
    drum->SetZeroReads(0);
    boxes.clear();
    Next();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Module 1 - Calibration failed.");
    EXPECT_EQ(VisibleStep(), QStringLiteral("Zero Calibration"));
    EXPECT_FALSE(Stored("11Calib"));

    // A good zero, then the span read fails: still the span step, the gain
    // and offset as the zero left them.
    drum->SetZeroReads(2);
    boxes.clear();
    Next();
    ASSERT_TRUE(boxes.empty());
    Next(); // the mass as it is
    ASSERT_EQ(VisibleStep(), QStringLiteral("Span Calibration"));
    const std::optional<double> gain = Stored("11Coefs1");
    const std::optional<double> zeroOffset = Stored("11Coefs0");
    drum->DropAnswersTo(41, 1000);
    Next();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TFrmTorqueCalib::kReadFailedText);
    EXPECT_EQ(VisibleStep(), QStringLiteral("Span Calibration"));
    EXPECT_EQ(Stored("11Coefs1"), gain);
    EXPECT_EQ(Stored("11Coefs0"), zeroOffset);
}

TEST_F(TorqueCalibWizardTest, WithoutADrumItRefusesToStart)
{
    Module(ModuleDrum::kKind)->Disconnect();
    hardware->RemoveCANExtModule(Module(ModuleDrum::kKind).Get());
    Open();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].text, TFrmTorqueCalib::kNoDrumText);
    EXPECT_FALSE(wizard->ButtonNext->isEnabled());
    EXPECT_EQ(VisibleStep(), QStringLiteral("Zero Calibration"));
    EXPECT_FALSE(Stored("11Calib"));
}

TEST_F(TorqueCalibWizardTest, TheDrumsCalibrateOpensTheWizardModally)
{
    SmartPointer<IModule> module = Module(ModuleDrum::kKind);
    ASSERT_TRUE(module->HasCalibration());
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<TFrmTorqueCalib *>(widget); shown && shown->isVisible()) {
                seen = true;
                EXPECT_EQ(shown->windowTitle(), QStringLiteral("Torque Cell Calibration"));
                QTest::mouseClick(shown->ButtonCancel, Qt::LeftButton);
            }
    });
    EXPECT_EQ(module->Calibrate(nullptr), 0);
    EXPECT_TRUE(seen);
}

TEST_F(TorqueCalibWizardTest, TheGaugeFollowsTheSelectedCell)
{
    Open();
    // Cell reading 1000 with the default gain and offset: about -787.7 lb-ft,
    // shown as its size; the scale grows to it.
    ASSERT_TRUE(hxrtest::WaitFor([&] {
        wizard->Timer1Timer();
        return wizard->TorqueGauge->GetDisplayValue() > 500.0;
    }));
    EXPECT_NEAR(wizard->TorqueGauge->GetMaximumValue(), wizard->TorqueGauge->GetDisplayValue(), 1e-9);
}

TEST_F(TorqueCalibWizardTest, AMassThatCannotBeStoredIsReported)
{
    Open();
    Next();
    ASSERT_EQ(VisibleStep(), QStringLiteral("Calibration Mass"));
    const std::filesystem::path file = RegistrySettingsDir() / "HKEY_LOCAL_MACHINE.ini";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file); // no file can be written there
    wizard->EditTorque->selectAll();
    QTest::keyClicks(wizard->EditTorque, QStringLiteral("500"));
    Next();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, TFrmTorqueCalib::kNotStoredText);
    EXPECT_EQ(VisibleStep(), QStringLiteral("Calibration Mass"));
    std::filesystem::remove(file);
}
