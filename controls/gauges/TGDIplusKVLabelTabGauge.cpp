/*
 * Keeps a label tab and the area beside it in step as settings change. The label, orientation and
 * font setters go through KeepAreaSize, which lets a repaint measure the new area and then resizes
 * the control until the area has its old size. The label font follows the control through
 * LabelFontRatio, its height relative to the extent inside the grips, so RecomputeInnerExtent has
 * to run before a ratio is taken. Setters of the area and label only store their value while
 * loading, and have no effect when the control is neither loading nor drawable.
 */
#include "controls/gauges/TGDIplusKVLabelTabGauge.h"

#include <cmath>

TGDIplusKVLabelTabGauge::TGDIplusKVLabelTabGauge(QWidget *owner) : TGDIplusKVMainGauge(owner)
{
    IgnoreNaNBounds = true;
    LabelFont.SetName("Times New Roman");
    LabelFont.SetSize(6);
    LabelFont.SetColor(clBlack);
}

TGDIplusKVLabelTabGauge::~TGDIplusKVLabelTabGauge()
{
    // The handler captures `this` and leads to a repaint, so it goes before the members do. In a
    // destructor the call reaches this class's own version, not an override further down.
    DetachFontEvents();
}

void TGDIplusKVLabelTabGauge::AttachFontEvents()
{
    LabelFont.OnChange = [this](QObject *) { FontChanged(&LabelFont); };
}

void TGDIplusKVLabelTabGauge::DetachFontEvents()
{
    LabelFont.OnChange = nullptr;
}

void TGDIplusKVLabelTabGauge::TakeLabelRatioAtSize()
{
    RecomputeInnerExtent();
    // The height may be negative, hence the absolute value. Without an extent the earlier ratio
    // stays, 0.075 at the start.
    if (GetResizeArea() > 0)
        LabelFontRatio = std::abs(LabelFont.GetHeight()) / GetResizeArea();
}

void TGDIplusKVLabelTabGauge::CopyLabelTabFrom(const TGDIplusKVLabelTabGauge &source)
{
    CopyPublishedFrom(source);
    AreaWidth = source.AreaWidth;
    AreaHeight = source.AreaHeight;
    LitColor = source.LitColor;
    ColorLabelTab = source.ColorLabelTab;
    BackgroundColor = source.BackgroundColor;
    LabelBorder = source.LabelBorder;
    Label = source.Label;
    LabelOrient = source.LabelOrient;
    ShowBorder = source.ShowBorder;
    LabelFontRatio = source.LabelFontRatio;
    InnerExtent = source.InnerExtent;
    LabelFont.Assign(source.LabelFont);
}

void TGDIplusKVLabelTabGauge::Loaded()
{
    TGDIplusKVMainGauge::Loaded();
    RecomputeInnerExtent();
    if (GetResizeArea() != 0)
        LabelFontRatio = LabelFont.GetHeight() / GetResizeArea();
    // Attached after the ratio is taken; the constructor's own font settings therefore do not
    // reach FontChanged.
    AttachFontEvents();
}

// ---- Appearance ----

void TGDIplusKVLabelTabGauge::SetBorderSize(double value)
{
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. 0 is
    // accepted, 0.5 is not.
    if (!(value >= 0 && value < 0.5))
        return;
    BorderSize = value;
    Relayout();
}

void TGDIplusKVLabelTabGauge::SetShowBorder(bool value)
{
    ShowBorder = value;
    Relayout();
}

void TGDIplusKVLabelTabGauge::SetLabelBorder(bool value)
{
    LabelBorder = value;
    Relayout();
}

void TGDIplusKVLabelTabGauge::SetLabelTabClr(TColor value)
{
    ColorLabelTab = value;
    Relayout();
    SettingsChanged();
}

// ---- Size keeping ----

void TGDIplusKVLabelTabGauge::SetAreaWidth(int value)
{
    if (CanDraw()) {
        // The tab and grips keep their share: a control 150 wide with an area of 140, asked for
        // 160, becomes 170 wide. The area's field itself is brought up to date by the layout that
        // follows.
        resize(width() + value - AreaWidth, height());
        Relayout();
    } else if (IsLoading()) {
        AreaWidth = value;
    }
}

