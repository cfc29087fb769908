/*
 * Computes the colour of a gradient that runs from a centre point to a polygon, one pixel at a
 * time. The constructors flatten their input to a polygon and pass it to Init, which picks the
 * centre and calls BuildTable. Render maps pixel centres to brush coordinates and asks ColorAt,
 * which folds tiles, uses Gauge to measure the point against the boundary and blends the two
 * colours. The edges and the reach table are stored relative to the centre, so a change of
 * m_center must be followed by BuildTable; colours, focus scales and wrap mode are read at lookup
 * time.
 */
#include "platform/gdiplus/PathGradientBrush.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus {

namespace {

// Steps over the pseudo-angle range [0, 4), so 1024 per quadrant.
constexpr int kTableSize = 4096;
// Up to this many points, Reach tests the edges directly and no table is built.
constexpr int kExactEdgeLimit = 32;

// Weights each edge by the cross product of its ends. The cross products add up to twice the
// signed area, hence 3 * area below, and the sign cancels for either winding. The square (0,0),
// (2,0), (2,2), (0,2) gives area 8 and cx 24, so x = 24 / 24 = 1.
QPointF Centroid(const QPolygonF &poly)
{
    double area = 0, cx = 0, cy = 0;
    const int n = poly.size();
    for (int i = 0; i < n; ++i) {
        const QPointF &a = poly[i];
        const QPointF &b = poly[(i + 1) % n];
        const double cross = a.x() * b.y() - b.x() * a.y();
        area += cross;
        cx += (a.x() + b.x()) * cross;
        cy += (a.y() + b.y()) * cross;
    }
    if (std::fabs(area) < 1e-9)
        return poly.boundingRect().center();
    return QPointF(cx / (3.0 * area), cy / (3.0 * area));
}

// A cheap monotonic stand-in for the angle of (dx, dy), in [0, 4).
double PseudoAngle(double dx, double dy)
{
    // The quadrants follow each other in steps of one: (1, 1) gives 0.5, (-1, 0) gives 2 and (1,
    // -1) gives 3.5.
    const double s = std::fabs(dx) + std::fabs(dy);
    if (s <= 0)
        return 0;
    if (dy >= 0)
        return dx >= 0 ? dy / s : 1 - dx / s;
    return dx < 0 ? 2 - dy / s : 3 + dx / s;
}

// The direction (not normalised) of a pseudo-angle.
QPointF PseudoDirection(double p)
{
    // The inverse of PseudoAngle, on the diamond |x| + |y| = 1: 2.5 gives (-0.5, -0.5).
    if (p < 1)
        return QPointF(1 - p, p);
    if (p < 2)
        return QPointF(-(p - 1), 1 - (p - 1));
    if (p < 3)
        return QPointF(-(1 - (p - 2)), -(p - 2));
    return QPointF(p - 3, -(1 - (p - 3)));
}

double Mod(double v, double m)
{
    // fmod keeps the sign of v: -30 over 100 gives -30, moved up to 70 here.
    const double r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

// The directions of the reach table, normalised; the same for every brush.
const std::vector<QPointF> &TableDirections()
{
    // Built on the first call and then shared. Unit length makes the t that Crossing returns a
    // plain distance.
    static const std::vector<QPointF> directions = [] {
        std::vector<QPointF> d(kTableSize);
        for (int i = 0; i < kTableSize; ++i) {
            const QPointF p = PseudoDirection(4.0 * i / kTableSize);
            const double len = std::hypot(p.x(), p.y());
            d[static_cast<size_t>(i)] = QPointF(p.x() / len, p.y() / len);
        }
        return d;
    }();
    return directions;
}

// Where the ray centre + t (dx, dy), t > 0, crosses one edge (0: it does
// not): t = cross / den and the edge parameter u = un / den, with the
// divisions left for the edges the ray can cross.
template <class Edge> double Crossing(const Edge &e, double dx, double dy)
{
    const double den = dx * e.ey - dy * e.ex;
    if (std::fabs(den) < 1e-12)
        return 0;
    const double un = e.ax * dy - e.ay * dx;
    const double scale = std::fabs(den);
    const double tn = den > 0 ? e.cross : -e.cross;
    const double uu = den > 0 ? un : -un; // u * |den|
    // Compares before dividing, with the sign of den folded in. The small slack at both ends keeps
    // a ray through a shared corner from slipping between two edges. The edge (10,-5) to (10,5)
    // and the ray (1, 0) give den 10, cross 100 and un 5, so t = 10 and u = 0.5.
    if (tn <= 0 || uu < -1e-9 * scale || uu > (1 + 1e-9) * scale)
        return 0;
    const double t = e.cross / den;
    const double u = un / den;
    return t > 0 && u >= -1e-9 && u <= 1 + 1e-9 ? t : 0;
}

} // namespace

PathGradientBrush::PathGradientBrush(const GraphicsPath *path)
{
    // A null path leaves the polygon empty, and ColorAt then has no colour to give.
    QPolygonF poly;
    if (path)
        poly = path->ToQPainterPath().toFillPolygon();
    Init(poly);
}

PathGradientBrush::PathGradientBrush(const PointF *points, int count, WrapMode wrapMode) : m_wrap(wrapMode)
{
    QPolygonF poly;
    for (int i = 0; points && i < count; ++i)
        poly << points[i].ToQ();
    Init(poly);
}

PathGradientBrush::PathGradientBrush(const Point *points, int count, WrapMode wrapMode) : m_wrap(wrapMode)
{
    QPolygonF poly;
    for (int i = 0; points && i < count; ++i)
        poly << points[i].ToQ();
    Init(poly);
}

void PathGradientBrush::Init(const QPolygonF &boundary)
{
    m_boundary = boundary;
    // Drop the closing point a fill polygon repeats.
    if (m_boundary.size() > 1 && m_boundary.first() == m_boundary.last())
        m_boundary.removeLast();
    m_bounds = m_boundary.boundingRect();
    // Needs m_bounds, and must come before BuildTable, which measures from the centre.
    m_center = m_boundary.size() >= 3 ? Centroid(m_boundary) : m_bounds.center();
    BuildTable();
}

void PathGradientBrush::BuildTable()
{
    // The edges relative to the centre, for the ray casts of every pixel.
    m_edges.clear();
    const int n = m_boundary.size();
    m_edges.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QPointF &a = m_boundary[i];
        const QPointF &b = m_boundary[(i + 1) % n];
        const double ax = a.x() - m_center.x(), ay = a.y() - m_center.y();
        const double ex = b.x() - a.x(), ey = b.y() - a.y();
        m_edges.push_back(Edge{ax, ay, ex, ey, ax * ey - ay * ex});
    }
    m_reachTable.clear();
    // The table was cleared above, and an empty one tells Reach to use ReachExact.
    if (m_boundary.size() <= kExactEdgeLimit)
        return;
    // Each edge is tried only for the directions it faces (the shorter way
    // round between its ends, one step wider on either side): the same
    // farthest crossing as trying every edge for every direction.
    m_reachTable.assign(kTableSize, 0.0);
    const std::vector<QPointF> &directions = TableDirections();
    for (const Edge &e : m_edges) {
        if (e.cross == 0)
            continue; // on a line through the centre: never crossed
        const double pa = PseudoAngle(e.ax, e.ay), pb = PseudoAngle(e.ax + e.ex, e.ay + e.ey);
        // Ends at 3.9 and 0.1 give a span of -3.8, which becomes 0.2 across the wrap at 4.
        double from = pa, span = pb - pa;
        if (span > 2)
            span -= 4;
        else if (span < -2)
            span += 4;
        if (span < 0) {
            from = pb;
            span = -span;
        }
        // Can be -1, or run past the end with k added; the double modulo below brings it back into
        // the table.
        const int first = static_cast<int>(std::floor(from / 4.0 * kTableSize)) - 1;
        const int count = std::min(kTableSize, static_cast<int>(std::ceil(span / 4.0 * kTableSize)) + 3);
        for (int k = 0; k < count; ++k) {
            const size_t i = static_cast<size_t>(((first + k) % kTableSize + kTableSize) % kTableSize);
            const double t = Crossing(e, directions[i].x(), directions[i].y());
            // A concave boundary can be crossed more than once in a direction; the farthest
            // crossing counts.
            if (t > m_reachTable[i])
                m_reachTable[i] = t;
        }
    }
}

