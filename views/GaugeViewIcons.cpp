/*
 * Paints the tool button pictures with vector calls and packs them into icons. Make renders the
 * same drawing at two pixel scales, and Draw sets a common pen and antialiasing before each case
 * adds its own colours and shapes. Draw leaves the painter's pen, brush and font changed, so Make
 * opens a new painter for each pixmap.
 */
#include "views/GaugeViewIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace GaugeViewIcons {

namespace {

// The side of the picture in logical units. The coordinates in Draw are written for 16 units, so
// another value here would crop the pictures or leave a margin, not rescale them.
constexpr int kSize = 16;

void Draw(QPainter &p, Icon icon)
{
    const QColor ink(0x30, 0x30, 0x30);
    const QColor accent(0x1E, 0x6C, 0xC8);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.2));
    switch (icon) {
    case Icon::Pointer: {
        QPainterPath arrow;
        arrow.moveTo(4, 1.5);
        arrow.lineTo(4, 13);
        arrow.lineTo(7, 10.2);
        arrow.lineTo(9.2, 14.5);
        arrow.lineTo(11, 13.6);
        arrow.lineTo(8.8, 9.4);
        arrow.lineTo(12.5, 9.4);
        arrow.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        break;
    }
    case Icon::Round:
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(0xE0, 0x30, 0x20), 1.6));
        p.drawLine(QPointF(8, 8), QPointF(12, 4.5));
        p.setPen(QPen(Qt::white, 1));
        // Five tick marks at -135, -67.5, 0, 67.5 and 135 degrees, with 0 at the top because the
        // line is drawn upward from the centre. Save and restore keep one turn from adding to the
        // next.
        for (int i = 0; i < 5; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(-135 + i * 67.5);
            p.drawLine(QPointF(0, -5.5), QPointF(0, -4));
            p.restore();
        }
        break;
    case Icon::Bar:
        p.setBrush(accent);
        p.drawRect(QRectF(2, 8, 3, 6));
        p.drawRect(QRectF(6.5, 3, 3, 11));
        p.drawRect(QRectF(11, 6, 3, 8));
        break;
    case Icon::Trend:
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
        p.setPen(QPen(accent, 1.6));
        // The y coordinate grows downward, so the point with y 4 is the peak of the curve.
        p.drawPolyline(QPolygonF({{2.5, 11}, {5.5, 7}, {8, 9.5}, {11, 4}, {14, 6}}));
        break;
    case Icon::Display: {
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawRoundedRect(QRectF(0.5, 3.5, 15, 9), 1.5, 1.5);
        QFont f = p.font();
        // A pixel size, not a point size, ties the digits to the 16-unit grid whatever the
        // screen's resolution setting.
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0xFF, 0x40, 0x30));
        p.drawText(QRectF(0.5, 3.5, 15, 9), Qt::AlignCenter, QStringLiteral("88"));
        break;
    }
    case Icon::Led: {
        // The centre lies up and left of the circle's own centre at (8, 8), which gives the lit
        // side. Beyond the radius of 7 the last colour simply continues to the lower right edge.
        QRadialGradient glow(QPointF(6.5, 6.5), 7);
        glow.setColorAt(0, QColor(0xB0, 0xFF, 0xB0));
        glow.setColorAt(1, QColor(0x10, 0x90, 0x20));
        p.setBrush(glow);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        break;
    }
    case Icon::Save:
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.drawRect(QRectF(4, 9, 8, 5.5));
        break;
    case Icon::EditMode:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Both loops take 2, 6, 10 and 14, giving a grid of sixteen dots; the polygon is drawn
        // afterwards so that it covers the dots beneath it.
        for (int x = 2; x <= 14; x += 4)
            for (int y = 2; y <= 14; y += 4)
                p.drawEllipse(QPointF(x, y), 0.9, 0.9);
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(0xF0, 0xC0, 0x30));
        p.drawPolygon(QPolygonF({{4, 14.5}, {4.5, 11}, {12, 3.5}, {14.5, 6}, {7, 13.5}}));
        break;
    case Icon::PanelConfig: {
        p.setBrush(Qt::NoBrush);
        for (int row = 0; row < 3; ++row) {
            const double y = 3.5 + row * 4.5;
            p.setPen(QPen(ink, 1.2));
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.setBrush(accent);
            p.drawRect(QRectF(row == 1 ? 9 : 4, y - 1.8, 3, 3.6));
            p.setBrush(Qt::NoBrush);
        }
        break;
    }
    }
}

} // namespace

QIcon Make(Icon icon)
{
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kSize * scale, kSize * scale);
        // Set before the painter opens, so that the 16 logical units of Draw fill all 32 pixels at
        // scale 2.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        Draw(p, icon);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace GaugeViewIcons
