#pragma once

#include <array>
#include <functional>
#include <memory>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"

// What the bar graph and the strip chart share: up to five channels, each
// with a caption and a seven-segment readout styled from a template readout;
// a title font and a scale font kept in proportion to the area inside the
// grips; value averaging; the face settings and the two layers (the face in
// OffscreenBitmap, the composed frame in FrameBitmap). User-interface thread
// only.
class TGDIplusKVReadoutGauge : public TGDIplusKVMainGauge {
public:
    static constexpr int kChannels = 5;
    static constexpr int kHistory = 20;

    ~TGDIplusKVReadoutGauge() override;

    void Loaded() override;

    double GetCurValue(int channel) const;
    virtual void SetCurValue(int channel, double value) = 0;

    void SetFBorderSize(double value);
    void SetFSizeMarker(double value);
    void SetFColorInside(TColor value);
    void SetShadeColor(TColor value);
    void SetFColorLines(TColor value);
    void SetFShowDigital(bool value);
    void SetBackgroundAsBitmap(bool value);
    void SetBackgroundBitmap(const TBitmap &value);
    void SetTitle2(const TStringList &value);
    TStringList &GetTitle2() { return TitleSecondary; }
    const TStringList &GetTitle2() const { return TitleSecondary; }
    void SetNumRanges(int value) override { NumRanges = value; }
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    void SetFLabelValueFont(const TFont &font);
    void SetFTitleFont(const TFont &font);
    virtual void FontChanged(TFont *sender);
    // A readout's settings changed: it rebuilds; a change of the template
    // passes its colours and height to the channel readouts.
    void Redraw7Seg(QObject *sender);

    DigitalDisp *GetDigTemp() const { return DigitalDisplay.get(); }
    DigitalDisp *GetReadout(int channel) const { return Readouts[static_cast<size_t>(channel)].get(); }
    const TBitmap *GetFrameBitmap() const { return FrameBitmap.get(); }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }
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

protected:
    // With the default bands, a white marker and no averaging.
    explicit TGDIplusKVReadoutGauge(QWidget *owner);

    void GripSizeChanged(int oldGrip) override;
    void Paint(QPainter &painter) override;
    // After the template readout changed; the kinds redraw the whole gauge.
    virtual void TemplateReadoutChanged() { DrawMainGauge(); }

    // The two fonts' faces (a bold white scale font, a white title font) and
    // the six readouts, each `height` high.
    void MakeFontsAndReadouts(double height);
    // Copies the base's published settings, the inner extent, the fonts with
    // their ratios, the readouts (`ReadoutHeight` high, each with its
    // source's scale and colours) and the face settings.
    void CopyReadoutGaugeFrom(const TGDIplusKVReadoutGauge &source);
    void AttachFontEvents() override;
    void DetachFontEvents() override;
    // The font heights for a paint, from their ratios to the area inside the grips.
    void FitFontsToSize();
    // With averaging on, the mean of the channel's last `Averaging` values
    // (value included); else the value.
    double Averaged(int channel, double value);
    // A digit colour that is none of the band colours is the readouts' own.
    void RememberDigitColour(const DigitalDisp &readout);
    int CountedChannels() const;
    // The band colours along both sides of the bars or the plot, from
    // `start` (the scale's minimum) to `end` (its maximum); `pixelOf` places
    // a value along the scale, and a bound at or below `floor` has no zone.
    void DrawRangeZones(TCanvas &canvas, bool horizontal, int start, int end, int side1, int side2, double floor,
                        const std::function<int(double)> &pixelOf);

    std::array<double, kChannels> CurValue{};
    double ReadoutHeight = 0.07;
    double SizeMarker = 0.07;
    double ValueFontRatio = 0.075;
    double TitleFontRatio = 0.075;
    TFont LabelValueFont;
    TFont TitleFont;
    TColor ColorBackground = 0;
    TColor ColorShade = 0xC0C0C0;
    TColor ColorLines = 0xFFFFFF;
    TColor NormalDigitColor = DigitalDisp::kDefaultColorDigit;
    TColor BackgroundColor = 0;
    bool ShowDigitalDisp = true;
    bool ShowRanges = true;
    bool BackgroundAsBitmap = false;
    // The bar graph also takes font change events from a font set while it
    // is being loaded.
    bool AttachFontsWhileLoading = false;
    std::array<std::unique_ptr<DigitalDisp>, kChannels> Readouts;
    std::unique_ptr<DigitalDisp> DigitalDisplay;
    TStringList TitleSecondary;
    std::unique_ptr<TBitmap> FrameBitmap;
    std::unique_ptr<TBitmap> BackgroundBitmap;
    std::array<std::array<double, kHistory>, kChannels> ValueHistory{};
    bool m_drawn = false; // a full redraw has laid the gauge out

private:
    void MakeReadout(std::unique_ptr<DigitalDisp> &slot, double height, double scale);
    void AssignScaledFont(TFont &target, double &ratio, const TFont &font);
};
