/*
 * Paints a flat button with bevel frames and a caption at an angle, and turns mouse input into
 * clicks, toggles, menus or dragging. The Qt handlers convert events to client coordinates and key
 * flags and pass them to the virtual WM methods. Those keep MouseCaptured (pointer over the
 * button), Pressed and Down, from which the outer bevel is chosen through SetBevelState. Painting
 * runs from paintEvent through Paint to PaintBody, which shrinks the rectangle, and then
 * PaintCaption, which clips to what is left. PaintToCanvas follows the same order at the button's
 * place in its parent.
 */
#include "controls/gauges/TPanelButton.h"

#include <cmath>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "controls/gauges/DrawingUtils.h"

namespace {

constexpr TColor kBevelLight = 0xF0F0F0;

// Top-left and bottom-right colours of a bevel kind.
void BevelColors(TBevelCut cut, TColor &topLeft, TColor &bottomRight)
{
    // Any kind other than bvLowered gets the raised colours, so callers test for bvNone first.
    if (cut == bvLowered) {
        topLeft = clBtnShadow;
        bottomRight = clBtnHighlight;
    } else {
        topLeft = kBevelLight;
        bottomRight = clBtnShadow;
    }
}

// `width` nested one-pixel frames from the outside in; r shrinks by them.
void Frame3D(TCanvas &canvas, TRect &r, TColor topLeft, TColor bottomRight, int width)
{
    // Stops early once the rectangle has no area left, so a large width cannot turn it inside out.
    for (int i = 0; i < width && r.Width() > 0 && r.Height() > 0; ++i) {
        DrawBevel(canvas, r.Left, r.Top, r.Right, r.Bottom, bottomRight, topLeft);
        r = InflateRectBy(r, -1);
    }
}

QPoint PosOf(const QMouseEvent *event) { return event->position().toPoint(); }

} // namespace

TShiftState KeysOf(const QMouseEvent *event)
{
    TShiftState keys = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        keys |= ssShift;
    if (m & Qt::ControlModifier)
        keys |= ssCtrl;
    if (m & Qt::AltModifier)
        keys |= ssAlt;
    // buttons() holds the state after the event: a press includes its own button, a release does
    // not. The Ctrl-click test in WMLButtonUp relies on this.
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton)
        keys |= ssLeft;
    if (b & Qt::RightButton)
        keys |= ssRight;
    if (b & Qt::MiddleButton)
        keys |= ssMiddle;
    return keys;
}

TPanelButton::TPanelButton(QWidget *owner)
    : QWidget(owner)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover bevel would not
    // appear.
    setMouseTracking(true);
    m_font.OnChange = [this](QObject *) { update(); };
    SetDown(false);
    BevelOuter = bvNone;
    SetOrientation(0);
}

TPanelButton::~TPanelButton() = default;

void TPanelButton::Loaded()
{
    // Replaces whatever outer bevel was set during loading with the one that matches Down.
    SetBevelState(Down ? bvLowered : bvNone);
}

void TPanelButton::SetBevelState(TBevelCut value)
{
    // WMMouseMove calls this on many moves; leaving early when nothing changes avoids a repaint
    // for each of them.
    if (value == BevelOuter)
        return;
    BevelOuter = value;
    update();
}

void TPanelButton::SetDown(bool value)
{
    Down = value;
    if (Down)
        SetBevelState(bvLowered);
    else
        SetBevelState(MouseCaptured || Pressed ? bvRaised : bvNone);
    update();
}

void TPanelButton::SetOrientation(int tenthsOfDegree)
{
    Orientation = tenthsOfDegree;
    m_font.SetOrientation(tenthsOfDegree);
    update();
}

void TPanelButton::SetFont(const TFont &font)
{
    m_font.Assign(font);
    if (Orientation > 0) // a negative angle is not applied again
        SetOrientation(Orientation);
    update();
}

