/*
 * Holds what gauges with digital readouts have in common: fonts that scale with the control, the
 * readouts, face settings, value averaging and range zones. Fonts are kept as ratios of the resize
 * area, and FitFontsToSize turns them back into heights, so a change of font must update its ratio
 * or the next fit undoes it. DigitalDisplay acts as the template whose look Redraw7Seg copies to
 * the channel readouts. Most setters store a value and call DrawMainGauge, while Paint only shows
 * the finished FrameBitmap.
 */
#include "controls/gauges/TGDIplusKVReadoutGauge.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "controls/gauges/GaugeParts.h"

using GaugeParts::Trunc;

// Creates the bitmaps here because later code, such as CopyReadoutGaugeFrom, dereferences them
// unchecked. The readouts are not made yet; that is left to MakeFontsAndReadouts.
TGDIplusKVReadoutGauge::TGDIplusKVReadoutGauge(QWidget *owner) : TGDIplusKVMainGauge(owner)
{
    OffscreenBitmap = std::make_unique<TBitmap>();
    FrameBitmap = std::make_unique<TBitmap>();
    BackgroundBitmap = std::make_unique<TBitmap>();
    for (int i = 0; i < kChannels; ++i)
        TitleSecondary.Add("Title" + std::to_string(i));
    UseDefaultBands();
    MarkerValue = 0.0;
    BorderSize = 0.07;
    // TColor keeps red in its lowest byte, so this is red.
    ColorAlarmOn = 0x0000FF;
    ColorMarker = 0xFFFFFF;
    AlarmOn = false;
    ShowMarker = false;
    UseAveraging = false;
    SetAveraging(1);
}

// The handlers capture this, so they are removed before the members are destroyed. The readouts
// are checked because they are null until MakeFontsAndReadouts has run.
TGDIplusKVReadoutGauge::~TGDIplusKVReadoutGauge()
{
    DetachFontEvents();
    for (auto &r : Readouts)
        if (r)
            r->OnChange = nullptr;
    if (DigitalDisplay)
        DigitalDisplay->OnChange = nullptr;
}

void TGDIplusKVReadoutGauge::MakeFontsAndReadouts(double height)
{
    LabelValueFont.SetName("Arial");
    LabelValueFont.SetStyle(fsBold);
    LabelValueFont.SetColor(0xFFFFFF);
    LabelValueFont.SetHeight(14);
    TitleFont.SetName("Times New Roman");
    TitleFont.SetColor(0xFFFFFF);
    TitleFont.SetHeight(10);
    for (auto &r : Readouts)
        MakeReadout(r, height, 320.0);
    MakeReadout(DigitalDisplay, height, 320.0);
    // Read back from a finished readout, so it can only come after the loop above.
    NormalDigitColor = Readouts[0]->GetColorDigit();
}

// The source must already have its readouts, as they are dereferenced without a check.
void TGDIplusKVReadoutGauge::CopyReadoutGaugeFrom(const TGDIplusKVReadoutGauge &source)
{
    CopyPublishedFrom(source);
    InnerExtent = source.InnerExtent;
    LabelValueFont.Assign(source.LabelValueFont);
    ValueFontRatio = source.ValueFontRatio;
    TitleFont.Assign(source.TitleFont);
    TitleFontRatio = source.TitleFontRatio;
    BackgroundBitmap->Assign(*source.BackgroundBitmap);
    BackgroundAsBitmap = source.BackgroundAsBitmap;
    TitleSecondary.Assign(source.TitleSecondary);
    ReadoutHeight = source.DigitalDisplay->GetHeight();
    // Builds a new readout for this gauge instead of sharing the source's, so that its change
    // handler refers to this object. All slots take the template's height but keep their own scale
    // and colours.
    auto copy = [this](std::unique_ptr<DigitalDisp> &slot, const DigitalDisp &from) {
        MakeReadout(slot, ReadoutHeight, from.GetScale());
        slot->SetColorBkgnd(from.GetColorBkgnd());
        slot->SetColorBorder(from.GetColorBorder());
        slot->SetColorDigit(from.GetColorDigit());
    };
    for (size_t i = 0; i < Readouts.size(); ++i)
        copy(Readouts[i], *source.Readouts[i]);
    copy(DigitalDisplay, *source.DigitalDisplay);
    NormalDigitColor = source.NormalDigitColor;
    ColorBackground = source.ColorBackground;
    ColorLines = source.ColorLines;
    ColorShade = source.ColorShade;
    BackgroundColor = source.BackgroundColor;
    SizeMarker = source.SizeMarker;
    ShowDigitalDisp = source.ShowDigitalDisp;
    ShowRanges = source.ShowRanges;
    ValueHistory = source.ValueHistory;
}

