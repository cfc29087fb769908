#pragma once

#include <memory>
#include <string>

#include <QPoint>
#include <QWidget>

#include "controls/gauges/DigitalDisp.h"
#include "controls/gauges/GaugeParts.h"
#include "controls/gauges/TGDIplusKVGauge.h" // TGaugeModeType, shared with the GDI+ round gauge
#include "platform/canvas/Bitmap.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"

// The seven-segment readout of the classic needle gauges: the shared readout
// with the classic colours (dark blue face and frame, cyan digits). Its
// reference size is the gauge's resize area.
class TG7SegDisp : public DigitalDisp {
public:
    explicit TG7SegDisp(QObject *owner = nullptr);
    void SetSize(double size) { SetScale(size); }
    void SetFFracHeight(double value) { SetHeight(value); }
    void Draw7Seg() { Rebuild(); }
    void CopyBmp(TCanvas &canvas) const { Draw(canvas); }
};

// The needle of the classic round gauges. Sizes are fractions of the gauge's
// resize area; the gauge sets the drawing frame before each drawing.
class TNeedle {
public:
    TNeedle() = default;
    explicit TNeedle(bool ownedByGauge);

    TColor GetColor() const { return Color; }
    void SetNdlClr(TColor v) { Set(Color, v, FOnNeedleChange); }
    TColor GetHubColor() const { return HubColor; }
    void SetHubClr(TColor v) { Set(HubColor, v, FOnHubChange); }
    TColor GetAccents() const { return Accents; }
    void SetMrkClr(TColor v) { Set(Accents, v, FOnNeedleChange); }
    double GetLength() const { return Length; }
    void Setlength(double v) { Set(Length, v, FOnNeedleChange); }
    double GetWidth() const { return Width; }
    void Setwidth(double v) { Set(Width, v, FOnNeedleChange); }
    double GetHubSize() const { return HubSize; }
    void Sethubsize(double v) { Set(HubSize, v, FOnHubChange); }
    double GetOutRad() const { return FOutRad; }
    void SetOutRad(double v) { Set(FOutRad, v, FOnNeedleChange); }
    double GetNdlAngl() const { return FNdlAngl; }
    void SetNdlAngl(double v) { FNdlAngl = v; }

    void Draw(TBitmap &bitmap, TColor color) const;
    void Draw(TBitmap &bitmap) const { Draw(bitmap, Color); }
    void DrawHub(TBitmap &bitmap) const;
    static int round(double x);

    TNotifyEvent FOnNeedleChange;
    TNotifyEvent FOnHubChange;
    int FCenterX = 0;
    int FCenterY = 0;
    int FSize = 0;

private:
    template <class T> void Set(T &field, T v, const TNotifyEvent &handler)
    {
        if (GaugeParts::StoreChanged(field, v) && handler)
            handler(nullptr);
    }

    TColor Color = 0xFFFFFF;
    TColor HubColor = 0xC0C0C0;
    TColor Accents = 0xFF0000;
    double Length = 0.5;
    double Width = 0.06;
    double HubSize = 0.1;
    double FOutRad = 0.375;
    double FNdlAngl = 0;
};

// One row of a needle gauge's step table.
struct GaugeStepRow {
    double Step;
    int MinorIntervals;
    const char *LabelFormat;
    const char *ReadoutFormat;
};

// The classic round needle gauge: dial (or upper half dial), numbered scale,
// tapered caution arc, danger arc, value marker, needle, two titles, a
// seven-segment readout, an alarm/select ring and an optional border ring
// with four sizing grips. Drawn in five off-screen layers: static (background,
// border, rings, dial), marker (static + marker), final (marker + readout +
// needle); a value change rebuilds only the final layer. GUI thread only.
class RGauge : public QWidget {
    Q_OBJECT
public:
    explicit RGauge(QWidget *owner = nullptr);
    ~RGauge() override;

