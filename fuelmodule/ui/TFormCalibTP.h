#pragma once

#include <array>
#include <functional>
#include <string>

#include <QTimer>

#include "fuelmodule/ui/KR5Calibration.h"
#include "platform/forms/TForm.h"

class ICore;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TKVGradProgressBar;

// The modal calibration window of both fuel devices: the throttle page,
// and for the tuning module the speed and gear pages. It shows a
// kr5calib::Calibration and passes the user's input to it; a timer follows
// the live readings every 100 ms. User-interface thread only.
class TFormCalibTP : public TForm {
    Q_OBJECT

public:
    explicit TFormCalibTP(uint8_t deviceType, QWidget *owner = nullptr);
    ~TFormCalibTP() override;

    kr5calib::Calibration Model;
    // The live readings (set by the procedure); while unset the timer does nothing.
    std::function<kr5calib::Readings()> ReadLive;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetThrottleCalib = nullptr;
    QWidget *TabSheetSpeedCalib = nullptr;
    QWidget *TabSheetGearCalib = nullptr;

    QLineEdit *EditMaxTP = nullptr;
    QLineEdit *EditCurrentTP = nullptr;
    QLineEdit *EditMinTP = nullptr;
    TKVGradProgressBar *KVGradProgressBar1 = nullptr;
    QPushButton *ButtonApplyMinTP = nullptr;
    QPushButton *ButtonApplyMaxTP = nullptr;
    QPushButton *ButtonReset = nullptr;

    QLineEdit *EditTargetSpeed = nullptr;
    QLineEdit *EditCurrentSpeed = nullptr;
    QLineEdit *EditSpeedTicks = nullptr;
    QLineEdit *EditSpeedScalar = nullptr;
    TKVGradProgressBar *KVGradProgressBarSpeedScalar = nullptr;
    QPushButton *ButtonCalcSpeedScalar = nullptr;

    std::array<TKVGradProgressBar *, kr5calib::kGears> KVGradProgressBarGear{};
    std::array<QLineEdit *, kr5calib::kGears> EditGearLow{};
    std::array<QLineEdit *, kr5calib::kGears> EditGearHigh{};
    std::array<QPushButton *, kr5calib::kGears> ButtonGearCalc{};

    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QTimer Timer1;

    // The controller has only the throttle page.
    void HideSpeedAndGearPages();

    // One pass of the live update, as the timer runs it.
    void Timer1Timer();

protected:
    void FormShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildThrottlePage();
    void BuildSpeedPage();
    void BuildGearPage();
    void Translate();

    void Refuse(QLineEdit *edit, kr5calib::Refusal refusal);
    void ShowScalar();
    void ShowGears();
    void UpdateGearRanges();
    void ShowThrottleRange();

    ICore *m_core = nullptr;
    // Set while the program moves the scalar bar, whose own change event
    // would otherwise cut a scalar above the bar's scale to its end.
    bool m_settingScalarBar = false;
    std::array<QLabel *, 4> m_throttleLabels{};
    std::array<QLabel *, 4> m_speedLabels{};
    std::array<QLabel *, kr5calib::kGears> m_gearLabels{};
    std::string m_texts[5];
};
