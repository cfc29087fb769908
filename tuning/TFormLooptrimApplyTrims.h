#pragma once

#include "platform/forms/TForm.h"

class ICore;
class QLabel;
class QPushButton;

// The question asked before a map that still holds learned closed-loop trims
// is sent: fold them into the fuel tables ("Accept", modal result 1) or send
// without them ("Clear", modal result 2). The caller writes the question into
// statTxtApplyTrims, shows the dialog modally and acts on the result; closing
// it any other way gives 2, the same as "Clear". The dialog changes nothing.
class TFormLooptrimApplyTrims : public TForm {
    Q_OBJECT

public:
    explicit TFormLooptrimApplyTrims(QWidget *owner = nullptr);

    QLabel *statTxtApplyTrims = nullptr;
    QPushButton *btnAccept = nullptr;
    QPushButton *btnClear = nullptr;

private:
    ICore *m_core = nullptr;
};
