/*
 * Draws a slider in two layers and turns mouse input into value changes. A setter calls Changed,
 * which marks the back layer dirty if needed and has BuildBmp renew the front; paintEvent then
 * just shows the front. Drawing also works out TrackRect and CaretRect, and the mouse handlers use
 * these to test hits and convert pixels to values, so the geometry has to be current before input
 * is handled. Dragging and timed paging both end in SetValueCurrent, which redraws before it
 * notifies.
 */
#include "controls/gauges/TKVGradProgressBar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "controls/gauges/DrawingUtils.h"
#include "controls/gauges/GaugeParts.h"

TKVGradProgressBar::TKVGradProgressBar(QWidget *owner)
    : QWidget(owner)
{
    resize(100, 25);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The font is used for the caption alone, so a change to it leaves the back layer valid.
    m_font.OnChange = [this](QObject *) { Changed(false); };
    m_pageTimer.setInterval(kPagePeriodMs);
    QObject::connect(&m_pageTimer, &QTimer::timeout, this, [this] { PageStep(); });
}

// Every setter ends here after storing a new value.
void TKVGradProgressBar::Changed(bool backDirty)
{
    // The flag is raised here but not lowered: a call with false must not cancel a rebuild that is
    // still due. BuildBmp clears it.
    if (backDirty)
        BackDirty = true;
    BuildBmp(FrontBitmap);
    update();
}

#define HXR_BAR_SETTER(Name, Member, Type, Dirty) \
    void TKVGradProgressBar::Name(Type value)     \
    {                                             \
        if (value == Member)                      \
            return;                               \
        Member = value;                           \
        Changed(Dirty);                           \
    }

// The last argument must be true for a property that DrawBackground or DrawBar reads; otherwise
// the old back layer would stay on screen.
HXR_BAR_SETTER(SetColorFace, ColorFace, TColor, true)
HXR_BAR_SETTER(SetColorGrad, ColorGrad, TColor, true)
HXR_BAR_SETTER(SetColorDark, ColorDark, TColor, true)
HXR_BAR_SETTER(SetColorLight, ColorLight, TColor, true)
HXR_BAR_SETTER(SetColorBorder, ColorBorder, TColor, true)
HXR_BAR_SETTER(SetColorRange, ColorRange, TColor, true)
HXR_BAR_SETTER(SetColorMarkerDark, ColorMarkerDark, TColor, false)
HXR_BAR_SETTER(SetColorMarkerLight, ColorMarkerLight, TColor, false)
HXR_BAR_SETTER(SetTickColor, TickColor, TColor, false)
HXR_BAR_SETTER(SetDrawBorder, DrawBorder, bool, true)
HXR_BAR_SETTER(SetShowBar, ShowBar, bool, true)
HXR_BAR_SETTER(SetBarGradDir, BarGradientDirection, GradDir, true)
HXR_BAR_SETTER(SetShowCarret, ShowCarret, bool, false)
HXR_BAR_SETTER(SetShowTicks, ShowTicks, bool, false)
HXR_BAR_SETTER(SetTickFreq, TickFreq, int, false)
HXR_BAR_SETTER(SetTickCount, TickCount, int, false)
HXR_BAR_SETTER(SetRangeStart, RangeStart, int, true)
HXR_BAR_SETTER(SetRangeStop, RangeStop, int, true)
HXR_BAR_SETTER(SetOrientation, Orientation, TKVBarOrientation, true)
HXR_BAR_SETTER(SetBevelInner, BevelInner, TBevelCut, true)
HXR_BAR_SETTER(SetBevelOuter, BevelOuter, TBevelCut, true)
HXR_BAR_SETTER(SetBevelWidth, BevelWidth, int, true)

#undef HXR_BAR_SETTER

void TKVGradProgressBar::SetValueMax(int value)
{
    // Keeping the maximum above the minimum protects the divisions by their difference. It also
    // makes order matter: to go from 0..100 to 200..300, set the maximum first, since a minimum of
    // 200 is refused while the maximum is 100.
    if (value == ValueMax || value <= ValueMin)
        return;
    ValueMax = value;
    Changed(true);
}

void TKVGradProgressBar::SetValueMin(int value)
{
    if (value == ValueMin || value >= ValueMax)
        return;
    ValueMin = value;
    Changed(true);
}