void TGDIplusKVLabelTabGauge::SetAreaHeight(int value)
{
    if (CanDraw()) {
        resize(width(), height() + value - AreaHeight);
        Relayout();
    } else if (IsLoading()) {
        AreaHeight = value;
    }
}

template <typename F>
void TGDIplusKVLabelTabGauge::KeepAreaSize(F change)
{
    const int w = AreaWidth, h = AreaHeight;
    change();
    // The layout has to run before the comparison, since it is what measures the area again. If a
    // new tab takes 12 of 80 pixels, the height reads 68 here and SetAreaHeight makes the control
    // 12 taller.
    Relayout();
    if (AreaWidth != w)
        SetAreaWidth(w);
    if (AreaHeight != h)
        SetAreaHeight(h);
}

void TGDIplusKVLabelTabGauge::SetAreaLabel(const std::string &value)
{
    if (CanDraw()) {
        KeepAreaSize([&] {
            // The room for a first label is added before the label exists, so the tab does not
            // have to be squeezed out of the area; any difference left is evened out by
            // KeepAreaSize. Removing the label shrinks the control the same way.
            if (Label.empty() && !value.empty())
                resize(width(), height() + GaugeParts::FirstLabelGrowth(LabelFont, value));
            Label = value;
        });
    } else if (IsLoading()) {
        Label = value;
    }
}

void TGDIplusKVLabelTabGauge::SetLabelOrientation(TDirOrientation value)
{
    if (CanDraw())
        KeepAreaSize([&] { LabelOrient = value; });
    else if (IsLoading())
        LabelOrient = value;
}

void TGDIplusKVLabelTabGauge::SetLabelFont(const TFont &value)
{
    auto assign = [&] { GaugeParts::AssignFontQuietly(LabelFont, value); };
    if (CanDraw())
        KeepAreaSize(assign);
    else if (IsLoading())
        assign();
}

void TGDIplusKVLabelTabGauge::SetLblValFont(const TFont &font)
{
    // Unlike SetLabelFont, this leaves the control's size alone and lets the area give way to the
    // new font.
    RecomputeInnerExtent();
    GaugeParts::AssignFontQuietly(LabelFont, font);
    GaugeParts::TakeFontRatio(LabelFontRatio, LabelFont, GetResizeArea());
    DrawMainGauge();
}

void TGDIplusKVLabelTabGauge::FontChanged(TFont *sender)
{
    RecomputeInnerExtent();
    if (sender == &LabelFont)
        GaugeParts::TakeFontRatio(LabelFontRatio, LabelFont, GetResizeArea());
    // While loading the ratio is still taken, but painting waits.
    if (!IsLoading())
        DrawMainGauge();
}

// ---- Painting ----

GdiRegion TGDIplusKVLabelTabGauge::DrawTab(TCanvas &canvas, const TRect &inner, TRect &area)
{
    return GaugeParts::DrawLabelTab(canvas, inner, Label, LabelFont, LabelOrient, ColorLabelTab, LabelBorder,
                                    ColorBorder, width(), area);
}

void TGDIplusKVLabelTabGauge::FitLabel(TCanvas &canvas)
{
    if (Label.empty())
        return;
    // Worked out in a local and stored last, so the fitted ratio is what remains even if
    // FontChanged writes the member in between.
    double ratio = LabelFontRatio;
    GaugeParts::FitLabelFont(LabelFont, canvas.TextWidth(Label), width(), GetResizeArea(), ratio);
    RecomputeInnerExtent();
    LabelFontRatio = ratio;
}

void TGDIplusKVLabelTabGauge::ApplyTabShape(GdiRegion shape, const GdiRegion &tab, const TRect &inner)
{
    if (!tab.IsEmpty())
        shape = GdiRegion::Combined(shape, tab, RGN_OR);
    // Turns the visible shape into the part to cut away. A corner beside a round lamp lies in
    // `inner` alone, survives the XOR and is removed by the RGN_DIFF below; a point on the lamp
    // lies in both, cancels out and stays. The grips lie outside `inner` and are not touched.
    shape = GdiRegion::Combined(shape, GdiRegion::Rect(inner.Left, inner.Top, inner.Right, inner.Bottom), RGN_XOR);
    const std::optional<GdiRegion> &control = Regions[kShapeRegion];
    ApplyWindowRegion(GdiRegion::Combined(control ? *control : GdiRegion(), shape, RGN_DIFF));
}
