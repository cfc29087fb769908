/*
 * Draws the scale, danger band and needle of a gauge, using values, radii and angles that it takes
 * from RGauge. The two range setters keep the minimum below the maximum, pull the displayed value
 * back to the scale and then redraw through RedrawF. The scale code picks its step row through
 * BeginScale and walks it from FScaleStart, moving ticks and band inwards by the height of a
 * label.
 */
#include "controls/classic/KVGaugeTwo.h"

#include <cmath>

#include "platform/vcl/SysUtils.h"

namespace {

const GaugeStepRow kGaugeTwoSteps[] = {
    {0.01, 10, "#0.00", "#0.000"}, {0.1, 10, "#0.0", "#0.00"}, {1, 10, "0", "#0.0"}, {20, 10, "0", "0"},
    {100, 10, "0", "0"},           {250, 5, "0", "0"},         {500, 10, "0", "0"}, {1000, 10, "0", "0"},
};

} // namespace

TKVGaugeTwo::TKVGaugeTwo(QWidget *owner) : RGauge(owner)
{
    FLabelFontFrac = 0.15;
    ShowMarker = false;
    FLayersValid = false;
    resize(200, 200);
}

const GaugeStepRow *TKVGaugeTwo::Steps(int &count) const
{
    count = static_cast<int>(std::size(kGaugeTwoSteps));
    return kGaugeTwoSteps;
}

void TKVGaugeTwo::SetMaxValue(double v)
{
    if (v == MaximumValue || !std::isfinite(v))
        return;
    // A maximum at or below the minimum becomes the minimum plus one, so the span stays above
    // zero: with a minimum of 0, asking for -5 gives 1.
    MaximumValue = v > MinimumValue ? v : MinimumValue + 1;
    if (DisplayValue > HiDangerEndVal)
        DisplayValue = HiDangerEndVal;
    RedrawF();
}

void TKVGaugeTwo::SetMinValue(double v)
{
    if (v == MinimumValue || !std::isfinite(v))
        return;
    MinimumValue = v < MaximumValue ? v : MaximumValue - 1;
    if (DisplayValue < FScaleStart)
        DisplayValue = FScaleStart;
    RedrawF();
}

void TKVGaugeTwo::DrawHiDanger(TCanvas &c)
{
    c.Font = LabelValueFont;
    // The label font has to be set before this measurement, because the band shrinks by the height
    // of one label line.
    const double R = FRadTicks - static_cast<double>(c.TextHeight("XXX"));
    c.Brush.Color = ColorHiDanger;
    c.Brush.Style = bsSolid;
    c.Pen.Color = ColorHiDanger;
    c.Pen.Width = 1;
    const QPoint p1 = P(R, FEndAngle), p2 = P(R, FMaxAngle);
    c.Pie(static_cast<int>(FCenterX - R), static_cast<int>(FCenterY - R), static_cast<int>(FCenterX + R + 1),
          static_cast<int>(FCenterY + R + 1), p1.x(), p1.y(), p2.x(), p2.y());
}

void TKVGaugeTwo::DrawTicksLabels(TCanvas &c)
{
    int N = 0;
    const GaugeStepRow &row = BeginScale(c, 2, bsClear, N);
    const double s = row.Step;
    const int n = row.MinorIntervals;
    for (int i = 0; i <= N; ++i) {
        double v = i * s + FScaleStart;
        const std::string text = FormatFloat(row.LabelFormat, v);
        const int h = c.TextHeight(text);
        const double theta = Value2Angle(v);
        QPoint a = P(FRadArcBegin - h, theta), b = P(FRadArcExt - h, theta);
        c.MoveTo(a.x(), a.y());
        c.LineTo(b.x(), b.y());
        const int w = c.TextWidth(text);
        // Half the label's width as an angle on the outer circle, so that the text is centred on
        // its tick. A 20 pixel label at radius 100 gives 20 / 628.3 * 360 / 2, about 5.7 degrees.
        const double half = FRadOuter > 0 ? w / (2 * 3.14159265358979323846 * FRadOuter) * 360 * 0.5 : 0;
        // The font turns in tenths of a degree: theta 90 gives 900, theta 180 gives 0.
        c.Font.SetOrientation(static_cast<int>(1800 - 10 * theta));
        const QPoint lp = P(FRadOuter, theta - half);
        c.TextOut(lp.x(), lp.y(), text);
        // Back to upright before the next pass measures its label.
        c.Font.SetOrientation(0);
        if (i < N)
            for (int j = 1; j < n; ++j) {
                // Minor ticks split a step into n parts with n - 1 ticks: step 250 with n = 5 puts
                // four ticks 50 apart.
                v += s / n;
                const double tj = Value2Angle(v);
                a = P(FRadTicks - h, tj);
                b = P(FRadArcExt - h, tj);
                c.MoveTo(a.x(), a.y());
                c.LineTo(b.x(), b.y());
            }
    }
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
}

void TKVGaugeTwo::DrawNeedleShape(TBitmap &final, TColor color)
{
    Needle().Draw(final, color);
    Needle().DrawHub(final);
}
