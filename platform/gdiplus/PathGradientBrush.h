#pragma once

#include <optional>
#include <vector>

#include <QPolygonF>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GraphicsPath.h"

namespace Gdiplus {

// A GDI+ path-gradient brush, computed pixel by pixel by us: the colour runs
// from the centre colour at the centre point to the surround colour on the
// brush's own boundary, along rays from the centre point. Focus scales (x, y)
// shrink a copy of the boundary about the centre point; inside it the centre
// colour is flat, and the gradient runs from that copy to the boundary. The
// centre point defaults to the centroid of the boundary. Gamma correction
// interpolates in linear light. The brush keeps its own geometry: filling
// another shape paints it only where it overlaps the brush's boundary
// (WrapModeClamp, the default); the tile modes repeat the brush's bounding
// rectangle. Only the first surround colour counts.
class PathGradientBrush : public Brush {
public:
    explicit PathGradientBrush(const GraphicsPath *path);
    PathGradientBrush(const PointF *points, int count, WrapMode wrapMode = WrapModeClamp);
    PathGradientBrush(const Point *points, int count, WrapMode wrapMode = WrapModeClamp);

    std::unique_ptr<Brush> Clone() const override { return std::make_unique<PathGradientBrush>(*this); }
    QBrush ToQBrush() const override;
    bool PaintsPixels() const override { return true; }
    QImage Render(const QRect &deviceRect, const QTransform &deviceToWorld,
                  const RowSpans *spans = nullptr) const override;

    Status SetCenterColor(const Color &color);
    Status GetCenterColor(Color *color) const;
    // GDI+ shape: `count` in, number used out (at most the boundary's points).
    Status SetSurroundColors(const Color *colors, int *count);
    int GetSurroundColorCount() const { return 1; }
    Status SetCenterPoint(const PointF &point);
    Status SetCenterPoint(const Point &point) { return SetCenterPoint(PointF(REAL(point.X), REAL(point.Y))); }
    Status GetCenterPoint(PointF *point) const;
    Status SetFocusScales(REAL xScale, REAL yScale);
    Status GetFocusScales(REAL *xScale, REAL *yScale) const;
    Status SetGammaCorrection(bool on);
    bool GetGammaCorrection() const { return m_gamma; }
    Status SetWrapMode(WrapMode mode);
    Status GetRectangle(RectF *rect) const;

    // The brush's colour at a point in brush coordinates; none outside the
    // brush (in clamp mode).
    std::optional<Color> ColorAt(double x, double y) const;

private:
    void Init(const QPolygonF &boundary);
    double Reach(double dx, double dy) const; // distance from the centre to the boundary along (dx, dy)
    double ReachExact(double dx, double dy) const;
    double Gauge(double vx, double vy) const; // 1 on the boundary, 0 at the centre
    void BuildTable();

    QPolygonF m_boundary;
    QRectF m_bounds;
    QPointF m_center;
    Color m_centerColor{255, 0, 0, 0};
    Color m_surroundColor{255, 255, 255, 255};
    double m_focusX = 0, m_focusY = 0;
    bool m_gamma = false;
    WrapMode m_wrap = WrapModeClamp;
    std::vector<double> m_reachTable; // by angle, for boundaries with many edges
    struct Edge {
        double ax, ay; // start, relative to the centre point
        double ex, ey; // start to end
        double cross;  // ax * ey - ay * ex
    };
    std::vector<Edge> m_edges;
};

} // namespace Gdiplus
