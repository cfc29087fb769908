// The calibration of the fuel devices: the dialog's arithmetic worked out by
// hand, the live sweep, and the whole procedure through the host on the
// simulated tuning module, answered with QTest as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <QTabWidget>

#include "controls/gauges/TKVGradProgressBar.h"
#include "core/AppMessages.h"
#include "fuelmodule/KR5ThrottleRecord.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Calibration.h"
#include "fuelmodule/ui/TFormCalibTP.h"
#include "simulator/SimulatedEngine.h"
#include "simulator/SimulatedFuelDevices.h"
#include "tests/fuelmodule_ui/FuelUITestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace fuelui;
using namespace kr5calib;

namespace {

constexpr uint8_t kControllerType = 1;

// ------------------------------------------------------------ arithmetic

TEST(CalibrationArithmetic, VoltsTextsAndCountsOfBothModels)
{
    // 512 counts: 512 x 4.89 mV = 2503.68 -> 2504 mV; 512 x 5.34 mV = 2734.08 -> 2734 mV.
    EXPECT_EQ(CountsToVoltsText(512, kTuningModuleType), "2.504");
    EXPECT_EQ(CountsToVoltsText(512, kControllerType), "2.734");
    EXPECT_EQ(CountsToVoltsText(0, kControllerType), "0.000");
    struct Case {
        const char *text;
        uint8_t type;
        bool number;
        int counts;
    } cases[] = {
        {"5", kControllerType, true, 936},        // 5 x 187.27 = 936.3
        {"5.5", kControllerType, true, 1030},     // refused by the edits (above 1024)
        {"2.504", kTuningModuleType, true, 512},  // 2.504 x 204.5 = 512.07
        {"0", kTuningModuleType, true, 0},
        {"abc", kTuningModuleType, false, 0},
        {"1,5", kTuningModuleType, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int counts = -1;
        ASSERT_EQ(VoltsTextToCounts(c.text, c.type, counts), c.number);
        if (c.number) {
            EXPECT_EQ(counts, c.counts);
        }
    }
    // Every reading survives its own text: what the dialog shows and reads back.
    for (uint8_t type : {kControllerType, kTuningModuleType}) {
        for (int counts = 0; counts <= 1024; ++counts) {
            int back = -1;
            ASSERT_TRUE(VoltsTextToCounts(CountsToVoltsText(counts, type), type, back));
            ASSERT_EQ(back, counts) << "type " << int(type);
        }
    }
    // The tuning module's record: 5 V per 1024 counts.
    EXPECT_EQ(MillivoltsToCounts(500), 102);  // 102.4
    EXPECT_EQ(CountsToMillivolts(102), 498);  // 498.05
    EXPECT_EQ(MillivoltsToCounts(4500), 922); // 921.6
}

TEST(CalibrationArithmetic, ThrottleSpanIsTheDistanceOfTheEndsConvertedOnce)
{
    // trunc((open - closed) / 1000 x 0.2 x 1024 + 0.5), from the record's
    // millivolts; the map editor and the calibration take this one span.
    const struct {
        int closedMv, openMv, span;
    } cases[] = {{500, 4500, 819}, {586, 4883, 880}, {0, 5000, 1024}, {1000, 1000, 0}, {400, 402, 0}, {400, 403, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(kr5throttle::SpanCounts(c.closedMv, c.openMv), c.span) << c.closedMv << " " << c.openMv;
        std::array<uint8_t, kThrottleRecordBytes> record{};
        record[12] = c.closedMv & 0xFF;
        record[13] = c.closedMv >> 8;
        record[14] = c.openMv & 0xFF;
        record[15] = c.openMv >> 8;
        EXPECT_EQ(kr5throttle::Decode(record).SpanCounts(), c.span) << c.closedMv << " " << c.openMv;
    }
}

TEST(CalibrationArithmetic, ThrottleRecordKeepsBothEndsAsTheirOwnMillivolts)
{
    // 0.5 V closed and 4.5 V open: 102 and 922 counts; the span is the
    // distance converted once, 4000 mV = 819.2 counts, not 922 - 102.
    std::array<uint8_t, kThrottleRecordBytes> record{};
    record.fill(0x6B);
    record[12] = 500 & 0xFF;
    record[13] = 500 >> 8;
    record[14] = 4500 & 0xFF;
    record[15] = 4500 >> 8;
    const kr5throttle::Ends ends = kr5throttle::Decode(record);
    EXPECT_EQ(ends.closedCounts, 102);
    EXPECT_EQ(ends.openCounts, 922);
    EXPECT_EQ(ends.SpanCounts(), 819);
    // Every pair of ends written and read back is the same pair; only the
    // two words and the scale words change.
    for (int closed = 0; closed <= 1023; closed += 7) {
        for (int open : {closed, 1023, 1}) {
            std::array<uint8_t, kThrottleRecordBytes> written = record;
            kr5throttle::Encode(written, {closed, open});
            const kr5throttle::Ends back = kr5throttle::Decode(written);
            ASSERT_EQ(back.closedCounts, closed);
            ASSERT_EQ(back.openCounts, open);
            // The span of the ends as given is the span read back.
            const kr5throttle::Ends given{closed, open};
            ASSERT_EQ(back.SpanCounts(), given.SpanCounts()) << closed << " " << open;
            for (size_t i = 0; i < written.size(); ++i) {
                if ((i < 12 || i > 15) && (i < 32 || i > 35)) {
                    ASSERT_EQ(written[i], 0x6B) << i;
                }
            }
            EXPECT_EQ(written[32] | written[33] << 8, 0);
            EXPECT_EQ(written[34] | written[35] << 8, 1000);
        }
    }
}

TEST(CalibrationArithmetic, ThrottleEditsRefuseVoltagesOutsideTheSensorsScale)
{
    Calibration controller(kControllerType);
    EXPECT_EQ(controller.SetOpenText("5.5"), kBadVolts);
    EXPECT_EQ(controller.OpenCount, 1);
    EXPECT_EQ(controller.SetOpenText("5"), kTaken);
    EXPECT_EQ(controller.OpenCount, 936);
    EXPECT_EQ(controller.SetClosedText("-0.1"), kBadVolts);
    EXPECT_EQ(controller.SetClosedText("x"), kBadVolts);
    EXPECT_EQ(controller.ClosedCount, 1023);
    EXPECT_EQ(controller.SetClosedText(""), kTaken); // an emptied edit changes nothing
    EXPECT_EQ(controller.ClosedCount, 1023);
}

TEST(CalibrationArithmetic, SpeedScalarFromTargetSpeedAndTicks)
{
    Calibration c(kTuningModuleType);
    c.SpeedTicks = 1000;
    ASSERT_EQ(c.SetTargetSpeedText("50"), kTaken);
    EXPECT_EQ(c.CalcSpeedScalar(), kTaken);
    EXPECT_EQ(c.SpeedScalar, 5184000u); // 259200000000 / 50000
    EXPECT_EQ(c.RecordSpeedScalar(), 5184000u);
    EXPECT_EQ(c.SpeedCalibration[2], 0x00); // 0x004F1A00 at bytes 2-5
    EXPECT_EQ(c.SpeedCalibration[3], 0x1A);
    EXPECT_EQ(c.SpeedCalibration[4], 0x4F);
    c.SpeedTicks = 7;
    ASSERT_EQ(c.SetTargetSpeedText("120"), kTaken);
    EXPECT_EQ(c.CalcSpeedScalar(), kTaken);
    EXPECT_EQ(c.SpeedScalar, 308571428u); // 259200000000 / 840, cut

    c.SpeedTicks = 0;
    EXPECT_EQ(c.CalcSpeedScalar(), kZeroTicks);
    EXPECT_EQ(c.SpeedScalar, 0u);
    EXPECT_EQ(c.RecordSpeedScalar(), 0u);

    for (const char *bad : {"0", "500", "-3", "12.5", "", "fast"})
        EXPECT_EQ(c.SetTargetSpeedText(bad), kBadTargetSpeed) << bad;
    EXPECT_EQ(c.TargetSpeed, 120);
    EXPECT_EQ(c.SetSpeedScalarText("-1"), kBadNumber);
    EXPECT_EQ(c.SetSpeedScalarText("1234.9"), kTaken);
    EXPECT_EQ(c.RecordSpeedScalar(), 1234u);
}

TEST(CalibrationArithmetic, GearWindowsNarrowFromFifteenToFivePercent)
{
    Calibration c(kTuningModuleType);
    c.GearValue = 100;
    const uint32_t expected[6][2] = {{85000, 115000}, {87000, 113000}, {89000, 111000},
                                     {91000, 109000}, {93000, 107000}, {95000, 105000}};
    for (int gear = 1; gear <= kGears; ++gear) {
        c.CalcGear(gear);
        EXPECT_EQ(c.GearLow(gear), expected[gear - 1][0]) << gear;
        EXPECT_EQ(c.GearHigh(gear), expected[gear - 1][1]) << gear;
    }
    // Lower bounds at bytes 7-30, upper at 31-54.
    EXPECT_EQ(c.GearCalibration[7] | c.GearCalibration[8] << 8 | c.GearCalibration[9] << 16, 85000);
    EXPECT_EQ(c.GearCalibration[31] | c.GearCalibration[32] << 8 | c.GearCalibration[33] << 16, 115000);

    // A typed bound in ratio units, stored in thousandths; shown and read
    // back it stays as it was.
    EXPECT_EQ(c.SetGearLowText(3, "12.345"), kTaken);
    EXPECT_EQ(c.GearLow(3), 12345u);
    EXPECT_EQ(Calibration::BoundText(12345), "12.345");
    EXPECT_EQ(Calibration::BoundText(85000), "85");
    for (uint32_t v : {0u, 1u, 999u, 12345u, 4294967295u}) {
        ASSERT_EQ(c.SetGearHighText(2, Calibration::BoundText(v)), kTaken);
        EXPECT_EQ(c.GearHigh(2), v);
    }
    EXPECT_EQ(c.SetGearHighText(2, "-1"), kBadNumber);
    EXPECT_EQ(c.SetGearHighText(2, "many"), kBadNumber);
    EXPECT_EQ(c.GearHigh(2), 4294967295u);
}

TEST(CalibrationArithmetic, SweepAfterResetTakesTheLowestNonZeroAndHighestReading)
{
    Calibration c(kTuningModuleType);
    c.Reset();
    for (int reading : {0, 180, 150, 0, 400, 900, 1023, 1024, 600})
        c.Follow({reading, 0, 0, 0});
    EXPECT_EQ(c.ClosedCount, 150);
    EXPECT_EQ(c.OpenCount, 1023);

    // A key in a throttle edit pauses the update for 3 s (30 passes).
    c.HoldTime = 3000;
    int paused = 0;
    while (c.Paused(true))
        ++paused;
    EXPECT_EQ(paused, 30);
    EXPECT_TRUE(c.Paused(false)); // no channels: nothing to follow
}

// ------------------------------------------------------------ the dialog

class CalibratedMessages : public MessageReceiver {
public:
    CalibratedMessages()
    {
        OnMessage(WM_DEVICE_CALIBRATED, [this](WindowMessage &m) {
            posted.emplace_back(m.wParam, m.lParam);
            return LRESULT{0};
        });
    }
    std::vector<std::pair<WPARAM, LPARAM>> posted;
};

void SavePng(QWidget &window, const QString &name) { hxrtest::SavePng(window.grab(), name + QStringLiteral(".png")); }

class FuelCalibration : public FuelUITest {
protected:
    void SetUp() override
    {
        FuelUITest::SetUp();
        core.messages.RegisterWindow(calibrated.Handle());
    }

    // A sane throttle record (closed 0.5 V, open 4.5 V), and known gear
    // bounds and scalar, written through the device's own operations.
    void InstallCalibration()
    {
        uint8_t throttle[kThrottleRecordBytes] = {};
        ASSERT_EQ(Device().ReadThrottleCalibration(throttle), 0);
        throttle[12] = 500 & 0xFF;
        throttle[13] = 500 >> 8;
        throttle[14] = 4500 & 0xFF;
        throttle[15] = 4500 >> 8;
        ASSERT_EQ(Device().WriteThrottleCalibration(throttle), 0);
        uint8_t speed[kSpeedRecordBytes] = {};
        ASSERT_EQ(Device().ReadSpeedCalibration(speed), 0);
        const uint32_t scalar = 5184000;
        std::memcpy(speed + 2, &scalar, 4);
        ASSERT_EQ(Device().WriteSpeedCalibration(speed), 0);
        uint8_t gears[kGearRecordBytes] = {};
        ASSERT_EQ(Device().ReadGearCalibration(gears), 0);
        for (int g = 0; g < kGears; ++g) {
            const uint32_t low = 1000u * uint32_t(10 + g) + 123, high = low + 2500;
            std::memcpy(gears + 7 + 4 * g, &low, 4);
            std::memcpy(gears + 31 + 4 * g, &high, 4);
        }
        ASSERT_EQ(Device().WriteGearCalibration(gears), 0);
        ASSERT_EQ(Device().CommitChanges(), 0);
        sim->ClearJournal();
    }

    Bytes Memory() const
    {
        Bytes all = sim->Ram(0, SimulatedFuelDevice::kRamBytes);
        const Bytes flash = sim->Flash(0, SimulatedFuelDevice::kFlashBytes);
        all.insert(all.end(), flash.begin(), flash.end());
        return all;
    }

    // Runs the calibration through the host; `act` is the user on the dialog.
    uint16_t Calibrate(std::function<void(TFormCalibTP &)> act, std::vector<ModalScript::Step> after = {})
    {
        ModalScript script;
        script.Then([&](QWidget *modal) {
            auto *form = qobject_cast<TFormCalibTP *>(modal);
            ASSERT_NE(form, nullptr) << modal->metaObject()->className();
            act(*form);
        });
        for (auto &step : after)
            script.Then(std::move(step));
        const uint16_t result = module->Calibrate(nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(script.Done());
        boxes = script.boxes;
        return result;
    }

    CalibratedMessages calibrated;
    std::vector<std::string> boxes;
};

TEST_F(FuelCalibration, TuningModuleOkWithoutEditsLeavesTheDeviceAsItWasAndPostsOnce)
{
    ConnectHost(Model::TuningModule);
    EXPECT_TRUE(module->HasCalibration());
    InstallCalibration();
    const Bytes before = Memory();
    std::vector<QString> shown;
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        shown = {form.EditMinTP->text(), form.EditMaxTP->text(), form.EditSpeedScalar->text(),
                 form.EditGearLow[0]->text(), form.EditGearHigh[5]->text()};
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Device Calibration"));
        EXPECT_EQ(form.PageControl1->count(), 3);
        EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheetThrottleCalib);
        EXPECT_FALSE(form.EditCurrentTP->isEnabled());
        SavePng(form, QStringLiteral("fuel_calibration_throttle"));
        form.PageControl1->setCurrentWidget(form.TabSheetSpeedCalib);
        SavePng(form, QStringLiteral("fuel_calibration_speed"));
        form.PageControl1->setCurrentWidget(form.TabSheetGearCalib);
        SavePng(form, QStringLiteral("fuel_calibration_gears"));
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    }),
              0);
    // 102 and 922 counts as the dialog shows them.
    EXPECT_EQ(shown, (std::vector<QString>{"0.499", "4.509", "5184000", "10.123", "17.623"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Memory() == before) << "the device's memory changed";
    EXPECT_EQ(calibrated.posted, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
}

TEST_F(FuelCalibration, TuningModuleGearEditChangesOnlyThatBoundAndCancelWritesNothing)
{
    ConnectHost(Model::TuningModule);
    InstallCalibration();
    const Bytes before = Memory();
    uint8_t throttleBefore[kThrottleRecordBytes], gearsBefore[kGearRecordBytes];
    ASSERT_EQ(Device().ReadThrottleCalibration(throttleBefore), 0);
    ASSERT_EQ(Device().ReadGearCalibration(gearsBefore), 0);

    // Cancel after edits: nothing written, nothing posted.
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        form.EditGearHigh[1]->selectAll();
        QTest::keyClicks(form.EditGearHigh[1], "99.5");
        QTest::mouseClick(form.ButtonApplyMinTP, Qt::LeftButton);
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    }),
              0);
    EXPECT_TRUE(Memory() == before);
    EXPECT_TRUE(calibrated.posted.empty());