    // --- value and scale
    double GetDisplayValue() const { return DisplayValue; }
    void SetValue(double v);
    double GetMaximumValue() const { return MaximumValue; }
    virtual void SetMaxValue(double v);
    double GetMinimumValue() const { return MinimumValue; }
    virtual void SetMinValue(double v);
    double GetMarkerValue() const { return MarkerValue; }
    void SetMrkerVal(double v);
    double GetHiCautionBegin() const { return HiCautionBegin; }
    double GetHiDangerEndVal() const { return HiDangerEndVal; }
    double GetScaleStart() const { return FScaleStart; }
    double GetLastClickVal() const { return LastClickVal; }
    double GetLastClickTic() const { return LastClickTic; }
    void SetLastClickTic(double v) { LastClickTic = v; }
    int GetAveraging() const { return Averaging; }
    void SetAveraging(int v);
    bool UseAveraging = false;
    // Whether the gauge holds no valid value (a non-finite one was fed).
    bool HasNoValue() const { return m_noValue; }

    // --- sizes (fractions of the resize area)
    double GetSizeAlarmRing() const { return SizeAlarmRing; }
    void SetDiamAlm(double v);
    double GetSizeSelectRing() const { return SizeSelectRing; }
    void SetDiamSel(double v);
    void SetDiamMax(double v) { SetFraction(SizeOutDiameter, v); }
    void SetDiamTic(double v) { SetFraction(SizeTickExtent, v); }
    void SetDiamArc(double v) { SetFraction(SizeArcExtent, v); }
    void SetDiamMid(double v) { SetFraction(SizeArcBegin, v); }
    void SetHHMult(double v);
    double GetSizeHalfRect() const { return SizeHalfRect; }

    // --- fonts and titles
    const TFont &GetLabelValueFont() const { return LabelValueFont; }
    void SetLblValFont(const TFont &f);
    void SetTtlUprFont(const TFont &f);
    void SetTtlLwrFont(const TFont &f);
    void SetUpperTitle(const std::string &t);
    void SetLowerTitle(const std::string &t);

    // --- colours
    void SetClrBkgnd(TColor c);
    void SetClrO_Rng(TColor c) { SetFull(ColorOuterRing, c); }
    void SetClrLblBk(TColor c) { SetFull(ColorInside, c); }
    void SetClrHiCtn(TColor c) { SetFull(ColorHiCaution, c); }
    void SetClrHiDgr(TColor c) { SetFull(ColorHiDanger, c); }
    void SetClrVlTic(TColor c) { SetFull(ColorTickMarks, c); }
    void SetClrAlmOn(TColor c);
    void SetClrAlmOf(TColor c);
    void SetClrSelOn(TColor c);
    void SetClrSelOf(TColor c);
    void SetClrCaption(TColor c);
    void SetClrGrip(TColor c);
    void SetClrMrker(TColor c);
    TColor GetColorHiCaution() const { return ColorHiCaution; }
    TColor GetColorHiDanger() const { return ColorHiDanger; }

    // --- switches
    void SetHiCautionArc(bool v) { SetFull(ShowHiCautionArc, v); }
    void SetHiDangerArc(bool v) { SetFull(ShowHiDangerArc, v); }
    void SetEnable7Seg(bool v) { SetFull(ShowDigitalDisp, v); }
    void SetAutoNdlChg(bool v);
    void SetSelectOn(bool v);
    bool GetShowSelectRing() const { return ShowSelectRing; }
    void SetAlarmOn(bool v);
    bool GetShowAlarmRing() const { return ShowAlarmRing; }
    void SetMrkerOn(bool v);
    void SetTransparent(bool v);
    void SetSizable(bool v) { SetFull(Sizable, v); }
    void SetBorderActive(bool v) { SetFull(BorderActive, v); }
    bool GetBorderActive() const { return BorderActive; }
    void SetBSize(int v);
    int GetBorderSize() const { return BorderSize; }
    void SetShowBorder(bool v) { SetFull(ShowBorder, v); }
    bool GetShowBorder() const { return ShowBorder; }
    void SetGaugeMode(TGaugeModeType m);
    TGaugeModeType GetMode() const { return Mode; }

