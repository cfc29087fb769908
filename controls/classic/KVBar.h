#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "controls/classic/ClassicCommon.h"
#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/GaugeParts.h"
#include "controls/gauges/TGDIplusKVMultiBar.h" // TBarOrient, TDigitalLink, shared with the GDI+ multi-bar
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

namespace classic {

// The scale step of the bar and trend gauges: from 1, 2, 5 times a power of
// ten, the step that cuts `range` into about five intervals.
struct ScaleChoice {
    double Step = 2;
    int Minor = 3;
    int Up = 0;   // whole steps from zero up to the top
    int Down = 0; // whole steps from zero down to the bottom
};
// The bar's rule: error |r / s - 5|, 4 minor ticks for 1 and 5 times a
// power of ten, 3 for 2 times.
ScaleChoice ScaleBar(double lo, double hi);
// The trend's rule: the walks count whole intervals, one minor line per step.
ScaleChoice ScaleLine(double lo, double hi);
// The readout pattern for a value range.
std::string ReadoutFormat(double lo, double hi);
// The frame of nested rings of the bar and trend gauges: the whole picture in
// the alarm colour, then rings of widths a (alarm), s (select) and b (border)
// inwards; answers the inside, filled with `inside`.
struct RingColors {
    TColor AlarmOn, AlarmOff, SelectOn, SelectOff, Border, Inside;
    bool Alarm, Select;
};
TRect DrawRingFrame(TCanvas &canvas, int w, int h, int a, int s, int b, const RingColors &colors);
// The span a range setter keeps when the new limit passes the other one:
// the whole-number part of the old span, or the old span itself when that is
// below 1 (so a small range does not collapse), or 1 when there was none.
double KeptSpan(double oldMax, double oldMin);
// Takes `v` as the new top (bottom) of the range [min, max]; when it passes
// the other limit, that one moves to keep KeptSpan. False when nothing
// changes: `v` is the current limit or not a number.
bool SetRangeMax(double &max, double &min, double v);
bool SetRangeMin(double &max, double &min, double v);
// Splits a title into lines that fit `width` (see TKVBar).
void SplitTitles(const TCanvas &canvas, const std::string &text, std::vector<std::string> &lines, int width);

} // namespace classic

// The classic bar gauge: rings, titles, a seven-segment readout, a numbered
// linear scale, a bar that changes colour above up to three limits, a needle
// line at its end and an optional marker triangle. Vertical (values grow
// upwards) or horizontal. Every change rebuilds the whole off-screen picture.
class TKVBar : public QWidget, private classic::ScaledFonts {
    Q_OBJECT
public:
    explicit TKVBar(QWidget *owner = nullptr);
    ~TKVBar() override;

    double GetDisplayValue() const { return DisplayValue; }
    void SetValue(double v);
    double GetMaximumValue() const { return MaximumValue; }
    void SetMaxValue(double v);
    double GetMinimumValue() const { return MinimumValue; }
    void SetMinValue(double v);
    double GetMarkerValue() const { return MarkerValue; }
    void SetMrkerVal(double v);
    void SetSizeAlm(double v) { Set(SizeAlarm, v); }
    void SetSizeSel(double v) { Set(SizeSelect, v); }
    void SetRng1(double v) { Set(Range1, v); }
    void SetRng2(double v) { Set(Range2, v); }
    void SetRng3(double v) { Set(Range3, v); }
    void SetNdlSize(int v) { Set(NeedleSize, v); }
    void SetLblValFont(const TFont &f);
    void SetTtlFont(const TFont &f);
    void SetTitle1(const std::string &t) { Set(Title1, t); }
    void SetTitle2(const std::string &t) { Set(Title2, t); }
    void SetClrBorder(TColor c) { Set(ColorBorder, c); }
    void SetClrInside(TColor c) { Set(ColorInside, c); }
    void SetClr1(TColor c) { Set(Color1, c); }
    void SetClr2(TColor c) { Set(Color2, c); }
    void SetClr3(TColor c) { Set(Color3, c); }
    void SetClr4(TColor c) { Set(Color4, c); }
    void SetClrTicks(TColor c) { Set(ColorTickMarks, c); }
    void SetClrNdl(TColor c) { Set(ColorNeedle, c); }
    void SetClrAlmOn(TColor c) { Set(ColorAlarmOn, c); }
    void SetClrAlmOf(TColor c) { Set(ColorAlarmOff, c); }
    void SetClrSelOn(TColor c) { Set(ColorSelectOn, c); }
    void SetClrSelOf(TColor c) { Set(ColorSelectOff, c); }
    void SetClrMrker(TColor c) { Set(MarkerColor, c); }
    void SetShwDigital(bool v) { Set(ShowDigitalDisp, v); }
    void SetSelectOn(bool v) { Set(ShowSelectRing, v); }
    void SetAlarmOn(bool v) { Set(ShowAlarmRing, v); }
    void SetMrkerOn(bool v) { Set(ShowMarker, v); }
    void SetOrient(TBarOrient o) { Set(Orientation, o); }
    void SetDLink(TDigitalLink l) { Set(DigitalLink, l); }
    int GetAveraging() const { return Averaging; }
    void SetAveraging(int v);
    bool UseAveraging = false;

