#pragma once

// The GDI+ brush family: the abstract brush, the solid brush and the linear
// gradient brush (small classes kept together); the path-gradient brush has
// its own header.

#include <memory>
#include <utility>
#include <vector>

#include <QBrush>
#include <QImage>
#include <QRect>
#include <QTransform>

#include "platform/gdiplus/GdiplusTypes.h"

namespace Gdiplus {

class Brush {
public:
    virtual ~Brush() = default;
    virtual std::unique_ptr<Brush> Clone() const = 0;

    // A Qt brush in world coordinates (used when PaintsPixels is false).
    virtual QBrush ToQBrush() const = 0;
    // Brushes whose colours we compute ourselves answer true and render the
    // device rectangle; `deviceToWorld` maps device pixels to brush coordinates.
    // With `spans` (one [first, last] column pair per row of the rectangle,
    // in device pixels), only the pixels inside them are computed; the others
    // stay transparent.
    using RowSpans = std::vector<std::pair<int, int>>;
    virtual bool PaintsPixels() const { return false; }
    virtual QImage Render(const QRect &deviceRect, const QTransform &deviceToWorld,
                          const RowSpans *spans = nullptr) const
    {
        return {};
    }
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color &color) : m_color(color) {}
    std::unique_ptr<Brush> Clone() const override { return std::make_unique<SolidBrush>(*this); }
    QBrush ToQBrush() const override { return QBrush(m_color.ToQColor()); }
    Status SetColor(const Color &color)
    {
        m_color = color;
        return Ok;
    }
    Color GetColor() const { return m_color; }

private:
    Color m_color;
};

// Colours change along the line from the first point to the second and repeat
// beyond them (WrapModeTile), as GDI+ draws them.
class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF &p1, const PointF &p2, const Color &c1, const Color &c2);
    LinearGradientBrush(const RectF &rect, const Color &c1, const Color &c2, LinearGradientMode mode);
    LinearGradientBrush(const RectF &rect, const Color &c1, const Color &c2, REAL angle, bool isAngleScalable = false);

    std::unique_ptr<Brush> Clone() const override { return std::make_unique<LinearGradientBrush>(*this); }
    QBrush ToQBrush() const override;

    Status SetGammaCorrection(bool on)
    {
        m_gamma = on;
        return Ok;
    }
    Status SetWrapMode(WrapMode mode)
    {
        m_wrap = mode;
        return Ok;
    }
    Status SetLinearColors(const Color &c1, const Color &c2)
    {
        m_c1 = c1;
        m_c2 = c2;
        return Ok;
    }

private:
    QPointF m_p1, m_p2;
    Color m_c1, m_c2;
    bool m_gamma = false;
    WrapMode m_wrap = WrapModeTile;
};

// Interpolation of two colours at t (0..1), optionally in linear light (gamma 2.2).
Color LerpColor(const Color &a, const Color &b, double t, bool gamma);

} // namespace Gdiplus
