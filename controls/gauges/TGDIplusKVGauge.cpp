/*
 * Turns a round gauge's settings and readings into scale geometry and decides how much has to be
 * repainted. Setters store a property and then ask for the whole face through DrawMainGauge or
 * only for the moving layer through DrawNeedle; FaceCached tells whether a finished face can be
 * reused. CalcStep fixes the label step and the two scale ends, ScaleBottom and HiDangerEndVal, on
 * which the angle conversions and the clamping in SetValue depend. The needle and the readout
 * report changes through callbacks connected during construction, while the font callbacks wait
 * until Loaded. Font heights are also held as ratios of the resize area.
 */
#include "controls/gauges/TGDIplusKVGauge.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QPainter>

#include "controls/gauges/GaugeParts.h"
#include "platform/vcl/SysUtils.h"

// Settings, scale computation and value handling of the round gauge; the
// painting is in TGDIplusKVGaugePaint.cpp.

const std::array<double, TGDIplusKVGauge::kStepCount> TGDIplusKVGauge::kSteps = {
    0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 50, 100, 250, 500, 1000};
const std::array<int, TGDIplusKVGauge::kStepCount> TGDIplusKVGauge::kMinorDivisions = {4, 4, 5, 4, 4, 5, 4, 4,
                                                                                       5, 4, 5, 5, 4, 5, 5, 4};
