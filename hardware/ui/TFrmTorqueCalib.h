#pragma once

#include <array>
#include <vector>

#include "app/TKVForm.h"
#include "hardware/ui/TorqueCalibration.h"

class GenericChannel;
class ICore;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TGDIplusKVGauge;
class UnitsManager;

// The torque-cell calibration wizard, shown modally by the drum's Calibrate:
// five steps (zero set-up, zeroing, calibration mass, span, complete), one
// group box each, with a dial gauge showing the selected cell's torque every
// second. Without an open drum it says so and Next stays off; a step whose
// drum read fails says so, stores nothing and goes back, so the wizard never
// reaches "Calibration Complete" without a calibration. While a step runs,
// the buttons are off and the window cannot be closed.
// User-interface thread only.
class TFrmTorqueCalib : public TKVForm {
    Q_OBJECT

public:
    static constexpr int kTimerMs = 1000;
    static constexpr double kGaugeFloor = 500.0;
    static constexpr const char *kNoDrumText =
        "No drum module is connected.\r\n\r\nConnect the dyno, then open the calibration again.";
    static constexpr const char *kReadFailedText = "The drum did not answer. Nothing was calibrated.";
    static constexpr const char *kNotStoredText = "The calibration could not be saved in the settings.";

    explicit TFrmTorqueCalib(QWidget *owner = nullptr);
    ~TFrmTorqueCalib() override;

    // Holds the first drum module, reloads its calibration and marks the
    // torque-cell channels in use.
    void FindDrum();
    // Enters a state (1 to 5; anything else is 1).
    void EnterState(int state);

    void ButtonNextClick();
    void ButtonPrevClick();
    void EditTorqueChange();
    void TorqueComboBoxChange();
    void Timer1Timer();

    int State() const { return m_state; }
    int SelectedCell() const { return m_selectedCell; }
    int CellCount() const { return static_cast<int>(m_cells.size()); }
    bool Busy() const { return m_busy; }
    TorqueCalibration &Procedure() { return m_procedure; }

    std::array<QGroupBox *, 5> Steps{};
    QLineEdit *EditTorque = nullptr;
    QComboBox *TorqueComboBox = nullptr;
    QPushButton *ButtonPrev = nullptr;
    QPushButton *ButtonNext = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QProgressBar *ZeroProgress = nullptr;
    TGDIplusKVGauge *TorqueGauge = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;

private:
    void RegisterWithBroadcaster(const char *label);
    void ReleaseCells();
    void SetCancel(const char *caption, int modalResult, bool isDefault);
    void RunZeroing();
    void RunSpan();
    void Report(const char *text, const char *caption = "Error");
    void ShowStep();
    double CellValue(GenericChannel *channel, double value) const;

    ICore *m_core = nullptr;
    UnitsManager *m_units = nullptr;
    TorqueCalibration m_procedure;
    std::vector<GenericChannel *> m_cells;
    int m_state = 1;
    bool m_edited = false;
    int m_selectedCell = 0;
    bool m_failed = false;
    bool m_busy = false;
    int m_cancelResult = mrCancel;
    double m_lastValue = 0.0;
};
