#pragma once

#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/dialogs/TLabelTabEditForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TKVGradProgressBar;

// "LED Configuration Form": the settings of a label LED, edited on a preview
// copy, with the range editor whose bands give the LED's state colours.
// User-interface thread only.
class TLEDEditForm : public TLabelTabEditForm {
public:
    explicit TLEDEditForm(QWidget *owner = nullptr);
    ~TLEDEditForm() override;

    void LoadFromGauge(TGDIplusKVLabelLED *gauge);
    TGDIplusKVLabelLED *GetPreview() const { return Preview; }
    std::vector<QComboBox *> ChannelBoxes() const override { return {ChannelComboBox}; }

    // The style box lists the shapes in its own order; these map by name.
    static int StyleIndexOf(TGaugeShape shape);
    static TGaugeShape ShapeOfStyleIndex(int index);
    // The orientation box offers Left, Top, Bottom and Right; the LED draws
    // its tab above or below only, so Left means Top and Right means Bottom.
    static TDirOrientation OrientationOfIndex(int index);

    // "Show Demo" (ShowDemoClick).
    void CheckBoxDemoClick() override;
    void Timer1Timer() override;

    QLineEdit *EditLabel = nullptr;
    QPushButton *Button4 = nullptr; // "Label Font"
    QComboBox *ChannelComboBox = nullptr;
    QComboBox *ComboBoxOrient = nullptr;
    TColorBox *ColorBox1 = nullptr; // label tab
    QComboBox *ComboBoxStyle = nullptr;
    TColorBox *ColorBorder = nullptr;
    TKVGradProgressBar *TrackBarBorder = nullptr;
    QCheckBox *CheckBox1 = nullptr; // "Show Border"
    QCheckBox *ShowLabelBorder = nullptr;
    QCheckBox *CheckBoxGamma = nullptr;

    bool DemoRising = true;

protected:
    TGDIplusKVLabelTabGauge *TabPreview() const override;

private:
    TGDIplusKVLabelLED *Preview = nullptr; // owned; a child of the preview area
};