    // OK after typing gear 2's upper bound.
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        form.PageControl1->setCurrentWidget(form.TabSheetGearCalib);
        form.EditGearHigh[1]->setFocus();
        form.EditGearHigh[1]->selectAll();
        QTest::keyClicks(form.EditGearHigh[1], "99.5");
        EXPECT_EQ(form.KVGradProgressBarGear[1]->GetRangeStop(), 99);
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    }),
              0);
    uint8_t throttleAfter[kThrottleRecordBytes], gearsAfter[kGearRecordBytes];
    ASSERT_EQ(Device().ReadThrottleCalibration(throttleAfter), 0);
    ASSERT_EQ(Device().ReadGearCalibration(gearsAfter), 0);
    EXPECT_EQ(0, std::memcmp(throttleBefore, throttleAfter, sizeof throttleAfter));
    for (size_t i = 0; i < kGearRecordBytes; ++i) {
        if (i >= 35 && i < 39)
            continue;
        EXPECT_EQ(gearsAfter[i], gearsBefore[i]) << "gear byte " << i;
    }
    uint32_t high2 = 0;
    std::memcpy(&high2, gearsAfter + 35, 4);
    EXPECT_EQ(high2, 99500u);
    // Only those bytes differ in the whole device (memory and its flash copy).
    const Bytes after = Memory();
    size_t differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
        differing += after[i] != before[i];
    EXPECT_GT(differing, 0u);
    EXPECT_LE(differing, 8u);
    EXPECT_EQ(calibrated.posted, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
}

