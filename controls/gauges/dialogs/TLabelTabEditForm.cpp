/*
 * Connects a dialog's font button, two colour boxes, border slider and two check boxes to the
 * preview gauge. Each handler asks TabPreview() again when it fires, so it reaches the preview
 * loaded by then and does nothing while there is none. The controls must exist before
 * WireLabelTabControls is called.
 */
#include "controls/gauges/dialogs/TLabelTabEditForm.h"

#include <QCheckBox>
#include <QPushButton>

#include "controls/gauges/TGDIplusKVLabelTabGauge.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/forms/TColorBox.h"

TGDIplusKVMainGauge *TLabelTabEditForm::PreviewGauge() const { return TabPreview(); }

void TLabelTabEditForm::WireLabelTabControls(const LabelTabControls &controls)
{
    connect(controls.labelFont, &QPushButton::clicked, this, [this] {
        TGDIplusKVLabelTabGauge *p = TabPreview();
        if (!p)
            return;
        // Edited on a copy: the preview keeps its font when RunFontDialog returns false.
        TFont font = p->GetLabelFont();
        if (RunFontDialog(this, font))
            p->SetLabelFont(font);
    });
    auto onColour = [this](TColorBox *box, void (*apply)(TGDIplusKVLabelTabGauge &, TColor)) {
        box->OnChange = [this, apply](TColorBox *sender) {
            if (TGDIplusKVLabelTabGauge *p = TabPreview(); p && sender->HasSelection())
                apply(*p, sender->Selected());
        };
    };
    onColour(controls.tabColour, [](TGDIplusKVLabelTabGauge &g, TColor c) { g.SetLabelTabClr(c); });
    onColour(controls.borderColour, [](TGDIplusKVLabelTabGauge &g, TColor c) { g.SetColorBorder(c); });
    TKVGradProgressBar *slider = controls.borderSize;
    // The slider is captured by value because the controls reference may be gone when it moves.
    // Position 5 gives a border size of 0.05.
    slider->OnChange = [this, slider](QObject *) {
        if (TGDIplusKVLabelTabGauge *p = TabPreview())
            p->SetBorderSize(slider->GetValueCurrent() * 0.01);
    };
    auto onCheck = [this](QCheckBox *box, void (TGDIplusKVLabelTabGauge::*apply)(bool)) {
        connect(box, &QCheckBox::clicked, this, [this, box, apply] {
            if (TGDIplusKVLabelTabGauge *p = TabPreview())
                (p->*apply)(box->isChecked());
        });
    };
    onCheck(controls.showBorder, &TGDIplusKVLabelTabGauge::SetShowBorder);
    onCheck(controls.labelBorder, &TGDIplusKVLabelTabGauge::SetLabelBorder);
}