// Runs parallel to kSteps, because CalcStep reads both with one index. The decimals follow the
// step: two up to 0.05, one from 0.1 to 0.5, none from 1 up. A new step needs an entry at the same
// position in each of these tables.
const std::array<const char *, TGDIplusKVGauge::kStepCount> TGDIplusKVGauge::kLabelFormats = {
    "#0.00", "#0.00", "#0.00", "#0.0", "#0.0", "#0.0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
// One decimal finer than the labels for steps up to 5, and whole numbers from 10 up.
const std::array<const char *, TGDIplusKVGauge::kStepCount> TGDIplusKVGauge::kReadoutFormats = {
    "#0.000", "#0.000", "#0.000", "#0.00", "#0.00", "#0.00", "#0.0", "#0.0", "#0.0", "0", "0", "0", "0", "0", "0", "0"};

TGDIplusKVGauge::TGDIplusKVGauge(QWidget *owner) : TGDIplusKVMainGauge(owner)
{
    Initializing = true;
    resize(100, 100);
    Constraints.MinHeight = 40;
    Constraints.MinWidth = 40;
    MinimumValue = 0.0;
    MaximumValue = 8.0;
    MarkerValue = 6.0;
    NumChannels = 1;
    AlarmOn = false;
    ShowMarker = false;
    ColorAlarmOn = 0x0000FF;
    UseAveraging = false;
    SetAveraging(1);
    Title.clear();
    InnerExtent = 100.0;
    FontRefSize = InnerExtent;
    BorderSize = 0.92;
    Color1 = 0x00FFFF;
    Color2 = 0x0000FF;
    ColorMarker = 0xFFFFFF;
    Init();

    // Both parts must exist before ConnectParts, which dereferences them without a check. The
    // radius is set before the callbacks are connected, so it cannot reach RedrawNeedle or
    // RedrawGauge.
    m_needle = std::make_unique<TKVNeedle>(this);
    m_needle->SetOutRad(SizeMinorTick * 0.5);
    m_digitalDisplay = std::make_unique<DigitalDisp>(this);
    ConnectParts();
    m_digitalDisplay->SetHeight(0.1);
    m_digitalDisplay->SetScale(GetResizeArea());
    Initializing = false;
}

// Builds a gauge from another one, or with a null source just the Init defaults and connected
// parts. Init has to come first because the copy assigns into BackgroundBitmap, which Init
// creates. The font callbacks are not attached yet, so copying the fonts does not run FontChanged.
TGDIplusKVGauge::TGDIplusKVGauge(QWidget *owner, const TGDIplusKVGauge *source) : TGDIplusKVMainGauge(owner)
{
    Initializing = true;
    DrawingInProgress = true;
    Init();
    m_needle = std::make_unique<TKVNeedle>(this, source ? source->m_needle.get() : nullptr);
    m_digitalDisplay = std::make_unique<DigitalDisp>(this);
    if (source) {
        CopyPublishedFrom(*source);
        BackgroundBitmap->Assign(*source->BackgroundBitmap);
        BackgroundAsBitmap = source->BackgroundAsBitmap;
        setGeometry(source->geometry());
        InnerExtent = source->InnerExtent;
        FontRefSize = source->FontRefSize;
        Title = source->Title;
        TitleLower = source->TitleLower;
        OnClick = source->OnClick;
        OnMouseUp = source->OnMouseUp;
        OnMouseDown = source->OnMouseDown;
        OnMouseMove = source->OnMouseMove;
        OnDblClick = source->OnDblClick;
        Constraints = source->Constraints;
        MinimumValue = source->MinimumValue;
        MaximumValue = source->MaximumValue;
        GripColor = source->GripColor;
        GripSize = source->GripSize;
        GripShape = source->GripShape;
        ColorBorder = source->ColorBorder;
        LabelValueFont.Assign(source->LabelValueFont);
        TitleUpperFont.Assign(source->TitleUpperFont);
        TitleLowerFont.Assign(source->TitleLowerFont);
        ValueFontRatio = source->ValueFontRatio;
        UpperFontRatio = source->UpperFontRatio;
        LowerFontRatio = source->LowerFontRatio;
        BorderSize = source->BorderSize;
        SizeTickExtent = source->SizeTickExtent;
        SizeMinorTick = source->SizeMinorTick;
        SizeMarker = source->SizeMarker;
        SizeMajorTick = source->SizeMajorTick;
        SizeHalfRect = source->SizeHalfRect;
        ArcStart = source->ArcStart;
        ArcEnd = source->ArcEnd;
        CautionAngle = source->CautionAngle;
        DangerAngle = source->DangerAngle;
        DisplayValue = source->DisplayValue;
        MarkerValue = source->MarkerValue;
        HiDangerEndVal = source->HiDangerEndVal;
        ShowHiDangerArc = source->ShowHiDangerArc;
        ShowHiCautionArc = source->ShowHiCautionArc;
        ShowDigitalDisp = source->ShowDigitalDisp;
        ShowMarker = source->ShowMarker;
        AutoNeedleColor = source->AutoNeedleColor;
        AlarmOn = source->AlarmOn;
        SetRefreshRate(source->GetRefreshRate());
        // The names are copied as text into a list of this gauge's own, so neither gauge depends
        // on the other's lifetime.
        if (source->ChannelNames) {
            ChannelNames = std::make_unique<TStringList>();
            ChannelNames->SetCommaText(source->ChannelNames->GetCommaText());
        }
        OpacityCaution = source->OpacityCaution;
        OpacityDanger = source->OpacityDanger;
        ColorBackground = source->ColorBackground;
        Color1 = source->Color1;
        Color2 = source->Color2;
        ColorTickMarks = source->ColorTickMarks;
        ColorAlarmOn = source->ColorAlarmOn;
        ColorMarker = source->ColorMarker;
        ColorShade = source->ColorShade;
        m_needle->SetOutRad(source->m_needle->GetOuterRadius());
        StepIndex = source->StepIndex;
        UseAveraging = source->UseAveraging;
        SetAveraging(source->Averaging);
        // Copied after SetAveraging, so the new gauge ends up with the source's samples whatever
        // that call does to the buffer.
        AverageBuffer = source->AverageBuffer;
        // Sets ArcStart and ArcEnd again from the mode, so these values replace the ones copied
        // above.
        SetGaugeMode(source->Mode);
        ConnectParts();
        m_digitalDisplay->SetHeight(source->m_digitalDisplay->GetHeight());
        m_digitalDisplay->SetScale(GetResizeArea());
        // Written directly instead of through SetTransparent, which would also touch the window
        // region and draw.
        Transparent = source->Transparent;
    } else {
        ConnectParts();
    }
    Selected = false;
    NumChannels = 1;
    DrawingInProgress = false;
    // The copy shows where its source shows, unless its owner says otherwise.
    JoinParentOf(owner, source);
    Initializing = false;
}

TGDIplusKVGauge::~TGDIplusKVGauge()
{
    // The parts call back into the gauge; silence them before they go.
    DetachFontEvents();
    if (m_needle) {
        m_needle->OnNeedleChange = nullptr;
        m_needle->OnFaceChange = nullptr;
    }
    if (m_digitalDisplay)
        m_digitalDisplay->OnChange = nullptr;
}

void TGDIplusKVGauge::Init()
{
    BackgroundBitmap = std::make_unique<TBitmap>();
    LabelValueFont.SetName("Arial");
    LabelValueFont.SetStyle(fsBold);
    LabelValueFont.SetColor(0xFFFFFF);
    LabelValueFont.SetHeight(18);
    TitleUpperFont = LabelValueFont;
    TitleLowerFont = LabelValueFont;
}

// The lambdas hold a plain pointer to this gauge, which is why the destructor clears them. A
// needle change repaints only the moving layer, a face change rebuilds the face, and a readout
// change rebuilds the digits first.
void TGDIplusKVGauge::ConnectParts()
{
    m_needle->OnNeedleChange = [this](QObject *sender) { RedrawNeedle(sender); };
    m_needle->OnFaceChange = [this](QObject *sender) { RedrawGauge(sender); };
    m_digitalDisplay->OnChange = [this](QObject *sender) { Redraw7Seg(sender); };
}

// Each handler passes the address of its own font, by which RatioOf finds the matching ratio.
void TGDIplusKVGauge::AttachFontEvents()
{
    LabelValueFont.OnChange = [this](QObject *) { FontChanged(&LabelValueFont); };
    TitleUpperFont.OnChange = [this](QObject *) { FontChanged(&TitleUpperFont); };
    TitleLowerFont.OnChange = [this](QObject *) { FontChanged(&TitleLowerFont); };
}

void TGDIplusKVGauge::DetachFontEvents()
{
    LabelValueFont.OnChange = nullptr;
    TitleUpperFont.OnChange = nullptr;
    TitleLowerFont.OnChange = nullptr;
}

void TGDIplusKVGauge::Loaded()
{
    TGDIplusKVMainGauge::Loaded();
    RecomputeInnerExtent();
    const double D = GetResizeArea();
    // A zero resize area would make the ratios infinite, so the earlier ones are kept. Otherwise a
    // font of height 18 in an area of 120 gives 0.15.
    if (D != 0) {
        ValueFontRatio = LabelValueFont.GetHeight() / D;
        UpperFontRatio = TitleUpperFont.GetHeight() / D;
        LowerFontRatio = TitleLowerFont.GetHeight() / D;
    }
    // Attached only now that the ratios are set; from here on a change to a font updates its ratio
    // and redraws.
    AttachFontEvents();
    DrawMainGauge();
    Redraw7Seg();
}

void TGDIplusKVGauge::RecomputeInnerExtent()
{
    // The grip border takes its width from both sides of the shorter dimension: 120 by 100 with a
    // grip of 4 gives 100 - 8 = 92.
    InnerExtent = std::min(width(), height()) - 2.0 * GripSize;
    FontRefSize = InnerExtent;
}

// Expects GripSize to hold the new value already, since only the old one is passed in. The ratios
// go by pointer so that they can be rewritten for the new area.
void TGDIplusKVGauge::GripSizeChanged(int oldGrip)
{
    RecomputeInnerExtent();
    GaugeParts::KeepFontHeights(GaugeParts::ResizeAreaOf(width(), height(), oldGrip), GetResizeArea(),
                                {&ValueFontRatio, &UpperFontRatio, &LowerFontRatio});
}

// Compares addresses, not font contents, so it works only with this gauge's own font members;
// anything else, null included, yields ValueFontRatio. The result is a reference because callers
// write through it.
double &TGDIplusKVGauge::RatioOf(const TFont *font)
{
    if (font == &TitleUpperFont)
        return UpperFontRatio;
    if (font == &TitleLowerFont)
        return LowerFontRatio;
    return ValueFontRatio;
}

void TGDIplusKVGauge::FontChanged(TFont *sender)
{
    RecomputeInnerExtent();
    const double D = GetResizeArea();
    if (D != 0 && sender)
        RatioOf(sender) = std::abs(sender->GetHeight()) / D;
    // Dropped even while loading, when nothing is drawn, so that the next draw does not reuse a
    // face with the old font.
    FaceCached = false;
    if (!IsLoading())
        DrawMainGauge();
}

void TGDIplusKVGauge::AssignFont(TFont &target, const TFont *source)
{
    if (!source)
        return;
    RecomputeInnerExtent();
    GaugeParts::AssignFontQuietly(target, *source); // the ratio below replaces what its change event would do
    GaugeParts::TakeFontRatio(RatioOf(&target), target, GetResizeArea());
    FaceCached = false;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetLblValFont(const TFont *font)
{
    AssignFont(LabelValueFont, font);
}

void TGDIplusKVGauge::SetTtlUprFont(const TFont *font)
{
    AssignFont(TitleUpperFont, font);
}

void TGDIplusKVGauge::SetTtlLwrFont(const TFont *font)
{
    AssignFont(TitleLowerFont, font);
}

// The sender is ignored, so this serves both as a part's callback and as the common ending of many
// setters. The cache flag must fall before the draw, or the old face could be reused.
void TGDIplusKVGauge::RedrawGauge(QObject *)
{
    FaceCached = false;
    DrawMainGauge();
}

void TGDIplusKVGauge::RedrawNeedle(QObject *)
{
    if (!IsLoading())
        DrawNeedle();
}

void TGDIplusKVGauge::Redraw7Seg(QObject *)
{
    if (IsLoading())
        return;
    m_digitalDisplay->Rebuild();
    DrawNeedle();
}

// ---- Scale ----

int TGDIplusKVGauge::round(double x)
{
    return TKVNeedle::round(x);
}

double TGDIplusKVGauge::RndDiv(double a, double b)
{
    if (b == 0 || !std::isfinite(a) || !std::isfinite(b))
        return 0.0;
    const double q = a / b;
    if (!std::isfinite(q))
        return 0.0;
    double n = std::trunc(q);
    const double f = std::fabs(q - n);
    if (f > 0.00001)
        n += a >= 0 ? 1.0 : -1.0;
    return n;
}

// Limits the result before the cast, because converting a double outside the int range is
// undefined. NaN cannot arrive here, as RndDiv returns 0 for it.
int TGDIplusKVGauge::rnd_div(double a, double b)
{
    const double n = RndDiv(a, b);
    if (n >= INT_MAX)
        return INT_MAX;
    if (n <= INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

// The diagonal of the text box bounds the room a label needs in whatever direction it is placed:
// 40 wide and 30 high gives 50.
double TGDIplusKVGauge::LabelSize(const TCanvas &canvas, const std::string &text) const
{
    const double w = canvas.TextWidth(text);
    const double h = canvas.TextHeight(text);
    return std::sqrt(w * w + h * h);
}

// Tries the steps from fine to coarse and takes the first whose labels fit along the arc. Besides
// returning the index it leaves ScaleBottom, HiDangerEndVal, LabelExtent and RadiusLabels set.
// RadiusMajor, the arc ends and the label font must be current beforehand.
int TGDIplusKVGauge::CalcStep()
{
    // A range that does not rise is drawn over a repaired one, so that the
    // scale divisions stay finite.
    double minimum = 0, maximum = 0;
    GetSafeRange(minimum, maximum);
    double top = maximum;
    if (ShowHiDangerArc) {
        // The danger band reaches above the maximum, also for a negative one.
        const double raised = maximum + 0.1 * std::fabs(maximum);
        // A maximum of 100 is raised to 110 and one of -10 to -9. Near the limits of double the
        // sum or the span could overflow, and then the plain maximum stays the top.
        if (std::isfinite(raised) && std::isfinite(raised - minimum))
            top = raised;
    }
    const double span = top - minimum;

    // Serves only as a canvas on which to measure text; nothing is drawn on it.
    TBitmap scratch(1, 1);
    TCanvas &canvas = scratch.Canvas();
    canvas.Font = LabelValueFont;
    // The coarsest step is the fallback when no finer one passes the test, so the loop need not
    // try it.
    int index = kStepCount - 1;
    for (int i = 0; i < kStepCount - 1; ++i) {
        const double step = kSteps[static_cast<size_t>(i)];
        const char *format = kLabelFormats[static_cast<size_t>(i)];
        ScaleBottom = RndDiv(minimum, step) * step;
        const int w1 = static_cast<int>(LabelSize(canvas, FormatFloat(format, ScaleBottom))) + 2;
        // The top rounds up to a step, also when it is negative.
        HiDangerEndVal = (top >= 0 ? RndDiv(top, step) : std::ceil(top / step - 0.00001)) * step;
        const int w2 = static_cast<int>(LabelSize(canvas, FormatFloat(format, HiDangerEndVal))) + 2;
        // The margin of 2 in both widths keeps this above zero, which the integer division below
        // needs.
        LabelExtent = std::max(w1, w2);
        RadiusLabels = RadiusMajor - LabelExtent / 2;
        const int arc = static_cast<int>((ArcEnd - ArcStart) / 360.0 * 2.0 * M_PI * RadiusLabels);
        const double n = std::trunc(span / step + 0.5);
        // With a sweep of 280 degrees and a label radius of 50 the arc is 244 long; labels of
        // extent 27 give 244 / 27 + 1 = 10. A span of 8 needs 16 divisions at step 0.5, which is
        // too many, but 8 at step 1, which is accepted.
        if (arc / LabelExtent + 1 >= n) {
            index = i;
            break;
        }
    }
    // Both ends can round to one multiple of the step in a very narrow range.
    if (!(HiDangerEndVal > ScaleBottom))
        HiDangerEndVal = ScaleBottom + kSteps[static_cast<size_t>(index)];
    return index;
}

// Linear between the scale ends, not between MinimumValue and MaximumValue. With a scale of 0 to 8
// on an arc of 40 to 320 degrees, 6 lands at 40 + 6 * 280 / 8 = 250. Values outside the scale are
// not clamped, and a zero or non-finite span gives ArcStart.
double TGDIplusKVGauge::Value2Angle(double v) const
{
    const double span = HiDangerEndVal - ScaleBottom;
    if (span == 0 || !std::isfinite(span))
        return ArcStart;
    return ArcStart + (v - ScaleBottom) * (ArcEnd - ArcStart) / span;
}

// Inverse of Value2Angle: on that same scale, 250 degrees gives 210 * 8 / 280 = 6. A zero sweep
// returns ScaleBottom to avoid the division.
double TGDIplusKVGauge::Angle2Value(double a) const
{
    const double sweep = ArcEnd - ArcStart;
    if (sweep == 0)
        return ScaleBottom;
    return ScaleBottom + (a - ArcStart) * (HiDangerEndVal - ScaleBottom) / sweep;
}

// Rescales a length measured against InnerExtent to the current resize area: with an extent of 100
// and an area of 80, 50 becomes 40.
double TGDIplusKVGauge::ConvertToFullSize(double x) const
{
    if (InnerExtent == 0)
        return x;
    return GetResizeArea() * x / InnerExtent;
}

// ---- Value ----

void TGDIplusKVGauge::SetValue(double value)
{
    if (std::isnan(value))
        return; // no reading: the needle stays where it was
    double v = value;
    if (UseAveraging) {
        // Shifts the samples one place towards the end, dropping the oldest. The ranges overlap,
        // so the copy must run backward or the first sample would overwrite the rest.
        std::copy_backward(AverageBuffer.begin(), AverageBuffer.end() - 1, AverageBuffer.end());
        AverageBuffer[0] = v;
        // Keeps the divisor at 1 or more and the loop inside the buffer. With three samples of 9,
        // 5 and 4 the mean is 6.
        const int n = std::clamp(Averaging, 1, kAverageBufferSize);
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += AverageBuffer[static_cast<size_t>(i)];
        v = sum / n;
        // Infinities of opposite sign in the window sum to NaN. The needle then stays put, though
        // the sample remains in the buffer.
        if (std::isnan(v))
            return;
    }
    if (v == DisplayValue)
        return;
    DisplayValue = v;
    // The limits are the rounded scale ends, so a reading may pass MaximumValue into the danger
    // band, where AlertColor looks for it.
    if (DisplayValue < ScaleBottom)
        DisplayValue = ScaleBottom;
    if (DisplayValue > HiDangerEndVal)
        DisplayValue = HiDangerEndVal;
    // The value is already stored, so whoever set the flag has to draw later.
    if (DeferRedraw)
        return;
    // With a finished face only the moving layer is repainted; otherwise the face must be built
    // first.
    if (FaceCached)
        DrawNeedle();
    else
        DrawMainGauge();
}

void TGDIplusKVGauge::SetMrkerVal(double value)
{
    // NaN would slip through both comparisons below and be stored.
    if (std::isnan(value))
        return;
    if (value > MaximumValue)
        value = MaximumValue;
    if (value < ScaleBottom)
        value = ScaleBottom;
    MarkerValue = value;
    DrawNeedle();
}

namespace {

// std::clamp lets NaN through, so the setters reject it before calling this.
double ClampSize(double value)
{
    return std::clamp(value, 0.0, 2.0);
}

} // namespace

void TGDIplusKVGauge::SetBorderSize(double value)
{
    if (std::isnan(value))
        return;
    BorderSize = ClampSize(value);
    RedrawGauge();
}

void TGDIplusKVGauge::SetDiamTic(double value)
{
    if (std::isnan(value))
        return;
    SizeTickExtent = ClampSize(value);
    RedrawGauge();
}

void TGDIplusKVGauge::SetDiamArc(double value)
{
    if (std::isnan(value))
        return;
    SizeMinorTick = ClampSize(value);
    RedrawGauge();
}

void TGDIplusKVGauge::SetDiamMid(double value)
{
    if (std::isnan(value))
        return;
    SizeMajorTick = ClampSize(value);
    RedrawGauge();
}

void TGDIplusKVGauge::SetSizeMarker(double value)
{
    if (std::isnan(value))
        return;
    // The lower limit keeps the marker from shrinking to nothing.
    SizeMarker = std::clamp(value, 0.02, 0.3);
    DrawNeedle();
}

void TGDIplusKVGauge::SetHHMult(double value)
{
    SizeHalfRect = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetGaugeMode(TGaugeModeType value)
{
    // Every value other than gmFull is taken as gmHalf. The sweep is 280 degrees for full and 180
    // for half, which changes how many labels CalcStep can fit, so the face is rebuilt.
    Mode = value == gmFull ? gmFull : gmHalf;
    if (Mode == gmFull) {
        ArcStart = 40.0;
        ArcEnd = 320.0;
    } else {
        ArcStart = 90.0;
        ArcEnd = 270.0;
    }
    RedrawGauge();
}

void TGDIplusKVGauge::SetTransparent(bool value)
{
    Transparent = value;
    FaceCached = false;
    if (!value)
        SetWindowRgn(this, GdiRegion(), true);
    DrawMainGauge();
}

void TGDIplusKVGauge::SetBSize(int value)
{
    GripSize = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetLowerTitle(const std::string &value)
{
    TitleLower = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetColorTicks(TColor value)
{
    ColorTickMarks = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetHiCautionArc(bool value)
{
    ShowHiCautionArc = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetHiDangerArc(bool value)
{
    ShowHiDangerArc = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetEnable7Seg(bool value)
{
    ShowDigitalDisp = value;
    RedrawGauge();
}

void TGDIplusKVGauge::SetColorCaution(TColor value)
{
    Color1 = value;
    // Dropped even while the arc is hidden, so a face drawn later picks up the new colour.
    FaceCached = false;
    if (ShowHiCautionArc)
        DrawMainGauge();
}

void TGDIplusKVGauge::SetColorDanger(TColor value)
{
    Color2 = value;
    FaceCached = false;
    if (ShowHiDangerArc)
        DrawMainGauge();
}

void TGDIplusKVGauge::SetColorBackground(TColor value)
{
    ColorBackground = value;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetColorShadeto(TColor value)
{
    ColorShade = value;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetBackgroundBitmap(const TBitmap &value)
{
    BackgroundBitmap->Assign(value);
    DrawMainGauge();
}

void TGDIplusKVGauge::SetBackgroundAsBitmap(bool value)
{
    BackgroundAsBitmap = value;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetCautionOpacity(int value)
{
    // Values outside 1 to 254 are ignored, not clamped: 0 or 255 leaves the previous opacity in
    // place.
    if (value < 1 || value > 254)
        return;
    OpacityCaution = value;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetDangerOpacity(int value)
{
    if (value < 1 || value > 254)
        return;
    OpacityDanger = value;
    DrawMainGauge();
}

void TGDIplusKVGauge::SetColorMarker(TColor value)
{
    ColorMarker = value;
    // Without a cached face there is nothing to draw over; the stored colour waits for the next
    // draw.
    if (FaceCached)
        DrawNeedle();
}

void TGDIplusKVGauge::SetAutoNdlChg(bool value)
{
    AutoNeedleColor = value;
    if (FaceCached)
        DrawNeedle();
}

// Danger is tested first, and each alert colour needs its own arc to be shown. With a maximum of
// 8, a caution start of 6 and both arcs on, 8.5 gives Color2, exactly 8 or 6 gives Color1, and 5
// keeps the normal colour.
TColor TGDIplusKVGauge::AlertColor(TColor normal) const
{
    if (AutoNeedleColor && ShowHiDangerArc && DisplayValue > MaximumValue)
        return Color2;
    if (AutoNeedleColor && ShowHiCautionArc && HiCautionBegin <= DisplayValue && DisplayValue <= MaximumValue)
        return Color1;
    return normal;
}

void TGDIplusKVGauge::Paint(QPainter &painter)
{
    // Painting only shows the picture composed earlier, so before the first composition there is
    // nothing to show.
    if (PaintEnabled && ComposedBitmap && !ComposedBitmap->Empty())
        ShowPicture(painter, ComposedBitmap->Image());
}