TEST_F(FuelCalibration, TuningModuleThrottleTakenFromTheReadingIsStoredInMillivolts)
{
    ConnectHost(Model::TuningModule);
    InstallCalibration();
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        // The live reading the procedure set up is replaced by a sweep.
        int reading = 0;
        const int sweep[] = {300, 120, 700, 1000};
        form.ReadLive = [&] { return Readings{sweep[std::min(reading++, 3)], 0, 0, 0}; };
        QTest::mouseClick(form.ButtonReset, Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            form.Timer1Timer();
        EXPECT_EQ(form.KVGradProgressBar1->GetRangeStart(), 120);
        EXPECT_EQ(form.KVGradProgressBar1->GetRangeStop(), 1000);
        EXPECT_EQ(form.EditCurrentTP->text(), QStringLiteral("4.890"));
        // The edits keep their texts while the ends follow the sweep.
        EXPECT_EQ(form.EditMinTP->text(), QStringLiteral("0.499"));
        form.ReadLive = nullptr;
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    }),
              0);
    uint8_t throttle[kThrottleRecordBytes];
    ASSERT_EQ(Device().ReadThrottleCalibration(throttle), 0);
    EXPECT_EQ(throttle[12] | throttle[13] << 8, 586);  // 120 x 5000 / 1024 = 585.9
    EXPECT_EQ(throttle[14] | throttle[15] << 8, 4883); // 1000 x 5000 / 1024 = 4882.8
    EXPECT_EQ(throttle[32] | throttle[33] << 8, 0);
    EXPECT_EQ(throttle[34] | throttle[35] << 8, 1000);
    // The map editor codes its throttle axes over the span between them.
    EXPECT_EQ(kr5throttle::Decode(std::span<const uint8_t>(throttle, kThrottleRecordBytes)).SpanCounts(), 880);

    // Read back by the next calibration as the same ends.
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        EXPECT_EQ(form.Model.ClosedCount, 120);
        EXPECT_EQ(form.Model.OpenCount, 1000);
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    }),
              0);
}

