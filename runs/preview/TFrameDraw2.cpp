/*
 * Draws a child panel into an off-screen image and lets the mouse move or size it. A press is
 * turned into a hit-test code from the nine rectangles, that code and the starting geometry are
 * kept for the whole drag, and each mouse move recomputes the geometry from them. The rectangles
 * depend on the current size, so updateRects runs before they are hit-tested or painted. Callbacks
 * tell the owner when to paint, when the frame has moved, and when a drag or a click ends.
 */
#include "runs/preview/TFrameDraw2.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kMinFrameSize = 10;
}

TFrameDraw2::TFrameDraw2(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    resize(75, 75);
    setMouseTracking(true);
}

void TFrameDraw2::setGripColor(TColor color)
{
    m_gripColor = color;
    update();
}

void TFrameDraw2::SetShowGrips(bool show)
{
    if (m_showGrips == show)
        return;
    m_showGrips = show;
    update();
}

bool TFrameDraw2::PointInRect(QPoint p, const QRect &r)
{
    // r holds left, top, right, bottom in its corners; both edges count.
    return r.left() <= p.x() && p.x() <= r.right() + 1 && r.top() <= p.y() && p.y() <= r.bottom() + 1;
}

// With FullBorder the grips are twice the border width, else as wide as the border. For W = 75, B
// = 3 and FullBorder, g is 6 and the middle grip spans 37 - 3 = 34 to 40.
void TFrameDraw2::updateRects()
{
    const int W = width(), H = height(), B = BorderWidth;
    const int g = FullBorder ? 2 * B : B;
    const int mx = W / 2 - g / 2, my = H / 2 - g / 2;
    m_rects[0] = LTRB(0, 0, g, g);
    m_rects[1] = LTRB(mx, 0, mx + g, g);
    m_rects[2] = LTRB(W - g, 0, W, g);
    m_rects[3] = LTRB(W - g, my, W, my + g);
    m_rects[4] = LTRB(W - g, H - g, W, H);
    m_rects[5] = LTRB(mx, H - g, mx + g, H);
    m_rects[6] = LTRB(0, H - g, g, H);
    m_rects[7] = LTRB(0, my, g, my + g);
    m_rects[8] = FullBorder ? LTRB(B, B, W - B, H - B) : LTRB(0, 0, W, B);
}

int TFrameDraw2::resolveHitTest(QPoint screen)
{
    const QPoint p = mapFromGlobal(screen);
    updateRects();
    // Corners are tested first because they overlap the border band and the caption strip, which
    // would otherwise claim them.
    if (PointInRect(p, m_rects[0]))
        return HTTOPLEFT;
    if (PointInRect(p, m_rects[2]))
        return HTTOPRIGHT;
    if (PointInRect(p, m_rects[4]))
        return HTBOTTOMRIGHT;
    if (PointInRect(p, m_rects[6]))
        return HTBOTTOMLEFT;
    // With a full border the edge grips are neither tested nor painted: the band between the
    // corners moves the frame, and only corners size it.
    if (FullBorder) {
        if (rect().contains(p) && !PointInRect(p, m_rects[8]))
            return HTCAPTION;
    } else {
        if (PointInRect(p, m_rects[1]))
            return HTTOP;
        if (PointInRect(p, m_rects[3]))
            return HTRIGHT;
        if (PointInRect(p, m_rects[5]))
            return HTBOTTOM;
        if (PointInRect(p, m_rects[7]))
            return HTLEFT;
        if (PointInRect(p, m_rects[8]))
            return HTCAPTION;
    }
    return HTCLIENT;
}

void TFrameDraw2::FillLTRB(QPainter &p, const QRect &r, TColor c)
{
    p.fillRect(r, ToQColor(c));
}