    TNeedle &Needle() { return *m_needle; }
    TG7SegDisp &DigitalDisplay() { return *m_readout; }
    TNotifyEvent OnExitSizeMove;

    // --- geometry and drawing
    double GetResizeArea() const { return FDiameter - 2.0 * BorderSize; }
    double ConvertToFullSize(double x) const { return FDiameter != 0 ? GetResizeArea() * x / FDiameter : 0; }
    double Value2Angle(double v) const;
    double Angle2Value(double a) const;
    static int rnd_div(double a, double b);
    // A click value moved to the nearest minor tick m above `start`; an exact half rounds down.
    static double SnapToMinorTick(double v, double start, double m);
    int CalcStep();
    int GetStepIndex() const { return FStepIndex; }
    QPoint Center() const { return {FCenterX, FCenterY}; }
    int RadArcBegin() const { return FRadArcBegin; }
    int RadArcExt() const { return FRadArcExt; }
    int RadOuter() const { return FRadOuter; }
    int RadTicks() const { return FRadTicks; }
    int RadAlarm() const { return FRadAlarm; }
    int RadLabels() const { return FRadLabels; }
    int LabelSize() const { return FLabelSize; }
    double CautionAngle() const { return FCautionAngle; }
    double MaxAngle() const { return FMaxAngle; }
    double StartAngle() const { return FStartAngle; }
    double EndAngle() const { return FEndAngle; }
    int HalfRectHeight() const { return FHalfRectHeight; }
    double Diameter() const { return FDiameter; }
    bool LayersValid() const { return FLayersValid; }
    const TBitmap &StaticLayer() const { return *FStaticLayer; }
    const TBitmap &MaskLayer() const { return *FMaskBitmap; }
    const TBitmap &DialLayer() const { return *FDialBitmap; }
    const TBitmap &MarkerLayer() const { return *FMarkerLayer; }
    const TBitmap &FinalLayer() const { return *FFinalLayer; }
    const GdiRegion &BorderRegion() const { return FBorderRgn; }
    const GdiRegion &GripRegion(int mode) const; // 1 left, 2 top, 3 right, 4 bottom
    int SizingMode() const { return FSizingMode; }

    void ReInit() { DrawGauge(); }
    void DrawGauge();
    void DrawAlarm();
    void DrawMarker();
    void DrawNeedle();

    // The step table of this kind of gauge.
    virtual const GaugeStepRow *Steps(int &count) const;

protected:
    // Takes `f` into `font` without its change event, with its ratio `frac`
    // to the area inside the border.
    void SetScaledFont(TFont &font, double &frac, const TFont &f);
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

    // Hooks of the second gauge.
    virtual void DrawHiCaution(TCanvas &c);
    virtual void DrawHiDanger(TCanvas &c);
    virtual void DrawTicksLabels(TCanvas &c);
    // Sets `c` up for the scale's ticks and labels and returns the current
    // step row; `majors` gets the number of major steps up to the end of the
    // high danger band.
    const GaugeStepRow &BeginScale(TCanvas &c, int penWidth, TBrushStyle brushStyle, int &majors) const;
    virtual void DrawNeedleShape(TBitmap &final, TColor color);
    virtual void MarkerChanged();
    virtual bool HoverDrivesSelectRing() const { return true; }

    void DrawBackground(TCanvas &c, double x);
    GdiRegion BorderRgn(double x) const;
    void DrawBorder(TCanvas &c);
    QPoint P(double r, double theta) const;
    int RadiusOf(double f) const;
    void RedrawF();
    void RedrawA();
    void RedrawM();
    void RedrawN();
    void FontChanged(QObject *sender);
    int ResolveHitTest(QPoint client);