TEST_F(FuelCalibration, RefusedEntriesShowTheirMessageAndKeepTheValue)
{
    ConnectHost(Model::TuningModule);
    InstallCalibration();
    std::vector<std::string> refusals;
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        // The boxes open inside the dialog's own handlers: answered by a
        // script of their own.
        ModalScript inner;
        inner.Then(ModalScript::ClickBox(QMessageBox::Ok, hxrtest::PngPath(QStringLiteral("fuel_calibration_refused.png"))));
        inner.Then(ModalScript::ClickBox(QMessageBox::Ok));
        form.EditMaxTP->selectAll();
        QTest::keyClicks(form.EditMaxTP, "9");
        EXPECT_EQ(form.Model.OpenCount, 922);
        EXPECT_GE(form.Model.HoldTime, 2500); // the box's own loop runs the timer
        form.PageControl1->setCurrentWidget(form.TabSheetSpeedCalib);
        QTest::mouseClick(form.ButtonCalcSpeedScalar, Qt::LeftButton);
        EXPECT_EQ(form.EditSpeedScalar->text(), QStringLiteral("0"));
        EXPECT_TRUE(inner.Done());
        refusals = inner.boxes;
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    }),
              0);
    EXPECT_EQ(refusals, (std::vector<std::string>{"Error|Value should be between 0 and 5 volts, inclusive.",
                                                  "Error|Current speed ticks are 0. Cannot Calculate scalar."}));
    EXPECT_TRUE(calibrated.posted.empty());
}

