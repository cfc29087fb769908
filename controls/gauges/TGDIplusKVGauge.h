#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QRect>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "controls/gauges/TKVNeedle.h"
#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/vcl/Font.h"

namespace Gdiplus {
class GraphicsPath;
}

enum TGaugeModeType : int { gmFull = 0, gmHalf = 1 };

// The dial gauge: a round or half-round face with a shaded background (or a
// picture), a bezel that lights in the alarm colour, a numbered scale with
// major and minor ticks, a caution and a danger band, a set-point marker, an
// upper and a lower title, a seven-segment readout and a needle with a hub.
//
// Two cached layers: the face (bezel, background, bands, ticks, labels,
// titles) is painted into OffscreenBitmap only when a setting changes; the
// moving parts (readout, needle, hub, marker) are painted on a copy of it,
// ComposedBitmap, which the window shows. A new value recomposes only the
// moving layer while the face is valid (FaceCached).
//
// Angles are degrees, 0 straight down from the dial centre, growing clockwise
// on the screen (90 left, 180 up, 270 right). Size fractions are of the dial
// diameter GetResizeArea(). User-interface thread only.
class TGDIplusKVGauge : public TGDIplusKVMainGauge {
public:
    static constexpr int kStepCount = 16;
    static const std::array<double, kStepCount> kSteps;
    static const std::array<int, kStepCount> kMinorDivisions;
    static const std::array<const char *, kStepCount> kLabelFormats;
    static const std::array<const char *, kStepCount> kReadoutFormats;
    static constexpr int kAverageBufferSize = 20;

    explicit TGDIplusKVGauge(QWidget *owner = nullptr);
    // A copy of `source` that paints like it (the editor panel's copy and
    // paste, the settings dialog's preview). It takes the source's parent.
    TGDIplusKVGauge(QWidget *owner, const TGDIplusKVGauge *source);
    ~TGDIplusKVGauge() override;

    void Loaded() override;

    // Drawing entry points.
    void DrawMainGauge() override;
    void DrawNeedle();
    void DrawMarker();
    // Clears the cached face and draws the whole gauge again.
    void RedrawGauge(QObject *sender = nullptr);
    void ReInit() { DrawMainGauge(); }
    void RedrawNeedle(QObject *sender = nullptr);
    void Redraw7Seg(QObject *sender = nullptr);

    // Scale functions.
    int CalcStep();
    double Value2Angle(double v) const;
    double Angle2Value(double a) const;
    static double CorrectAngle(double a) { return a + 90.0; }
    static int round(double x); // halves away from zero
    // The quotient a / b moved away from zero to the next integer unless it
    // is within 0.00001 of one. Saturates at the int range.
    static int rnd_div(double a, double b);
    double LabelSize(const TCanvas &canvas, const std::string &text) const;
    virtual double GetResizeArea() const { return InnerExtent - 2.0 * GripSize; }
    double ConvertToFullSize(double x) const;
    GdiRegion BorderRgn(double factor) const;

    // Setters.
    double GetDisplayValue() const { return DisplayValue; }
    void SetValue(double value);
    void SetMrkerVal(double value) override;
    void SetBorderSize(double value) override;
    void SetDiamTic(double value);
    void SetDiamArc(double value);
    void SetDiamMid(double value);
    void SetSizeMarker(double value);
    void SetHHMult(double value);
    void SetGaugeMode(TGaugeModeType value);
    void SetTransparent(bool value);
    void SetBSize(int value);
    void SetLowerTitle(const std::string &value);
    void SetColorTicks(TColor value);
    void SetHiCautionArc(bool value);
    void SetHiDangerArc(bool value);
    void SetEnable7Seg(bool value);
    void SetColorCaution(TColor value);
    void SetColorDanger(TColor value);
    void SetColorBackground(TColor value);
    void SetColorShadeto(TColor value);
    void SetBackgroundBitmap(const TBitmap &value);
    void SetBackgroundAsBitmap(bool value);
    void SetCautionOpacity(int value);
    void SetDangerOpacity(int value);
    void SetColorMarker(TColor value);
    void SetAutoNdlChg(bool value);
    void SetBackgroundColor(TColor value) { BackgroundColor = value; }
    virtual void SetLblValFont(const TFont *font);
    void SetTtlUprFont(const TFont *font);
    void SetTtlLwrFont(const TFont *font);
    // A font's change event: its ratio to the dial follows its new height.
    virtual void FontChanged(TFont *sender);
    // Opens the settings dialog (defined with the dialogs).
    bool ShowConfig(QWidget *editorPanel, const TStringList *channelNames) override;

