/*
 * Combines world-coordinate areas, each held as a painter path plus an infinite flag. While the
 * flag is set the path does not describe the area, so code must test the flag first or go through
 * ToQPainterPath, which substitutes a huge finite rectangle. Intersect and Union handle infinite
 * operands exactly; Xor, Exclude and Complement compute with that rectangle and leave a finite
 * region.
 */
#include "platform/gdiplus/GdipRegion.h"

#include <cmath>

namespace Gdiplus {

namespace {
// Centred on the origin, reaching 4194304 units each way.
const QRectF kInfinite(-4194304.0, -4194304.0, 8388608.0, 8388608.0);
}

Region::Region(const RectF &rect) : m_infinite(false)
{
    m_path.addRect(rect.ToQ());
}

Region::Region(const Rect &rect) : m_infinite(false)
{
    m_path.addRect(rect.ToQ());
}

// A null path gives an empty region, not an infinite one, so intersecting with it leaves nothing.
Region::Region(const GraphicsPath *path) : m_infinite(false)
{
    if (path)
        m_path = path->ToQPainterPath();
}

Region::Region(const GdiRegion &region) : m_infinite(false)
{
    m_path.addRegion(region.ToQRegion());
}

QPainterPath Region::ToQPainterPath() const
{
    if (!m_infinite)
        return m_path;
    QPainterPath p;
    p.addRect(kInfinite);
    return p;
}

Status Region::MakeInfinite()
{
    m_path = QPainterPath();
    m_infinite = true;
    return Ok;
}

Status Region::MakeEmpty()
{
    m_path = QPainterPath();
    m_infinite = false;
    return Ok;
}

Status Region::Intersect(const Region &other)
{
    // An infinite operand changes nothing in an intersection; if this region is the infinite one,
    // the result is simply the other.
    if (other.m_infinite)
        return Ok;
    if (m_infinite) {
        *this = other;
        return Ok;
    }
    m_path = m_path.intersected(other.m_path);
    return Ok;
}

Status Region::Union(const Region &other)
{
    if (m_infinite)
        return Ok;
    if (other.m_infinite)
        return MakeInfinite();
    m_path = m_path.united(other.m_path);
    return Ok;
}

Status Region::Xor(const Region &other)
{
    const QPainterPath a = ToQPainterPath(), b = other.ToQPainterPath();
    // The union less the overlap. Both paths were copied first, so a region may be combined with
    // itself, which leaves it empty.
    m_path = a.united(b).subtracted(a.intersected(b));
    m_infinite = false;
    return Ok;
}

Status Region::Exclude(const Region &other)
{
    // Cutting from an infinite region leaves the huge rectangle with a hole, and IsInfinite
    // answers false from then on.
    m_path = ToQPainterPath().subtracted(other.ToQPainterPath());
    m_infinite = false;
    return Ok;
}

Status Region::Complement(const Region &other)
{
    m_path = other.ToQPainterPath().subtracted(ToQPainterPath());
    m_infinite = false;
    return Ok;
}

Status Region::Translate(REAL dx, REAL dy)
{
    // An infinite region looks the same wherever it is moved.
    if (!m_infinite)
        m_path.translate(dx, dy);
    return Ok;
}

bool Region::IsVisible(REAL x, REAL y, const Graphics *) const
{
    return m_infinite || m_path.contains(QPointF(x, y));
}

bool Region::IsEmpty(const Graphics *) const
{
    // A path without width or height, such as a straight line, counts as empty too.
    return !m_infinite && m_path.boundingRect().isEmpty();
}

Status Region::GetBounds(RectF *rect, const Graphics *) const
{
    if (!rect)
        return InvalidParameter;
    const QRectF r = m_infinite ? kInfinite : m_path.boundingRect();
    *rect = RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height()));
    return Ok;
}

Status Region::GetBounds(Rect *rect, const Graphics *) const
{
    if (!rect)
        return InvalidParameter;
    const QRectF r = m_infinite ? kInfinite : m_path.boundingRect();
    // Rounding outwards keeps the whole area inside: edges at 1.2 and 3.5 give left 1 and width 4
    // - 1 = 3.
    const int l = static_cast<int>(std::floor(r.left())), t = static_cast<int>(std::floor(r.top()));
    *rect = Rect(l, t, static_cast<int>(std::ceil(r.right())) - l, static_cast<int>(std::ceil(r.bottom())) - t);
    return Ok;
}

} // namespace Gdiplus