TEST_F(FuelCalibration, FailedWriteIsReportedAndNothingIsPosted)
{
    ConnectHost(Model::TuningModule);
    InstallCalibration();
    EXPECT_EQ(Calibrate(
                  [&](TFormCalibTP &form) {
                      sim->FailCommand(4, 5, 100);
                      QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
                  },
                  {ModalScript::ClickBox(QMessageBox::Ok, hxrtest::PngPath(QStringLiteral("fuel_calibration_failed.png")))}) != 0,
              true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error|Failed writing the calibration", 0), 0u) << boxes[0];
    EXPECT_TRUE(calibrated.posted.empty());
}

TEST_F(FuelCalibration, NotConnectedOpensNoWindow)
{
    ConnectHost(Model::TuningModule);
    module->Disconnect();
    EXPECT_EQ(CalibrateKR5TuningModule(Device(), nullptr), 0);
    EXPECT_TRUE(calibrated.posted.empty());
}

// ------------------------------------------------------------ as a start without hardware plugs them in

// The fuel devices of the simulated bus (HXR_SIM_FUEL), each driven by the
// simulated engine, with their hosts connected as the hardware manager does.
class SimulatedBusCalibration : public FuelCalibration {
protected:
    void TearDown() override
    {
        module = SmartPointer<IModule>();
        autoHost = nullptr;
        motoHost = nullptr;
        RemoveSimulatedFuelDevices();
        SetSimulatedEngineState(SimulatedEngineState{});
        FuelCalibration::TearDown();
    }

    void ConnectSimulated(Model model)
    {
        const bool tuning = model == Model::TuningModule;
        setenv("HXR_SIM_FUEL", tuning ? "tuning" : "controller", 1);
        AddSimulatedFuelDevices(bus);
        unsetenv("HXR_SIM_FUEL");
        SimulatedFuelDevice *device = tuning ? GetSimulatedTuningModule() : GetSimulatedController();
        ASSERT_NE(device, nullptr);
        if (tuning) {
            motoHost = new ModuleKR5Moto();
            module = SmartPointer<IModule>(motoHost);
            motoHost->DeviceRecord = {0x0502, 0x10B6, device->ApplicationPath()};
        } else {
            autoHost = new ModuleKR5Auto();
            module = SmartPointer<IModule>(autoHost);
            autoHost->DeviceRecord = {0x0500, 0x10B6, device->ApplicationPath()};
        }
        UseVirtualClock(Device());
        ASSERT_EQ(module->Connect(), 0);
        ASSERT_TRUE(module->IsConnected());
    }

    uint32_t Token() { return autoHost ? autoHost->GetToken() : motoHost->GetToken(); }

    // The newest value of the host's live channel of that code, once it lies
    // within `tolerance` of `near` (the frames streamed before the engine's
    // present state have gone by).
    bool LiveValue(uint32_t code, double near, double tolerance, double &value)
    {
        return hxrtest::WaitFor(
            [&] {
                QCoreApplication::processEvents();
                for (GenericChannel *c : Channels(Token()))
                    if ((c->ChanID.ParamID & 0xFFFFFF) == code && SampleCount(c) > 0) {
                        value = Samples(c).back().value;
                        return std::fabs(value - near) <= tolerance;
                    }
                return false;
            },
            60000);
    }

    // What the calibration window shows once its timer has read the live
    // throttle: the closed, current and open texts; and what boxes it raised.
    struct Shown {
        QString closed, current, open;
    };
    Shown OpenCalibration(const QString &png)
    {
        Shown shown;
        EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
            const QString before = form.EditCurrentTP->text();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.EditCurrentTP->text() != before; }, 60000))
                << "the current reading stayed " << before.toStdString();
            shown = {form.EditMinTP->text(), form.EditCurrentTP->text(), form.EditMaxTP->text()};
            SavePng(form, png);
            QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
        }),
                  0);
        return shown;
    }
};

