/*
 * Builds pixel regions on QRegion and applies them to widgets as masks. Rect and Ellipse put
 * swapped edges in order and answer an empty region for a box without area. Combine stores what
 * Combined computes and then classifies it by its rectangle count.
 */
#include "platform/gdi/GdiRegion.h"

#include <algorithm>

#include <QPolygon>
#include <QWidget>

GdiRegion GdiRegion::Rect(int left, int top, int right, int bottom)
{
    // The edges may come in either order: left 10 and right 4 become 4 and 10, a region covering
    // columns 4 to 9.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right == left || bottom == top)
        return {};
    return GdiRegion(QRegion(left, top, right - left, bottom - top));
}

GdiRegion GdiRegion::Ellipse(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right == left || bottom == top)
        return {};
    return GdiRegion(QRegion(left, top, right - left, bottom - top, QRegion::Ellipse));
}

GdiRegion GdiRegion::Polygon(const std::vector<QPoint> &points, int fillMode)
{
    // Fewer than three points enclose no area.
    if (points.size() < 3)
        return {};
    QPolygon polygon;
    for (const QPoint &p : points)
        polygon << p;
    // A fill mode other than WINDING falls back to odd-even, which leaves areas enclosed an even
    // number of times as holes.
    return GdiRegion(QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill));
}

GdiRegion GdiRegion::RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    GdiRegion r = Rect(left, top, right, bottom);
    if (r.IsEmpty())
        return r;
    // The corner ellipse cannot exceed the box: in a box 20 wide, an ellipse width of 50 becomes
    // 20 and the left and right corners meet.
    const int w = std::min(std::max(ellipseWidth, 0), right - left);
    const int h = std::min(std::max(ellipseHeight, 0), bottom - top);
    // Below 2 pixels the integer half is 0, so there is no corner to round and the plain rectangle
    // stands.
    if (w < 2 || h < 2)
        return r;
    // Two crossing bars leave out only the corners, which the four ellipses then fill. The halves
    // are whole pixels: w = 5 takes 2 columns off each side.
    QRegion shape(left + w / 2, top, right - left - w / 2 * 2, bottom - top);
    shape += QRegion(left, top + h / 2, right - left, bottom - top - h / 2 * 2);
    shape += QRegion(left, top, w, h, QRegion::Ellipse);
    shape += QRegion(right - w, top, w, h, QRegion::Ellipse);
    shape += QRegion(left, bottom - h, w, h, QRegion::Ellipse);
    shape += QRegion(right - w, bottom - h, w, h, QRegion::Ellipse);
    return GdiRegion(shape);
}

GdiRegion GdiRegion::Combined(const GdiRegion &a, const GdiRegion &b, int mode)
{
    switch (mode) {
    case RGN_AND:
        return GdiRegion(a.m_region.intersected(b.m_region));
    case RGN_OR:
        return GdiRegion(a.m_region.united(b.m_region));
    case RGN_XOR:
        return GdiRegion(a.m_region.xored(b.m_region));
    case RGN_DIFF:
        return GdiRegion(a.m_region.subtracted(b.m_region));
    // An unknown mode acts like RGN_COPY: the result is a, and b is ignored.
    case RGN_COPY:
    default:
        return a;
    }
}

// Combined returns a separate value before the assignment, so a or b may be this same object.
int GdiRegion::Combine(const GdiRegion &a, const GdiRegion &b, int mode)
{
    *this = Combined(a, b, mode);
    if (m_region.isEmpty())
        return NULLREGION;
    // The count is of the rectangles QRegion splits the area into; an L shape needs two and so is
    // complex.
    return m_region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void SetWindowRgn(QWidget *window, const GdiRegion &region, bool redraw)
{
    if (!window)
        return;
    if (region.IsEmpty())
        window->clearMask();
    else
        window->setMask(region.ToQRegion());
    if (redraw)
        window->update();
}