void TKVGradProgressBar::SetValueCurrent(int value)
{
    // The value is stored without clamping to the scale; PageStep clamps before calling here.
    if (!GaugeParts::StoreChanged(ValueCurrent, value))
        return;
    // Redrawn before the events, so handlers already find CaretRect at the new value.
    Changed(false);
    // The settings dialogs act on OnChange whether the user or the program moved the caret.
    if (OnClick)
        OnClick(this);
    if (OnChange)
        OnChange(this);
}

void TKVGradProgressBar::SetCaption(const std::string &value)
{
    if (value == Caption)
        return;
    Caption = value;
    Changed(false);
}

void TKVGradProgressBar::SetFont(const TFont &value)
{
    m_font.Assign(value); // fires the font's change, which rebuilds the front
}

int TKVGradProgressBar::ClampToScale(long long value) const
{
    // Taking a long long lets a sum beyond the int range be clamped before it is narrowed.
    return static_cast<int>(std::clamp<long long>(value, ValueMin, ValueMax));
}

void TKVGradProgressBar::paintEvent(QPaintEvent *)
{
    // A changed widget size is picked up here, at the next paint.
    if (FrontBitmap.Width() != width() || FrontBitmap.Height() != height())
        BuildBmp(FrontBitmap);
    QPainter p(this);
    p.drawImage(0, 0, FrontBitmap.Image());
}

void TKVGradProgressBar::BuildBmp(TBitmap &target)
{
    // Must come first: rebuilding the back sets TrackRect, which the drawing steps below take as
    // their area.
    if (BackDirty || BackBitmap.Width() != width() || BackBitmap.Height() != height()) {
        BuildBackBmp(BackBitmap);
        BackDirty = false;
    }
    target = BackBitmap;
    if (target.Empty())
        return;
    TCanvas &c = target.Canvas();
    if (ShowTicks)
        DrawTicks(c, TrackRect);
    DrawCaption(c, TrackRect);
    // Drawn last so that the caret covers ticks and caption.
    if (ShowCarret)
        DrawMarker(c, TrackRect);
}

void TKVGradProgressBar::BuildBackBmp(TBitmap &back)
{
    back.SetSize(width(), height());
    if (back.Empty())
        return;
    TrackRect = DrawBackground(back.Canvas(), Rect(0, 0, width(), height()));
    if (ShowBar)
        DrawBar(back.Canvas(), TrackRect);
}

TRect TKVGradProgressBar::DrawBackground(TCanvas &canvas, TRect rect)
{
    // The background gradient runs across the bar, whichever way the bar lies.
    if (Orientation == kvboHorz)
        FillGradientVertical(canvas, rect, ColorFace, ColorGrad);
    else
        FillGradientHorizontal(canvas, rect, ColorFace, ColorGrad);
    int n = 0;
    if (DrawBorder) {
        DrawBevel(canvas, rect.Left, rect.Top, rect.Right, rect.Bottom, ColorBorder, ColorBorder);
        n = -1;
    }
    auto bevels = [&](TBevelCut cut) {
        for (int i = 0; i < BevelWidth; ++i) {
            const TRect f = InflateRectBy(rect, n);
            if (cut == bvRaised) {
                DrawBevel(canvas, f.Left, f.Top, f.Right, f.Bottom, ColorDark, ColorLight);
                --n;
            } else if (cut == bvLowered) {
                DrawBevel(canvas, f.Left, f.Top, f.Right, f.Bottom, ColorLight, ColorDark);
                --n;
            }
        }
    };
    bevels(BevelOuter);
    bevels(BevelInner);
    // Two more pixels separate the track from the frames. With the default bevels and no border n
    // is -2 here, so the inset is 4 and a 100 by 25 bar gets a track of 92 by 17.
    return InflateRectBy(rect, n - 2);
}

