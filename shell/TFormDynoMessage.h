#pragma once

#include <string>

#include "app/TKVForm.h"

class QLabel;
class QPushButton;

// The large-print message box of the logging code, readable from the dyno
// operator's place: the caller sets Title and Message (code page 1252), shows
// it modally and deletes it. The hand pendant's sample key (WM_PENDANT_KEY +
// 5) closes it as OK does. Stays on top. User-interface thread only.
class TFormDynoMessage : public TKVForm {
    Q_OBJECT

public:
    explicit TFormDynoMessage(QWidget *owner = nullptr);
    ~TFormDynoMessage() override;

    std::string Title;
    std::string Message;

    QLabel *Label1 = nullptr;
    QPushButton *BitBtnOK = nullptr;

    // Lays the window out around the text.
    void FormShow() override;
};
