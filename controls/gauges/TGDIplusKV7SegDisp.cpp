/*
 * Shows one value as a row of seven-segment or dot-matrix digits copied from pre-drawn bitmaps.
 * InitializeBitmaps measures the room the label tab leaves, works out the cell sizes and paints
 * twelve characters and the decimal point in the current band colour. DrawMainGauge paints the
 * whole face and sets DigitRect; DrawDigits then formats DisplayValue with FormatString and copies
 * one bitmap per position. SetDispVal redraws just the digits and rebuilds the bitmaps first when
 * the value enters a band of another colour. Colours, style and sizes are baked into the bitmaps,
 * so a setter that changes one of them must rebuild before it draws.
 */
#include "controls/gauges/TGDIplusKV7SegDisp.h"

#include <algorithm>
#include <cmath>

#include "controls/gauges/SingleDigit.h"
#include "platform/vcl/SysUtils.h"

using GaugeParts::Trunc;

// Entries 0 to 9 list the lit segments of that digit, entry 10 is the minus sign and entry 11 the
// blank. The letters follow the order in which InitializeBitmaps adds its shapes: a top, b middle,
// c bottom, d upper left, e lower left, f upper right, g lower right. So "fg" lights the two
// right-hand segments for a 1. Changing the order of the shapes changes every character.
const std::array<const char *, 12> TGDIplusKV7SegDisp::kSegmentChars = {
    "adecgf", "fg", "afbec", "afbgc", "dbfg", "adbgc", "adbgce", "afg", "abcdefg", "abcdfg", "b", ""};
// The same twelve characters for the 5 by 7 dot matrix, lettered by kDotAlphabet row by row from
// the top left. The minus "qrs" has the indexes 16 to 18, which is row 3, columns 1 to 3, counted
// from 0. The order of letters within a string does not matter.
const std::array<const char *, 12> TGDIplusKV7SegDisp::kMatrixChars = {
    "bcdfjkoptuyzDFGH", "kgchmrwBEFGHI",     "fbcdjoswvzEFGHI",   "abcdjnrxDHGFE",
    "uvwxyplhdinsCH",   "abcdefklmntyDHGFz", "cdegkpuzFGHDysrq",  "abcdejnrvAF",
    "bcdfkjoqrsuzyDFGH", "bcdfkjotyDqrszFGH", "qrs",              ""};

namespace {

// One letter for each of the 35 dots; a dot's index here is its row times 5 plus its column.
constexpr const char *kDotAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHI";

// False for the empty text of the blank character, so all its shapes get the off colour.
bool Has(const char *text, char c)
{
    for (const char *p = text; *p; ++p)
        if (*p == c)
            return true;
    return false;
}

// Cuts each coordinate to a whole pixel separately, because the regions are built from integer
// points.
std::vector<QPoint> Points(std::initializer_list<std::pair<double, double>> list, double dx = 0)
{
    std::vector<QPoint> out;
    for (const auto &p : list)
        out.emplace_back(Trunc(p.first) + Trunc(dx), Trunc(p.second));
    return out;
}

} // namespace

// The character bitmaps are made by Loaded, WMSize or a setter; until they exist DrawDigits does
// nothing.
TGDIplusKV7SegDisp::TGDIplusKV7SegDisp(QWidget *owner) : TGDIplusKVLabelTabGauge(owner)
{
    Initializing = true;
    resize(150, 80);
    Constraints.MinWidth = 40;
    Constraints.MinHeight = 40;
    UseDefaultBands();
    BorderSize = 0.1;
    LitColor = Color1;
    AreaWidth = 134;
    AreaHeight = 64;
    // (A fixed ratio of 0.075 would shrink the label to a few unreadable
    // pixels at the first paint.)
    TakeLabelRatioAtSize();
    Initializing = false;
}

