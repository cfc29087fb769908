#pragma once

#include <array>
#include <map>
#include <string>

#include "fuelmodule/ui/RLXConfiguration.h"
#include "platform/forms/TForm.h"

class ICore;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

// The controller's modal configuration window ("Device Configuration"): the
// general, channel and Looptrim pages over an rlxconfig::RLXConfiguration.
// Every handler passes the user's input to the model and then shows the
// model again; controls set from code keep the class library's events
// (platform/vcl), and the handlers take a text the model already holds as
// no change. User-interface thread only.
class TFormConfigRLX : public TForm {
    Q_OBJECT

public:
    explicit TFormConfigRLX(QWidget *owner = nullptr);
    ~TFormConfigRLX() override;

    rlxconfig::RLXConfiguration Model;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;

    QLineEdit *EditCrankTeeth = nullptr;
    QLineEdit *EditInjectorClamp = nullptr;
    QLineEdit *EditFuel = nullptr;
    QLabel *LabelFuelUnit = nullptr;
    QComboBox *ComboBoxBoostStyle = nullptr;
    QLineEdit *EditOffsetMod = nullptr;
    QComboBox *ComboBoxMAFType = nullptr;
    QComboBox *ComboBoxRPMSource = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QCheckBox *CheckBoxEnableAna2xform = nullptr;
    QPushButton *ButtonDeleteAna2xformTable = nullptr;
    QCheckBox *CheckBoxEnableAna4xform = nullptr;
    QPushButton *ButtonDeleteAna4xformTable = nullptr;

    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBoxAna2 = nullptr;
    QComboBox *ComboBoxAna3 = nullptr;
    QComboBox *ComboBoxAna4 = nullptr;

    QCheckBox *CheckBoxEnableLooptrim = nullptr;
    QPushButton *ButtonDeleteLooptrimTables = nullptr;
    QPushButton *ButtonClearTrims = nullptr;
    QPushButton *ButtonAcceptTrims = nullptr;
    QCheckBox *CheckBoxRequireRunTime = nullptr;
    QLineEdit *EditMinRunTime = nullptr;
    QLineEdit *EditMaxEnrich = nullptr;
    QLineEdit *EditMaxEnlean = nullptr;
    QLineEdit *EditMaxSample = nullptr;
    QCheckBox *CheckBoxTPSFilter = nullptr;
    QLineEdit *EditTPFilterTime = nullptr;
    QLineEdit *EditMaxTPAccel = nullptr;
    QLineEdit *EditMaxTPDecel = nullptr;

    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // The captions and enabled states the prepared model gives; called by
    // the procedure between Prepare and ShowModal.
    void ShowPreparation();

protected:
    void FormShow() override;

private:
    void BuildGeneralPage();
    void BuildChannelPage();
    void BuildLooptrimPage();
    void Translate();
    void ConnectEdit(QLineEdit *edit, rlxconfig::Field field);
    // Every control from the model.
    void ShowModel();
    QLineEdit *EditOf(rlxconfig::Field field) const;
    std::string Text(uint32_t id, const std::string &fallback) const;

    ICore *m_core = nullptr;
    std::array<QLineEdit *, rlxconfig::kFieldCount> m_edits{};
    std::array<QComboBox *, rlxconfig::kAnalogBoxes> m_analogBoxes{};
    // Texts fetched at construction for the boxes, by text id.
    std::map<uint32_t, std::string> m_texts;
};
