#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

// The strip chart: up to five traces against time over a window of Seconds
// that scrolls as time advances, on a value axis with solid and dotted grid
// lines, range bars at both plot edges, a marker, a title, and a caption and
// readout per trace. It records up to kPoints points per trace itself; when
// full, recording starts again at the first slot. Two layers: the background
// (OffscreenBitmap: border, face, title, captions, readouts) is painted only
// by DrawMainGauge; the plot layer (FrameBitmap) is rebuilt from it on every
// value, point or marker change. User-interface thread only.
class TGDIplusKVTrendLite : public TGDIplusKVMainGauge {
public:
    static constexpr int kChannels = 5;
    static constexpr int kPoints = 2000;
    static constexpr int kHistory = 20;

    explicit TGDIplusKVTrendLite(QWidget *owner = nullptr);
    TGDIplusKVTrendLite(QWidget *owner, const TGDIplusKVTrendLite *source);
    ~TGDIplusKVTrendLite() override;

    void Loaded() override;
    void DrawMainGauge() override;

    // Recording and time.
    void SetCurValue(int channel, double value);
    double GetCurValue(int channel) const;
    void SetTimeIndex(double seconds);
    double GetTimeIndex() const { return TimeIndex; }
    void ReInit();
    void SetSeconds(double value);
    double GetSeconds() const { return Seconds; }
    void SetPadding(double value);
    double GetPadding() const { return Padding; }
    void SetMrkerVal(double value) override;

    // Step search of the value axis (Scale_Y) and of a time span (Scale_Line).
    double Scale_Y(int &above, int &below);
    double Scale_Line(int &above, int &below, double from, double to);

