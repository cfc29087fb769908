#pragma once

#include "platform/forms/TForm.h"

class LoadControl;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The load-control window's dialog for one control channel's PID gains and
// a typed set point. It works on the one load control given at construction
// (not owned) and lives as long as its window. The second gain set follows
// the first while "Enable 2nd PIDs" is not ticked. User-interface thread.
class TFrmLoadControlConfig : public TForm {
    Q_OBJECT

public:
    static constexpr const char *kNotNumericText = "Please Enter Numeric Values";

    TFrmLoadControlConfig(QWidget *owner, LoadControl *loadControl);

    // Shows the settings of the channel chosen in PIDLoadChannel.
    void PIDLoadChannelClick();
    // Leaving EditP, EditI or EditD: the second set copies the first.
    void EditExit();
    // Hands the edited settings to the load control; a text that is no
    // number shows kNotNumericText and changes nothing.
    void ButtonApplyClick();

    QTabWidget *PageControl = nullptr;
    QWidget *TabSheetBasic = nullptr;
    QWidget *TabSheetAdvanced = nullptr;
    QLineEdit *EditP = nullptr;
    QLineEdit *EditI = nullptr;
    QLineEdit *EditD = nullptr;
    QLineEdit *EditSP = nullptr;
    QLineEdit *EditP1 = nullptr;
    QLineEdit *EditI1 = nullptr;
    QLineEdit *EditD1 = nullptr;
    QCheckBox *CheckBoxPIDs = nullptr;
    QGroupBox *PIDLoadChannel = nullptr;
    QRadioButton *RadioSpeed = nullptr;
    QRadioButton *RadioRPM = nullptr;
    QPushButton *ButtonApply = nullptr;

    // The radio group's item index: 0 Speed, 1 RPM, -1 none.
    int ItemIndex() const;

private:
    LoadControl *m_loadControl;
    QButtonGroup *m_channels = nullptr;
};
