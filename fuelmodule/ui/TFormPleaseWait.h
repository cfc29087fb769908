#pragma once

#include <string>

#include "platform/forms/TForm.h"

class ICore;
class QLabel;

// The borderless notice shown while a fuel device is being written: two
// fixed lines and two status lines that the procedure's status callback
// sets. Shown without owner and without waiting, above other windows,
// centred on the main window; its user closes and deletes it afterwards.
// User-interface thread only.
class TFormPleaseWait : public TForm {
    Q_OBJECT

public:
    explicit TFormPleaseWait(QWidget *owner = nullptr);

    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;

    // The two status lines (code page 1252), then the pending messages are
    // handled so that the window repaints during a long device operation.
    void SetStatus(const std::string &text1, const std::string &text2);

protected:
    // Empties the status lines, then translates the fixed texts.
    void FormShow() override;

private:
    ICore *m_core = nullptr;
};