    // Appearance.
    void SetFRange1(double value) override;
    void SetFRange2(double value) override;
    void SetFRange3(double value) override;
    void SetFColor1(TColor value) { SetColor1(value); }
    void SetFColor2(TColor value) { SetColor2(value); }
    void SetFColor3(TColor value) { SetColor3(value); }
    void SetFColor4(TColor value) { SetColor4(value); }
    void SetFColorInside(TColor value);
    void SetShadeColor(TColor value);
    void SetFColorLines(TColor value);
    void SetFColorMarker(TColor value);
    void SetFShowDigital(bool value);
    void SetShwRanges(bool value);
    void SetShwDashes(bool value);
    void SetBackgroundAsBitmap(bool value);
    void SetFBorderSize(double value);
    void SetFSizeMarker(double value);
    void SetBackgroundBitmap(const TBitmap &value);
    void SetTitle2(const TStringList &value);
    void SetClrLines(int index, TColor value);
    TColor GetClrLines(int index) const;
    void SetNumChannels(int value) override;
    void SetNumRanges(int value) override { NumRanges = value; }
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetFTitleFont(const TFont &font);
    void SetFLabelValueFont(const TFont &font);
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }
    virtual void FontChanged(TFont *sender);
    void Redraw7Seg(QObject *sender);

    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    // State, read.
    int GetWriteIndex() const { return WriteIndex; }
    double GetSampleTime(int index) const { return SampleTimes[static_cast<size_t>(index)]; }
    double GetSampleValue(int channel, int index) const
    {
        return SampleValues[static_cast<size_t>(channel)][static_cast<size_t>(index)];
    }
    double GetWindowStart() const { return WindowStart; }
    double GetAxisStart() const { return AxisStart; }
    double GetAxisEnd() const { return AxisEnd; }
    double GetTimeStep() const { return TimeStep; }
    double GetValueStep() const { return ValueStep; }
    int GetTimeStepsAbove() const { return TimeStepsAbove; }
    int GetTimeStepsBelow() const { return TimeStepsBelow; }
    int GetValueStepsAbove() const { return ValueStepsAbove; }
    int GetValueStepsBelow() const { return ValueStepsBelow; }
    int GetPlotTop() const { return PlotTop; }
    int GetPlotBottom() const { return PlotBottom; }
    int GetPlotLeft() const { return m_plotLeft; }
    int GetPlotRight() const { return m_plotRight; }
    // The pixel of a time and of a value after the last plot repaint.
    int TimeToX(double t) const;
    int ValueToY(double v) const;
    std::string ReadoutFormat() const;
    TColor ReadoutColour(double v) const;
    DigitalDisp *GetDigTemp() const { return DigitalDisplay.get(); }
    DigitalDisp *GetReadout(int channel) const { return Readouts[static_cast<size_t>(channel)].get(); }
    const TBitmap *GetFrameBitmap() const { return FrameBitmap.get(); }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    TColor GetColorBackground() const { return ColorBackground; }
    TColor GetColorShade() const { return ColorShade; }
    TColor GetColorLines() const { return ColorLines; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    bool GetShowDigitalDisp() const { return ShowDigitalDisp; }
    bool GetShowRanges() const { return ShowRanges; }
    bool GetShowDashedGrid() const { return ShowDashedGrid; }
    bool GetBackgroundAsBitmap() const { return BackgroundAsBitmap; }
    double GetSizeMarker() const { return SizeMarker; }
    const TFont &GetLabelValueFont() const { return LabelValueFont; }
    const TFont &GetTitleFont() const { return TitleFont; }
    const TStringList &GetTitle2() const { return TitleSecondary; }

protected:
    void Paint(QPainter &painter) override;

private:
    void MakeReadout(std::unique_ptr<DigitalDisp> &slot, double height, double scale);
    void RecomputeInnerExtent();
    void AttachFontEvents();
    void DetachFontEvents();
    void RememberDigitColour(const DigitalDisp &readout);
    int CountedChannels() const;
    void RebuildPlot();
    void DrawTitles(TCanvas &canvas, TRect &R);
    void DrawDigital(TCanvas &canvas, int channel, int bottom, int left);
    void DrawScale(TCanvas &canvas);
    void DrawRanges(TCanvas &canvas, int yb);
    void DrawLines(TCanvas &canvas, int yb);
    void DrawNeedle(TCanvas &canvas, int yb, int tip);
    void ValueScale(double &top, double &bottom) const;

    std::array<double, kChannels> CurValue{};
    double ReadoutHeight = 0.07;
    double SizeMarker = 0.07;
    double ValueFontRatio = 0.075;
    double TitleFontRatio = 0.075;
    double WindowStart = 0.0;
    double AxisStart = 0.0;
    double AxisEnd = 60.0;
    double TimeIndex = 0.0;
    std::array<std::array<double, kPoints>, kChannels> SampleValues{};
    std::array<double, kPoints> SampleTimes{};
    double Seconds = 60.0;
    double Padding = 0.0;
    double ValueStep = 2.0;
    double TimeStep = 10.0;
    TFont LabelValueFont;
    TFont TitleFont;
    TColor ColorBackground = 0;
    TColor ColorLines = 0xFFFFFF;
    std::array<TColor, kChannels> TraceColors{0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x000080};
    TColor ColorShade = 0xC0C0C0;
    TColor NormalDigitColor = DigitalDisp::kDefaultColorDigit;
    TColor BackgroundColor = 0;
    bool ShowDigitalDisp = true;
    bool ShowRanges = true;
    bool ShowDashedGrid = true;
    bool BackgroundAsBitmap = false;
    int LastMinorTicks = 0;
    int WriteIndex = 0;
    int ValueStepsAbove = 4, ValueStepsBelow = 0;
    int TimeStepsAbove = 6, TimeStepsBelow = 0;
    int ValueMinorTicks = 1;
    int TimeMinorTicks = 1;
    int PlotBottom = 0, PlotTop = 0;
    int m_plotLeft = 0, m_plotRight = 0, m_plotYb = 0;
    std::array<std::unique_ptr<DigitalDisp>, kChannels> Readouts;
    std::unique_ptr<DigitalDisp> DigitalDisplay;
    TStringList TitleSecondary;
    std::array<std::array<double, kHistory>, kChannels> ValueHistory{};
    TRect PlotRect;
    std::unique_ptr<TBitmap> FrameBitmap;
    std::unique_ptr<TBitmap> BackgroundBitmap;
    bool m_drawn = false;
};
