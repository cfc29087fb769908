#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/TKVForm.h"
#include "fuelmodule/ui/KR5Configuration.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TStringGrid;

// The tuning module's modal configuration dialog: one page per feature. It
// shows a kr5config::Configuration and passes the user's input on to it;
// OK gathers the pages into its records. User-interface thread only.
class TFormConfigKR5 : public TKVForm, private kr5config::IConfigurationPrompts {
    Q_OBJECT

public:
    explicit TFormConfigKR5(QWidget *owner = nullptr);
    ~TFormConfigKR5() override;

    kr5config::Configuration Model;
    // The choice window at opening; by default TFormDisableLTrimMapSwitch
    // (tests may answer it themselves). True: give up Looptrim.
    std::function<bool()> ChooseDisableLooptrimWindow;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetPressure = nullptr;
    QWidget *TabSheetEngineTemp = nullptr;
    QWidget *TabSheetLooptrim = nullptr;
    QWidget *TabSheetMapSwitch = nullptr;
    QWidget *TabSheetQuickShift = nullptr;
    QWidget *TabSheetStartupFuel = nullptr;
    QWidget *TabSheetAccelPump = nullptr;

    QCheckBox *CheckBoxEnablePressure = nullptr;
    QGroupBox *GroupBoxPressure = nullptr;
    TStringGrid *PressureStringGrid = nullptr;
    QComboBox *ComboBoxNumPressureColumns = nullptr;

    QCheckBox *CheckBoxEnableEngineTemp = nullptr;
    QComboBox *ComboBoxEngineTempMode = nullptr;
    QGroupBox *GroupBoxEngineTemp = nullptr;
    TStringGrid *EngineTempStringGrid = nullptr;
    QComboBox *ComboBoxNumTempColumns = nullptr;

    QCheckBox *CheckBoxEnableLooptrim = nullptr;
    QCheckBox *CheckBoxRequireSwitch = nullptr;
    QGroupBox *GroupBoxStart = nullptr;
    QCheckBox *CheckBoxEngineRunTime = nullptr;
    QLineEdit *EditEngineRunTime = nullptr;
    QCheckBox *CheckBoxEngineTemp = nullptr;
    QLineEdit *EditEngineTemp = nullptr;
    QPushButton *ButtonDeleteTables = nullptr;
    QGroupBox *GroupBoxTrim = nullptr;
    QLineEdit *EditTrimMax = nullptr;
    QLineEdit *EditTrimMin = nullptr;
    QGroupBox *GroupBoxTrimAcceptClear = nullptr;
    QPushButton *ButtonAccept = nullptr;
    QPushButton *ButtonClear = nullptr;

    QCheckBox *CheckBoxMapSwitch = nullptr;

    QComboBox *ComboBoxQuickShiftMode = nullptr;
    QLineEdit *EditQuickShiftFilterTime = nullptr;
    std::array<QLineEdit *, kr5config::kShifts> EditShift{}; // Edit1to2Shift .. Edit5to6Shift
    QLineEdit *EditMinimumRPM = nullptr;

    QCheckBox *CheckBoxStartFuelEnable = nullptr;
    QComboBox *ComboBoxStartupFuelMode = nullptr;
    QLineEdit *EditStartupTime = nullptr;
    QLineEdit *EditStartFuelTimeAdjust = nullptr;
    QComboBox *ComboBoxStartFuelTempNumColumns = nullptr;
    TStringGrid *StringGridStartFuelTemp = nullptr;

    QCheckBox *CheckBoxAccelPumpEnable = nullptr;
    QLineEdit *EditAccelRevolutions = nullptr;
    QLineEdit *EditAccelFuelChange = nullptr;
    QLineEdit *EditAccelSensitivity = nullptr;

    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // The page of a kind (found by its caption, as the texts name them).
    QWidget *Page(kr5config::Page page) const;

    // Handlers.
    void CheckBoxEnableLooptrimClick();
    void CheckBoxMapSwitchClick();
    void ButtonDeleteTablesClick();
    void ButtonAcceptClick();
    void ButtonClearClick();
    void ButtonOKClick();

protected:
    void FormShow() override;

private:
    // IConfigurationPrompts
    bool AskYesNo(const std::string &text, const std::string &caption) override;
    bool AskOkCancel(const std::string &text, const std::string &caption) override;
    bool ChooseDisableLooptrim() override;
    void SelectPage(kr5config::Page page) override;

    QWidget *BuildPressurePage();
    QWidget *BuildEngineTempPage();
    QWidget *BuildLooptrimPage();
    QWidget *BuildMapSwitchPage();
    QWidget *BuildQuickShiftPage();
    QWidget *BuildStartupFuelPage();
    QWidget *BuildAccelPumpPage();
    void Translate();

    // The model's values onto the controls (their events do nothing
    // meanwhile: the model already did what they would), and back.
    void ShowValues();
    void ReadValues();
    void ShowGrid(TStringGrid *grid, QComboBox *columns, const kr5config::PointGrid &points,
                  const std::string &row0, const std::string &row1);
    void ReadGrid(TStringGrid *grid, kr5config::PointGrid &points) const;
    void ColumnsChanged(TStringGrid *grid, QComboBox *columns, kr5config::PointGrid &points, int row0, int row1);
    QWidget *FieldWidget(int field) const;
    void PostToEditor(unsigned message);

    bool m_showing = false;
    // Captions of the Looptrim and Map Switch pages, as fetched.
    QString m_looptrimCaption;
    QString m_mapSwitchCaption;
    // Row titles (code page 1252): "Voltage:", "Display Value:", "Temp:", "Adjust:".
    std::array<std::string, 4> m_rowTitles;
    std::vector<std::pair<QObject *, uint32_t>> m_labels;
};