// Takes over the settings of the source, which may be null, but not its bitmaps: InitializeBitmaps
// draws the copy its own set. The copy also calls the same OnSettingsChange handler as the source.
TGDIplusKV7SegDisp::TGDIplusKV7SegDisp(QWidget *owner, const TGDIplusKV7SegDisp *source)
    : TGDIplusKVLabelTabGauge(owner)
{
    Initializing = true;
    DrawingInProgress = true;
    AreaWidth = 134;
    AreaHeight = 64;
    if (source) {
        CopyLabelTabFrom(*source);
        DisplayValue = source->DisplayValue;
        LastInput = source->LastInput;
        FormatString = source->FormatString;
        ColorBackground = source->ColorBackground;
        ColorDigitOff = source->ColorDigitOff;
        ShowSegGap = source->ShowSegGap;
        DigitsDiplayed = source->DigitsDiplayed;
        Precision = source->Precision;
        PointSize = source->PointSize;
        DigitSpacing = source->DigitSpacing;
        SegmentSize = source->SegmentSize;
        ShowDisplayValue = source->ShowDisplayValue;
        DisplayStyle = source->DisplayStyle;
        IndentSpace = source->IndentSpace;
        CellWidth = source->CellWidth;
        CellHeight = source->CellHeight;
        OnSettingsChange = source->OnSettingsChange;
    }
    NumChannels = 1;
    DrawingInProgress = false;
    JoinParentOf(owner, source);
    InitializeBitmaps();
    Initializing = false;
    DrawMainGauge();
}

TGDIplusKV7SegDisp::~TGDIplusKV7SegDisp() = default;

void TGDIplusKV7SegDisp::Loaded()
{
    TGDIplusKVLabelTabGauge::Loaded();
    InitializeBitmaps();
    DrawMainGauge();
}

void TGDIplusKV7SegDisp::WMSize()
{
    if (!PaintEnabled)
        return;
    InitializeBitmaps();
    DrawMainGauge();
}

void TGDIplusKV7SegDisp::SettingsChanged()
{
    if (OnSettingsChange)
        OnSettingsChange(this);
}

void TGDIplusKV7SegDisp::Rebuild()
{
    InitializeBitmaps();
    DrawMainGauge();
}

// ---- Value ----

bool TGDIplusKV7SegDisp::PickColour(double x)
{
    // Starting from the present colour means that a value BandOf puts in none of the bands 0 to 3
    // changes nothing.
    TColor pick = LitColor;
    switch (GaugeParts::BandOf(x, MinimumValue, Range1, Range2, Range3)) {
    case 0:
        pick = Color1;
        break;
    case 1:
        pick = Color2;
        break;
    case 2:
        pick = Color3;
        break;
    case 3:
        pick = Color4;
        break;
    default:
        break;
    }
    // The result tells the caller whether the bitmaps are out of date; bands that share a colour
    // cause no rebuild.
    if (pick == LitColor)
        return false;
    LitColor = pick;
    return true;
}

void TGDIplusKV7SegDisp::SetDispVal(double value)
{
    if (std::isnan(value))
        return; // no reading: the digits stay
    // Compared with the last input, not the clamped value, so that the
    // maximum itself shows again after an over-range reading.
    if (value == LastInput && value == DisplayValue)
        return;
    // A repeated out-of-range reading: with a maximum of 100, a second 150 equals LastInput while
    // DisplayValue is 100, so the test above misses it, but the dashes are already showing.
    if (value == LastInput && !ShowDisplayValue)
        return;
    LastInput = value;
    DisplayValue = value;
    // Out of range, DrawDigits shows dashes instead of digits, and the colour stays that of the
    // last reading in range. The clamped value still decides whether the first position is kept
    // for a sign.
    if (value < MinimumValue || value > MaximumValue) {
        DisplayValue = value < MinimumValue ? MinimumValue : MaximumValue;
        ShowDisplayValue = false;
    } else {
        ShowDisplayValue = true;
        if (PickColour(value))
            InitializeBitmaps();
    }
    // The value and the bitmaps are already up to date here, so a later draw shows the new
    // reading.
    if (DeferRedraw)
        return;
    DrawDigits();
    update();
}

void TGDIplusKV7SegDisp::Reevaluate()
{
    // Picks the colour again for the value already shown, without a new reading.
    if (PickColour(DisplayValue))
        InitializeBitmaps();
    DrawDigits();
    update();
}