// Replaces and destroys any readout already in the slot. The handler is attached last, so setting
// height and scale does not call Redraw7Seg.
void TGDIplusKVReadoutGauge::MakeReadout(std::unique_ptr<DigitalDisp> &slot, double height, double scale)
{
    slot = std::make_unique<DigitalDisp>(this);
    slot->SetHeight(height);
    slot->SetScale(scale);
    slot->OnChange = [this](QObject *sender) { Redraw7Seg(sender); };
}

// The grip size alters the resize area that the font ratios are multiplied by, so both ratios are
// handed over together with the old and the new area.
void TGDIplusKVReadoutGauge::GripSizeChanged(int oldGrip)
{
    RecomputeInnerExtent();
    GaugeParts::KeepFontHeights(GaugeParts::ResizeAreaOf(width(), height(), oldGrip), GetResizeArea(), {&ValueFontRatio, &TitleFontRatio});
}

// Each handler passes its own font's address, by which FontChanged tells the two apart.
void TGDIplusKVReadoutGauge::AttachFontEvents()
{
    LabelValueFont.OnChange = [this](QObject *) { FontChanged(&LabelValueFont); };
    TitleFont.OnChange = [this](QObject *) { FontChanged(&TitleFont); };
}

void TGDIplusKVReadoutGauge::DetachFontEvents()
{
    LabelValueFont.OnChange = nullptr;
    TitleFont.OnChange = nullptr;
}

void TGDIplusKVReadoutGauge::FitFontsToSize()
{
    RecomputeInnerExtent();
    const double area = GetResizeArea();
    // Adding 0.5 before truncating rounds to the nearest pixel: a ratio of 0.1 gives 14 at area
    // 143 and 15 at area 146. The height never drops below 1.
    LabelValueFont.SetHeight(std::max(1, Trunc(area * ValueFontRatio + 0.5)));
    TitleFont.SetHeight(std::max(1, Trunc(area * TitleFontRatio + 0.5)));
}

