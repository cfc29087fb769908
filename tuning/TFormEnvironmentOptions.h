/*
 * Declares a modal options window whose widgets are public, so that the caller moves the settings
 * in and out; the save-on-exit radio group alone has accessors, which turn its three buttons into
 * one index.
 */
#pragma once

#include <QComboBox>

#include "platform/forms/TColorBox.h"
#include "platform/forms/TForm.h"
#include "platform/vcl/Color.h"

class ICore;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The map editor's options dialog: it edits the editor's settings, which the
// editor takes back on OK (the dialog itself stores nothing).
class TFormEnvironmentOptions : public TForm {
    Q_OBJECT

public:
    explicit TFormEnvironmentOptions(QWidget *owner = nullptr);

    int SaveOnExitIndex() const;
    void SetSaveOnExitIndex(int index);

    QGroupBox *RadioGroupSaveOnExit = nullptr;
    // The order matters: 0 Ask, 1 Always, 2 Never, the index that SaveOnExitIndex returns.
    QRadioButton *SaveOnExitItems[3] = {};
    QLabel *StaticText1 = nullptr;
    QComboBox *ComboBoxFontSize = nullptr;
    QCheckBox *CheckBoxShowSendConfirmation = nullptr;
    QCheckBox *CheckBoxGetMapOnConnect = nullptr;
    QCheckBox *CheckBoxShowNotes = nullptr;
    QCheckBox *CheckBoxShowTrace = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *StaticTextDwellTime = nullptr;
    QLineEdit *EditDwell = nullptr;
    QLabel *StaticTextUpdatePeriod = nullptr;
    QLineEdit *EditUpdate = nullptr;
    QCheckBox *CheckBoxTraceDefaults = nullptr;
    QCheckBox *CheckBoxShowColors = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *StaticTextMinVal = nullptr;
    QLineEdit *EditSGMinVal = nullptr;
    TColorBox *ColorBoxMin = nullptr;
    TColorBox *ColorBoxMidMin = nullptr;
    QLabel *StaticTextMidVal = nullptr;
    QLineEdit *EditSGMidVal = nullptr;
    TColorBox *ColorBoxMid = nullptr;
    TColorBox *ColorBoxMidMax = nullptr;
    QLabel *StaticTextMaxVal = nullptr;
    QLineEdit *EditSGMaxVal = nullptr;
    TColorBox *ColorBoxMax = nullptr;
    QCheckBox *CheckBoxColorDefaults = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // Numeric thresholds behind the three read-only boxes, in rising order. The dialog's own code
    // does not copy them into the boxes, so whoever changes one must also set the matching text.
    double sgMinVal = -100;
    double sgMidVal = 0;
    double sgMaxVal = 100;
    ICore *core = nullptr;

private:
    // Called once by the constructor, before the size is fixed.
    void Translate();
};
