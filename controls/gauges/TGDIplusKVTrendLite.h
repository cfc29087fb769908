#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/TGDIplusKVReadoutGauge.h"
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
class TGDIplusKVTrendLite : public TGDIplusKVReadoutGauge {
public:
    static constexpr int kPoints = 2000;

    explicit TGDIplusKVTrendLite(QWidget *owner = nullptr);
    TGDIplusKVTrendLite(QWidget *owner, const TGDIplusKVTrendLite *source);
    ~TGDIplusKVTrendLite() override;

    void DrawMainGauge() override;

    // Recording and time.
    void SetCurValue(int channel, double value) override;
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
    void SetFColor1(TColor value) { SetColor1(value); }
    void SetFColor2(TColor value) { SetColor2(value); }
    void SetFColor3(TColor value) { SetColor3(value); }
    void SetFColor4(TColor value) { SetColor4(value); }
    void SetFColorMarker(TColor value);
    void SetShwRanges(bool value);
    void SetShwDashes(bool value);
    void SetClrLines(int index, TColor value);
    TColor GetClrLines(int index) const;
    void SetNumChannels(int value) override;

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
    // Each component at 0.67 of its value, truncated (the screen shows every
    // colour, so the nearest one it has is that colour).
    static TColor Darken(TColor color);
    bool GetShowDashedGrid() const { return ShowDashedGrid; }

private:
    void RebuildPlot();
    void DrawTitles(TCanvas &canvas, TRect &R);
    void DrawDigital(TCanvas &canvas, int channel, int bottom, int left);
    void DrawScale(TCanvas &canvas);
    void DrawLines(TCanvas &canvas, int yb);
    void DrawNeedle(TCanvas &canvas, int yb, int tip);
    void ValueScale(double &top, double &bottom) const;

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
    std::array<TColor, kChannels> TraceColors{0x00FFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x000080};
    bool ShowDashedGrid = true;
    int LastMinorTicks = 0;
    int WriteIndex = 0;
    int ValueStepsAbove = 4, ValueStepsBelow = 0;
    int TimeStepsAbove = 6, TimeStepsBelow = 0;
    int ValueMinorTicks = 1;
    int TimeMinorTicks = 1;
    int PlotBottom = 0, PlotTop = 0;
    int m_plotLeft = 0, m_plotRight = 0, m_plotYb = 0;
    TRect PlotRect;
};
