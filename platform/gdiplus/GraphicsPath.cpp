/*
 * Builds a Qt painter path from GDI+ style calls and answers bounds and hit tests on it. Open
 * segments go through JoinTo, which either draws a connecting line or starts a new figure,
 * depending on m_figureOpen; closed shapes start their own subpath and clear that flag. Arcs and
 * pies first have their angles converted by ToQtArc. The fill mode is held twice, in m_fillMode
 * and in the Qt path, and SetFillMode changes both.
 */
#include "platform/gdiplus/GraphicsPath.h"

#include <cmath>

namespace Gdiplus {

namespace {

constexpr double kPi = 3.14159265358979323846;

// GDI+ measures arc angles as true angles of the ray from the centre; Qt's
// are parametric. Converts a start and sweep (degrees, clockwise) to Qt's
// parametric start and sweep (degrees, counter-clockwise).
void ToQtArc(const QRectF &r, double start, double sweep, double &qtStart, double &qtSweep)
{
    const double a = r.width() / 2, b = r.height() / 2;
    // With a = 100, b = 50 and deg = 45 this gives atan2(2, 1), about 63.4 degrees; on a circle
    // the angle comes back unchanged, within -180 to 180.
    auto param = [&](double deg) {
        const double t = deg * kPi / 180.0;
        return std::atan2(a * std::sin(t), b * std::cos(t)) * 180.0 / kPi;
    };
    const double p0 = param(start);
    double ps;
    // A full turn would end at the starting angle and come out as 0, so it is set by hand; larger
    // sweeps are cut to one turn.
    if (std::fabs(sweep) >= 360.0) {
        ps = sweep > 0 ? 360.0 : -360.0;
    } else {
        // param wraps at 180 degrees, so the difference can have the wrong sign: on a circle,
        // start 170 and sweep 20 give -170 - 170 = -340, and one added turn makes it 20.
        ps = param(start + sweep) - p0;
        if (sweep > 0)
            while (ps < 0)
                ps += 360.0;
        else if (sweep < 0)
            while (ps > 0)
                ps -= 360.0;
        else
            ps = 0;
    }
    qtStart = -p0;
    qtSweep = -ps;
}

} // namespace

GraphicsPath::GraphicsPath(FillMode fillMode) : m_fillMode(fillMode)
{
    m_path.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

void GraphicsPath::JoinTo(const QPointF &p)
{
    if (m_figureOpen)
        m_path.lineTo(p);
    else
        m_path.moveTo(p);
    m_figureOpen = true;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    JoinTo(QPointF(x1, y1));
    m_path.lineTo(x2, y2);
    return Ok;
}

Status GraphicsPath::AddLines(const PointF *points, int count)
{
    if (!points || count < 1)
        return InvalidParameter;
    JoinTo(points[0].ToQ());
    for (int i = 1; i < count; ++i)
        m_path.lineTo(points[i].ToQ());
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    if (width <= 0 || height <= 0)
        return InvalidParameter;
    const QRectF r(x, y, width, height);
    double qs, qw;
    ToQtArc(r, startAngle, sweepAngle, qs, qw);
    // A scratch path finds the arc's starting point, so that JoinTo can move or draw a line there
    // first; arcTo alone would link the arc to the last point even after a closed figure.
    QPainterPath arc;
    arc.arcMoveTo(r, qs);
    JoinTo(arc.currentPosition());
    m_path.arcTo(r, qs, qw);
    return Ok;
}

Status GraphicsPath::AddBezier(const PointF &p1, const PointF &p2, const PointF &p3, const PointF &p4)
{
    JoinTo(p1.ToQ());
    m_path.cubicTo(p2.ToQ(), p3.ToQ(), p4.ToQ());
    return Ok;
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height)
{
    m_path.addEllipse(QRectF(x, y, width, height));
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF &r)
{
    m_path.addRect(r.ToQ());
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPolygon(const PointF *points, int count)
{
    if (!points || count < 3)
        return InvalidParameter;
    m_path.moveTo(points[0].ToQ());
    for (int i = 1; i < count; ++i)
        m_path.lineTo(points[i].ToQ());
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPolygon(const Point *points, int count)
{
    if (!points || count < 3)
        return InvalidParameter;
    m_path.moveTo(points[0].ToQ());
    for (int i = 1; i < count; ++i)
        m_path.lineTo(points[i].ToQ());
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    if (width <= 0 || height <= 0)
        return InvalidParameter;
    const QRectF r(x, y, width, height);
    double qs, qw;
    ToQtArc(r, startAngle, sweepAngle, qs, qw);
    // Starting at the centre makes arcTo draw the first radius and closeSubpath the second.
    m_path.moveTo(r.center());
    m_path.arcTo(r, qs, qw);
    m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddPath(const GraphicsPath &other, bool connect)
{
    if (connect && m_figureOpen && other.m_path.elementCount() > 0) {
        m_path.lineTo(other.m_path.elementAt(0));
        m_path.connectPath(other.m_path);
    } else {
        m_path.addPath(other.m_path);
    }
    // The last figure is now the other path's, so its state decides whether the next segment joins
    // on.
    m_figureOpen = other.m_figureOpen;
    return Ok;
}

Status GraphicsPath::StartFigure()
{
    // The old figure stays unclosed; the next JoinTo moves instead of drawing.
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    if (m_figureOpen)
        m_path.closeSubpath();
    m_figureOpen = false;
    return Ok;
}

Status GraphicsPath::Reset()
{
    // A new QPainterPath has lost the fill rule, so SetFillMode must follow it.
    m_path = QPainterPath();
    SetFillMode(FillModeAlternate);
    m_figureOpen = false;
    return Ok;
}

void GraphicsPath::SetFillMode(FillMode mode)
{
    m_fillMode = mode;
    m_path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

Status GraphicsPath::GetBounds(RectF *bounds) const
{
    if (!bounds)
        return InvalidParameter;
    const QRectF r = m_path.boundingRect();
    *bounds = RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height()));
    return Ok;
}

bool GraphicsPath::IsVisible(REAL x, REAL y) const
{
    return m_path.contains(QPointF(x, y));
}

} // namespace Gdiplus
