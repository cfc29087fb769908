/*
 * Holds the stored properties of a gauge control and handles its selection grips and its sizing
 * and moving by mouse. Most setters store a value and call DrawMainGauge, which a derived kind
 * overrides; a kind that paints between BeginFace and EndFace leaves its picture in
 * OffscreenBitmap, and Paint later copies that to the window. DrawGrips records the grip areas in
 * Regions, which the cursor choice and the mouse press both read, so grips answer the mouse only
 * once a selected gauge has been drawn. A press fixes SizingMode, DragOrigin and BoundsAtPress;
 * later moves compute bounds from these and pass them to SetGaugeBounds, where a changed size
 * leads to a redraw.
 */
#include "controls/gauges/TGDIplusKVMainGauge.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/gauges/GaugeParts.h"

namespace {

// One start-up input for every gauge; each gauge keeps its own token so that
// its shut-down balances its own start-up.
const Gdiplus::GdiplusStartupInput kStartupInput;

// Links a grip's index in Regions to the drag it starts and the cursor it shows. The two
// numberings differ: the top grip is region 1 but sizing mode 2 (kSizeTop), so neither number can
// stand in for the other.
struct GripInfo {
    int region;
    int sizingMode;
    Qt::CursorShape cursor;
};

// Press order of the grips.
constexpr GripInfo kPressOrder[] = {
    {TGDIplusKVMainGauge::kTopGrip, 2, Qt::SizeVerCursor},
    {TGDIplusKVMainGauge::kRightGrip, 3, Qt::SizeHorCursor},
    {TGDIplusKVMainGauge::kBottomGrip, 4, Qt::SizeVerCursor},
    {TGDIplusKVMainGauge::kLeftGrip, 1, Qt::SizeHorCursor},
    {TGDIplusKVMainGauge::kTopLeftGrip, 6, Qt::SizeFDiagCursor},
    {TGDIplusKVMainGauge::kTopRightGrip, 5, Qt::SizeBDiagCursor},
    {TGDIplusKVMainGauge::kBottomRightGrip, 7, Qt::SizeFDiagCursor},
    {TGDIplusKVMainGauge::kBottomLeftGrip, 8, Qt::SizeBDiagCursor},
};

// Hit-test (cursor) order of the grips.
constexpr int kHitOrder[] = {
    TGDIplusKVMainGauge::kTopGrip,       TGDIplusKVMainGauge::kRightGrip,    TGDIplusKVMainGauge::kBottomGrip,
    TGDIplusKVMainGauge::kLeftGrip,      TGDIplusKVMainGauge::kTopRightGrip, TGDIplusKVMainGauge::kTopLeftGrip,
    TGDIplusKVMainGauge::kBottomLeftGrip, TGDIplusKVMainGauge::kBottomRightGrip,
};

// Searches the press table, so a grip's cursor is defined in one place; an index that is no grip,
// such as kShapeRegion, gets the arrow.
Qt::CursorShape CursorOf(int region)
{
    for (const GripInfo &g : kPressOrder)
        if (g.region == region)
            return g.cursor;
    return Qt::ArrowCursor;
}

} // namespace

TGDIplusKVMainGauge::TGDIplusKVMainGauge(QWidget *owner) : QWidget(owner)
{
    // Qt then expects the paint to cover the widget itself, which is why BeginFace fills the whole
    // picture before a kind draws on it.
    setAttribute(Qt::WA_OpaquePaintEvent); // the background is never erased
    // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent could not
    // change the cursor over a grip beforehand.
    setMouseTracking(true);
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &kStartupInput, nullptr);
}