void TGDIplusKV7SegDisp::SetMaxValue(double value)
{
    if (std::isnan(value))
        return;
    // The largest number the positions can hold, plus 0.99 for decimals: 3 digits give 999.99.
    const double limit = (std::pow(10.0, DigitsDiplayed) - 1) + 0.99;
    if (value > limit)
        value = limit;
    // Taken before the maximum changes. If the new maximum is not above the minimum, the minimum
    // moves down by the old whole-number span: 0 to 100 with a new maximum of -20 becomes -120 to
    // -20.
    const double span = std::trunc(MaximumValue - MinimumValue);
    MaximumValue = value;
    if (MinimumValue >= MaximumValue)
        MinimumValue = MaximumValue - (std::isfinite(span) ? span : 0.0);
    DrawMainGauge();
}

void TGDIplusKV7SegDisp::SetMinValue(double value)
{
    if (std::isnan(value))
        return;
    // The minus sign uses up one position, so 3 digits reach down to -99.99. A single digit would
    // give 0 by this formula and is given 9 instead.
    const double m = DigitsDiplayed == 1 ? 9.0 : std::pow(10.0, DigitsDiplayed - 1) - 1;
    const double limit = -(m + 0.99);
    if (value < limit)
        value = limit;
    // The mirror of SetMaxValue: a minimum at or above the maximum pushes the maximum up by the
    // old span.
    const double span = std::trunc(MaximumValue - MinimumValue);
    MinimumValue = value;
    if (MaximumValue <= MinimumValue)
        MaximumValue = MinimumValue + (std::isfinite(span) ? span : 0.0);
    DrawMainGauge();
}

// ---- Appearance ----

