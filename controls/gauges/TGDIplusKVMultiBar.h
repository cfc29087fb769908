#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/TGDIplusKVReadoutGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

enum TBarOrient : int { boVertical = 0, boHorizontal = 1 };
enum TDigitalLink : int { dlBar = 0, dlMarker = 1 };

// The bar graph: one to five bars on a common scale, vertical or horizontal,
// each painted in up to four band colours (optionally with a shaded top and
// side face), with a labelled scale, range lines, a marker, a title, a title
// and a seven-segment readout per channel, over a shaded face in a bevelled
// ring. Two layers: OffscreenBitmap holds what changes only with settings or
// size; FrameBitmap is it plus the bars and the marker, rebuilt by every
// value or marker change (once per batch while DeferRedraw is set).
// User-interface thread only.
class TGDIplusKVMultiBar : public TGDIplusKVReadoutGauge {
public:
    explicit TGDIplusKVMultiBar(QWidget *owner = nullptr);
    TGDIplusKVMultiBar(QWidget *owner, const TGDIplusKVMultiBar *source);
    ~TGDIplusKVMultiBar() override;

    void DrawMainGauge() override;
    void ReInit() { DrawMainGauge(); }

    void SetCurValue(int channel, double value) override;
    void SetMrkerVal(double value) override;

    // The scale step for the current range: the step, and the whole steps
    // above and below zero; MinorTicks follows the step's mantissa.
    double Scale_Bar(double &above, double &below);

    void Set3D(bool value);
    void SetFShowRangeLines(bool value);
    void SetFOrientation(TBarOrient value);
    void SetDLink(TDigitalLink value);
    void SetNumChannels(int value) override;

    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    double GetScaleMin() const { return ScaleMin; }
    double GetScaleMax() const { return ScaleMax; }
    int GetMinorTicks() const { return MinorTicks; }
    int GetDivisions() const { return Divisions; }
    std::string ReadoutFormat() const;
    TColor RangeColour(double v) const;
    TBarOrient GetOrientation() const { return Orientation; }
    TDigitalLink GetDigitalLink() const { return DigitalLink; }
    bool GetShow3DBars() const { return Show3DBars; }
    // Where the bars lie after the last full redraw: the scale's ends in
    // pixels along the bars and each bar's near edge and thickness across.
    int GetScaleStartPixel() const { return m_layout.start; }
    int GetScaleEndPixel() const { return m_layout.end; }
    int GetBarOffset(int channel) const { return m_layout.bar[static_cast<size_t>(channel)]; }
    int GetBarThickness() const { return m_layout.thickness; }

protected:
    void TemplateReadoutChanged() override;
    // Once drawn, a bound out of order goes back to the scale's foot.
    double BoundReset() const override { return m_drawn ? ScaleMin : MinimumValue; }

private:
    struct Layout {
        int start = 0;     // pixel of ScaleMin along the bars (vertical: yEnd; horizontal: xMin)
        int end = 0;       // pixel of ScaleMax (vertical: yTop; horizontal: xEnd)
        int markerTip = 0; // the marker's tip column (vertical) or row (horizontal)
        int markerBase = 0;
        int thickness = 0;
        std::array<int, kChannels> bar{};
    };

    void ColourReadout(DigitalDisp &readout, double value, bool horizontal);
    void ComposeFrame();
    void DrawScale(TCanvas &canvas, TRect R);
    void DrawVScale(TCanvas &canvas, const TRect &R);
    void DrawHScale(TCanvas &canvas, const TRect &R);
    void DrawBar(TCanvas &canvas, int channel, double v);
    void DrawMarkerTriangle(TCanvas &canvas);
    void ShadeRect(Gdiplus::Graphics &g, TCanvas &canvas, TColor c, int l, int t, int r, int b);
    int Pos(double u) const;
    // A reset bound takes the scale's bottom (the minimum before the first redraw).

    double ScaleMin = 0.0;
    double ScaleMax = 0.0;
    double ScaleStep = 0.0;
    int Divisions = 0;
    int MinorTicks = 0;
    bool Show3DBars = true;
    TBarOrient Orientation = boVertical;
    TDigitalLink DigitalLink = dlBar;
    Layout m_layout;
};