TGDIplusKVMainGauge::~TGDIplusKVMainGauge()
{
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

// A value outside 1 to 20 is ignored and the old one stays. The initial 0 is outside that range
// too, so it cannot be set again through here.
void TGDIplusKVMainGauge::SetAveraging(int value)
{
    if (value >= 1 && value <= 20)
        Averaging = value;
}

void TGDIplusKVMainGauge::SetBorderActive(bool value)
{
    BorderActive = value;
    // An inactive border cannot stay selected. The field is written directly, so the overridable
    // SetSelected does not run and one redraw below covers both changes.
    if (!value)
        Selected = false;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetSelected(bool value)
{
    Selected = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetAlarmOn(bool value)
{
    AlarmOn = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetShowMarker(bool value)
{
    ShowMarker = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetTitle(const std::string &value)
{
    Title = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetMaxValue(double value)
{
    MaximumValue = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetMinValue(double value)
{
    MinimumValue = value;
    DrawMainGauge();
}

// Clamps to the range stored at the time of the call: with 0 to 8, a marker of 9.5 is kept as 8.
// Set the range first; while both limits are still 0, a marker of 5 becomes 0. Later range changes
// in the base setters do not touch the marker.
void TGDIplusKVMainGauge::SetMrkerVal(double value)
{
    if (value > MaximumValue)
        value = MaximumValue;
    else if (value < MinimumValue)
        value = MinimumValue;
    MarkerValue = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetGripSize(int value)
{
    // A refused size leaves everything as it was and causes no redraw.
    if (value < 1 || value > 19)
        return;
    const int old = GripSize;
    GripSize = value;
    // Called with GripSize already holding the new value and the old one passed along, so a kind
    // can compare both; it comes before the redraw so that the face is drawn with the adjusted
    // fonts.
    if (old != value)
        GripSizeChanged(old);
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetGripShape(TGripShape value)
{
    GripShape = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetColorAlarmOn(TColor value)
{
    ColorAlarmOn = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetGripColor(TColor value)
{
    GripColor = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetColorBorder(TColor value)
{
    ColorBorder = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetColorMarker(TColor value)
{
    ColorMarker = value;
    DrawMainGauge();
}

void TGDIplusKVMainGauge::SetBorderSize(double value)
{
    BorderSize = value;
    DrawMainGauge();
}

// Stores only; unlike most setters here, this one and SetNumChannels do not redraw.
void TGDIplusKVMainGauge::SetNumRanges(int value)
{
    NumRanges = value;
}

void TGDIplusKVMainGauge::SetNumChannels(int value)
{
    NumChannels = value;
}

// Common path of the three bound setters. The bounds are handed over together because the place of
// one depends on the others, and the kind is told through BandsChanged rather than by a direct
// redraw.
void TGDIplusKVMainGauge::SetBound(int which, double value)
{
    if (IgnoreNaNBounds && std::isnan(value))
        return;
    GaugeParts::PlaceBound(Range1, Range2, Range3, which, value, BoundReset());
    BandsChanged();
}

void TGDIplusKVMainGauge::SetFRange1(double value) { SetBound(1, value); }

void TGDIplusKVMainGauge::SetFRange2(double value) { SetBound(2, value); }

void TGDIplusKVMainGauge::SetFRange3(double value) { SetBound(3, value); }

void TGDIplusKVMainGauge::SetColor1(TColor value)
{
    Color1 = value;
    BandsChanged();
}

void TGDIplusKVMainGauge::SetColor2(TColor value)
{
    Color2 = value;
    BandsChanged();
}

void TGDIplusKVMainGauge::SetColor3(TColor value)
{
    Color3 = value;
    BandsChanged();
}

void TGDIplusKVMainGauge::SetColor4(TColor value)
{
    Color4 = value;
    BandsChanged();
}

// Writes the fields directly, so nothing is redrawn and the values must already be consistent.
// Colours hold blue in the high byte and red in the low one, so 0x00FFFF is yellow and 0x0000FF
// red. Range3 equals Range2, which leaves the third band empty.
void TGDIplusKVMainGauge::UseDefaultBands()
{
    NumChannels = 1;
    NumRanges = 2;
    MinimumValue = 0.0;
    MaximumValue = 8.0;
    Range1 = 4.0;
    Range2 = 8.0;
    Range3 = 8.0;
    Color1 = 0x00FF00;
    Color2 = 0x00FFFF;
    Color3 = 0x0000FF;
    Color4 = 0x0000FF;
    ColorBorder = 0xFFFFFF;
}

bool TGDIplusKVMainGauge::CanPaintFace() const
{
    return CanDraw() && !Initializing && width() > 0 && height() > 0;
}

// Must be paired with EndFace on every way out, or CanDraw keeps answering false and the face is
// never painted again. The returned canvas belongs to OffscreenBitmap and is gone once the next
// BeginFace replaces that bitmap.
TCanvas &TGDIplusKVMainGauge::BeginFace()
{
    // Set before anything else, so that a setter called during the paint cannot start a second one
    // through CanPaintFace and replace the bitmap being drawn on.
    DrawingInProgress = true;
    DetachFontEvents();
    OffscreenBitmap = std::make_unique<TBitmap>(width(), height());
    TCanvas &canvas = OffscreenBitmap->Canvas();
    canvas.Brush.Color = clBlack;
    canvas.FillRect(Rect(0, 0, width(), height()));
    return canvas;
}

void TGDIplusKVMainGauge::EndFace()
{
    // The events come back while the flag is still set, so a redraw they might trigger at this
    // point is still held off by CanDraw.
    AttachFontEvents();
    DrawingInProgress = false;
}

void TGDIplusKVMainGauge::RecomputeInnerExtent()
{
    // For 200 by 150 with grips of 8 this is 150 - 16 = 134. It turns negative when the smaller
    // side is less than two grips.
    InnerExtent = std::min(width(), height()) - 2.0 * GripSize;
}

bool TGDIplusKVMainGauge::SetRefreshRate(int milliseconds)
{
    if (milliseconds <= 0)
        return false;
    m_refreshRate = milliseconds;
    return true;
}

void TGDIplusKVMainGauge::DrawBorder(TCanvas &canvas) { DrawGrips(canvas, false, GripShape != gsSquare); }

// Rebuilds Regions from the current size, so it has to run again after a change of size, grip or
// selection; hit tests go by what it left. It only records the window shape, and handing that to
// the window is a separate call of ApplyWindowRegion.
void TGDIplusKVMainGauge::DrawGrips(TCanvas &canvas, bool cornersOnly, bool round)
{
    // Dropping the old regions first makes the grips of a gauge that is no longer selected stop
    // answering the mouse.
    for (auto &r : Regions)
        r.reset();
    const int w = width(), h = height(), g = GripSize;
    const GdiRegion inner = GdiRegion::Rect(g, g, w - g, h - g);
    if (!Selected) {
        Regions[kShapeRegion] = inner;
        return;
    }
    canvas.Brush.Color = GripColor;
    canvas.Brush.Style = bsSolid;
    // Side grips are centred with integer halves: at width 200 and grip 8 the top one spans 96 to
    // 104. An odd size loses a pixel along the edge, so 7 gives a side grip 6 long and 7 deep,
    // while corners stay 7 by 7.
    const struct {
        int index;
        TRect rect;
    } grips[] = {
        {kTopGrip, Rect(w / 2 - g / 2, 0, w / 2 + g / 2, g)},
        {kRightGrip, Rect(w - g, h / 2 - g / 2, w, h / 2 + g / 2)},
        {kBottomGrip, Rect(w / 2 - g / 2, h - g, w / 2 + g / 2, h)},
        {kLeftGrip, Rect(0, h / 2 - g / 2, g, h / 2 + g / 2)},
        {kTopLeftGrip, Rect(0, 0, g, g)},
        {kBottomLeftGrip, Rect(0, h - g, g, h)},
        {kTopRightGrip, Rect(w - g, 0, w, g)},
        {kBottomRightGrip, Rect(w - g, h - g, w, h)},
    };
    const GdiRegion full = GdiRegion::Rect(0, 0, w, h);
    GdiRegion shape = full;
    for (const auto &grip : grips) {
        // Relies on the order of RegionIndex, where the four side grips come before kTopLeftGrip
        // and the corners after them.
        if (cornersOnly && grip.index < kTopLeftGrip)
            continue;
        const TRect &r = grip.rect;
        GdiRegion region = round ? GdiRegion::Ellipse(r.Left, r.Top, r.Right, r.Bottom)
                                 : GdiRegion::Rect(r.Left, r.Top, r.Right, r.Bottom);
        canvas.FillRgn(region, GripColor);
        shape = GdiRegion::Combined(shape, region, RGN_XOR);
        Regions[static_cast<size_t>(grip.index)] = region;
    }
    // The two XORs with the full area cancel out, leaving the grips XOR the inner area. Since the
    // grips lie in the margin outside the inner area, that is their union: the inside plus the
    // grips, with the rest of the margin cut away.
    shape = GdiRegion::Combined(shape, inner, RGN_XOR);
    shape = GdiRegion::Combined(shape, full, RGN_XOR);
    Regions[kShapeRegion] = shape;
}

void TGDIplusKVMainGauge::SetSizingCursor(int regionIndex)
{
    setCursor(CursorOf(regionIndex));
}

// Takes screen coordinates and maps them to the control, in which Regions are kept. The answer is
// HTCLIENT whether or not a grip is hit; the result that matters is the cursor. The first grip in
// kHitOrder that contains the point wins.
int TGDIplusKVMainGauge::ResolveHitTest(int screenX, int screenY)
{
    const QPoint p = mapFromGlobal(QPoint(screenX, screenY));
    for (int index : kHitOrder) {
        const std::optional<GdiRegion> &r = Regions[static_cast<size_t>(index)];
        if (r && r->Contains(p.x(), p.y())) {
            SetSizingCursor(index);
            return HTCLIENT;
        }
    }
    setCursor(Qt::ArrowCursor);
    return HTCLIENT;
}

bool TGDIplusKVMainGauge::SetGaugeBounds(int left, int top, int width, int height)
{
    // A size at or below the minimum is refused per axis, and the position on that axis is refused
    // with it, so the gauge does not slide when its left or top edge is dragged too far. With
    // MinWidth 50 and a gauge at x 100, 60 wide, a request for left 115 and width 45 keeps 100 and
    // 60. The default minimum of 0 still refuses zero and negative sizes.
    if (SizingMode != kSizeMove) {
        if (width <= Constraints.MinWidth) {
            left = x();
            width = this->width();
        }
        if (height <= Constraints.MinHeight) {
            top = y();
            height = this->height();
        }
    }
    update();
    setGeometry(left, top, width, height);
    return true;
}

// Moves relative to the current position, whereas WMMouseMove works from the bounds at the press.
void TGDIplusKVMainGauge::MoveGauge(QPoint from, QPoint to)
{
    DragOrigin = from;
    const QPoint d = to - from;
    // A move keeps the size, so the minimum-size rule must not hold back a
    // gauge that sits exactly at its minimum size.
    const int mode = SizingMode;
    SizingMode = kSizeMove;
    SetGaugeBounds(x() + d.x(), y() + d.y(), width(), height());
    SizingMode = mode;
}

// Tests only for a running paint and for loading; CanPaintFace adds the set-up flag and the size.
bool TGDIplusKVMainGauge::CanDraw() const
{
    return !DrawingInProgress && !m_loading;
}

// mouseReleaseEvent does not call this, so SizingMode can outlast the button. WMMouseMove does
// nothing then because it also requires the left button to be held, and the next accepted press
// starts from kSizeNone.
void TGDIplusKVMainGauge::WMMouseUp()
{
    if (SizingMode > 0)
        SizingMode = kSizeNone;
}

void TGDIplusKVMainGauge::WMExitSizeMove()
{
    if (OnExitSizeMove)
        OnExitSizeMove(this);
}

void TGDIplusKVMainGauge::GetSafeRange(double &minimum, double &maximum) const
{
    minimum = MinimumValue;
    maximum = MaximumValue;
    RepairRange(minimum, maximum);
}

// Repairs in steps, keeping the minimum where possible: 10 to 5 becomes 10 to 11, and 0 to
// infinity becomes 0 to 100.
void TGDIplusKVMainGauge::RepairRange(double &minimum, double &maximum)
{
    if (!std::isfinite(minimum))
        minimum = 0.0;
    if (!std::isfinite(maximum))
        maximum = minimum + 100.0;
    // Two finite limits can still have an infinite difference, as with -1e308 and 1e308, so the
    // span is tested too.
    if (maximum > minimum && std::isfinite(maximum - minimum))
        return;
    const double up = minimum + 1.0;
    // For a very large minimum such as 1e300, adding 1 changes nothing; no usable range can start
    // there, and 0 to 100 replaces both limits.
    if (up > minimum && std::isfinite(up)) {
        maximum = up;
    } else {
        minimum = 0.0;
        maximum = 100.0;
    }
}

int TGDIplusKVMainGauge::SafeStepCount(double span, double step)
{
    // Written as a negated comparison so that a NaN step is caught as well.
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(span) || span <= 0)
        return 0;
    const double n = span / step;
    // The limit is applied before the cast, because converting a double too large for int is
    // undefined. Below it the fraction is dropped: a span of 8 in steps of 3 gives 2.
    if (!std::isfinite(n) || n >= kMaxSteps)
        return kMaxSteps;
    return static_cast<int>(n);
}

void TGDIplusKVMainGauge::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (size() == m_handledSize)
        return;
    // Recorded before the redraw, and also when PaintEnabled is off and WMSize skips it; turning
    // painting on again therefore needs a DrawMainGauge of its own to fit the face to the new
    // size.
    m_handledSize = size();
    WMSize();
}

void TGDIplusKVMainGauge::WMSize()
{
    if (PaintEnabled)
        DrawMainGauge();
}

void TGDIplusKVMainGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter);
}

// Only copies the last finished face and never draws one, so a change is not visible until
// DrawMainGauge has rebuilt the bitmap.
void TGDIplusKVMainGauge::Paint(QPainter &painter)
{
    if (PaintEnabled && OffscreenBitmap && !OffscreenBitmap->Empty())
        ShowPicture(painter, OffscreenBitmap->Image());
}

void TGDIplusKVMainGauge::ShowPicture(QPainter &painter, const QImage &picture)
{
    constexpr int kBand = 48;
    const int w = picture.width(), h = picture.height();
    // Source and target rectangles are the same, so nothing is scaled; 100 rows go out as 48, 48
    // and 4.
    for (int y = 0; y < h; y += kBand) {
        const int rows = std::min(kBand, h - y);
        painter.drawImage(QRect(0, y, w, rows), picture, QRect(0, y, w, rows));
    }
}

bool TGDIplusKVMainGauge::IsPlainLeft(const QMouseEvent *event)
{
    // "Exactly the left button": no other button, neither Shift nor Ctrl.
    return event->buttons() == Qt::LeftButton &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0;
}

// Uses the buttons held at the event. Qt leaves the released button out of that set, so OnMouseUp
// learns which one it was from its button argument and not from this state.
TShiftState TGDIplusKVMainGauge::ShiftOf(const QMouseEvent *event)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (event->buttons() & Qt::LeftButton)
        s |= ssLeft;
    if (event->buttons() & Qt::RightButton)
        s |= ssRight;
    if (event->buttons() & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// A drag moves the gauge itself, so positions relative to the gauge would shift under the cursor.
// Parent coordinates stay put and are also those of x() and y(); without a parent, screen
// coordinates play that role.
QPoint TGDIplusKVMainGauge::CursorInParent(const QMouseEvent *event) const
{
    const QPoint global = event->globalPosition().toPoint();
    return parentWidget() ? parentWidget()->mapFromGlobal(global) : global;
}

void TGDIplusKVMainGauge::WMLButtonDown(QMouseEvent *event)
{
    // With an active border a left press counts even with Shift or Ctrl held; otherwise only a
    // plain one does.
    if (!BorderActive && !IsPlainLeft(event))
        return;
    SizingMode = kSizeNone;
    const QPoint p = event->position().toPoint();
    for (const GripInfo &g : kPressOrder) {
        const std::optional<GdiRegion> &r = Regions[static_cast<size_t>(g.region)];
        if (r && r->Contains(p.x(), p.y())) {
            SizingMode = g.sizingMode; // the press grabs the mouse for the drag
            break;
        }
    }
    // A press away from the grips moves the whole gauge, but only in editing; without an active
    // border it starts no drag.
    if (SizingMode == kSizeNone && BorderActive)
        SizingMode = kSizeMove;
    DragOrigin = CursorInParent(event);
    BoundsAtPress = {width(), height(), x(), y()};
}

// Offsets are taken from the press, not from the previous move, so rounding and refused sizes do
// not add up and the edge meets the cursor again once the size is allowed.
void TGDIplusKVMainGauge::WMMouseMove(QMouseEvent *event)
{
    if (!IsPlainLeft(event) || SizingMode == kSizeNone)
        return;
    const QPoint p = CursorInParent(event);
    const int dx = p.x() - DragOrigin.x(), dy = p.y() - DragOrigin.y();
    const int W = BoundsAtPress[0], H = BoundsAtPress[1], L = BoundsAtPress[2], T = BoundsAtPress[3];
    const int l = x(), t = y(), w = width(), h = height();
    // New bounds (left, top, width, height) per operation; capitals are the bounds at the press.
    QRect b;
    switch (SizingMode) {
    case kSizeLeft:
        // Left and width change by opposite amounts to hold the right edge: from left 100 and
        // width 60, a dx of 10 gives 110 and 50, still ending at 160. The top grips do the same
        // with top and height.
        b = QRect(L + dx, T, W - dx, h);
        break;
    case kSizeTop:
        b = QRect(L, T + dy, w, H - dy);
        break;
    case kSizeRight:
        b = QRect(l, t, W + dx, h);
        break;
    case kSizeBottom:
        b = QRect(l, t, w, H + dy);
        break;
    case kSizeTopRight:
        b = QRect(L, T + dy, W + dx, H - dy);
        break;
    case kSizeTopLeft:
        b = QRect(L + dx, T + dy, W - dx, H - dy);
        break;
    case kSizeBottomRight:
        b = QRect(l, t, W + dx, H + dy);
        break;
    case kSizeBottomLeft:
        b = QRect(L + dx, T, W - dx, H + dy);
        break;
    case kSizeMove:
        b = QRect(L + dx, T + dy, w, h);
        break;
    default:
        return;
    }
    SetGaugeBounds(b.x(), b.y(), b.width(), b.height());
    // Repaints at once instead of waiting for the event loop, so the area the gauge has just left
    // is refreshed during the drag.
    if (parentWidget())
        parentWidget()->repaint();
}

void TGDIplusKVMainGauge::mousePressEvent(QMouseEvent *event)
{
    // The drag is set up before the handler runs, so OnMouseDown already sees the SizingMode of
    // this press and can replace it.
    if (event->button() == Qt::LeftButton)
        WMLButtonDown(event);
    if (OnMouseDown) {
        const TMouseButton b = event->button() == Qt::RightButton    ? TMouseButton::mbRight
                               : event->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                      : TMouseButton::mbLeft;
        const QPoint p = event->position().toPoint();
        OnMouseDown(this, b, ShiftOf(event), p.x(), p.y());
    }
    event->accept();
}

void TGDIplusKVMainGauge::mouseMoveEvent(QMouseEvent *event)
{
    // Only with no button held, so the cursor picked at the grip stays for the whole drag, even
    // when the pointer runs off it.
    if (BorderActive && event->buttons() == Qt::NoButton) {
        const QPoint g = event->globalPosition().toPoint();
        ResolveHitTest(g.x(), g.y());
    }
    WMMouseMove(event);
    if (OnMouseMove) {
        const QPoint p = event->position().toPoint();
        OnMouseMove(this, ShiftOf(event), p.x(), p.y());
    }
    event->accept();
}

void TGDIplusKVMainGauge::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseUp) {
        const TMouseButton b = event->button() == Qt::RightButton    ? TMouseButton::mbRight
                               : event->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                      : TMouseButton::mbLeft;
        OnMouseUp(this, b, ShiftOf(event), p.x(), p.y());
    }
    // A click needs the release to fall inside the gauge; pressing and then leaving it before
    // letting go fires OnMouseUp but not OnClick.
    if (event->button() == Qt::LeftButton && rect().contains(p) && OnClick)
        OnClick(this);
    event->accept();
}

// Qt sends this in place of the second press, so WMLButtonDown and OnMouseDown do not run for it;
// the release that follows is handled as usual.
void TGDIplusKVMainGauge::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDblClick)
        OnDblClick(this);
    event->accept();
}

void TGDIplusKVMainGauge::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (BorderActive)
        setCursor(Qt::ArrowCursor);
}

void TGDIplusKVMainGauge::keyPressEvent(QKeyEvent *event)
{
    if (!OnKeyDown) {
        // The base class ignores the key, which lets it travel on to the parent. With a handler
        // set, the key is accepted here and stops; the handler receives Qt's key code.
        QWidget::keyPressEvent(event);
        return;
    }
    int key = event->key();
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    OnKeyDown(this, key, s);
    event->accept();
}

// Assigns fields directly to avoid a redraw per property and a clamp against half-copied values.
// Averaging and the refresh rate go through their setters, so a value those refuse, such as an
// Averaging of 0, leaves this gauge's own in place.
void TGDIplusKVMainGauge::CopyPublishedFrom(const TGDIplusKVMainGauge &source)
{
    UseAveraging = source.UseAveraging;
    SetAveraging(source.Averaging);
    AlarmOn = source.AlarmOn;
    ShowMarker = source.ShowMarker;
    Title = source.Title;
    TakeBandsFrom(source);
    MarkerValue = source.MarkerValue;
    GripSize = source.GripSize;
    GripShape = source.GripShape;
    ColorAlarmOn = source.ColorAlarmOn;
    GripColor = source.GripColor;
    ColorBorder = source.ColorBorder;
    ColorMarker = source.ColorMarker;
    BorderSize = source.BorderSize;
    NumChannels = source.NumChannels;
    SetRefreshRate(source.GetRefreshRate());
    // The names are copied into a list of this gauge's own, since each gauge owns its list. A
    // source without one leaves the existing list here untouched.
    if (source.ChannelNames) {
        ChannelNames = std::make_unique<TStringList>();
        ChannelNames->SetCommaText(source.ChannelNames->GetCommaText());
    }
    OnExitSizeMove = source.OnExitSizeMove;
    OnClick = source.OnClick;
    OnDblClick = source.OnDblClick;
    OnMouseDown = source.OnMouseDown;
    OnMouseUp = source.OnMouseUp;
    OnMouseMove = source.OnMouseMove;
    OnStartDrag = source.OnStartDrag;
    OnKeyDown = source.OnKeyDown;
    Align = source.Align;
    Anchors = source.Anchors;
    PopupMenu = source.PopupMenu;
    Constraints = source.Constraints;
    // Comes after the fields, so a redraw caused by the new size already finds the copied values.
    resize(source.size());
    move(source.pos());
}

// A given owner takes precedence. Qt hides a widget when its parent changes, so the copy has to be
// shown afterwards.
void TGDIplusKVMainGauge::JoinParentOf(const QWidget *owner, const TGDIplusKVMainGauge *source)
{
    if (!owner && source && source->parentWidget())
        setParent(source->parentWidget());
}

// Copies the bounds as they stand, without SetBound, because placing them one at a time would test
// each against old neighbours. Nothing is redrawn, which is left to the caller.
void TGDIplusKVMainGauge::TakeBandsFrom(const TGDIplusKVMainGauge &source)
{
    MinimumValue = source.MinimumValue;
    MaximumValue = source.MaximumValue;
    NumRanges = source.NumRanges;
    Range1 = source.Range1;
    Range2 = source.Range2;
    Range3 = source.Range3;
    Color1 = source.Color1;
    Color2 = source.Color2;
    Color3 = source.Color3;
    Color4 = source.Color4;
}

// Whoever sets DeferRedraw has to call DrawMainGauge after clearing it, as skipped redraws are not
// remembered.
void TGDIplusKVMainGauge::RedrawValue()
{
    if (!DeferRedraw)
        DrawMainGauge();
}

void TGDIplusKVMainGauge::ApplyWindowRegion(const GdiRegion &region)
{
    SetWindowRgn(this, region, true);
}