void TGDIplusKV7SegDisp::ResetFormatString()
{
    std::string text(static_cast<size_t>(std::max(1, DigitsDiplayed)), '0');
    const int length = static_cast<int>(text.size());
    // At least one digit stays before the point, whatever the precision.
    const int p = std::min(Precision, DigitsDiplayed - 1);
    const int i = length + 1 - p;
    if (p > 0 && i > 0 && i <= length)
        text.insert(static_cast<size_t>(i - 1), ".");
    // The part after the semicolon formats negative values and is one zero shorter, leaving a
    // position for the minus sign that DrawDigits draws itself. 4 digits with precision 1 give
    // "000.0;00.0".
    if (text.size() > 1)
        text += ";" + text.substr(1);
    FormatString = text;
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetFNumDigits(int value)
{
    // More positions than a double can show are no display.
    if (value < 1 || value > 15)
        return;
    // The new count must be stored first: the format, the cell width and the limits in SetMaxValue
    // and SetMinValue all depend on it. Going from 4 to 3 digits cuts a maximum of 5000 to 999.99.
    DigitsDiplayed = value;
    ResetFormatString();
    InitializeBitmaps();
    SetMaxValue(MaximumValue);
    SetMinValue(MinimumValue);
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetPrecision(int value)
{
    Precision = std::max(0, value);
    ResetFormatString();
    // No new bitmaps are needed, as the cell size does not depend on the precision.
    DrawMainGauge();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetDigitSpacing(int value)
{
    if (value < 1 || value > 50)
        return;
    DigitSpacing = value;
    Rebuild();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetIndentSpace(int value)
{
    if (value < 0 || value > 20)
        return;
    IndentSpace = value;
    Rebuild();
}

void TGDIplusKV7SegDisp::SetPointSize(int value)
{
    PointSize = value;
    Rebuild();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetSegmentSize(double value)
{
    // Written as a negation so that NaN is refused too.
    if (!(value > 0 && value <= 0.1))
        return;
    SegmentSize = value;
    Rebuild();
}

void TGDIplusKV7SegDisp::SetDisplayStyle(TDisplayType value)
{
    // Any value other than dtMatrix selects the segment style.
    DisplayStyle = value == dtMatrix ? dtMatrix : dtSegment;
    Rebuild();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetShowSegGap(bool value)
{
    ShowSegGap = value;
    Rebuild();
}

void TGDIplusKV7SegDisp::SetShowDispValue(bool value)
{
    // False shows dashes until a reading in range that differs from LastInput sets it back to
    // true.
    ShowDisplayValue = value;
    Rebuild();
}

void TGDIplusKV7SegDisp::SetBkgndClr(TColor value)
{
    ColorBackground = value;
    Rebuild();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetDigitOffClr(TColor value)
{
    ColorDigitOff = value;
    Rebuild();
    SettingsChanged();
}

void TGDIplusKV7SegDisp::SetColorBorder(TColor value)
{
    ColorBorder = value;
    Rebuild();
    SettingsChanged();
}

// ---- Drawing ----

void TGDIplusKV7SegDisp::InitializeBitmaps()
{
    if (!CanDraw())
        return;
    DrawingInProgress = true;
    const int G = GripSize;
    const TRect inner = Rect(G, G, width() - G, height() - G);
    TRect A;
    {
        // The tab is drawn on a throwaway bitmap just to learn the area A it leaves for the
        // digits; the visible face is not touched.
        TBitmap scratch(std::max(1, width()), std::max(1, height()));
        GaugeParts::DrawLabelTab(scratch.Canvas(), inner, Label, LabelFont, LabelOrient, ColorLabelTab, false, 0,
                                 width(), A);
    }
    if (A.Width() <= 0 || A.Height() <= 0) {
        DrawingInProgress = false;
        return;
    }
    BorderPixels = 0;
    // CellWidth and CellHeight still hold the sizes of the last successful build here. The new
    // ones are worked out below from the point width, which in the matrix style comes from D.
    const double D = std::min(0.2 * CellWidth, CellHeight / 7.0);
    const double T = std::min(height(), width()) * SegmentSize;
    double gap = 0;
    int pointSize = PointSize;
    if (DisplayStyle == dtSegment) {
        // The point is a little wider than a segment is thick: a thickness of 4 gives 5.4, cut to
        // 5.
        pointSize = Trunc(1.35 * T);
        if (ShowSegGap)
            gap = 2;
    } else {
        pointSize = Trunc(D);
    }
    const int N = DigitsDiplayed;
    double cellHeight = A.Height();
    double cellWidth = 0;
    if (ShowBorder) {
        BorderPixels = std::max(1.0, std::min(width() * BorderSize / 2, height() * BorderSize / 2));
        cellHeight -= 2 * BorderPixels + 2 * IndentSpace;
        cellWidth = (A.Width() - 2 * BorderPixels - 2 * IndentSpace - DigitSpacing * (N - 1) - (pointSize * N - 1)) /
                    static_cast<double>(N);
    } else {
        // What remains after the indents, spacings and points is shared equally. With a width of
        // 134, indent 2, spacing 2, point 5 and 4 digits, (134 - 4 - 6 - 15) / 4 gives 27.25.
        cellWidth = (A.Width() - 2 * IndentSpace - DigitSpacing * (N - 1) - pointSize * (N - 1)) / static_cast<double>(N);
        cellHeight -= 2 * IndentSpace;
    }
    // The negated comparisons also catch NaN.
    if (!(cellWidth >= 1) || !(cellHeight >= 1) || pointSize < 0 || cellWidth > 1e5 || cellHeight > 1e5) {
        DrawingInProgress = false;
        return; // the old bitmaps stay
    }
    // The sizes are stored only after the check, so that after a refusal they still match the old
    // bitmaps DrawDigits goes on using.
    PointSize = pointSize;
    CellWidth = cellWidth;
    CellHeight = cellHeight;

    std::vector<GdiRegion> shapes;
    const double H = CellHeight, M = H / 2, S = CellWidth - T - 2 * gap, Gp = gap;
    double y6 = 0;
    if (DisplayStyle == dtSegment) {
        const auto d = Points({{T / 2, 0}, {0, T}, {0, M - T / 2}, {T / 2, M}, {T, M - T / 2}, {T, T}, {T / 2, 0}});
        const auto e = Points({{T / 2, M}, {0, M + T / 2}, {0, H - T}, {T / 2, H}, {T, H - T}, {T, M + T / 2}, {T / 2, M}});
        // Equals the cell width less the thickness, so the left-hand segments shifted by it end at
        // the cell's right edge.
        const double dx = std::trunc(2 * Gp + S);
        shapes.push_back(GdiRegion::Polygon(
            Points({{T / 2 + Gp, 0}, {T + Gp, T}, {S + Gp, T}, {T / 2 + S + Gp, 0}, {T / 2 + Gp, 0}})));
        shapes.push_back(GdiRegion::Polygon(Points({{T / 2 + Gp, M},
                                                     {T + Gp, M + T / 2},
                                                     {S + Gp, M + T / 2},
                                                     {T / 2 + S + Gp, M},
                                                     {S + Gp, M - T / 2},
                                                     {T + Gp, M - T / 2},
                                                     {T / 2 + Gp, M}})));
        shapes.push_back(GdiRegion::Polygon(
            Points({{T / 2 + Gp, H}, {T + Gp, H - T}, {S + Gp, H - T}, {T / 2 + S + Gp, H}, {T / 2 + Gp, H}})));
        shapes.push_back(GdiRegion::Polygon(d));
        shapes.push_back(GdiRegion::Polygon(e));
        std::vector<QPoint> f = d, g = e;
        for (auto &p : f)
            p.rx() += Trunc(dx);
        for (auto &p : g)
            p.rx() += Trunc(dx);
        shapes.push_back(GdiRegion::Polygon(f));
        shapes.push_back(GdiRegion::Polygon(g));
    } else {
        const double x0 = CellWidth / 2 - 2.5 * D, y0 = CellHeight / 2 - 3.5 * D;
        // Top of the lowest dot row, where the decimal point of the matrix style is drawn.
        y6 = y0 + 6 * D;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                shapes.push_back(GdiRegion::Ellipse(Trunc(x0 + c * D), Trunc(y0 + r * D), Trunc(x0 + c * D + D),
                                                    Trunc(y0 + r * D + D)));
    }
    const int cw = Trunc(CellWidth), ch = Trunc(CellHeight);
    for (int i = 0; i < 12; ++i) {
        auto bmp = std::make_unique<TBitmap>(cw, ch);
        TCanvas &c = bmp->Canvas();
        c.Brush.Color = ColorBackground;
        c.FillRect(Rect(0, 0, cw, ch));
        const char *chars = DisplayStyle == dtSegment ? kSegmentChars[static_cast<size_t>(i)]
                                                      : kMatrixChars[static_cast<size_t>(i)];
        for (size_t s = 0; s < shapes.size(); ++s) {
            const char letter = DisplayStyle == dtSegment ? static_cast<char>('a' + s) : kDotAlphabet[s];
            // Unlit shapes are painted as well, so the whole digit stays visible in the off
            // colour.
            c.FillRgn(shapes[s], Has(chars, letter) ? LitColor : ColorDigitOff);
        }
        CharacterBitmaps[static_cast<size_t>(i)] = std::move(bmp);
    }
    for (int on = 0; on < 2; ++on) {
        // The matrix point size can be cut to 0, hence the minimum width of 1.
        auto bmp = std::make_unique<TBitmap>(std::max(1, PointSize), ch);
        TCanvas &c = bmp->Canvas();
        c.Brush.Color = ColorBackground;
        c.FillRect(Rect(0, 0, std::max(1, PointSize), ch));
        c.Brush.Color = on ? LitColor : ColorDigitOff;
        c.Pen.Color = clBlack;
        if (DisplayStyle == dtSegment) {
            c.Ellipse(0, Trunc(CellHeight - PointSize), PointSize, ch);
        } else {
            c.Pen.Color = c.Brush.Color;
            c.Polygon({{Trunc(PointSize / 2.0), Trunc(y6)}, {0, Trunc(y6 + PointSize)}, {PointSize, Trunc(y6 + PointSize)}});
        }
        (on ? PointOnBitmap : PointOffBitmap) = std::move(bmp);
    }
    DrawingInProgress = false;
}

void TGDIplusKV7SegDisp::DrawDigits()
{
    if (!OffscreenBitmap || OffscreenBitmap->Empty() || !CharacterBitmaps[0] || !PointOnBitmap)
        return;
    TCanvas &canvas = OffscreenBitmap->Canvas();
    canvas.Brush.Color = ColorBackground;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(DigitRect);
    const std::string text = FormatFloat(FormatString, DisplayValue);
    const int length = static_cast<int>(text.size());
    int x = DigitRect.Left + IndentSpace + (ShowBorder ? Trunc(BorderPixels) : 0);
    const int y = DigitRect.Top + IndentSpace;
    // Every character is followed by a slot for a point, lit or unlit, so the digits keep their
    // places wherever the point falls.
    const int slot = PointSize + DigitSpacing;
    auto drawChar = [&](int index, int at) {
        canvas.Draw(at, y, CharacterBitmaps[static_cast<size_t>(index)]->Image());
    };
    int count = 0;
    int lastX = x; // where the previous character stands
    const bool negative = DisplayValue < 0;
    if (negative) {
        lastX = x;
        // A negative value gives up its first position. It stays blank until the place of the sign
        // is known; out of range it shows a dash like the others.
        drawChar(ShowDisplayValue ? kCharBlank : kCharMinus, x);
        x = Trunc(x + CellWidth);
        canvas.Draw(x, y, PointOffBitmap->Image());
        x += slot;
        count = 1;
    }
    const char separator = SingleDigit::DecimalSeparator();
    // Leaves the units digit, and the separator if there is one, out of the blanking of leading
    // zeros. For "007.5" the limit is 5 - 1 - 2 = 2, so the two zeros are blanked, while the units
    // zero of "000.5" is shown.
    const int k = Precision != 0 ? 2 : 1;
    bool started = false;
    // The separator does not count as a position; drawing stops once DigitsDiplayed positions are
    // filled.
    for (int r = 1; r <= length && count < DigitsDiplayed; ++r) {
        const char c = text[static_cast<size_t>(r - 1)];
        if (c == separator) {
            canvas.Draw(x, y, PointOnBitmap->Image());
            x += slot;
            continue;
        }
        const int d = c >= '0' && c <= '9' ? c - '0' : 0;
        if (ShowDisplayValue) {
            const bool blanked = length - Precision - k >= r;
            // The first digit shown (a non-zero one or the units zero) takes
            // the minus sign in the position before it.
            if (!started && (d != 0 || !blanked)) {
                started = true;
                if (negative && count > 0) {
                    drawChar(kCharMinus, lastX);
                    canvas.Draw(Trunc(lastX + CellWidth), y, PointOffBitmap->Image());
                }
            }
            drawChar(!started && blanked ? kCharBlank : d, x);
        } else {
            drawChar(kCharMinus, x);
        }
        ++count;
        lastX = x;
        x = Trunc(x + CellWidth);
        // Before a separator the slot is left free, since the next pass draws the lit point there.
        if (r < length && text[static_cast<size_t>(r)] != separator) {
            canvas.Draw(x, y, PointOffBitmap->Image());
            x += slot;
        }
    }
}

void TGDIplusKV7SegDisp::DrawMainGauge()
{
    if (!CanPaintFace())
        return;
    const int W = width(), H = height(), G = GripSize;
    TCanvas &canvas = BeginFace();
    RecomputeInnerExtent();
    DrawBorder(canvas);
    const TRect R = Rect(G, G, W - G, H - G);
    const GdiRegion tab = DrawTab(canvas, R, DigitRect);
    // Without room for digits only the border and the tab are drawn, but EndFace must still close
    // the face.
    if (DigitRect.Width() > 0 && DigitRect.Height() > 0) {
        AreaWidth = DigitRect.Width();
        AreaHeight = DigitRect.Height();
        FitLabel(canvas);
        // Kept before DigitRect shrinks, so that the shape given to ApplyTabShape includes the
        // frame.
        TRect outer = DigitRect;
        if (ShowBorder) {
            Gdiplus::Graphics g(canvas);
            GaugeParts::DrawBevelFrame(g, DigitRect.Left, DigitRect.Top, DigitRect.Width(), DigitRect.Height(),
                                       BorderPixels, AlarmOn ? ColorAlarmOn : ColorBorder, W, H, false);
            const int b = Trunc(BorderPixels);
            // DigitRect stays reduced to the inside of the frame, so a later DrawDigits from
            // SetDispVal clears the digits without wiping the frame.
            DigitRect = Rect(DigitRect.Left + b, DigitRect.Top + b, DigitRect.Right - b, DigitRect.Bottom - b);
        } else {
            canvas.Brush.Color = ColorBackground;
            canvas.FillRect(DigitRect);
        }
        DrawDigits();
        ApplyTabShape(GdiRegion::Rect(outer.Left, outer.Top, outer.Right, outer.Bottom), tab, R);
    }
    EndFace();
    update();
}
