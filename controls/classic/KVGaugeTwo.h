#pragma once

#include "controls/classic/Gauge.h"

enum TGaugeModeTypeTwo : int { gm2Full = 0, gm2Half = 1 };

// The second classic needle gauge: a coarser step table, labels written
// along the outer circle with the ticks moved inwards to make room, a wider
// danger band and no drawn caution arc (the caution values still steer the
// needle colour). A new marker value redraws the whole gauge, and the hub is
// drawn again over the needle's root. Hovering does not drive the select ring.
class TKVGaugeTwo : public RGauge {
    Q_OBJECT
public:
    explicit TKVGaugeTwo(QWidget *owner = nullptr);

    void SetMaxValue(double v) override;
    void SetMinValue(double v) override;
    void SetGaugeModeTwo(TGaugeModeTypeTwo m) { SetGaugeMode(m == gm2Full ? gmFull : gmHalf); }
    const GaugeStepRow *Steps(int &count) const override;

protected:
    void DrawHiCaution(TCanvas &) override {}
    void DrawHiDanger(TCanvas &c) override;
    void DrawTicksLabels(TCanvas &c) override;
    void DrawNeedleShape(TBitmap &final, TColor color) override;
    void MarkerChanged() override { DrawGauge(); }
    bool HoverDrivesSelectRing() const override { return false; }
};