double PathGradientBrush::ReachExact(double dx, double dy) const
{
    // Stays 0 where no edge lies in that direction, as can happen with a centre outside the
    // polygon.
    double best = 0;
    for (const Edge &e : m_edges)
        best = std::max(best, Crossing(e, dx, dy));
    return best;
}

double PathGradientBrush::Reach(double dx, double dy) const
{
    if (m_reachTable.empty())
        return ReachExact(dx, dy);
    // Direction (0, 1) has pseudo-angle 1 and lands on entry 1024. In between, the two neighbours
    // are blended, and Mod lets the last entry blend with entry 0.
    const double f = PseudoAngle(dx, dy) / 4.0 * kTableSize;
    const int i0 = static_cast<int>(std::floor(f));
    const double w = f - i0;
    const double r0 = m_reachTable[static_cast<size_t>(Mod(i0, kTableSize))];
    const double r1 = m_reachTable[static_cast<size_t>(Mod(i0 + 1, kTableSize))];
    if (r0 <= 0 || r1 <= 0)
        return w < 0.5 ? r0 : r1; // at the edge of a corner centre: no blending across it
    return r0 + (r1 - r0) * w;
}

double PathGradientBrush::Gauge(double vx, double vy) const
{
    const double len = std::sqrt(vx * vx + vy * vy);
    if (len < 1e-12)
        return 0;
    const double reach = Reach(vx / len, vy / len);
    // Nothing to reach this way: infinity puts the point outside.
    if (reach <= 1e-12)
        return HUGE_VAL;
    return len / reach;
}

