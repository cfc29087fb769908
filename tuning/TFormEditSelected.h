#pragma once

#include <string>

#include "platform/forms/TForm.h"

class ICore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Edit Selected Values" dialog: one operator (+, -, *, /), one operand
// and the percent switch, which the map editor applies to the selected cells
// on OK. The operand box refuses a text that is not a number.
class TFormEditSelected : public TForm {
    Q_OBJECT

public:
    explicit TFormEditSelected(QWidget *owner = nullptr);

    QLabel *Label1 = nullptr;
    QComboBox *ComboBoxOperator = nullptr;
    QLineEdit *EditValue = nullptr;
    QCheckBox *CheckBoxPercent = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;
    // The operand box's complaint and its caption.
    std::string ErrorText = "Value should be a double.";
    std::string ErrorCaption = "Error!";
    ICore *core = nullptr;

private:
    void Translate();
    void EditValueChange();
};
