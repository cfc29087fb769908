#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

enum TBarOrient { boVertical = 0, boHorizontal = 1 };
enum TDigitalLink { dlBar = 0, dlMarker = 1 };

// The bar graph: one to five bars on a common scale, vertical or horizontal,
// each painted in up to four band colours (optionally with a shaded top and
// side face), with a labelled scale, range lines, a marker, a title, a title
// and a seven-segment readout per channel, over a shaded face in a bevelled
// ring. Two layers: OffscreenBitmap holds what changes only with settings or
// size; FrameBitmap is it plus the bars and the marker, rebuilt by every
// value or marker change (once per batch while DeferRedraw is set).
// User-interface thread only.
class TGDIplusKVMultiBar : public TGDIplusKVMainGauge {
public:
    static constexpr int kChannels = 5;
    static constexpr int kHistory = 20;

    explicit TGDIplusKVMultiBar(QWidget *owner = nullptr);
    TGDIplusKVMultiBar(QWidget *owner, const TGDIplusKVMultiBar *source);
    ~TGDIplusKVMultiBar() override;

    void Loaded() override;
    void DrawMainGauge() override;
    void ReInit() { DrawMainGauge(); }

    void SetCurValue(int channel, double value);
    double GetCurValue(int channel) const;
    void SetMrkerVal(double value) override;

    // The scale step for the current range: the step, and the whole steps
    // above and below zero; MinorTicks follows the step's mantissa.
    double Scale_Bar(double &above, double &below);

    void SetFBorderSize(double value);
    void SetFSizeMarker(double value);
    void Set3D(bool value);
    void SetFColorInside(TColor value);
    void SetShadeColor(TColor value);
    void SetColor1(TColor value) override;
    void SetColor2(TColor value) override;
    void SetColor3(TColor value) override;
    void SetColor4(TColor value) override;
    void SetFColorLines(TColor value);
    void SetFShowDigital(bool value);
    void SetFShowRangeLines(bool value);
    void SetFOrientation(TBarOrient value);
    void SetDLink(TDigitalLink value);
    void SetBackgroundAsBitmap(bool value);
    void SetBackgroundBitmap(const TBitmap &value);
    void SetTitle2(const TStringList &value);
    TStringList &GetTitle2() { return TitleSecondary; }
    void SetNumChannels(int value) override;
    void SetNumRanges(int value) override { NumRanges = value; }
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetFRange1(double value) override;
    void SetFRange2(double value) override;
    void SetFRange3(double value) override;
    void SetFLabelValueFont(const TFont &font);
    void SetFTitleFont(const TFont &font);
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }
    virtual void FontChanged(TFont *sender);
    void Redraw7Seg(QObject *sender);

    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    DigitalDisp *GetDigTemp() const { return DigitalDisplay.get(); }
    DigitalDisp *GetReadout(int channel) const { return Readouts[static_cast<size_t>(channel)].get(); }
    const TBitmap *GetFrameBitmap() const { return FrameBitmap.get(); }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
    double GetScaleMin() const { return ScaleMin; }
    double GetScaleMax() const { return ScaleMax; }
    int GetMinorTicks() const { return MinorTicks; }
    int GetDivisions() const { return Divisions; }
    std::string ReadoutFormat() const;
    TColor RangeColour(double v) const;
    TBarOrient GetOrientation() const { return Orientation; }
    TDigitalLink GetDigitalLink() const { return DigitalLink; }
    bool GetShow3DBars() const { return Show3DBars; }
    bool GetShowDigitalDisp() const { return ShowDigitalDisp; }
    bool GetShowRanges() const { return ShowRanges; }
    bool GetBackgroundAsBitmap() const { return BackgroundAsBitmap; }
    TColor GetColorBackground() const { return ColorBackground; }
    TColor GetColorShade() const { return ColorShade; }
    TColor GetColorLines() const { return ColorLines; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    TColor GetNormalDigitColor() const { return NormalDigitColor; }
    double GetSizeMarker() const { return SizeMarker; }
    const TFont &GetLabelValueFont() const { return LabelValueFont; }
    const TFont &GetTitleFont() const { return TitleFont; }
    double GetValueFontRatio() const { return ValueFontRatio; }
    double GetTitleFontRatio() const { return TitleFontRatio; }
    // Where the bars lie after the last full redraw: the scale's ends in
    // pixels along the bars and each bar's near edge and thickness across.
    int GetScaleStartPixel() const { return m_layout.start; }
    int GetScaleEndPixel() const { return m_layout.end; }
    int GetBarOffset(int channel) const { return m_layout.bar[static_cast<size_t>(channel)]; }
    int GetBarThickness() const { return m_layout.thickness; }

protected:
    void Paint(QPainter &painter) override;

private:
    struct Layout {
        int start = 0;     // pixel of ScaleMin along the bars (vertical: yEnd; horizontal: xMin)
        int end = 0;       // pixel of ScaleMax (vertical: yTop; horizontal: xEnd)
        int markerTip = 0; // the marker's tip column (vertical) or row (horizontal)
        int markerBase = 0;
        int thickness = 0;
        std::array<int, kChannels> bar{};
    };

    void MakeReadout(std::unique_ptr<DigitalDisp> &slot, double height, double scale);
    void RecomputeInnerExtent();
    void AttachFontEvents();
    void DetachFontEvents();
    void RememberDigitColour(const DigitalDisp &readout);
    void ColourReadout(DigitalDisp &readout, double value, bool horizontal);
    int CountedChannels() const;
    void ComposeFrame();
    void DrawScale(TCanvas &canvas, TRect R);
    void DrawVScale(TCanvas &canvas, const TRect &R);
    void DrawHScale(TCanvas &canvas, const TRect &R);
    void DrawBar(TCanvas &canvas, int channel, double v);
    void DrawMarkerTriangle(TCanvas &canvas);
    void ShadeRect(Gdiplus::Graphics &g, TCanvas &canvas, TColor c, int l, int t, int r, int b);
    int Pos(double u) const;
    // A reset bound takes the scale's bottom (the minimum before the first redraw).
    void ResetBound(double &bound) const { bound = m_drawn ? ScaleMin : MinimumValue; }

    std::array<double, kChannels> CurValue{0, 2, 3, 4, 5};
    double ReadoutHeight = 0.07;
    double SizeMarker = 0.07;
    double ValueFontRatio = 0.0;
    double TitleFontRatio = 0.0;
    double ScaleMin = 0.0;
    double ScaleMax = 0.0;
    double ScaleStep = 0.0;
    int Divisions = 0;
    int MinorTicks = 0;
    TFont LabelValueFont;
    TFont TitleFont;
    TColor ColorBackground = 0;
    TColor ColorShade = 0xC0C0C0;
    TColor ColorLines = 0xFFFFFF;
    TColor NormalDigitColor = DigitalDisp::kDefaultColorDigit;
    TColor BackgroundColor = 0;
    bool ShowDigitalDisp = true;
    bool ShowRanges = true;
    bool Show3DBars = true;
    bool BackgroundAsBitmap = false;
    TBarOrient Orientation = boVertical;
    TDigitalLink DigitalLink = dlBar;
    std::array<std::unique_ptr<DigitalDisp>, kChannels> Readouts;
    std::unique_ptr<DigitalDisp> DigitalDisplay;
    TStringList TitleSecondary;
    std::unique_ptr<TBitmap> FrameBitmap;
    std::unique_ptr<TBitmap> BackgroundBitmap;
    std::array<std::array<double, kHistory>, kChannels> ValueHistory{};
    Layout m_layout;
    bool m_drawn = false; // a full redraw has laid the gauge out
};
