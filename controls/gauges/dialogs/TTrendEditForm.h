#pragma once

#include "controls/gauges/dialogs/TMultiChannelEditForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusKVTrendLite;
class TKVGradProgressBar;

// "Trend Configuration Form": the settings of a trend gauge of up to five
// traces over a time window, edited on a preview copy, with the range editor
// and the channel lines with their trace colours. User-interface thread only.
class TTrendEditForm : public TMultiChannelEditForm {
public:
    explicit TTrendEditForm(QWidget *owner = nullptr);
    ~TTrendEditForm() override;

    void LoadFromGauge(TGDIplusKVTrendLite *gauge);
    TGDIplusKVTrendLite *GetPreview() const { return Preview; }

    QLineEdit *EditTitle = nullptr;
    QLineEdit *EditSeconds = nullptr;
    QLineEdit *EditPadding = nullptr;
    TKVGradProgressBar *TrackBarDisplay = nullptr;
    TKVGradProgressBar *TrackBar2 = nullptr;
    QCheckBox *CheckBoxDisplay = nullptr;
    QCheckBox *CheckBoxDashed = nullptr;
    TColorBox *ColorBackground = nullptr;
    TColorBox *ColorShade = nullptr;
    QPushButton *Button4 = nullptr; // "Title Font"
    QPushButton *Button5 = nullptr; // "Number Font"

protected:
    TGDIplusKVReadoutGauge *ReadoutPreview() const override;
    void DemoTicked() override;

private:
    TGDIplusKVTrendLite *Preview = nullptr; // owned; a child of the preview area
};
