/*
 * Paints each tool-bar image with vector calls on a small transparent pixmap and hands it back as
 * an icon. Make owns the pixmap and the painter, and Draw picks the shapes by the enum value,
 * leaving windows and arrows to two helpers. The painter's pen and brush are the shared state:
 * they stay set from one call to the next, so a case sets its own before it draws, and again after
 * a helper. Later shapes cover earlier ones, which makes the order of the calls part of each
 * picture.
 */
#include "shell/MainToolBarIcons.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace MainToolBarIcons {

namespace {

// Sizes the pixmap only. The coordinates below are written for 24 units and nothing scales them,
// so another value here would crop the images or leave a margin.
constexpr int kSize = 24;
const QColor kInk(0x2E, 0x2E, 0x2E);
const QColor kBlue(0x1E, 0x6C, 0xC8);
const QColor kPaper(0xFA, 0xFA, 0xFA);
const QColor kYellow(0xF0, 0xC0, 0x40);
const QColor kRed(0xD0, 0x30, 0x28);
const QColor kGreen(0x2E, 0xA0, 0x3C);

// Expects r on half coordinates: a 1-wide pen centred on 3.5 covers exactly the pixel from 3 to 4,
// so the outline stays sharp under antialiasing. Leaves the ink pen and the paper brush set.
void Window(QPainter &p, QRectF r, bool active = true)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
    // Moves in by half a unit to lie inside the outline on whole pixels: for a rectangle at (3.5,
    // 4.5) and 17 wide, the strip runs from x 4 to 20 and y 5 to 8. fillRect uses neither pen nor
    // brush.
    p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 3), active ? kBlue : QColor(0x90, 0x90, 0x90));
}

// The two outlines mirror each other about x = 12 (x becomes 24 - x, so the tip at 4 goes to 20);
// a change to one needs the same change in the other.
void Arrow(QPainter &p, bool left)
{
    QPainterPath path;
    if (left) {
        path.moveTo(4, 12);
        path.lineTo(12, 4);
        path.lineTo(12, 9);
        path.lineTo(20, 9);
        path.lineTo(20, 15);
        path.lineTo(12, 15);
        path.lineTo(12, 20);
    } else {
        path.moveTo(20, 12);
        path.lineTo(12, 4);
        path.lineTo(12, 9);
        path.lineTo(4, 9);
        path.lineTo(4, 15);
        path.lineTo(12, 15);
        path.lineTo(12, 20);
    }
    // Joins the last point to the tip; the fill would close by itself, but the outline would lack
    // that edge.
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kBlue);
    p.drawPath(path);
}

