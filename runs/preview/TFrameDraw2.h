#pragma once

#include <functional>

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QRect>

#include "platform/canvas/Canvas.h"
#include "platform/vcl/Color.h"

// Hit-test codes of the frame's grips and caption.
enum : int {
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// A small panel the user moves and sizes with the mouse, by a caption strip
// or border band and by grips on its corners (and edges). The owner paints
// the content on `Canvas` in OnPaint; the frame draws its grips over it.
// The frame tracks the drag itself from the hit-test code under the press.
class TFrameDraw2 : public QFrame {
    Q_OBJECT

public:
    using NotifyEvent = std::function<void(TFrameDraw2 *sender)>;
    using MouseEvent = std::function<void(TFrameDraw2 *sender, Qt::MouseButton button, QPoint pos)>;

    explicit TFrameDraw2(QWidget *parent = nullptr);

    TColor CaptionColor = static_cast<TColor>(0xFF000001); // the desktop colour
    TColor FrameColor = static_cast<TColor>(0xFFFFFF);
    TColor Color = clWhite; // the content's background
    bool FullCaption = false;
    bool FullBorder = false;
    int BorderWidth = 5;

    TColor GripColor() const { return m_gripColor; }
    void setGripColor(TColor color);
    bool ShowGrips() const { return m_showGrips; }
    void SetShowGrips(bool show);
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }

    NotifyEvent OnMove;
    NotifyEvent OnExitSizeMove;
    NotifyEvent OnPaint;
    MouseEvent OnMouseUp;

    // The content canvas, the frame's client size; valid inside OnPaint.
    TCanvas Canvas{nullptr};
    QImage &CanvasImage() { return m_image; }

    // Hit-test code for a point in screen coordinates.
    int resolveHitTest(QPoint screen);
    static bool PointInRect(QPoint p, const QRect &r);
    void updateRects();
    // The nine rectangles: the eight grips clockwise from top-left, then the
    // caption (or with FullBorder the inner rectangle), as left, top, right, bottom.
    const QRect &GripRect(int i) const { return m_rects[i]; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static QRect LTRB(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }
    void FillLTRB(QPainter &p, const QRect &r, TColor c);
    void ApplyDrag(QPoint globalPos);

    TColor m_gripColor = static_cast<TColor>(0xFFFFFF);
    bool m_showGrips = false;
    bool m_active = false;
    QImage m_image;
    // Stored as left, top, right, bottom (right and bottom exclusive, as the
    // hit test includes them).
    QRect m_rects[9];
    int m_dragCode = 0;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};