std::optional<Color> PathGradientBrush::ColorAt(double x, double y) const
{
    if (m_boundary.size() < 3)
        return std::nullopt;
    // Folds the point into the bounding box. With width 100 and a flipped x, rx = 130 lies in tile
    // 1 at 30 and becomes 70; rx = -30 lies in tile -1 at 70 and becomes 30. An empty box is left
    // out, as Mod would divide by zero.
    if (m_wrap != WrapModeClamp && m_bounds.width() > 0 && m_bounds.height() > 0) {
        const double w = m_bounds.width(), h = m_bounds.height();
        const double rx = x - m_bounds.left(), ry = y - m_bounds.top();
        const long tileX = static_cast<long>(std::floor(rx / w)), tileY = static_cast<long>(std::floor(ry / h));
        double lx = Mod(rx, w), ly = Mod(ry, h);
        if ((m_wrap == WrapModeTileFlipX || m_wrap == WrapModeTileFlipXY) && (tileX & 1))
            lx = w - lx;
        if ((m_wrap == WrapModeTileFlipY || m_wrap == WrapModeTileFlipXY) && (tileY & 1))
            ly = h - ly;
        x = m_bounds.left() + lx;
        y = m_bounds.top() + ly;
    }
    const double vx = x - m_center.x(), vy = y - m_center.y();
    const double g = Gauge(vx, vy);
    const double len = std::sqrt(vx * vx + vy * vy);
    // Half a pixel of slack at the boundary, so that an antialiased fill of the
    // same shape gets the surround colour right up to its edge.
    const double slack = len > 0 && std::isfinite(g) && g > 0 ? 0.75 * g / len : 0;
    // Negated so that a NaN is turned away as well.
    if (!(g <= 1.0 + slack))
        return std::nullopt;
    double s;
    const double fx = m_focusX, fy = m_focusY;
    if (std::fabs(fx - fy) < 1e-9) {
        // With a focus of 1 there is no ramp left and the division below would be by zero.
        if (fx >= 1.0)
            s = g >= 1.0 ? 1.0 : 0.0;
        else
            s = std::clamp((g - fx) / (1.0 - fx), 0.0, 1.0);
    } else {
        // Find s where the boundary scaled by (fx + s(1 - fx), fy + s(1 - fy)) passes through the point.
        auto scaled = [&](double t) {
            // A focus of 0 would otherwise give a scale of 0 at t = 0.
            const double mx = std::max(1e-9, fx + t * (1.0 - fx));
            const double my = std::max(1e-9, fy + t * (1.0 - fy));
            return Gauge(vx / mx, vy / my);
        };
        if (scaled(0.0) <= 1.0) {
            s = 0.0;
        } else {
            double lo = 0.0, hi = 1.0;
            for (int i = 0; i < 10; ++i) { // 1/1024 of the ramp: below a quarter colour step
                const double mid = (lo + hi) / 2;
                // A result above 1 means the scaled boundary is still too small to hold the point,
                // so s lies higher.
                if (scaled(mid) > 1.0)
                    lo = mid;
                else
                    hi = mid;
            }
            s = (lo + hi) / 2;
        }
    }
    return LerpColor(m_centerColor, m_surroundColor, s, m_gamma);
}