void TFrameDraw2::paintEvent(QPaintEvent *)
{
    if (m_image.size() != size() || m_image.format() != QImage::Format_RGB32)
        m_image = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_image.fill(ToQColor(Color));
    // The canvas is pointed at the image on each paint, since a change of size has just replaced
    // it. Grips are drawn after OnPaint so that the content cannot cover them.
    Canvas.SetImage(&m_image);
    if (OnPaint)
        OnPaint(this);
    if (m_showGrips) {
        updateRects();
        QPainter p(&m_image);
        const int W = width(), H = height(), B = BorderWidth;
        if (FullBorder) {
            FillLTRB(p, LTRB(0, 0, B, H), CaptionColor);
            FillLTRB(p, LTRB(0, 0, W, B), CaptionColor);
            FillLTRB(p, LTRB(W - B, 0, W, H), CaptionColor);
            FillLTRB(p, LTRB(0, H - B, W, H), CaptionColor);
        } else {
            p.setPen(ToQColor(FrameColor));
            p.drawRect(QRect(QPoint(B / 2, B / 2), QPoint(W - B / 2 - 1, H - B / 2 - 1)));
            FillLTRB(p, m_rects[8], CaptionColor);
        }
        for (int i = 0; i < 8; ++i)
            if (!FullBorder || i % 2 == 0)
                FillLTRB(p, m_rects[i], m_gripColor);
    }
    QPainter out(this);
    out.drawImage(0, 0, m_image);
}

void TFrameDraw2::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    if (OnMove)
        OnMove(this);
}

void TFrameDraw2::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (m_showGrips || m_active)) {
        int code = resolveHitTest(event->globalPosition().toPoint());
        // With FullCaption and visible grips the inside also drags the frame, leaving only the
        // corner and edge grips for sizing.
        if (code == HTCLIENT && FullCaption && m_showGrips)
            code = HTCAPTION;
        if (code != HTCLIENT) {
            m_dragCode = code;
            m_dragStart = event->globalPosition().toPoint();
            m_dragGeometry = geometry();
            raise();
            return;
        }
    }
    QFrame::mousePressEvent(event);
}

void TFrameDraw2::ApplyDrag(QPoint globalPos)
{
    // The offset is taken in screen coordinates from the start of the drag, because the frame
    // itself moves under the pointer and local positions would shift with it.
    const QPoint d = globalPos - m_dragStart;
    int l = m_dragGeometry.left(), t = m_dragGeometry.top();
    int r = l + m_dragGeometry.width(), b = t + m_dragGeometry.height();
    switch (m_dragCode) {
    case HTCAPTION:
        move(l + d.x(), t + d.y());
        return;
    case HTLEFT: l += d.x(); break;
    case HTRIGHT: r += d.x(); break;
    case HTTOP: t += d.y(); break;
    case HTBOTTOM: b += d.y(); break;
    case HTTOPLEFT: l += d.x(); t += d.y(); break;
    case HTTOPRIGHT: r += d.x(); t += d.y(); break;
    case HTBOTTOMLEFT: l += d.x(); b += d.y(); break;
    case HTBOTTOMRIGHT: r += d.x(); b += d.y(); break;
    default: return;
    }
    // A frame never collapses under its own grips.
    if (r - l < kMinFrameSize) {
        if (l != m_dragGeometry.left())
            l = r - kMinFrameSize;
        else
            r = l + kMinFrameSize;
    }
    if (b - t < kMinFrameSize) {
        if (t != m_dragGeometry.top())
            t = b - kMinFrameSize;
        else
            b = t + kMinFrameSize;
    }
    setGeometry(l, t, r - l, b - t);
}

void TFrameDraw2::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragCode != 0 && (event->buttons() & Qt::LeftButton)) {
        ApplyDrag(event->globalPosition().toPoint());
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void TFrameDraw2::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragCode != 0 && event->button() == Qt::LeftButton) {
        m_dragCode = 0;
        if (OnExitSizeMove)
            OnExitSizeMove(this);
    }
    // This fires for every button, after a drag as well as after a plain click, and follows
    // OnExitSizeMove when both apply.
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->position().toPoint());
    QFrame::mouseReleaseEvent(event);
}

void TFrameDraw2::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    if (m_active)
        SetShowGrips(true);
}

void TFrameDraw2::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // Grips stay visible during a drag even if the pointer leaves the frame.
    if (m_active && m_dragCode == 0)
        SetShowGrips(false);
}
