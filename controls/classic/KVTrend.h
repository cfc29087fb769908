/*
 * A widget whose simple setters all pass through the Set template, which stores a value and asks
 * for a drawing only when the value differs. That request goes to Redraw, which FUpdating can hold
 * back, so an owner can wrap a batch of changes in BeginUpdate and EndUpdate instead of paying for
 * a drawing per property. Font changes reach the same gate through FontsChanged. The picture is
 * kept in m_bitmap and exposed by Picture, while the scale, plot and sample getters return stored
 * fields without computing anything.
 */
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "controls/classic/ClassicCommon.h"
#include "controls/gauges/DigitalDisp.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

// The classic trend gauge: a strip chart of up to 20 lines inside the bar
// gauge's ring frame, with a primary title, a legend row of one readout and
// one title per line, a numbered value and time axis, a dotted grid, range
// bands and a marker. The owner sets each line's value, then `TimeIndex`,
// which stamps all lines with the time into a history of 10000 rows (started
// over at time 0 or when full) and redraws. GUI thread only.
class TKVTrend : public QWidget, private classic::ScaledFonts {
    Q_OBJECT
public:
    // The per-line arrays are sized by this constant, and line indexes run from 0 to kLines - 1.
    // It bounds storage, while NumLines is a separate setting that starts at 1.
    static constexpr int kLines = 20;
    static constexpr int kRows = 10000;

    explicit TKVTrend(QWidget *owner = nullptr);
    ~TKVTrend() override;

    double GetCurValue(int i) const;
    void SetCurValue(int i, double v);
    double GetTimeIndex() const { return TimeIndex; }
    void SetTimeIndex(double t);
    double GetSeconds() const { return Seconds; }
    void SetSeconds(double x);
    // This and the other one-line setters store the number as given: nothing here clamps it or
    // checks its range.
    void SetPadding(double v) { Set(Padding, v); }
    double GetMaximumValue() const { return MaximumValue; }
    void SetMaxValue(double v);
    double GetMinimumValue() const { return MinimumValue; }
    void SetMinValue(double v);
    double GetMarkerValue() const { return MarkerValue; }
    void SetMrkerVal(double v);
    void SetSizeAlm(double v) { Set(SizeAlarm, v); }
    void SetSizeSel(double v) { Set(SizeSelect, v); }
    void SetSizeMrk(double v) { Set(SizeMarker, v); }
    double GetRange1() const { return Range1; }
    double GetRange2() const { return Range2; }
    double GetRange3() const { return Range3; }
    void SetRng1(double v);
    void SetRng2(double v);
    void SetRng3(double v);
    void SetNdlSize(int v) { Set(NeedleSize, v); }
    int GetNumLines() const { return NumLines; }
    void SetNumLines(int v);
    void SetLabelValueFont(const TFont &f);
    void SetTitleFont(const TFont &f);
    void SetTitle1(const std::string &t) { Set(TitlePrimary, t); }
    void SetTitle2(const std::vector<std::string> &lines);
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
    TColor GetClrLines(int i) const;
    void SetClrLines(int i, TColor c);
    void SetClrMrker(TColor c) { Set(MarkerColor, c); }
    void SetShwDigital(bool v) { Set(ShowDigitalDisp, v); }
    void SetSelectOn(bool v) { Set(ShowSelectRing, v); }
    void SetAlarmOn(bool v) { Set(ShowAlarmRing, v); }
    void SetMrkerOn(bool v) { Set(ShowMarker, v); }
    void SetShwRanges(bool v) { Set(ShowRanges, v); }
    void SetShwDashes(bool v) { Set(ShowDashedGrid, v); }
    int GetAveraging() const { return Averaging; }
    void SetAveraging(int v);
    // A plain public field, so assigning it redraws nothing by itself, unlike the setters around
    // it. The new value can show only once something else triggers a drawing.
    bool UseAveraging = false;

    DigitalDisp &DigitalDisplay() { return *m_template; }
    // Neither the index nor the pointer is checked here: i must lie in 0 .. kLines - 1 and the
    // readout must already exist.
    DigitalDisp &LineReadout(int i) { return *FLineReadouts[static_cast<size_t>(i)]; }
    double GetClickValue() const { return FClickValue; }
    int GetSampleCount() const { return FSampleCount; }
    double GetSampleTime(int row) const { return FTimes[static_cast<size_t>(row)]; }
    // Samples are stored by line first, then by row, and a row shares its index with FTimes, so
    // GetSampleTime(row) gives the time that belongs to it. Neither index is checked.
    double GetSample(int line, int row) const { return FSamples[static_cast<size_t>(line)][static_cast<size_t>(row)]; }
    double GetWindowStart() const { return FWindowStart; }
    int GetPlotTop() const { return FPlotTop; }
    int GetPlotBottom() const { return FPlotBottom; }
    // The axes: steps, whole steps above and below zero, ends.
    double VStep() const { return vStep; }
    double VMin() const { return vMin; }
    double VMax() const { return vMax; }
    double TStep() const { return tStep; }
    double TMin() const { return tMin; }
    double TMax() const { return tMax; }
    // The time labels of the last drawing, left to right.
    const std::vector<double> &TimeLabels() const { return m_timeLabels; }
    // Returns a reference to the widget's own bitmap. It is valid only while the widget lives, and
    // a caller that needs a lasting image must copy it.
    const TBitmap &Picture() const { return m_bitmap; }
    TRect GetInside() const { return m_inside; }
    static TColor Darken(TColor c);
    // The step for the range lo .. hi, with the whole steps above and below
    // zero that enclose it and the minor lines per step.
    static double Scale_Line(int &up, int &down, double lo, double hi, int &minor);

