/*
 * Draws a gauge's needle and hub into a bitmap as gradient-filled shapes, scaling settings kept as
 * fractions by DialSize. A setter stores its value through StoreChanged and, on a change, fires
 * the callback for the layer that shows it. Draw takes its polygon from NeedlePoints, while
 * DrawHub copies a cached picture of the disc. Dial size, centre and angle must be in place before
 * painting, since storing them notifies nobody.
 */
#include "controls/gauges/TKVNeedle.h"

#include <climits>
#include <cmath>

#include <QPainter>

#include "controls/gauges/GaugeParts.h"
#include "platform/gdiplus/Gdiplus.h"

namespace {

constexpr double kHalfSqrt2 = 0.7071067811865;

double Rad(double degrees)
{
    return degrees / 180.0 * M_PI;
}

} // namespace

TKVNeedle::TKVNeedle() = default;

TKVNeedle::TKVNeedle(QObject *owner) : OwnerComponent(owner) {}

TKVNeedle::TKVNeedle(QObject *owner, const TKVNeedle *source) : OwnerComponent(owner)
{
    // A null source leaves the default settings; otherwise the fields are assigned directly, so no
    // callback fires.
    if (!source)
        return;
    Color = source->Color;
    Accents = source->Accents;
    HubColor = source->HubColor;
    Length = source->Length;
    Width = source->Width;
    HubSize = source->HubSize;
    OuterRadius = source->OuterRadius;
    TipWidth = source->TipWidth;
    TipLength = source->TipLength;
}

// The cast truncates towards zero, so 2.5 gives 3 and -2.5 gives -3. NaN fails the range test and
// then x > 0, so it becomes the negative limit. Half the int range leaves room to add a hub
// coordinate without overflow.
int TKVNeedle::round(double x)
{
    // Coordinates far outside any bitmap (or not numbers) stay drawable ints.
    if (!(x > INT_MIN / 2 && x < INT_MAX / 2))
        return x > 0 ? INT_MAX / 2 : INT_MIN / 2;
    return x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5);
}

void TKVNeedle::NeedleChanged()
{
    if (OnNeedleChange)
        OnNeedleChange(this);
}

void TKVNeedle::FaceChanged()
{
    if (OnFaceChange)
        OnFaceChange(this);
}

void TKVNeedle::SetNdlClr(TColor value)
{
    if (GaugeParts::StoreChanged(Color, value))
        NeedleChanged();
}

void TKVNeedle::SetHubClr(TColor value)
{
    if (GaugeParts::StoreChanged(HubColor, value))
        FaceChanged();
}

void TKVNeedle::SetMrkClr(TColor value)
{
    if (!GaugeParts::StoreChanged(Accents, value))
        return;
    // Accents is the centre colour of both gradients, so hub and needle both need repainting.
    FaceChanged();
    NeedleChanged();
}

void TKVNeedle::Setlength(double value)
{
    if (GaugeParts::StoreChanged(Length, value))
        NeedleChanged();
}

void TKVNeedle::Setwidth(double value)
{
    if (GaugeParts::StoreChanged(Width, value))
        NeedleChanged();
}

void TKVNeedle::SetTipWidth(double value)
{
    if (GaugeParts::StoreChanged(TipWidth, value))
        NeedleChanged();
}

void TKVNeedle::SetTipLength(double value)
{
    if (GaugeParts::StoreChanged(TipLength, value))
        NeedleChanged();
}

void TKVNeedle::SetOutRad(double value)
{
    if (GaugeParts::StoreChanged(OuterRadius, value))
        NeedleChanged();
}

void TKVNeedle::Sethubsize(double value)
{
    if (GaugeParts::StoreChanged(HubSize, value))
        FaceChanged(); // the gauge places its titles around the hub
}

// Angle 0 adds the distance to y, and 90 subtracts it from x, which is to the left.
QPoint TKVNeedle::PointAt(double angleDeg, double distance) const
{
    const double a = Rad(angleDeg);
    return QPoint(HubX - round(distance * std::sin(a)), HubY + round(distance * std::cos(a)));
}

