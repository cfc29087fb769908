#pragma once

#include "controls/gauges/dialogs/TRangeEditForm.h"

class QCheckBox;
class QPushButton;
class TColorBox;
class TGDIplusKVLabelTabGauge;
class TKVGradProgressBar;

// The two label-tab dialogs (digital display, LED): the range editor and the
// settings of the label tab and the frame both kinds have, wired to the
// preview. Each kind makes and places its own controls and loads them in its
// own order.
class TLabelTabEditForm : public TRangeEditForm {
public:
    using TRangeEditForm::TRangeEditForm;

    TGDIplusKVMainGauge *PreviewGauge() const override;

protected:
    // The kind's preview (null before the first load).
    virtual TGDIplusKVLabelTabGauge *TabPreview() const = 0;

    struct LabelTabControls {
        QPushButton *labelFont = nullptr; // "Label Font"
        TColorBox *tabColour = nullptr;
        TColorBox *borderColour = nullptr;
        TKVGradProgressBar *borderSize = nullptr;
        QCheckBox *showBorder = nullptr;
        QCheckBox *labelBorder = nullptr;
    };
    // Connects them to the preview (a colour applies only when one is chosen).
    void WireLabelTabControls(const LabelTabControls &controls);
};