void TKVGradProgressBar::DrawBar(TCanvas &canvas, TRect rect)
{
    if (ValueMax == ValueMin || RangeStart == RangeStop)
        return;
    const float span = static_cast<float>(ValueMax - ValueMin);
    // Clamping cuts a range that leaves the scale at the track's ends, and the min and max below
    // allow RangeStart to be above RangeStop.
    const float fs = std::clamp(static_cast<float>(RangeStart - ValueMin) / span, 0.0f, 1.0f);
    const float fe = std::clamp(static_cast<float>(RangeStop - ValueMin) / span, 0.0f, 1.0f);
    const float lo = std::min(fs, fe);
    const float hi = std::max(fs, fe);
    const int L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
    const int W = rect.Width(), H = rect.Height();
    // The end gets one pixel more because the right edge is exclusive. For a track starting at 4
    // and 92 wide, the range 25..75 of 0..100 gives 27 to 74. The vertical case measures up from
    // the bottom, so hi sets the top edge.
    if (Orientation == kvboHorz)
        BarRect = Rect(static_cast<int>(W * lo + L + 0.5f), T + H / 5, static_cast<int>(W * hi + L + 1.5f), B - H / 5);
    else
        BarRect = Rect(L + W / 5, static_cast<int>(B - H * hi + 0.5f), R - W / 5, static_cast<int>(B - H * lo + 1.5f));
    canvas.Brush.Color = ColorRange;
    // gVertical means across the bar in both orientations; the other directions run along it.
    const bool across = BarGradientDirection == gVertical;
    if ((Orientation == kvboHorz) == across)
        FillGradientVertical(canvas, BarRect, ColorFace, ColorRange);
    else
        FillGradientHorizontal(canvas, BarRect, ColorFace, ColorRange);
    canvas.Brush.Color = ColorRange;
    canvas.Brush.Style = bsSolid;
    canvas.FrameRect(BarRect);
}

void TKVGradProgressBar::DrawTicks(TCanvas &canvas, TRect rect)
{
    // A step of 0 would divide by zero below.
    if (TickFreq <= 0 || ValueMax == ValueMin)
        return;
    canvas.Pen.Color = TickColor;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    const int L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
    const int W = rect.Width(), H = rect.Height();
    // The first tick is the first multiple of TickFreq at or above ValueMin.
    long long v = ValueMin;
    if (ValueMin != 0) {
        // The remainder of a negative number is negative in C++, so it is brought into 0..TickFreq
        // - 1. For a minimum of -25 and a step of 10 it goes from -5 to 5, and the first tick
        // lands on -20.
        const long long rem = ((ValueMin % TickFreq) + TickFreq) % TickFreq;
        if (rem != 0)
            v = ValueMin + (TickFreq - rem);
    }
    const float span = static_cast<float>(ValueMax - ValueMin);
    // The count caps the work at 1001 ticks when the step is tiny against the scale. The 64-bit v
    // can pass a ValueMax near the int limit without overflowing.
    for (int count = 0; v <= ValueMax && count <= 1000; v += TickFreq, ++count) {
        const float f = static_cast<float>(v - ValueMin) / span;
        if (Orientation == kvboHorz) {
            const int x = static_cast<int>(f * W + L);
            // The tick at zero spans the full track, the others about its middle half.
            canvas.MoveTo(x, v == 0 ? T : T + H / 4);
            canvas.LineTo(x, v == 0 ? B : B - H / 4);
        } else {
            const int y = static_cast<int>(B - f * H);
            canvas.MoveTo(v == 0 ? L : L + W / 4, y);
            canvas.LineTo(v == 0 ? R : R - W / 4, y);
        }
    }
}

void TKVGradProgressBar::DrawMarker(TCanvas &canvas, TRect rect)
{
    if (ValueMax == ValueMin)
        return;
    const float f = static_cast<float>(ValueCurrent - ValueMin) / static_cast<float>(ValueMax - ValueMin);
    const int L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
    const int W = rect.Width(), H = rect.Height();
    if (Orientation == kvboHorz) {
        // W - 1 puts the maximum on the last pixel inside the track: starting at 4 and 92 wide,
        // value 100 of 0..100 centres on 95 and value 50 on 50. The caret is 9 pixels wide around
        // that centre.
        const int c = static_cast<int>((W - 1) * f + L + 0.5f);
        CaretRect = Rect(c - 4, T + H / 10, c + 5, B - H / 10 - 1);
    } else {
        const int c = static_cast<int>(B - (H - 1) * f + 0.5f);
        CaretRect = Rect(L + W / 10, c - 4, R - W / 10 - 1, c + 5);
    }
    DrawBevel(canvas, CaretRect.Left, CaretRect.Top, CaretRect.Right, CaretRect.Bottom, ColorMarkerDark,
              ColorMarkerLight);
    const TRect in = InflateRectBy(CaretRect, -1);
    DrawBevel(canvas, in.Left, in.Top, in.Right, in.Bottom, ColorMarkerLight, ColorMarkerDark);
}

