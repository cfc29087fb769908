/*
 * Interpolates colours and turns a linear gradient into a Qt brush. The constructors reduce a
 * rectangle with a mode or an angle to two end points; ToQBrush places LerpColor samples between
 * them and sets how the pattern continues beyond. Gamma and wrap mode are read only at that
 * conversion, so a QBrush already made does not follow later changes.
 */
#include "platform/gdiplus/Brush.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>

namespace Gdiplus {

namespace {

double ToLinear(int c) { return std::pow(c / 255.0, 2.2); }
// The clamp keeps the result within 0..255, so it fits a BYTE.
int FromLinear(double v) { return static_cast<int>(std::lround(255.0 * std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.2))); }

} // namespace

// Alpha is interpolated linearly even with gamma, since it is coverage and not light. Halfway
// between channel values 0 and 255 the plain result is 128, the gamma result 186.
Color LerpColor(const Color &a, const Color &b, double t, bool gamma)
{
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [&](int x, int y) {
        if (gamma)
            return FromLinear(ToLinear(x) + (ToLinear(y) - ToLinear(x)) * t);
        return static_cast<int>(std::lround(x + (y - x) * t));
    };
    const int alpha = static_cast<int>(std::lround(a.GetA() + (b.GetA() - a.GetA()) * t));
    return Color(BYTE(alpha), BYTE(lerp(a.GetR(), b.GetR())), BYTE(lerp(a.GetG(), b.GetG())),
                 BYTE(lerp(a.GetB(), b.GetB())));
}

LinearGradientBrush::LinearGradientBrush(const PointF &p1, const PointF &p2, const Color &c1, const Color &c2)
    : m_p1(p1.ToQ()), m_p2(p2.ToQ()), m_c1(c1), m_c2(c2)
{
}

LinearGradientBrush::LinearGradientBrush(const RectF &rect, const Color &c1, const Color &c2, LinearGradientMode mode)
    : m_c1(c1), m_c2(c2)
{
    const QRectF r = rect.ToQ();
    switch (mode) {
    case LinearGradientModeVertical:
        m_p1 = r.topLeft();
        m_p2 = r.bottomLeft();
        break;
    case LinearGradientModeForwardDiagonal:
        m_p1 = r.topLeft();
        m_p2 = r.bottomRight();
        break;
    case LinearGradientModeBackwardDiagonal:
        m_p1 = r.topRight();
        m_p2 = r.bottomLeft();
        break;
    // Any other mode gives a horizontal gradient, left to right.
    default:
        m_p1 = r.topLeft();
        m_p2 = r.topRight();
        break;
    }
}

LinearGradientBrush::LinearGradientBrush(const RectF &rect, const Color &c1, const Color &c2, REAL angle, bool)
    : m_c1(c1), m_c2(c2)
{
    // The gradient runs through the centre at the angle (clockwise on the
    // screen) and spans the rectangle's projection on that direction.
    const QRectF r = rect.ToQ();
    const double a = angle * 3.14159265358979323846 / 180.0;
    const double dx = std::cos(a), dy = std::sin(a);
    // For a 100 by 50 rectangle, angle 0 gives half = 50, so the ends lie on the left and right
    // edges; angle 90 gives about 25, the top and bottom edges.
    const double half = (r.width() * std::fabs(dx) + r.height() * std::fabs(dy)) / 2.0;
    const QPointF c = r.center();
    m_p1 = c - QPointF(dx * half, dy * half);
    m_p2 = c + QPointF(dx * half, dy * half);
}

QBrush LinearGradientBrush::ToQBrush() const
{
    QLinearGradient g(m_p1, m_p2);
    // Qt blends linearly between stops, so two are enough without gamma; with it, 17 stops
    // approximate the curve in 16 straight pieces.
    const int stops = m_gamma ? 16 : 1;
    for (int i = 0; i <= stops; ++i) {
        const double t = static_cast<double>(i) / stops;
        g.setColorAt(t, LerpColor(m_c1, m_c2, t, m_gamma).ToQColor());
    }
    switch (m_wrap) {
    case WrapModeClamp:
        g.setSpread(QGradient::PadSpread);
        break;
    case WrapModeTile:
        g.setSpread(QGradient::RepeatSpread);
        break;
    // The remaining wrap modes become a mirrored repeat, where the colours run back from the
    // second to the first.
    default:
        g.setSpread(QGradient::ReflectSpread);
        break;
    }
    return QBrush(g);
}

} // namespace Gdiplus