// The simulated tuning module kept fill bytes where its throttle calibration
// belongs: its window opened behind two "Value should be between 0 and 5
// volts, inclusive." boxes and then showed the defaults, closed 5.002 V and
// open 0.005 V. It now opens on the ends its sensor has and reads the
// throttle the engine holds.
TEST_F(SimulatedBusCalibration, TheTuningModulesCalibrationOpensOnItsSensorsEndsWithoutABox)
{
    SimulatedEngineState engine;
    engine.throttlePercent = 25.0f;
    SetSimulatedEngineState(engine);
    ConnectSimulated(Model::TuningModule);
    const Shown shown = OpenCalibration(QStringLiteral("fuel_calibration_simulated_tuning"));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // 500 and 4500 mV are 102 and 922 counts of 4.89 mV.
    EXPECT_EQ(shown.closed, QStringLiteral("0.499"));
    EXPECT_EQ(shown.open, QStringLiteral("4.509"));
    // A quarter open: 0.5 V + 4.0 V x 0.25 = 1.5 V, 307 counts, a quarter of
    // the way between the ends as the live Throttle Pos says.
    EXPECT_EQ(shown.current, QStringLiteral("1.501"));
    double live = -1.0;
    ASSERT_TRUE(LiveValue(10, 25.0, 0.5, live)) << "live Throttle Pos (%) " << live;
    EXPECT_NEAR(100.0 * (307 - 102) / (922 - 102), live, 0.5);
}