// The ratios are taken from the font heights present after the base class has loaded, and the
// handlers are attached only then. With a zero area the old ratios stay, which avoids dividing by
// zero.
void TGDIplusKVReadoutGauge::Loaded()
{
    Initializing = true;
    TGDIplusKVMainGauge::Loaded();
    RecomputeInnerExtent();
    if (GetResizeArea() != 0) {
        ValueFontRatio = LabelValueFont.GetHeight() / GetResizeArea();
        TitleFontRatio = TitleFont.GetHeight() / GetResizeArea();
    }
    AttachFontEvents();
    Initializing = false;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::FontChanged(TFont *sender)
{
    // The new height is turned into a ratio before the redraw, because DrawMainGauge may fit the
    // fonts again and would otherwise bring back the old size.
    RecomputeInnerExtent();
    if (sender == &LabelValueFont)
        GaugeParts::TakeFontRatio(ValueFontRatio, LabelValueFont, GetResizeArea());
    else if (sender == &TitleFont)
        GaugeParts::TakeFontRatio(TitleFontRatio, TitleFont, GetResizeArea());
    if (!IsLoading())
        DrawMainGauge();
}

// The sender must be a DigitalDisp, as the cast is unchecked. A channel readout is only rebuilt;
// the template also passes its colours and height on. Since the channel readouts are not the
// template, a change reported by one of them goes no further.
void TGDIplusKVReadoutGauge::Redraw7Seg(QObject *sender)
{
    auto *readout = static_cast<DigitalDisp *>(sender);
    if (!readout)
        return;
    readout->Rebuild();
    if (readout == DigitalDisplay.get()) {
        for (auto &r : Readouts) {
            r->SetColorBkgnd(readout->GetColorBkgnd());
            r->SetColorBorder(readout->GetColorBorder());
            r->SetColorDigit(readout->GetColorDigit());
            r->SetHeight(readout->GetHeight());
        }
        TemplateReadoutChanged();
    }
}

void TGDIplusKVReadoutGauge::AssignScaledFont(TFont &target, double &ratio, const TFont &font)
{
    RecomputeInnerExtent();
    // Detached so that Assign cannot trigger FontChanged, and with it a redraw, before the new
    // ratio is stored.
    DetachFontEvents();
    target.Assign(font);
    GaugeParts::TakeFontRatio(ratio, target, GetResizeArea());
    if (m_drawn || (AttachFontsWhileLoading && IsLoading()))
        AttachFontEvents();
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetFLabelValueFont(const TFont &font)
{
    AssignScaledFont(LabelValueFont, ValueFontRatio, font);
}

void TGDIplusKVReadoutGauge::SetFTitleFont(const TFont &font) { AssignScaledFont(TitleFont, TitleFontRatio, font); }

// ---- Face settings ----

void TGDIplusKVReadoutGauge::SetFBorderSize(double value)
{
    // NaN is ignored and the previous size kept, since it would spread into the bevel width and
    // the face's rectangle.
    if (std::isnan(value))
        return;
    BorderSize = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetFSizeMarker(double value)
{
    if (std::isnan(value))
        return;
    SizeMarker = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetFColorInside(TColor value)
{
    ColorBackground = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetShadeColor(TColor value)
{
    ColorShade = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetFColorLines(TColor value)
{
    ColorLines = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetFShowDigital(bool value)
{
    ShowDigitalDisp = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetBackgroundAsBitmap(bool value)
{
    BackgroundAsBitmap = value;
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetBackgroundBitmap(const TBitmap &value)
{
    BackgroundBitmap->Assign(value);
    DrawMainGauge();
}

void TGDIplusKVReadoutGauge::SetTitle2(const TStringList &value)
{
    TitleSecondary.Assign(value);
    DrawMainGauge();
}

// ---- Values ----

double TGDIplusKVReadoutGauge::GetCurValue(int channel) const
{
    if (channel < 0 || channel >= kChannels)
        return 0.0;
    return CurValue[static_cast<size_t>(channel)];
}

// Clamps on each read, so that loops over the channels stay inside the arrays and divisions by the
// count are valid whatever NumChannels holds.
int TGDIplusKVReadoutGauge::CountedChannels() const { return std::clamp(NumChannels, 1, kChannels); }

// Without averaging the value passes through and the history is left untouched. The channel is
// used as an index unchecked, so the caller must have tested it.
double TGDIplusKVReadoutGauge::Averaged(int channel, double value)
{
    if (!UseAveraging)
        return value;
    auto &row = ValueHistory[static_cast<size_t>(channel)];
    // Shifts the row by one, dropping the oldest value and freeing the front for the newest. The
    // ranges overlap towards the end, so copying must run backwards. With Averaging 3, the values
    // 4, 6 and then 8 give a mean of 6.
    std::copy_backward(row.begin(), row.end() - 1, row.end());
    row[0] = value;
    const int n = std::clamp(Averaging, 1, kHistory);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += row[static_cast<size_t>(i)];
    return sum / n;
}

void TGDIplusKVReadoutGauge::RememberDigitColour(const DigitalDisp &readout)
{
    const TColor c = readout.GetColorDigit();
    // Band colours are set by the gauge itself, so finding one here does not change the normal
    // colour.
    if (c != NormalDigitColor && c != Color1 && c != Color2 && c != Color3 && c != Color4)
        NormalDigitColor = c;
}

// Marks the bands with coloured lines along both sides of the scale. In an upright gauge with
// start 250, end 50 and a scale of 0 to 100, bounds 30, 60 and 80 fall at 190, 130 and 90, so
// Color4 runs from 50 to 90 and Color3 from 90 to 130.
void TGDIplusKVReadoutGauge::DrawRangeZones(TCanvas &canvas, bool horizontal, int start, int end, int side1, int side2,
                                            double floor, const std::function<int(double)> &pixelOf)
{
    const bool any = Range1 > floor || Range2 > floor || Range3 > floor;
    // A bound beyond the scale's end stands at the end.
    auto at = [&](double bound) { return horizontal ? std::min(end, pixelOf(bound)) : std::max(end, pixelOf(bound)); };
    const int p1 = at(Range1), p2 = at(Range2), p3 = at(Range3);
    // The top zone begins at whichever bound lies furthest along: the largest pixel sideways, the
    // smallest upright.
    const int p4 = horizontal ? std::max({p1, p2, p3}) : std::min({p1, p2, p3});
    canvas.Pen.Width = 2;
    // Upright zones are drawn from the maximum's side, sideways ones from the
    // minimum's (a line leaves out its last pixel).
    auto zone = [&](TColor c, int towardEnd, int towardStart) {
        canvas.Pen.Color = c;
        for (const int side : {side1, side2}) {
            if (horizontal) {
                canvas.MoveTo(towardStart, side);
                canvas.LineTo(towardEnd, side);
            } else {
                canvas.MoveTo(side, towardEnd);
                canvas.LineTo(side, towardStart);
            }
        }
    };
    if (any)
        zone(Color4, end, p4);
    if (Range3 > floor)
        zone(Color3, p3, p2);
    if (Range2 > floor)
        zone(Color2, p2, p1);
    if (Range1 > floor)
        zone(Color1, p1, start);
    // The scale lines that callers draw next use the same pen.
    canvas.Pen.Width = 1;
}

void TGDIplusKVReadoutGauge::Paint(QPainter &painter)
{
    // Shows nothing until a first frame has been composed.
    if (PaintEnabled && FrameBitmap && !FrameBitmap->Empty())
        ShowPicture(painter, FrameBitmap->Image());
}