    template <class T> void SetFull(T &field, T v)
    {
        if (GaugeParts::StoreChanged(field, v))
            RedrawF();
    }
    void SetFraction(double &field, double v);

    // published data
    double DisplayValue = 5.0;
    double MaximumValue = 8.0;
    double MinimumValue = 0.0;
    double MarkerValue = 6.0;
    double SizeAlarmRing = 1.0;
    double SizeSelectRing = 0.98;
    double SizeOutDiameter = 0.95;
    double SizeTickExtent = 0.87;
    double SizeArcExtent = 0.8;
    double SizeArcBegin = 0.75;
    double SizeHalfRect = 0.27;
    double HiCautionBegin = 0;
    double HiDangerEndVal = 9.0;
    double LastClickVal = 0;
    double LastClickTic = 0;
    TFont LabelValueFont;
    TFont TitleUpperFont;
    TFont TitleLowerFont;
    std::string TitleUpper;
    std::string TitleLower;
    TColor ColorBackground = 0x000000;
    TColor ColorOuterRing = 0xC0C0C0;
    TColor ColorInside = 0x000000;
    TColor ColorHiCaution = 0x00FFFF;
    TColor ColorHiDanger = 0x0000FF;
    TColor ColorTickMarks = 0xFFFFFF;
    TColor ColorAlarmOn = 0x0000FF;
    TColor ColorAlarmOff = 0x000000;
    TColor ColorSelectOn = 0xFFFFFF;
    TColor ColorSelectOff = 0x808000;
    TColor ColorCaption = clBackground;
    TColor ColorGrip = 0xFFFFFF;
    TColor MarkerColor = 0x808000;
    bool ShowHiCautionArc = true;
    bool ShowHiDangerArc = true;
    bool ShowDigitalDisp = true;
    bool AutoNeedleColor = true;
    bool ShowSelectRing = false;
    bool ShowAlarmRing = false;
    bool ShowMarker = true;
    bool Transparent = false;
    bool Sizable = false;
    bool BorderActive = false;
    int BorderSize = 5;
    bool ShowBorder = false;
    TGaugeModeType Mode = gmFull;
    int Averaging = 1;

    // internal state
    std::unique_ptr<TBitmap> FStaticLayer, FMaskBitmap, FDialBitmap, FMarkerLayer, FFinalLayer;
    int FCenterX = 0, FCenterY = 0;
    int FLineWidth = 0;
    int FRadArcBegin = 0, FRadArcExt = 0, FRadAlarm = 0, FRadTicks = 0;
    int FRadLabels = 0;
    int FRadOuter = 0;
    int FStepIndex = 0;
    int FLabelSize = 0;
    int FHalfRectHeight = 0;
    double FCautionAngle = 200, FMaxAngle = 290;
    double FStartAngle = 40, FEndAngle = 320;
    double FScaleStart = 0;
    double FLineFrac = 0.01;
    double FReadoutFrac = 0.1;
    double FLabelFontFrac = 0.075, FUpperFontFrac = 0.075, FLowerFontFrac = 0.075;
    double FBorderFrac = 0;
    double FDiameter = 320;
    bool FLayersValid = false;
    double FHistory[20] = {};
    GdiRegion FBorderRgn, FGripTop, FGripRight, FGripBottom, FGripLeft;
    bool m_noValue = false;
    bool m_drawing = false;

    // sizing with the grips
    int FSizingMode = 0;
    int FDownMouseX = 0, FDownMouseY = 0;
    int FDownRadAlarm = 0;
    int FDownHalfExt = 0;
    int FMinSize = 0;
    double FDownCenterX = 0, FDownCenterY = 0;
    bool m_moving = false;
    QPoint m_moveOffset;

    std::unique_ptr<TNeedle> m_needle;
    std::unique_ptr<TG7SegDisp> m_readout;
};