// The simulated tuning module kept fill bytes where its road speed and gear
// calibration belongs: the speed page showed a scalar of 1513955331, wider
// than its box, and the gear page bounds such as 193938.416 to 293051.816.
// It now holds a scalar that reads true road speed and the windows of a 600
// four's six gears about the ratio the simulated pull runs in (third); a
// change made on the pages is written and read back by the next opening.
TEST_F(SimulatedBusCalibration, TheTuningModulesSpeedAndGearPagesShowItsGearboxAndKeepAChange)
{
    ConnectSimulated(Model::TuningModule);
    struct Field {
        const char *name;
        QLineEdit *TFormCalibTP::*edit;
        int gear; // 0: not a gear's edit
        const char *shown;
    };
    const Field fields[] = {
        {"scalar", &TFormCalibTP::EditSpeedScalar, 0, "72779"},
        {"gear 1 low", nullptr, -1, "119.333"}, {"gear 1 high", nullptr, 1, "161.45"},
        {"gear 2 low", nullptr, -2, "90.005"},  {"gear 2 high", nullptr, 2, "116.903"},
        {"gear 3 low", nullptr, -3, "76.243"},  {"gear 3 high", nullptr, 3, "95.089"},
        {"gear 4 low", nullptr, -4, "67.776"},  {"gear 4 high", nullptr, 4, "81.182"},
        {"gear 5 low", nullptr, -5, "62.47"},   {"gear 5 high", nullptr, 5, "71.874"},
        {"gear 6 low", nullptr, -6, "58.117"},  {"gear 6 high", nullptr, 6, "64.234"},
    };
    auto editOf = [](TFormCalibTP &form, const Field &f) {
        if (f.edit)
            return form.*f.edit;
        return f.gear < 0 ? form.EditGearLow[size_t(-f.gear - 1)] : form.EditGearHigh[size_t(f.gear - 1)];
    };
    auto check = [&](TFormCalibTP &form, const char *changed, const char *to) {
        for (const Field &f : fields) {
            QLineEdit *edit = editOf(form, f);
            const bool isChanged = changed && std::strcmp(f.name, changed) == 0;
            EXPECT_EQ(edit->text().toStdString(), isChanged ? to : f.shown) << f.name;
            // The whole number fits its box.
            const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), room) << f.name;
        }
        // Each gear's window lies about its ratio, below the next lower gear's.
        for (size_t g = 0; g < size_t(kGears); ++g) {
            EXPECT_LT(form.EditGearLow[g]->text().toDouble(), form.EditGearHigh[g]->text().toDouble()) << g + 1;
            if (g > 0) {
                EXPECT_LT(form.EditGearHigh[g]->text().toDouble(), form.EditGearHigh[g - 1]->text().toDouble()) << g + 1;
            }
        }
    };
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        check(form, nullptr, nullptr);
        form.PageControl1->setCurrentWidget(form.TabSheetSpeedCalib);
        SavePng(form, QStringLiteral("fuel_calibration_simulated_tuning_speed"));
        form.PageControl1->setCurrentWidget(form.TabSheetGearCalib);
        SavePng(form, QStringLiteral("fuel_calibration_simulated_tuning_gears"));
        // Third gear's window opened up a little at the top.
        form.EditGearHigh[2]->setFocus();
        form.EditGearHigh[2]->selectAll();
        QTest::keyClicks(form.EditGearHigh[2], "96.5");
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    }),
              0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        check(form, "gear 3 high", "96.5");
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    }),
              0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The simulated tuning module listed no Speed, Speed Ticks or Gear Ratio