void TPanelButton::SetTransparent(bool value)
{
    if (value == Transparent)
        return;
    Transparent = value;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void TPanelButton::SetCaption(const std::string &caption)
{
    if (caption == Caption)
        return;
    Caption = caption;
    update();
}

void TPanelButton::SetColor(TColor value)
{
    Color = value;
    update();
}

void TPanelButton::SetBevelOuter(TBevelCut value) { SetBevelState(value); }

void TPanelButton::SetBevelInner(TBevelCut value)
{
    BevelInner = value;
    update();
}

void TPanelButton::SetBevelWidth(int value)
{
    // A width below 1 is ignored and the old one kept, whereas SetBorderWidth accepts 0, meaning
    // no border.
    if (value < 1)
        return;
    BevelWidth = value;
    update();
}

void TPanelButton::SetBorderWidth(int value)
{
    if (value < 0)
        return;
    BorderWidth = value;
    update();
}

// Averages the three low bytes with integer division and ignores the top byte: 0x0000C6 gives 198
// / 3 = 66.
int TPanelButton::GrayScale(TColor color)
{
    const uint32_t v = static_cast<uint32_t>(color);
    return static_cast<int>((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3;
}

int TPanelButton::CaptionWidth() const
{
    // The one-pixel image exists only to give a canvas for measuring; nothing is drawn on it.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas c(&scratch);
    c.Font = m_font;
    const int tw = c.TextWidth(Caption);
    const int th = c.TextHeight("W");
    const double a = (Orientation / 10) * 0.01745;
    // At 900 with tw 60 and th 12 the result is 12, while CaptionHeight gives 60: the sides swap.
    return std::abs(static_cast<int>(tw * std::cos(a) + th * std::sin(a)));
}

int TPanelButton::CaptionHeight() const
{
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas c(&scratch);
    c.Font = m_font;
    const int tw = c.TextWidth(Caption);
    const int th = c.TextHeight("W");
    const double a = (Orientation / 10) * 0.01745;
    return std::abs(static_cast<int>(tw * std::sin(a) + th * std::cos(a)));
}

void TPanelButton::ReDisplay()
{
    // Qt composes a transparent child over its parent: repainting the area
    // behind it repaints the button after it.
    if (parentWidget())
        parentWidget()->update(geometry());
    update();
}

// Works from the outside in, each frame shrinking r: a 100 by 30 button with an outer bevel of 1
// and a border of 2 leaves (3, 3, 97, 27). The frames are drawn for a transparent button too; the
// fill and hatch are not.
void TPanelButton::PaintBody(TCanvas &canvas, TRect &r, bool fillWholeHatch)
{
    TColor tl, br;
    if (BevelOuter != bvNone) {
        BevelColors(BevelOuter, tl, br);
        Frame3D(canvas, r, tl, br, BevelWidth);
    }
    Frame3D(canvas, r, Color, Color, BorderWidth);
    if (BevelInner != bvNone) {
        BevelColors(BevelInner, tl, br);
        Frame3D(canvas, r, tl, br, BevelWidth);
    }
    if (Transparent || r.Width() <= 0 || r.Height() <= 0)
        return;
    canvas.Brush.Color = Color;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(r);
    if (isEnabled())
        return;
    // The hatch is drawn on black, and black is its transparent colour.
    HatchBitmap.SetSize(r.Width(), r.Height());
    TCanvas &h = HatchBitmap.Canvas();
    h.Brush.Style = bsSolid;
    h.Brush.Color = clBlack;
    h.FillRect(Rect(0, 0, r.Width(), r.Height()));
    // A light face gets dark lines and a dark face white ones. The dark shade is 0x0A0A0A because
    // pure black pixels are skipped when copying.
    h.Brush.Color = GrayScale(Color) > 127 ? TColor(0x0A0A0A) : clWhite;
    h.Brush.Style = bsDiagCross;
    h.FillRect(Rect(0, 0, r.Width(), r.Height()));
    const QRegion clip = canvas.ClipRegion();
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) {
            const TColor c = h.GetPixel(x, y);
            // An empty clip region counts as no clip. PaintToCanvas passes fillWholeHatch, which
            // skips the region test.
            if (c != clBlack && (fillWholeHatch || clip.isEmpty() || clip.contains(QPoint(r.Left + x, r.Top + y))))
                canvas.SetPixel(r.Left + x, r.Top + y, c);
        }
    h.Brush.Style = bsSolid;
}

void TPanelButton::PaintCaption(TCanvas &canvas, const TRect &clip, int dx, int dy)
{
    if (Caption.empty())
        return;
    canvas.Font = m_font;
    canvas.Font.SetOrientation(m_font.GetOrientation());
    canvas.Brush.Style = bsClear;
    canvas.SetClipRect(clip);
    const int tw = canvas.TextWidth(Caption);
    const int th = canvas.TextHeight("W");
    const double a = (Orientation / 10) * 0.01745; // whole degrees for the placement
    // Centres on the whole control rather than on the clip, so frames do not shift the caption;
    // they can only cut it off.
    const int x = static_cast<int>((width() - (tw * std::cos(a) + th * std::sin(a))) * 0.5);
    const int y = static_cast<int>((tw * std::sin(a) - th * std::cos(a) + height()) * 0.5);
    canvas.TextOut(x + dx, y + dy, Caption);
    canvas.ClearClip();
    canvas.Brush.Style = bsSolid;
}

void TPanelButton::Paint(TCanvas &canvas)
{
    TRect r = Rect(0, 0, width(), height());
    PaintBody(canvas, r, false);
    PaintCaption(canvas, r, 0, 0);
}

void TPanelButton::PaintToCanvas(TCanvas &canvas)
{
    TRect r = Rect(x(), y(), x() + width(), y() + height());
    canvas.SetClipRect(r);
    PaintBody(canvas, r, true);
    // PaintCaption sets its own, smaller clip from the shrunken r, so the outer one is dropped
    // first.
    canvas.ClearClip();
    PaintCaption(canvas, r, x(), y());
}

void TPanelButton::paintEvent(QPaintEvent *)
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TCanvas c(&image);
    Paint(c);
    QPainter p(this);
    p.drawImage(0, 0, image);
}

// The first move over the button starts the hover state and fires OnMouseEnter. A move outside
// ends it unless a press is held; during a press the bevel switches between raised outside and
// lowered inside, and Down keeps it lowered throughout.
void TPanelButton::WMMouseMove(int x, int y, TShiftState keys)
{
    if (!isEnabled())
        return;
    raise();
    if (!MouseCaptured) {
        MouseCaptured = true;
        if (!Down)
            SetBevelState(bvRaised);
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
    const bool outside = x < 0 || y < 0 || x > width() || y > height();
    if (outside && !Pressed) {
        MouseCaptured = false;
        if (!Down)
            SetBevelState(bvNone);
        if (Transparent)
            ReDisplay();
        if (OnMouseExit)
            OnMouseExit(this);
        return;
    }
    if (Pressed && !Down)
        SetBevelState(outside ? bvRaised : bvLowered);
}

void TPanelButton::WMLButtonDown(int x, int y, TShiftState keys)
{
    if (!isEnabled())
        return;
    if (Style == pbsDrag) {
        if (OnStartDrag)
            OnStartDrag(this);
        // Pressed stays false for a drag, so the release is handled through m_movingSelf instead
        // of WMLButtonUp.
        MouseCaptured = false;
        m_movingSelf = true; // the control follows the pointer until the release
        return;
    }
    Pressed = true;
    SetBevelState(bvLowered);
}

void TPanelButton::WMLButtonUp(int x, int y, TShiftState keys)
{
    if (!isEnabled())
        return;
    // Ends the hover state, so the next move over the button counts as a new entry and fires
    // OnMouseEnter again.
    MouseCaptured = false;
    const bool inside = x > 0 && y > 0 && x < width() && y < height();
    auto click = [&] {
        // An exact match: Ctrl with Shift counts as a plain click, as does Ctrl when OnCtrlClick
        // is empty.
        if (keys == ssCtrl && OnCtrlClick)
            OnCtrlClick(this);
        else if (OnClick)
            OnClick(this);
    };
    if (inside) {
        // The click comes before the toggle, so a check button's handler still sees the old Down.
        click();
        if (Style == pbsCheck)
            SetDown(!Down);
        else if (Style != pbsCodeControl)
            SetBevelState(bvNone);
        // popup() returns at once, so the rest of the release is finished while the menu is open.
        if (Style == pbsDropDown && DropdownMenu)
            DropdownMenu->popup(mapToGlobal(QPoint(x, y)));
    } else if (!Down) {
        // Released outside while not down: the frame goes flat and the click
        // still fires (a check button keeps its state); outside while down
        // does nothing.
        SetBevelState(bvNone);
        click();
    }
    if (Transparent)
        ReDisplay();
    // Cleared last because SetDown reads it above: a check button switched off is left raised, not
    // flat.
    Pressed = false;
}

void TPanelButton::WMRButtonUp(int x, int y, TShiftState keys)
{
    if (!isEnabled())
        return;
    if (OnRightClick)
        OnRightClick(this);
    if (PopupMenu) {
        // The hover state is ended before the menu opens and takes over the pointer.
        MouseCaptured = false;
        if (!Down)
            SetBevelState(bvNone);
        PopupMenu->popup(mapToGlobal(QPoint(x, y)));
    }
}

void TPanelButton::WMMove()
{
    if (Style != pbsDrag || !Transparent)
        return;
    ReDisplay();
    if (OnMove)
        OnMove(this);
}

void TPanelButton::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = PosOf(event);
    if (m_movingSelf) {
        // The event position is relative to the button, so its difference from the grab point is
        // the step to make: grabbed at (5, 5) and now at (8, 5), the button moves 3 pixels right.
        move(mapToParent(p - m_dragGrab));
        return;
    }
    WMMouseMove(p.x(), p.y(), KeysOf(event));
}

void TPanelButton::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = PosOf(event);
    const TShiftState keys = KeysOf(event);
    if (event->button() == Qt::LeftButton) {
        // Stored before WMLButtonDown, which may start the drag that uses it.
        m_dragGrab = p;
        WMLButtonDown(p.x(), p.y(), keys);
        if (OnMouseDown)
            OnMouseDown(this, TMouseButton::mbLeft, keys, p.x(), p.y());
    } else if (OnMouseDown) {
        OnMouseDown(this, event->button() == Qt::RightButton ? TMouseButton::mbRight : TMouseButton::mbMiddle, keys,
                    p.x(), p.y());
    }
}