    // Published properties, read.
    double GetSizeTickExtent() const { return SizeTickExtent; }
    double GetSizeMinorTick() const { return SizeMinorTick; }
    double GetSizeMarker() const { return SizeMarker; }
    double GetSizeMajorTick() const { return SizeMajorTick; }
    double GetSizeHalfRect() const { return SizeHalfRect; }
    double GetHiCautionBegin() const { return HiCautionBegin; }
    double GetHiDangerEndVal() const { return HiDangerEndVal; }
    int GetOpacityCaution() const { return OpacityCaution; }
    int GetOpacityDanger() const { return OpacityDanger; }
    const TFont &GetLabelValueFont() const { return LabelValueFont; }
    const TFont &GetTitleUpperFont() const { return TitleUpperFont; }
    const TFont &GetTitleLowerFont() const { return TitleLowerFont; }
    // The fonts themselves: a change made through them fires FontChanged
    // (once the gauge is loaded or has been drawn).
    TFont &GetLabelValueFont() { return LabelValueFont; }
    TFont &GetTitleUpperFont() { return TitleUpperFont; }
    TFont &GetTitleLowerFont() { return TitleLowerFont; }
    const std::string &GetTitleLower() const { return TitleLower; }
    TColor GetColorBackground() const { return ColorBackground; }
    TColor GetColorShade() const { return ColorShade; }
    TColor GetColorHiCaution() const { return Color1; }
    TColor GetColorHiDanger() const { return Color2; }
    TColor GetColorTickMarks() const { return ColorTickMarks; }
    TColor GetBackgroundColor() const { return BackgroundColor; }
    bool GetShowHiCautionArc() const { return ShowHiCautionArc; }
    bool GetShowHiDangerArc() const { return ShowHiDangerArc; }
    bool GetShowDigitalDisp() const { return ShowDigitalDisp; }
    bool GetAutoNeedleColor() const { return AutoNeedleColor; }
    bool GetTransparent() const { return Transparent; }
    TGaugeModeType GetMode() const { return Mode; }
    const TBitmap &GetBackgroundBitmap() const { return *BackgroundBitmap; }
    bool GetBackgroundAsBitmap() const { return BackgroundAsBitmap; }

    // Scale state after the last full redraw.
    int GetStepIndex() const { return StepIndex; }
    double GetScaleBottom() const { return ScaleBottom; }
    double GetArcStart() const { return ArcStart; }
    double GetArcEnd() const { return ArcEnd; }
    double GetCautionAngle() const { return CautionAngle; }
    double GetDangerAngle() const { return DangerAngle; }
    int GetLabelExtent() const { return LabelExtent; }
    int GetRadiusBorder() const { return RadiusBorder; }
    int GetRadiusTickExtent() const { return RadiusTickExtent; }
    int GetRadiusMinor() const { return RadiusMinor; }
    int GetRadiusMajor() const { return RadiusMajor; }
    int GetRadiusLabels() const { return RadiusLabels; }
    int GetHalfExtension() const { return HalfExtension; }
    // Where the last full redraw wrote the scale labels and the two titles
    // (empty rectangles for titles not written).
    std::vector<QRect> LabelBoxes() const;
    QRect GetUpperTitleBox() const { return m_titleBoxes[0]; }
    QRect GetLowerTitleBox() const { return m_titleBoxes[1]; }
    bool IsFaceCached() const { return FaceCached; }
    const TBitmap *GetComposedBitmap() const { return ComposedBitmap.get(); }
    const TBitmap *GetOffscreenBitmap() const { return OffscreenBitmap.get(); }