    DigitalDisp &DigitalDisplay() { return *m_readout; }
    const TFont &GetLabelValueFont() const { return LabelValueFont; }
    const TFont &GetTitleFont() const { return TitleFont; }
    double GetClickValue() const { return FClickValue; }
    double GetScaleMax() const { return FScaleMax; }
    double GetScaleMin() const { return FScaleMin; }
    int GetMinorCount() const { return FMinorCount; }
    int GetMaxEnd() const { return FMaxEnd; }
    int GetMinEnd() const { return FMinEnd; }
    TRect GetInside() const { return m_inside; }
    const TBitmap &Picture() const { return m_bitmap; }
    // The scale step for the current range; fills the whole steps above and below zero.
    double Scale_Bar(int &nTop, int &nBot);

    void ReInit() { DrawBar(); }
    void DrawBar();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    template <class T> void Set(T &field, T v)
    {
        if (GaugeParts::StoreChanged(field, v))
            DrawBar();
    }
    double FontScaleSize() const override { return S(); }
    void FontsChanged() override { DrawBar(); }
    void DrawVDigital(TRect &r);
    void DrawVTitle(TRect &r);
    void DrawVScale(TRect &r);
    void DrawVGauge(int yB, double lo, int yT, double hi, int xL, int xR);
    void DrawVNeedle(int yB, double lo, int yT, double hi, int xL, int xR);
    int DrawHDigital(const TRect &r);
    int DrawHTitle(const TRect &r);
    void DrawHScale(TRect &r);
    void DrawHGauge(int x0, double lo, int x1, double hi, int yQ, int yT);
    void DrawHNeedle(int x0, double lo, int x1, double hi, int yQ, int yT);
    void DrawReadoutValue(TCanvas &c);
    double S() const { return std::min(width(), height()); }

    double DisplayValue = 0;
    double MaximumValue = 8.0;
    double MinimumValue = 0;
    double MarkerValue = 2.0;
    double SizeAlarm = 0.05;
    double SizeSelect = 0.09;
    double Range1 = 0, Range2 = 0, Range3 = 0;
    int NeedleSize = 1;
    std::string Title1, Title2;
    TColor ColorBorder = 0xC0C0C0;
    TColor ColorInside = 0x000000;
    TColor Color1 = 0x008000, Color2 = 0x00FFFF, Color3 = 0x0000FF, Color4 = 0x0000FF;
    TColor ColorTickMarks = 0xFFFFFF;
    TColor ColorNeedle = 0xFFFFFF;
    TColor ColorAlarmOn = 0x0000FF, ColorAlarmOff = 0x000000;
    TColor ColorSelectOn = 0xFFFFFF, ColorSelectOff = 0x808000;
    TColor MarkerColor = 0xFFFFFF;
    bool ShowDigitalDisp = true;
    bool ShowSelectRing = false;
    bool ShowAlarmRing = false;
    bool ShowMarker = false;
    TBarOrient Orientation = boVertical;
    TDigitalLink DigitalLink = dlBar;
    int Averaging = 1;

    double FReadoutFrac = 0.1;
    double FScaleMax = 8, FScaleMin = 0;
    int FMinorCount = 3;
    int FMaxEnd = 0, FMinEnd = 0;
    TBitmap m_bitmap;
    std::unique_ptr<DigitalDisp> m_readout;
    double FHistory[20] = {};
    double FClickValue = 0;
    bool m_noValue = false;
    TRect m_inside;
};
