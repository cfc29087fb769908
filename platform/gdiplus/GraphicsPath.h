/*
 * Wraps a QPainterPath behind GDI+ style calls: the Add methods extend it, some overloads just
 * unpack a rectangle or a pair of points for the main ones, and ToQPainterPath gives access to the
 * result.
 */
#pragma once

#include <memory>

#include <QPainterPath>

#include "platform/gdiplus/GdiplusTypes.h"

namespace Gdiplus {

// A GDI+ path: figures of lines, arcs and curves. Lines, arcs and Béziers
// join the open figure (a line from its last point); ellipses, rectangles,
// polygons and pies are closed figures of their own.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);

    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(const PointF &a, const PointF &b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF *points, int count);
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF &r, REAL startAngle, REAL sweepAngle)
    {
        return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status AddBezier(const PointF &p1, const PointF &p2, const PointF &p3, const PointF &p4);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(const RectF &r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddRectangle(const RectF &r);
    Status AddPolygon(const PointF *points, int count);
    Status AddPolygon(const Point *points, int count);
    Status AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddPath(const GraphicsPath &other, bool connect);
    Status StartFigure();
    Status CloseFigure();
    Status Reset();

    void SetFillMode(FillMode mode);
    FillMode GetFillMode() const { return m_fillMode; }
    Status GetBounds(RectF *bounds) const;
    bool IsVisible(REAL x, REAL y) const;
    // Counts Qt's path elements: a move or a line is one, a Bézier curve three, so a path holding
    // a single AddBezier counts 4.
    int GetPointCount() const { return m_path.elementCount(); }
    std::unique_ptr<GraphicsPath> Clone() const { return std::make_unique<GraphicsPath>(*this); }

    // A reference to the live member: it follows later changes and must not outlive this object.
    const QPainterPath &ToQPainterPath() const { return m_path; }

private:
    void JoinTo(const QPointF &p);

    QPainterPath m_path;
    // Must agree with the fill rule inside m_path.
    FillMode m_fillMode;
    // True while the next line, arc or Bézier should connect to the last point; false on a new
    // path and after a closed shape.
    bool m_figureOpen = false;
};

} // namespace Gdiplus
