#pragma once

#include "controls/gauges/dialogs/TGaugeEditForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusKVGauge;
class TKVGradProgressBar;

// "Round Gauge Configuration Form": the settings of a round needle gauge,
// edited on a preview copy. No range editor: the caution and danger zones
// have their own switches, opacities and colours, and Min stays below Max by
// a rule of its own. User-interface thread only.
class TRGaugeEditForm : public TGaugeEditForm {
public:
    explicit TRGaugeEditForm(QWidget *owner = nullptr);
    ~TRGaugeEditForm() override;

    void LoadFromGauge(TGDIplusKVGauge *gauge);
    TGDIplusKVMainGauge *PreviewGauge() const override;
    TGDIplusKVGauge *GetPreview() const { return Preview; }
    std::vector<QComboBox *> ChannelBoxes() const override;

    void EditMinExit();
    void EditMaxExit();
    void ChannelComboBoxSelect();
    void Timer1Timer() override;

    QLineEdit *EditMin = nullptr;
    QLineEdit *EditMax = nullptr;
    QLineEdit *EditTitleUpper = nullptr;
    QLineEdit *EditTitleLower = nullptr;
    QComboBox *ChannelComboBox = nullptr;
    QCheckBox *CheckBoxCaution = nullptr;
    QCheckBox *CheckBoxDanger = nullptr;
    TKVGradProgressBar *TrackBarDisplay = nullptr;
    TKVGradProgressBar *TrackBarCaution = nullptr;
    TKVGradProgressBar *TrackBarDanger = nullptr;
    TKVGradProgressBar *TrackBar2 = nullptr;
    QComboBox *ComboStyle = nullptr;
    QCheckBox *CheckBoxDisplay = nullptr;
    QPushButton *Button4 = nullptr; // "Upper Title Font"
    QPushButton *Button5 = nullptr; // "Lower Title Font"
    QPushButton *Button6 = nullptr; // "Number Font"
    QGroupBox *GroupColors = nullptr;
    TColorBox *ColorBoxHub = nullptr;
    TColorBox *ColorBoxNeedle = nullptr;
    TColorBox *ColorBoxCaution = nullptr;
    TColorBox *ColorBoxDanger = nullptr;
    TColorBox *ColorShade = nullptr;
    TColorBox *ColorBackground = nullptr;
    TColorBox *ColorTicks = nullptr;

    double DemoValue = 0.0;
    bool DemoRising = true;

private:
    bool MinMaxRuleApplies() const;

    TGDIplusKVGauge *Preview = nullptr; // owned; a child of the preview area
    bool IsLoaded = true;
};