void TKVGradProgressBar::DrawCaption(TCanvas &canvas, TRect rect)
{
    if (Caption.empty())
        return;
    canvas.Font = m_font;
    // The font is altered further down; a handler still attached could call Changed and start
    // another build from within this one.
    canvas.Font.OnChange = nullptr;
    const int L = rect.Left, B = rect.Bottom;
    const int W = rect.Width(), H = rect.Height();
    int x, y;
    if (Orientation == kvboHorz) {
        x = L + 8;
        y = B - H / 2 - canvas.TextHeight(Caption) / 2;
    } else {
        // Orientation is in tenths of a degree, so 900 turns the text to read upwards. Its height
        // then counts along x, which is why x is centred with it.
        canvas.Font.SetOrientation(900);
        x = L + W / 2 - canvas.TextHeight(Caption) / 2;
        y = B - 8;
    }
    canvas.Brush.Style = bsClear;
    // Keeps a long caption off the bevels. The clip is removed at the end because the caret is
    // drawn on the same canvas afterwards.
    canvas.SetClipRect(rect);
    const TColor own = canvas.Font.GetColor();
    // The shadow goes first, shifted by one and two pixels, and the caption in its own colour is
    // written over it.
    canvas.Font.SetColor(ColorDark);
    canvas.TextOut(x + 1, y + 1, Caption);
    canvas.TextOut(x + 2, y + 1, Caption);
    canvas.Font.SetColor(own);
    canvas.TextOut(x, y, Caption);
    canvas.ClearClip();
    canvas.Brush.Style = bsSolid;
}

void TKVGradProgressBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    // Set before PageStep runs, since that method stops at once when the button is not held.
    ButtonHeld = true;
    // Tested before the track because the caret lies on it; a press here drags and does not page.
    if (PointInRect(x, y, CaretRect)) {
        Dragging = true; // Qt keeps the pointer with us until the release
        return;
    }
    // Paging: towards the value under the press point, one step now and one
    // every period while the button stays down, stopping at that value.
    const TRect &t = TrackRect;
    if (!PointInRect(x, y, t) || t.Width() <= 0 || t.Height() <= 0)
        return;
    // On a track starting at 4 and 92 wide, a press at x = 27 gives 23 / 92 = 0.25, which is value
    // 25 of 0..100. From 50 with a step of 5 the value goes to 45 at once and then by timer to 25.
    // The target stays fixed even if the pointer moves.
    const double f = Orientation == kvboHorz ? double(x - t.Left) / t.Width() : double(t.Bottom - y) / t.Height();
    m_pageTarget = ClampToScale(RoundToInt(static_cast<float>((double(ValueMax) - ValueMin) * f + ValueMin)));
    // Ctrl is read once, at the press. The floor of 1 keeps paging moving when StepSize is 0 or
    // negative.
    m_pageStep = (event->modifiers() & Qt::ControlModifier) ? 1 : std::max(1, StepSize);
    PageStep();
    // Checked again because the first step may have reached the target, and its event handlers may
    // have ended the hold.
    if (ButtonHeld && ValueCurrent != m_pageTarget)
        m_pageTimer.start();
}

void TKVGradProgressBar::PageStep()
{
    if (!ButtonHeld || ValueCurrent == m_pageTarget) {
        m_pageTimer.stop();
        return;
    }
    long long next = ValueCurrent;
    // Limiting by the target prevents overshooting and swinging back: from 23 towards 25 with a
    // step of 5 the result is 25, not 28.
    if (next > m_pageTarget)
        next = std::max<long long>(next - m_pageStep, m_pageTarget);
    else
        next = std::min<long long>(next + m_pageStep, m_pageTarget);
    SetValueCurrent(ClampToScale(next));
    if (ValueCurrent == m_pageTarget)
        m_pageTimer.stop();
}

void TKVGradProgressBar::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    setCursor(PointInRect(x, y, CaretRect) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const TRect &t = TrackRect;
    if (!Dragging || t.Width() <= 0 || t.Height() <= 0)
        return;
    double f = Orientation == kvboHorz ? double(x - t.Left) / t.Width() : double(t.Bottom - y) / t.Height();
    // Holds the value at an end of the scale while the pointer is dragged beyond the track.
    f = std::clamp(f, 0.0, 1.0);
    int v = RoundToInt(static_cast<float>((double(ValueMax) - ValueMin) * f + ValueMin));
    // The handler receives v by reference, and whatever it leaves there is what gets set.
    if (OnCanDragCaret)
        OnCanDragCaret(this, v);
    SetValueCurrent(v); // fires OnClick and OnChange when the value moved
}

void TKVGradProgressBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Ends paging and dragging alike; a PageStep that still arrives finds the button released and
    // does nothing more.
    ButtonHeld = false;
    m_pageTimer.stop();
    Dragging = false;
}
