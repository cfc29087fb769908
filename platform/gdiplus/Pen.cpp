/*
 * Translates the pen's stored settings into a new QPen on each call; dash, cap and join styles
 * without a case of their own fall back to solid, flat and miter.
 */
#include "platform/gdiplus/Pen.h"

namespace Gdiplus {

QPen Pen::ToQPen() const
{
    QPen pen(m_color.ToQColor());
    // A QPen of width 0 is cosmetic and ignores scaling, so zero and negative widths become 1
    // unit.
    pen.setWidthF(m_width <= 0 ? 1.0 : m_width);
    switch (m_dash) {
    // Qt counts dashes in pen widths: at width 2, {3, 1} draws 6 units and skips 2.
    case DashStyleDash:
        pen.setDashPattern({3, 1});
        break;
    case DashStyleDot:
        pen.setDashPattern({1, 1});
        break;
    case DashStyleDashDot:
        pen.setDashPattern({3, 1, 1, 1});
        break;
    case DashStyleDashDotDot:
        pen.setDashPattern({3, 1, 1, 1, 1, 1});
        break;
    default:
        break;
    }
    switch (m_cap) {
    case LineCapSquare:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case LineCapRound:
        pen.setCapStyle(Qt::RoundCap);
        break;
    default:
        pen.setCapStyle(Qt::FlatCap);
        break;
    }
    switch (m_join) {
    case LineJoinBevel:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case LineJoinRound:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    default:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    }
    return pen;
}

} // namespace Gdiplus