// channel: its speed page showed a current speed and ticks of 0 whatever the
// engine did, and "Calc Scalar" answered "Current speed ticks are 0. Cannot
// Calculate scalar.". The page now reads the road speed of the simulated
// engine in third gear and the speed sensor's ticks, a true speed typed as
// the target gives back the module's own scalar, and the gear ratio lies in
// third gear's window alone.
TEST_F(SimulatedBusCalibration, TheTuningModulesSpeedPageReadsTheRoadSpeedAndCalcScalarGivesItsScalarBack)
{
    SimulatedEngineState engine;
    engine.rpm = static_cast<float>(100.0 * kSimulatedRpmPerKmh); // 100 km/h in third
    engine.throttlePercent = 40.0f;
    SetSimulatedEngineState(engine);
    ConnectSimulated(Model::TuningModule);
    EXPECT_EQ(Calibrate([&](TFormCalibTP &form) {
        form.PageControl1->setCurrentWidget(form.TabSheetSpeedCalib);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.EditCurrentSpeed->text() == QStringLiteral("100"); }, 60000))
            << "current speed " << form.EditCurrentSpeed->text().toStdString();
        // 259200000000 / (72779 x 100 km/h) = 35614.7 microseconds a pulse.
        EXPECT_EQ(form.EditSpeedTicks->text(), QStringLiteral("35615"));
        form.EditTargetSpeed->setFocus();
        form.EditTargetSpeed->selectAll();
        QTest::keyClicks(form.EditTargetSpeed, "100");
        QTest::mouseClick(form.ButtonCalcSpeedScalar, Qt::LeftButton);
        // 259200000000 / (100 x 35615) = 72778.3: the stored 72779 within
        // the ticks' whole microsecond.
        EXPECT_EQ(form.EditSpeedScalar->text(), QStringLiteral("72778"));
        SavePng(form, QStringLiteral("fuel_calibration_simulated_tuning_speed_live"));
        // 85.666 rpm per km/h, read as a whole 85: inside third gear's
        // window (76.243 to 95.089) and outside second's and fourth's.
        for (int g = 0; g < kGears; ++g) {
            EXPECT_EQ(form.KVGradProgressBarGear[size_t(g)]->GetValueCurrent(), 85) << g + 1;
        }
        form.PageControl1->setCurrentWidget(form.TabSheetGearCalib);
        SavePng(form, QStringLiteral("fuel_calibration_simulated_tuning_gears_live"));
        const double ratio = 85.0;
        for (int g = 0; g < kGears; ++g) {
            const bool inside = form.EditGearLow[size_t(g)]->text().toDouble() <= ratio &&
                                ratio <= form.EditGearHigh[size_t(g)]->text().toDouble();
            EXPECT_EQ(inside, g == 2) << "gear " << g + 1;
        }
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
    }),
              0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The live Speed channel shows the speed the page read.
    double live = -1.0;
    EXPECT_TRUE(LiveValue(0xF00008, 100.0, 0.5, live)) << "live Speed " << live;
}

// The controller's window read a throttle input pinned at 512 counts
// (2.734 V) while its live Throttle Pos followed the simulated engine (1.96 %
// at idle). Both now come from the one throttle: the current counts, placed
// between the closed and open ends the window shows, are the live percentage.
TEST_F(SimulatedBusCalibration, TheControllersCurrentThrottleIsTheLiveThrottlePosition)
{
    for (const float percent : {2.0f, 60.0f}) {
        SCOPED_TRACE(percent);
        SimulatedEngineState engine;
        engine.throttlePercent = percent;
        SetSimulatedEngineState(engine);
        if (!module)
            ConnectSimulated(Model::InjectionController);
        const Shown shown = OpenCalibration(QStringLiteral("fuel_calibration_simulated_controller"));
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        int closed = 0, current = 0, open = 0;
        ASSERT_TRUE(VoltsTextToCounts(shown.closed.toStdString(), kControllerType, closed));
        ASSERT_TRUE(VoltsTextToCounts(shown.current.toStdString(), kControllerType, current));
        ASSERT_TRUE(VoltsTextToCounts(shown.open.toStdString(), kControllerType, open));
        ASSERT_LT(closed, open);
        const double fromCounts = 100.0 * (current - closed) / (open - closed);
        // The live value comes in 255ths of the way open.
        double live = -1.0;
        ASSERT_TRUE(LiveValue(10, percent, 100.0 / 255.0, live)) << "live Throttle Pos (%) " << live;
        EXPECT_NEAR(fromCounts, live, 100.0 / 255.0) << shown.closed.toStdString() << " "
                                                     << shown.current.toStdString() << " "
                                                     << shown.open.toStdString();
    }
}

} // namespace