// Lays out the needle so that back edge to tip measures Length of the dial. The back corners lie
// halfW * kHalfSqrt2 behind T, which tail allows for. At DialSize 200 with the defaults, halfW is
// 8, len 80 and out 75, so tail is 80 - 75 - 5.66 = -0.66; the back edge lands 5 pixels behind the
// hub and the tip 75 ahead.
std::array<QPoint, 6> TKVNeedle::NeedlePoints() const
{
    const double D = DialSize;
    const double a = NeedleAngle;
    const double ar = Rad(a);
    const double halfW = D * Width * 0.5;
    const double len = D * Length;
    const double out = D * OuterRadius;
    // The tail centre lies opposite the needle's direction (on its side when negative).
    const double tail = len - out - halfW * kHalfSqrt2;
    const QPoint T(HubX + round(std::sin(ar) * tail), HubY - round(std::cos(ar) * tail));
    const int h = round(std::sin(Rad(a + 135.0)) * halfW);
    const int m = round(std::cos(Rad(a + 135.0)) * halfW);
    const QPoint P1(T.x() - h, T.y() + m);
    const QPoint P2(T.x() - m, T.y() - h);
    const QPoint tip = PointAt(a, out);
    // With the same numbers the shoulders are 0.8 * 75 = 60 pixels out, and spread is 8 * 0.4 *
    // 0.25 = 0.8 degrees to either side.
    const double q = (1.0 - TipLength) * OuterRadius * D;
    const double spread = halfW * TipWidth * 0.25; // degrees
    const QPoint sMinus = PointAt(a - spread, q);
    const QPoint sPlus = PointAt(a + spread, q);
    return {P2, P1, sPlus, tip, sMinus, P2};
}

void TKVNeedle::Draw(TBitmap &bitmap, TColor colour) const
{
    if (bitmap.Empty())
        return;
    const int hubR = static_cast<int>(DialSize * HubSize * 0.5);
    const std::array<QPoint, 6> pts = NeedlePoints();
    Gdiplus::Point poly[6];
    for (size_t i = 0; i < pts.size(); ++i)
        poly[i] = Gdiplus::Point(pts[i].x(), pts[i].y());
    Gdiplus::Graphics g(bitmap.Canvas());
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    Gdiplus::GraphicsPath path;
    path.AddPolygon(poly, 6);
    Gdiplus::PathGradientBrush brush(&path);
    brush.SetCenterColor(Gdiplus::ColorFromTColor(Accents));
    // The gradient centre sits a quarter hub radius right of and below the hub centre, as in
    // DrawHub. For radius 14 and HubX 100 that is 103.5, cut to 103.
    brush.SetCenterPoint(Gdiplus::PointF(static_cast<Gdiplus::REAL>(static_cast<int>(HubX + hubR * 0.25)),
                                         static_cast<Gdiplus::REAL>(static_cast<int>(HubY + hubR * 0.25))));
    const Gdiplus::Color surround = Gdiplus::ColorFromTColor(colour);
    int count = 1;
    brush.SetSurroundColors(&surround, &count);
    g.FillPath(&brush, &path);
}

void TKVNeedle::DrawHub(TBitmap &bitmap) const
{
    if (bitmap.Empty())
        return;
    const int r = static_cast<int>(DialSize * HubSize * 0.5);
    if (r <= 0)
        return;
    // The hub stands still while the needle turns: its gradient disc is
    // painted once for its place, size and colours and then only copied.
    const int margin = 2;
    // Anything new that affects the disc's look must join this key, or a stale picture is copied.
    const HubKey key{HubX, HubY, r, Accents, HubColor};
    if (m_hubPicture.isNull() || !(m_hubKey == key)) {
        // The margin leaves room for the soft edge: radius 14 gives a 32 pixel square with the
        // ellipse from 2 to 30.
        const int side = 2 * r + 2 * margin;
        m_hubPicture = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_hubPicture.fill(0);
        m_hubKey = key;
        // Drawn at the hub's own pixel offset, so that every pixel centre
        // samples the gradient exactly where it lies on the dial.
        const int ox = HubX - r - margin, oy = HubY - r - margin;
        Gdiplus::Graphics g(&m_hubPicture);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::GraphicsPath path;
        path.AddEllipse(static_cast<Gdiplus::REAL>(HubX - r - ox), static_cast<Gdiplus::REAL>(HubY - r - oy),
                        static_cast<Gdiplus::REAL>(2 * r), static_cast<Gdiplus::REAL>(2 * r));
        Gdiplus::PathGradientBrush brush(&path);
        brush.SetCenterColor(Gdiplus::ColorFromTColor(Accents));
        brush.SetCenterPoint(Gdiplus::PointF(static_cast<Gdiplus::REAL>(static_cast<int>(HubX + r * 0.25) - ox),
                                             static_cast<Gdiplus::REAL>(static_cast<int>(HubY + r * 0.25) - oy)));
        const Gdiplus::Color surround = Gdiplus::ColorFromTColor(HubColor);
        int count = 1;
        brush.SetSurroundColors(&surround, &count);
        g.FillPath(&brush, &path);
    }
    QPainter painter(&bitmap.Image());
    painter.drawImage(HubX - r - margin, HubY - r - margin, m_hubPicture);
}
