#pragma once

#include "platform/forms/TForm.h"

class QLabel;
class QPushButton;

// The choice window of the tuning module's configuration when Looptrim and
// the map switch are both on: the user gives one of them up. The pressed
// button's Tag becomes 1 and the window closes; the caller reads
// btnDisableLooptrim's tag (1: give up Looptrim, anything else: the map
// switch). User-interface thread only.
class TFormDisableLTrimMapSwitch : public TForm {
    Q_OBJECT

public:
    explicit TFormDisableLTrimMapSwitch(QWidget *owner);

    QLabel *lblMsg = nullptr;
    QPushButton *btnDisableLooptrim = nullptr;
    QPushButton *btnDisableMapSwitch = nullptr;
    // The class library's Tag of the two buttons.
    int DisableLooptrimTag = 0;
    int DisableMapSwitchTag = 0;

    void btnDisableLooptrimClick();
    void btnDisableMapSwitchClick();
};
