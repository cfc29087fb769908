/*
 * Holds the settings of a pen as plain values; the setters just store them and return Ok, and
 * ToQPen builds a fresh QPen from whatever they hold at that moment.
 */
#pragma once

#include <QPen>

#include "platform/gdiplus/GdiplusTypes.h"

namespace Gdiplus {

// A GDI+ pen: colour (with alpha), width in world units, dash style, caps and join.
class Pen {
public:
    explicit Pen(const Color &color, REAL width = 1.0f) : m_color(color), m_width(width) {}

    Status SetColor(const Color &color)
    {
        m_color = color;
        return Ok;
    }
    Color GetColor() const { return m_color; }
    Status SetWidth(REAL width)
    {
        // Stored as given; ToQPen replaces a width of 0 or less by 1.
        m_width = width;
        return Ok;
    }
    REAL GetWidth() const { return m_width; }
    Status SetDashStyle(DashStyle style)
    {
        m_dash = style;
        return Ok;
    }
    Status SetLineCap(LineCap startCap, LineCap endCap, int /*dashCap*/)
    {
        // A QPen has one cap style for both ends, so a single value is kept and the end cap wins
        // here; with SetStartCap and SetEndCap the later call does.
        m_cap = endCap;
        (void)startCap;
        return Ok;
    }
    Status SetStartCap(LineCap cap)
    {
        m_cap = cap;
        return Ok;
    }
    Status SetEndCap(LineCap cap)
    {
        m_cap = cap;
        return Ok;
    }
    Status SetLineJoin(LineJoin join)
    {
        m_join = join;
        return Ok;
    }

    QPen ToQPen() const;

private:
    Color m_color;
    REAL m_width;
    DashStyle m_dash = DashStyleSolid;
    LineCap m_cap = LineCapFlat;
    LineJoin m_join = LineJoinMiter;
};

} // namespace Gdiplus
