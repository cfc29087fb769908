#pragma once

#include "platform/forms/TForm.h"

class ICore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TStringGrid;

// The table properties dialog: the break points of a table's X axis
// (columns) and Y axis (rows), each as a series (minimum, maximum, step) or
// as free values typed into a one-row preview, and the channel that drives
// the Y axis. It validates its own controls only; the caller fills it, shows
// it and on OK reads the previews and the channel choice back.
class TFormTableProperties : public TForm {
    Q_OBJECT

public:
    // No axis record holds more values.
    static constexpr int kMaxElements = 192;

    explicit TFormTableProperties(QWidget *owner = nullptr);

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr;
    QLineEdit *EditXMin = nullptr, *EditXMax = nullptr, *EditXStep = nullptr;
    QLineEdit *EditYMin = nullptr, *EditYMax = nullptr, *EditYStep = nullptr;
    QLineEdit *EditXElementCount = nullptr, *EditYElementCount = nullptr;
    QCheckBox *CheckBoxCustomXRes = nullptr, *CheckBoxCustomYRes = nullptr;
    TStringGrid *StringGridXPreview = nullptr, *StringGridYPreview = nullptr;
    QLabel *StaticText1 = nullptr;
    QComboBox *ComboBoxYChannel = nullptr;
    QPushButton *ButtonOK = nullptr, *ButtonCancel = nullptr;
    ICore *core = nullptr;

    // The handlers, also for tests.
    void CustomClick(bool xAxis);
    void SeriesChange(bool xAxis, QLineEdit *edit);
    void ElementCountChange(bool xAxis);
    void ButtonOKClick();
    // Fills the preview from min, max and step while the axis is a series;
    // false (preview unchanged) when the series would need more than
    // kMaxElements values.
    bool FillPreview(bool xAxis);

private:
    void Translate();
    static void SetEditState(QLineEdit *edit, bool enabled);
};