void TPanelButton::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = PosOf(event);
    const TShiftState keys = KeysOf(event);
    if (event->button() == Qt::LeftButton) {
        if (m_movingSelf) {
            // The move by the pointer ends with the release, as a window move does.
            m_movingSelf = false;
            // The pointer is still over the button after a drag, so hover is restored and a later
            // leaveEvent can end it.
            MouseCaptured = true;
            if (OnEndDrag)
                OnEndDrag(this, parent(), x(), y());
        } else {
            WMLButtonUp(p.x(), p.y(), keys);
        }
        if (OnMouseUp)
            OnMouseUp(this, TMouseButton::mbLeft, keys, p.x(), p.y());
    } else if (event->button() == Qt::RightButton) {
        WMRButtonUp(p.x(), p.y(), keys); // the right release ends here
    } else if (OnMouseUp) {
        OnMouseUp(this, TMouseButton::mbMiddle, keys, p.x(), p.y());
    }
}

void TPanelButton::leaveEvent(QEvent *event)
{
    // Qt reports the pointer leaving instead of moves outside (no press held).
    if (MouseCaptured && !Pressed && !m_movingSelf)
        WMMouseMove(-1, -1, 0);
    QWidget::leaveEvent(event);
}

void TPanelButton::moveEvent(QMoveEvent *event)
{
    WMMove();
    QWidget::moveEvent(event);
}

void TPanelButton::changeEvent(QEvent *event)
{
    // The hatch depends on isEnabled(), so a change of that state needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