    // The owned parts, published.
    TKVNeedle *Needle() const { return m_needle.get(); }
    DigitalDisp *DigitalDisplay() const { return m_digitalDisplay.get(); }

    // The dial centre in control pixels (the load-control window turns a
    // pointer position into a set point with it).
    int DialCenterX = 0;
    int DialCenterY = 0;

protected:
    void GripSizeChanged(int oldGrip) override;
    void DrawBorder(TCanvas &canvas) override;
    void Paint(QPainter &painter) override;

private:
    void Init();
    void ConnectParts();
    void AttachFontEvents() override;
    void DetachFontEvents() override;
    void RecomputeInnerExtent();
    double &RatioOf(const TFont *font);
    void AssignFont(TFont &target, const TFont *source);
    TColor AlertColor(TColor normal) const;
    QPointF PointAt(double angleDeg, double radius) const;
    QPoint RoundPointAt(double angleDeg, double radius) const;
    // The scale's real-valued rnd_div (no int limit).
    static double RndDiv(double a, double b);

    void DrawAlarm();
    void ShadeBackground(TCanvas &canvas);
    void DrawHiCaution();
    void DrawHiDanger();
    void DrawBand(double a1, double a2, int alpha, TColor colour);
    void DrawTicksLabels(TCanvas &canvas);
    void DrawTitles(TCanvas &canvas, double D);
    QRect m_titleBoxes[2];
    void PlaceReadout(double D);
    void ShapeWindow();
    static void AddHalfShape(Gdiplus::GraphicsPath &path, double cx, double cy, double r, double e);

    double DisplayValue = 0.0;
    double SizeTickExtent = 0.87;
    double SizeMinorTick = 0.8;
    double SizeMarker = 0.1;
    double SizeMajorTick = 0.75;
    double SizeHalfRect = 0.2;
    double HiCautionBegin = 0.0;
    double HiDangerEndVal = 9.0;
    int OpacityCaution = 120;
    int OpacityDanger = 120;
    TFont LabelValueFont;
    TFont TitleUpperFont;
    TFont TitleLowerFont;
    std::string TitleLower;
    TColor ColorBackground = 0x000000;
    TColor ColorShade = 0xC0C0C0;
    TColor ColorTickMarks = 0xFFFFFF;
    TColor BackgroundColor = 0;
    bool ShowHiCautionArc = true;
    bool ShowHiDangerArc = true;
    bool ShowDigitalDisp = true;
    bool AutoNeedleColor = true;
    bool Transparent = true;
    TGaugeModeType Mode = gmFull;
    std::unique_ptr<TKVNeedle> m_needle;
    std::unique_ptr<DigitalDisp> m_digitalDisplay;
    std::unique_ptr<TBitmap> BackgroundBitmap;
    bool BackgroundAsBitmap = false;

    std::unique_ptr<TBitmap> ComposedBitmap;
    int RadiusBorder = 0;
    int RadiusTickExtent = 0;
    int RadiusMinor = 0;
    int RadiusMajor = 0;
    int RadiusLabels = 0;
    int StepIndex = 0;
    int LabelExtent = 0;
    int HalfExtension = 0;
    double ArcStart = 40.0;
    double ArcEnd = 320.0;
    double CautionAngle = 0.0;
    double DangerAngle = 0.0;
    double ScaleBottom = 0.0;
    double ValueFontRatio = 0.075;
    double UpperFontRatio = 0.075;
    double LowerFontRatio = 0.075;
    std::array<double, kAverageBufferSize> AverageBuffer{};
    TColor NormalDigitColor = 0;
    bool FaceCached = false;
    unsigned m_composeCount = 0; // moving-layer recompositions, to spot a nested one
};
