#pragma once

#include <memory>

#include <QPainterPath>

#include "platform/gdi/GdiRegion.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

class Graphics;

// A GDI+ region: an area in world coordinates, built from rectangles and
// paths and combined; a new region is infinite.
class Region {
public:
    Region() = default; // infinite
    explicit Region(const RectF &rect);
    explicit Region(const Rect &rect);
    explicit Region(const GraphicsPath *path);
    explicit Region(const GdiRegion &region); // as GDI+ makes one from a region handle

    Status MakeInfinite();
    Status MakeEmpty();
    Status Intersect(const Region &other);
    Status Intersect(const Rect &rect) { return Intersect(Region(rect)); }
    Status Intersect(const RectF &rect) { return Intersect(Region(rect)); }
    Status Intersect(const GraphicsPath *path) { return Intersect(Region(path)); }
    Status Union(const Region &other);
    Status Union(const Rect &rect) { return Union(Region(rect)); }
    Status Union(const RectF &rect) { return Union(Region(rect)); }
    Status Union(const GraphicsPath *path) { return Union(Region(path)); }
    Status Xor(const Region &other);
    Status Exclude(const Region &other);
    Status Exclude(const Rect &rect) { return Exclude(Region(rect)); }
    Status Complement(const Region &other); // other minus this
    Status Translate(REAL dx, REAL dy);

    bool IsVisible(REAL x, REAL y, const Graphics *g = nullptr) const;
    bool IsVisible(const Point &p, const Graphics *g = nullptr) const { return IsVisible(REAL(p.X), REAL(p.Y), g); }
    bool IsEmpty(const Graphics *g = nullptr) const;
    bool IsInfinite(const Graphics *g = nullptr) const { return m_infinite; }
    Status GetBounds(Rect *rect, const Graphics *g = nullptr) const;
    Status GetBounds(RectF *rect, const Graphics *g = nullptr) const;
    std::unique_ptr<Region> Clone() const { return std::make_unique<Region>(*this); }

    // The area as a path (an infinite region answers a very large rectangle).
    QPainterPath ToQPainterPath() const;

private:
    QPainterPath m_path;
    bool m_infinite = true;
};

} // namespace Gdiplus
