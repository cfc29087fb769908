#pragma once

#include <QString>

#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"

class HXR_Core;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct ReplayFile;

// The modal window "File Information": the name, title, dates and notes of
// one open run file and the conditions recorded with it (pressures,
// temperature, humidity, altitude, correction factor), all read-only except
// the notes, whose edits are not kept. Created by the file manager for one
// showing. User-interface thread only.
class TFrmFileInfo : public TForm, public MessageReceiver {
    Q_OBJECT

public:
    explicit TFrmFileInfo(QWidget *owner = nullptr);
    // Leaves the broadcaster's receivers: the window lives for one showing.
    ~TFrmFileInfo() override;

    // Writes the run file's record into the controls.
    void ShowFile(const ReplayFile &file);
    // Replaces the captions by the selected language's texts; leaves them
    // as they are when the core's lock is refused.
    void Translate();
    void OKButtonClick();

    QLineEdit *Name = nullptr;
    QLineEdit *Title = nullptr;
    QLineEdit *Created = nullptr;
    QLineEdit *Modified = nullptr;
    QLabel *NotesLabel = nullptr;
    QPlainTextEdit *Notes = nullptr;
    QLineEdit *CorrectionFactor = nullptr;
    QLineEdit *AbsolutePressure = nullptr;
    QLineEdit *AirTemperature = nullptr;
    QLineEdit *Humidity = nullptr;
    QLineEdit *VaporPressure = nullptr;
    QLineEdit *Altitude = nullptr;
    QPushButton *OKButton = nullptr;

    // The label in front of an edit, found by the edit's name.
    QLabel *LabelOf(const QLineEdit *edit) const;

    HXR_Core *Core = nullptr;

protected:
    void FormShow() override;
};