// Has no default case: a value outside the enum leaves the surface as it was, which for Make means
// a fully transparent image.
void Draw(QPainter &p, Icon icon)
{
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case Icon::FileManager:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kYellow.darker(110));
        p.drawRect(QRectF(2.5, 5.5, 8, 3));
        p.setBrush(kYellow);
        // Drawn after the darker tab, whose lower edge at y 8.5 disappears under this body
        // starting at 7.5.
        p.drawRect(QRectF(2.5, 7.5, 19, 13));
        p.setPen(QPen(kInk, 1.2));
        for (int y : {11, 14, 17})
            p.drawLine(QPointF(6, y), QPointF(18, y));
        break;
    case Icon::TreeView:
        p.setPen(QPen(kInk, 1.2));
        // The connecting lines come first so that the boxes cover their ends; the branches at y 12
        // and 19 meet the middle of the two right-hand boxes.
        p.drawLine(QPointF(6, 6), QPointF(6, 19));
        p.drawLine(QPointF(6, 12), QPointF(12, 12));
        p.drawLine(QPointF(6, 19), QPointF(12, 19));
        p.setBrush(kYellow);
        p.setPen(QPen(kInk, 1));
        p.drawRect(QRectF(2.5, 2.5, 8, 5));
        p.drawRect(QRectF(12.5, 9.5, 9, 5));
        p.drawRect(QRectF(12.5, 16.5, 9, 5));
        break;
    case Icon::DeviceManager:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0x40, 0x48, 0x50));
        p.drawRect(QRectF(6.5, 6.5, 11, 11));
        p.setPen(QPen(kInk, 1.4));
        for (int i = 0; i < 3; ++i) {
            // Gives 9, 12 and 15, spaced evenly about the centre; each pass draws one pin on each
            // of the four sides.
            const double c = 9 + i * 3;
            p.drawLine(QPointF(c, 3), QPointF(c, 6));
            p.drawLine(QPointF(c, 18), QPointF(c, 21));
            p.drawLine(QPointF(3, c), QPointF(6, c));
            p.drawLine(QPointF(18, c), QPointF(21, c));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(12, 12), 2, 2);
        break;
    case Icon::TableView:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(2.5, 3.5, 19, 17));
        p.fillRect(QRectF(3, 4, 18, 4), kBlue);
        // Lines at 8.5, 12.5 and 16.5: the first closes off the header band, and with the frame's
        // bottom at 20.5 the rows are equally high.
        for (int y : {8, 12, 16})
            p.drawLine(QPointF(2.5, y + 0.5), QPointF(21.5, y + 0.5));
        p.drawLine(QPointF(9.5, 3.5), QPointF(9.5, 20.5));
        break;
    case Icon::Histogram:
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(2.5, 21.5), QPointF(21.5, 21.5));
        p.setBrush(kBlue);
        // Top plus height is 21.5 for each bar, the height of the base line, so a bar made taller
        // must also start higher.
        p.drawRect(QRectF(3.5, 13.5, 4, 8));
        p.drawRect(QRectF(8.5, 5.5, 4, 16));
        p.drawRect(QRectF(13.5, 9.5, 4, 12));
        p.setBrush(kBlue.lighter(140));
        p.drawRect(QRectF(18.5, 16.5, 3, 5));
        break;
    case Icon::Gauges: {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.setPen(QPen(Qt::white, 1.2));
        for (int i = 0; i < 7; ++i) {
            // Each tick needs a fresh transformation. Without save and restore the shifts and
            // turns would add up, and the needle drawn afterwards would be displaced too.
            p.save();
            p.translate(12, 12);
            // Runs from -135 to 135 degrees, clockwise from straight up: i = 3 gives 0, the top
            // tick, and the gap stays at the bottom.
            p.rotate(-135 + i * 45);
            p.drawLine(QPointF(0, -8), QPointF(0, -6));
            p.restore();
        }
        p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::RoundCap));
        // Points 45 degrees to the right of straight up, at the tick of i = 4. The hub comes last
        // to cover the needle's start.
        p.drawLine(QPointF(12, 12), QPointF(17, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
        break;
    }
    case Icon::Graph:
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(3, 3), QPointF(3, 21));
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        p.setPen(QPen(kBlue, 1.8));
        // y grows downwards, so (15, 6) is the peak of this trace. A polyline is not filled,
        // whatever the brush.
        p.drawPolyline(QPolygonF({{4, 18}, {8, 12}, {11, 14}, {15, 6}, {20, 9}}));
        p.setPen(QPen(kRed, 1.4));
        p.drawPolyline(QPolygonF({{4, 19}, {9, 17}, {13, 18}, {17, 13}, {20, 14}}));
        break;
    case Icon::SaveWorkspace:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawRect(QRectF(3.5, 3.5, 17, 17));
        p.setBrush(kPaper);
        p.drawRect(QRectF(6.5, 3.5, 11, 7));
        p.fillRect(QRectF(13, 5, 2.5, 4), kInk);
        p.setBrush(QColor(0xE0, 0xE0, 0xE0));
        // Ends at y 20.5 like the body, so the two bottom outlines fall on each other.
        p.drawRect(QRectF(6.5, 13.5, 11, 7));
        break;
    case Icon::CloseWindow:
        Window(p, QRectF(3.5, 4.5, 17, 15));
        // Must follow Window, which leaves its own thin pen set. The cross starts at y 10, low
        // enough for its round caps to stay clear of the title strip ending at 8.
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.5, 10), QPointF(15.5, 17));
        p.drawLine(QPointF(15.5, 10), QPointF(8.5, 17));
        break;
    case Icon::PreviousWindow:
        Arrow(p, true);
        break;
    case Icon::NextWindow:
        Arrow(p, false);
        break;
    case Icon::Cascade:
        // Painted from back to front, each window 4 units further right and down; only the front
        // one is active. It is 11 wide instead of 12 to end at 21.5.
        Window(p, QRectF(2.5, 2.5, 12, 10), false);
        Window(p, QRectF(6.5, 6.5, 12, 10), false);
        Window(p, QRectF(10.5, 10.5, 11, 10));
        break;
    case Icon::TileHorizontal:
        // The first tile ends at 11.5 and the second starts at 12.5, so their one-pixel outlines
        // lie side by side without overlapping.
        Window(p, QRectF(3.5, 2.5, 17, 9));
        Window(p, QRectF(3.5, 12.5, 17, 9), false);
        break;
    case Icon::TileVertical:
        Window(p, QRectF(2.5, 3.5, 9, 17));
        Window(p, QRectF(12.5, 3.5, 9, 17), false);
        break;
    case Icon::Sample:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(4.5, 4.5, 15, 15));
        p.setPen(Qt::NoPen);
        // An alpha of 110 out of 255 lets the red show through the highlight.
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 110));
        p.drawEllipse(QRectF(8, 7, 5, 4));
        break;
    case Icon::LoadControl:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0xB8, 0xB8, 0xB8));
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawEllipse(QRectF(7.5, 7.5, 9, 9));
        p.setPen(QPen(kYellow, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(12, 5));
        break;
    case Icon::DynoBrake: {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // The offset of 22.5 degrees puts flat sides at the top, bottom, left and right:
            // corners 0 and 7 share x of about 20.8, with y at about 15.6 and 8.4.
            const double a = (22.5 + i * 45) * 3.14159265 / 180.0;
            octagon << QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
        }
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawPolygon(octagon);
        p.setPen(QPen(Qt::white, 2.4));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    }
    case Icon::Trimbay:
        p.setPen(QPen(kInk, 1));
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                // Runs from 0 to 6 along the diagonal, so the colours form slanted bands; only the
                // cell at row 3, column 3 reaches 6 and turns red.
                const int level = row + col;
                const QColor cell = level < 2 ? kBlue : level < 4 ? kGreen : level < 6 ? kYellow : kRed;
                p.setBrush(cell);
                // Cells are as wide as their spacing, so neighbours share one grid line.
                p.drawRect(QRectF(2.5 + col * 5, 2.5 + row * 5, 5, 5));
            }
        break;
    case Icon::LogOptions:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 2.5, 13, 18));
        p.setPen(QPen(kInk, 1.1));
        for (int y : {7, 10, 13})
            p.drawLine(QPointF(7, y), QPointF(15, y));
        p.setPen(QPen(kInk, 1));
        p.setBrush(kYellow);
        p.drawEllipse(QRectF(12.5, 12.5, 9, 9));
        p.setBrush(kPaper);
        // The hole is filled with the paper colour, not cut out; it hides the page's right edge,
        // which runs behind it at x 17.5.
        p.drawEllipse(QRectF(15.5, 15.5, 3, 3));
        break;
    case Icon::LiveChannels:
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(12, 15), 3, 3);
        p.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 2; ++i) {
            p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap));
            // Radii 7 and 11 about the dot's own centre (12, 15), so the outer arc peaks at y 4.
            const double r = 3 + i * 4.0;
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock: 40 to 140 degrees is centred on straight up.
            p.drawArc(QRectF(12 - r, 15 - r, 2 * r, 2 * r), 40 * 16, 100 * 16);
        }
        p.setPen(QPen(kInk, 1.4));
        p.drawLine(QPointF(12, 18), QPointF(12, 22));
        break;
    case Icon::LoggedChannels:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0x50, 0x50, 0x58));
        p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2, 2);
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(5.5, 8.5, 5, 5));
        p.drawEllipse(QRectF(13.5, 8.5, 5, 5));
        p.drawLine(QPointF(8, 16), QPointF(16, 16));
        break;
    case Icon::ReplayStop:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kInk);
        p.drawRect(QRectF(6.5, 6.5, 11, 11));
        break;
    case Icon::ReplayPlay: {
        QPainterPath path;
        path.moveTo(7, 5);
        path.lineTo(19, 12);
        path.lineTo(7, 19);
        path.closeSubpath();
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGreen);
        p.drawPath(path);
        break;
    }
    case Icon::ReplayPause:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kInk);
        p.drawRect(QRectF(6.5, 5.5, 4, 13));
        p.drawRect(QRectF(13.5, 5.5, 4, 13));
        break;
    case Icon::ReplayLoop: {
        // A circle of arrows: most of a ring with a head at its end.
        p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Goes counter-clockwise from 100 degrees to 390, that is 30, leaving a gap of 70 degrees
        // at the upper right. The head sits at the 100 degree end and points right into the gap,
        // which reads as clockwise.
        p.drawArc(QRectF(5, 5, 14, 14), 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(10.5, 1.5);
        head.lineTo(15.5, 5.5);
        head.lineTo(10.5, 9.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(head);
        break;
    }
    case Icon::ReplayInterpolate:
        // Samples joined by a line between them.
        p.setPen(QPen(kBlue, 1.6));
        p.drawLine(QPointF(4, 17), QPointF(12, 9));
        p.drawLine(QPointF(12, 9), QPointF(20, 13));
        p.setPen(QPen(kInk, 1));
        p.setBrush(kPaper);
        // These centres repeat the line ends above and must move with them; drawn last, the filled
        // circles hide the joints.
        for (const QPointF &c : {QPointF(4, 17), QPointF(12, 9), QPointF(20, 13)})
            p.drawEllipse(c, 2.5, 2.5);
        break;
    }
}

} // namespace

// Draws anew on each call and keeps no cache. QPixmap needs the GUI application object to exist
// first.
QIcon Make(Icon icon)
{
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon; a pixmap
        // should not be handed on while it is being painted.
        QPainter p(&pixmap);
        Draw(p, icon);
    }
    return QIcon(pixmap);
}

} // namespace MainToolBarIcons
