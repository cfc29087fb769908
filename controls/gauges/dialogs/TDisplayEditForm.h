#pragma once

#include "controls/gauges/dialogs/TLabelTabEditForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusKV7SegDisp;
class TKVGradProgressBar;
class TUpDown;

// "Digital Display Configuration Form": the settings of a seven-segment or
// dot-matrix display, edited on a preview copy, with the range editor. On OK
// it first checks that Max fits the digits and decimals chosen and lowers it
// with a message when it does not. User-interface thread only.
class TDisplayEditForm : public TLabelTabEditForm {
public:
    explicit TDisplayEditForm(QWidget *owner = nullptr);
    ~TDisplayEditForm() override;

    void LoadFromGauge(TGDIplusKV7SegDisp *gauge);
    TGDIplusKV7SegDisp *GetPreview() const { return Preview; }
    std::vector<QComboBox *> ChannelBoxes() const override { return {ChannelComboBox}; }

    // The largest value that `digits` digits with `decimals` decimals show.
    static double DigitLimit(int digits, int decimals);
    // Lowers Max to the digit limit, with the message, when it is above it.
    void CheckMaxDigits();
    void Timer1Timer() override;

    QLineEdit *LabelText = nullptr;
    QPushButton *Button4 = nullptr; // "Label Font"
    QComboBox *ChannelComboBox = nullptr;
    QLineEdit *EditPrecision = nullptr;
    TUpDown *UpDownPrecision = nullptr;
    QLineEdit *EditDigits = nullptr;
    TUpDown *UpDownDigits = nullptr;
    QComboBox *ComboBox1 = nullptr; // label orientation
    QLineEdit *EditValue = nullptr;
    TKVGradProgressBar *TrackBarSegment = nullptr;
    TKVGradProgressBar *TrackBarBorder = nullptr;
    QComboBox *ComboStyle = nullptr;
    TColorBox *ColorDigitOff = nullptr;
    TColorBox *ColorBackground = nullptr;
    TColorBox *ColorBorder = nullptr;
    TColorBox *ColorBox1 = nullptr; // label tab
    QCheckBox *ShowLabelBorder = nullptr;
    QCheckBox *CheckBoxShowGap = nullptr;
    QCheckBox *CheckBoxBorder = nullptr;

    double DemoValue = 0.0;
    bool DemoRising = true;

protected:
    bool ExtraOkCheck() override;
    TGDIplusKVLabelTabGauge *TabPreview() const override;

private:
    TGDIplusKV7SegDisp *Preview = nullptr; // owned; a child of the preview area
};