    // A flag rather than a counter: calling this twice has the same effect as calling it once, so
    // nested pairs are not tracked.
    void BeginUpdate() { FUpdating = true; }
    void EndUpdate();
    bool CanDraw() const { return !FUpdating; }
    // Calls DrawTrend directly, without the CanDraw test that Redraw makes first.
    void ReInit() { DrawTrend(); }
    void DrawTrend();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    // Both parameters deduce T, so the argument must have exactly the field's type. The comparison
    // is exact, with no tolerance for doubles. The early return matters because a drawing covers
    // the whole gauge: an owner that keeps writing the same colour or title costs nothing. A NaN
    // never equals itself, so storing one redraws on each call.
    template <class T> void Set(T &field, T v)
    {
        if (field == v)
            return;
        field = v;
        Redraw();
    }
    void Redraw()
    {
        // While an update is open the request is dropped, not queued. The field has already been
        // stored by then, so a later drawing picks it up.
        if (CanDraw())
            DrawTrend();
    }
    // These two overrides tie the inherited font handling to the gauge: fonts scale with S(), and
    // a changed font leads to a redraw under the same gate as the other properties.
    double FontScaleSize() const override { return S(); }
    void FontsChanged() override { Redraw(); }
    void ValueAxis();
    void Redraw7Seg(DigitalDisp *sender);
    void DrawTitles(TRect &r);
    void DrawDigital(int j, int bottom, int x);
    void DrawScale(TRect &r);
    void DrawRanges(int yB, int yT, int xL, int xR);
    void DrawLines(int yB, int yT, int xL, int xR);
    void DrawNeedle(int yB, int yT, int xM, int xR);
    // The smaller side in pixels, as a double so that fractions of it keep their precision. A
    // widget of 600 by 400 gives 400.
    double S() const { return std::min(width(), height()); }

    double TimeIndex = 0;
    double Seconds = 60;
    double Padding = 0;
    double MaximumValue = 8.0;
    double MinimumValue = 0;
    double MarkerValue = 0;
    double SizeAlarm = 0.03, SizeSelect = 0.06, SizeMarker = 0.05;
    double Range1 = 0, Range2 = 0, Range3 = 0;
    int NeedleSize = 1;
    int NumLines = 1;
    std::string TitlePrimary;
    std::vector<std::string> TitleSecondary;
    // Colours hold blue in the high byte and red in the low one, so 0x0000FF is red, 0x00FFFF is
    // yellow and 0x008000 is green.
    TColor ColorBorder = 0xC0C0C0, ColorInside = 0x000000;
    TColor Color1 = 0x008000, Color2 = 0x00FFFF, Color3 = 0x0000FF, Color4 = 0x0000FF;
    TColor ColorTickMarks = 0xFFFFFF, ColorNeedle = 0xFFFFFF;
    TColor ColorAlarmOn = 0x0000FF, ColorAlarmOff = 0x000000;
    TColor ColorSelectOn = 0xFFFFFF, ColorSelectOff = 0x808000;
    std::array<TColor, kLines> ColorLines{};
    TColor MarkerColor = 0xFFFFFF;
    bool ShowDigitalDisp = true, ShowSelectRing = false, ShowAlarmRing = false, ShowMarker = false;
    bool ShowRanges = true, ShowDashedGrid = true;
    int Averaging = 1;

    double FReadoutFrac = 0.1;
    std::array<double, kLines> FCurValue{};
    std::vector<double> FTimes;
    std::vector<std::vector<double>> FSamples;
    int FSampleCount = 0;
    // The second dimension is a literal of its own and does not follow kLines, although both are
    // 20 now.
    double FHistory[kLines][20] = {};
    // The starting axis fields agree with the starting range: 4 steps of 2 above zero reach vMax =
    // 8, which is MaximumValue, and 6 steps of 10 reach tMax = 60, which is Seconds. Change the
    // defaults together.
    double vStep = 2;
    int vUp = 4, vDown = 0, vMinor = 1;
    double vMin = 0, vMax = 8;
    double tStep = 10;
    int tUp = 6, tDown = 0, tMinor = 1;
    double tMin = 0, tMax = 60;
    double FWindowStart = 0;
    int FPlotTop = 0, FPlotBottom = 0;
    // Each readout has exactly one owner, this widget, and goes away with it. References handed
    // out by LineReadout and DigitalDisplay must not outlive the gauge.
    std::array<std::unique_ptr<DigitalDisp>, kLines> FLineReadouts;
    std::unique_ptr<DigitalDisp> m_template;
    bool FUpdating = false;
    double FClickValue = 0;
    TBitmap m_bitmap;
    TRect m_inside;
    std::vector<double> m_timeLabels;
};
