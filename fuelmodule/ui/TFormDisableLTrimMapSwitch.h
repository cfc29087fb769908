#pragma once

#include "platform/forms/TForm.h"

class ICore;
class QLabel;
class QPushButton;

// Tells the user that the closed-loop trim feature (Looptrim) and the map
// switch cannot both be enabled and makes the user give up one of them. The
// pressed button's Tag becomes 1; the caller shows the dialog modally and
// reads btnDisableLooptrim's Tag: 1 gives up Looptrim, anything else (the
// other button, or the window closed) the map switch. Opened by the tuning
// module's configuration dialog.
class TFormDisableLTrimMapSwitch : public TForm {
    Q_OBJECT

public:
    explicit TFormDisableLTrimMapSwitch(QWidget *owner = nullptr);

    QLabel *lblMsg = nullptr;
    QPushButton *btnDisableLooptrim = nullptr;
    QPushButton *btnDisableMapSwitch = nullptr;

    // The class library's general-purpose Tag of the two buttons.
    static int Tag(const QPushButton *button);

private:
    void btnDisableLooptrimClick();
    void btnDisableMapSwitchClick();

    ICore *m_core = nullptr;
};
