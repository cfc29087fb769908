#pragma once

#include "platform/forms/TForm.h"

class ICore;
class QLabel;
class QPushButton;
class QWidget;

// The fuel device's information window: serial, born-on date, model, map
// type and firmware version beside their captions, and a Close button. The
// values are " " until the information procedure fills them. Texts are
// translated once, at construction. User-interface thread only.
class TFormDeviceInfo : public TForm {
    Q_OBJECT

public:
    explicit TFormDeviceInfo(QWidget *owner = nullptr);

    QPushButton *ButtonClose = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr; // serial row
    QLabel *Label2 = nullptr; // born-on row
    QLabel *Label4 = nullptr; // model row
    QLabel *Label5 = nullptr; // map type row
    QLabel *Label6 = nullptr; // firmware row
    QLabel *LabelSerial = nullptr;
    QLabel *LabelBornOn = nullptr;
    QLabel *LabelModel = nullptr;
    QLabel *LabelMapType = nullptr;
    QLabel *LabelFirmwareVersion = nullptr;

    void ButtonCloseClick();

private:
    ICore *m_core = nullptr;
};
