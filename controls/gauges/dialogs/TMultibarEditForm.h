#pragma once

#include "controls/gauges/dialogs/TMultiChannelEditForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusKVMultiBar;
class TKVGradProgressBar;

// "Multibar Configuration Form": the settings of a multi-bar gauge of up to
// five bars, edited on a preview copy, with the range editor and the channel
// lines. User-interface thread only.
class TMultibarEditForm : public TMultiChannelEditForm {
public:
    explicit TMultibarEditForm(QWidget *owner = nullptr);
    ~TMultibarEditForm() override;

    void LoadFromGauge(TGDIplusKVMultiBar *gauge);
    TGDIplusKVMultiBar *GetPreview() const { return Preview; }

    QLineEdit *EditTitle1 = nullptr;
    QComboBox *ComboBoxStyle = nullptr;
    TKVGradProgressBar *TrackBar2 = nullptr; // "Border Size"
    TKVGradProgressBar *TrackBar1 = nullptr; // "Digital Display"
    QCheckBox *CBDigDisplay = nullptr;
    QCheckBox *CheckBox3D = nullptr;
    TColorBox *ColorBackground = nullptr;
    TColorBox *ColorShade = nullptr;
    QPushButton *Button1 = nullptr; // "Title Font"
    QPushButton *Button5 = nullptr; // "Number Font"

protected:
    TGDIplusKVReadoutGauge *ReadoutPreview() const override;

private:
    TGDIplusKVMultiBar *Preview = nullptr; // owned; a child of the preview area
};