QImage PathGradientBrush::Render(const QRect &deviceRect, const QTransform &deviceToWorld,
                                 const RowSpans *spans) const
{
    QImage image(deviceRect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    // Spans hold one entry per row; a list of another length is ignored and whole rows are
    // computed.
    if (spans && spans->size() != static_cast<size_t>(deviceRect.height()))
        spans = nullptr;
    // A pure translation (the common case) maps without a matrix product.
    const bool shiftOnly = deviceToWorld.type() <= QTransform::TxTranslate;
    const double ox = deviceToWorld.dx(), oy = deviceToWorld.dy();
    for (int j = 0; j < deviceRect.height(); ++j) {
        auto *line = reinterpret_cast<uint32_t *>(image.scanLine(j));
        const double py = deviceRect.y() + j + 0.5;
        int from = 0, to = deviceRect.width() - 1;
        if (spans) {
            // Span ends are inclusive device positions; a row whose from exceeds to is skipped and
            // stays transparent.
            from = std::max(from, (*spans)[static_cast<size_t>(j)].first - deviceRect.x());
            to = std::min(to, (*spans)[static_cast<size_t>(j)].second - deviceRect.x());
        }
        for (int i = from; i <= to; ++i) {
            const double px = deviceRect.x() + i + 0.5;
            const QPointF p = shiftOnly ? QPointF(px + ox, py + oy) : deviceToWorld.map(QPointF(px, py));
            const std::optional<Color> c = ColorAt(p.x(), p.y());
            if (!c)
                continue;
            line[i] = qPremultiply(qRgba(c->GetR(), c->GetG(), c->GetB(), c->GetA()));
        }
    }
    return image;
}

QBrush PathGradientBrush::ToQBrush() const
{
    return QBrush(m_centerColor.ToQColor()); // only where a plain brush is asked for
}

Status PathGradientBrush::SetCenterColor(const Color &color)
{
    m_centerColor = color;
    return Ok;
}

Status PathGradientBrush::GetCenterColor(Color *color) const
{
    if (!color)
        return InvalidParameter;
    *color = m_centerColor;
    return Ok;
}

Status PathGradientBrush::SetSurroundColors(const Color *colors, int *count)
{
    if (!colors || !count || *count < 1)
        return InvalidParameter;
    if (*count > std::max(1, static_cast<int>(m_boundary.size())))
        return InvalidParameter;
    m_surroundColor = colors[0];
    return Ok;
}

Status PathGradientBrush::SetCenterPoint(const PointF &point)
{
    m_center = point.ToQ();
    // Edges and table still hold distances from the old centre.
    BuildTable();
    return Ok;
}

Status PathGradientBrush::GetCenterPoint(PointF *point) const
{
    if (!point)
        return InvalidParameter;
    *point = PointF(REAL(m_center.x()), REAL(m_center.y()));
    return Ok;
}

Status PathGradientBrush::SetFocusScales(REAL xScale, REAL yScale)
{
    m_focusX = std::clamp<double>(xScale, 0.0, 1.0);
    m_focusY = std::clamp<double>(yScale, 0.0, 1.0);
    return Ok;
}

Status PathGradientBrush::GetFocusScales(REAL *xScale, REAL *yScale) const
{
    if (!xScale || !yScale)
        return InvalidParameter;
    *xScale = REAL(m_focusX);
    *yScale = REAL(m_focusY);
    return Ok;
}

Status PathGradientBrush::SetGammaCorrection(bool on)
{
    m_gamma = on;
    return Ok;
}

Status PathGradientBrush::SetWrapMode(WrapMode mode)
{
    m_wrap = mode;
    return Ok;
}

Status PathGradientBrush::GetRectangle(RectF *rect) const
{
    if (!rect)
        return InvalidParameter;
    *rect = RectF(REAL(m_bounds.x()), REAL(m_bounds.y()), REAL(m_bounds.width()), REAL(m_bounds.height()));
    return Ok;
}

} // namespace Gdiplus
