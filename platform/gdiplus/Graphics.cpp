/*
 * Draws shapes, images and text onto a QImage through short-lived QPainters. Outlines are built as
 * paths and end in Stroke, filled shapes end in Fill, and images and text drive the painter
 * themselves. Each of them first has Begin put the modes and the clip on the fresh painter, before
 * any world transform is set, because the clip is in device pixels. Fill maps its path to device
 * pixels itself, while the others leave the mapping to the painter. Saved states and containers
 * share one stack of copies of the transform, clip and modes.
 */
#include "platform/gdiplus/Graphics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/canvas/Canvas.h"

namespace {

// For each row of `area`, the first and last column any edge of the path
// reaches within a pixel of that row (widened by two pixels): a superset of
// the pixels a fill of the path can touch, antialiased or not.
Gdiplus::Brush::RowSpans ReachedColumns(const QPainterPath &path, const QRect &area)
{
    // A row no edge comes near keeps its first column above its last, which marks it as empty. The
    // limits are halved so that small sums on them cannot overflow.
    Gdiplus::Brush::RowSpans spans(static_cast<size_t>(std::max(0, area.height())), {INT_MAX / 2, INT_MIN / 2});
    const int top = area.y(), rows = area.height();
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
        const int n = poly.size();
        for (int i = 0; i < n; ++i) {
            // The last point is joined to the first, since a fill closes an open subpath by itself
            // and that closing edge bounds pixels too.
            const QPointF a = poly[i], b = poly[(i + 1) % n];
            const double ylo = std::min(a.y(), b.y()), yhi = std::max(a.y(), b.y());
            // Two rows are added above and below, then cut to the area so that j is a valid index.
            // With top 0, an edge from y 3.2 to 5.7 visits rows 1 to 7.
            const int first = std::max(0, static_cast<int>(std::floor(ylo)) - 2 - top);
            const int last = std::min(rows - 1, static_cast<int>(std::floor(yhi)) + 2 - top);
            for (int j = first; j <= last; ++j) {
                // The edge's part within the band of this row and its neighbours.
                const double b0 = top + j - 1.0, b1 = top + j + 2.0;
                double x0, x1;
                // A level edge has no slope to divide by, so its whole width counts for each row
                // it visits.
                if (yhi - ylo < 1e-12) {
                    x0 = a.x();
                    x1 = b.x();
                } else {
                    // Where the edge enters and leaves the band, as fractions of its length. For
                    // an edge from (0,0) to (10,10) and row 4 the band is 3 to 6, so the fractions
                    // are 0.3 and 0.6, x runs from 3 to 6, and the widened span is 1 to 8.
                    // Clamping makes an edge that ends outside the band count with its end point.
                    const double t0 = std::clamp((b0 - a.y()) / (b.y() - a.y()), 0.0, 1.0);
                    const double t1 = std::clamp((b1 - a.y()) / (b.y() - a.y()), 0.0, 1.0);
                    x0 = a.x() + (b.x() - a.x()) * t0;
                    x1 = a.x() + (b.x() - a.x()) * t1;
                }
                auto &span = spans[static_cast<size_t>(j)];
                span.first = std::min(span.first, static_cast<int>(std::floor(std::min(x0, x1))) - 2);
                span.second = std::max(span.second, static_cast<int>(std::ceil(std::max(x0, x1))) + 2);
            }
        }
    }
    return spans;
}

// Fills the path a band of rows at a time: Qt hands a fill of more than
// about a hundred spans to its thread pool, and for the gauge-sized shapes
// drawn here the hand-off costs more than the fill. Same pixels either way.
void FillInBands(QPainter &p, const QPainterPath &device, const QBrush &brush)
{
    constexpr int kBand = 24;
    // The extra pixel on each side takes in the antialiased fringe, which the bands would
    // otherwise cut off.
    const QRect bounds = device.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (bounds.height() <= kBand) {
        p.fillPath(device, brush);
        return;
    }
    // Bounds of 60 rows from 0 give bands starting at 0, 24 and 48; the last may reach past the
    // shape, where there is nothing to paint.
    for (int y = bounds.top(); y <= bounds.bottom(); y += kBand) {
        // Each band narrows the clip that Begin set, and the restore brings that clip back.
        // Without it the second band would be intersected with the first and paint nothing.
        p.save();
        p.setClipRect(QRect(bounds.left(), y, bounds.width(), kBand), Qt::IntersectClip);
        p.fillPath(device, brush);
        p.restore();
    }
}

} // namespace

namespace Gdiplus {

namespace {

QPainterPath RectPath(REAL x, REAL y, REAL w, REAL h)
{
    QPainterPath p;
    p.addRect(QRectF(x, y, w, h));
    return p;
}

QPainterPath EllipsePath(REAL x, REAL y, REAL w, REAL h)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return p;
}

// Builds a path from int or float points. Null points or a count below one give an empty path.
// Closing matters to a stroke, which then draws the last edge and joins it to the first; the fill
// rule matters only to fills.
template <class P> QPainterPath PolygonPath(const P *points, int count, bool close, FillMode mode)
{
    QPainterPath p;
    p.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    if (!points || count < 1)
        return p;
    p.moveTo(points[0].ToQ());
    for (int i = 1; i < count; ++i)
        p.lineTo(points[i].ToQ());
    if (close)
        p.closeSubpath();
    return p;
}

// The free space on either side of a text, shared by drawing and measuring so that a measured
// width fits what is drawn. A font 18 pixels high gives 3.
qreal Padding(const Font *font)
{
    return font->GetHeightPixels() / 6.0;
}

} // namespace

Graphics::Graphics(QImage *target) : m_target(target) {}

Graphics::Graphics(TCanvas &canvas) : m_target(canvas.Image())
{
    // A surface made on a device context starts with that context's clip.
    if (canvas.HasClip()) {
        // The clip is copied once, as device pixels; later changes to the canvas's clip do not
        // reach this surface.
        QPainterPath clip;
        clip.addRegion(canvas.ClipRegion());
        m_clip = clip;
    }
}

Graphics::Graphics(Image *image) : m_target(image ? &image->ToQImage() : nullptr) {}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    m_smoothing = mode;
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    m_interpolation = mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    m_textHint = hint;
    return Ok;
}

// With Qt's row vectors the left factor acts first, so a new step applies to coordinates before
// the steps already set. After a translation by (10,0) and then a scale of 2, the point (1,1) is
// scaled to (2,2) and lands on (12,2). Scaling and rotating use the same order.
Status Graphics::TranslateTransform(REAL dx, REAL dy)
{
    m_transform = QTransform::fromTranslate(dx, dy) * m_transform;
    return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy)
{
    m_transform = QTransform::fromScale(sx, sy) * m_transform;
    return Ok;
}

Status Graphics::RotateTransform(REAL angle)
{
    QTransform r;
    r.rotate(angle); // Qt's rotation is clockwise on a y-down surface, as GDI+'s
    m_transform = r * m_transform;
    return Ok;
}

Status Graphics::ResetTransform()
{
    m_transform = QTransform();
    return Ok;
}

Status Graphics::SetTransform(const QTransform &t)
{
    m_transform = t;
    return Ok;
}

Graphics::State Graphics::Current() const
{
    return State{m_transform, m_clip, m_smoothing, m_interpolation, m_textHint};
}

void Graphics::Apply(const State &s)
{
    m_transform = s.transform;
    m_clip = s.clip;
    m_smoothing = s.smoothing;
    m_interpolation = s.interpolation;
    m_textHint = s.textHint;
}

unsigned Graphics::PushState()
{
    const unsigned id = m_nextState++;
    m_saved.emplace_back(id, Current());
    return id;
}

// Unwinds the stack to the named state and removes it as well, so an id works once. With 1, 2 and
// 3 saved, restoring 2 drops 2 and 3; asking for 3 then returns InvalidParameter and changes
// nothing, while 1 can still be restored.
Status Graphics::PopState(unsigned id)
{
    auto it = std::find_if(m_saved.begin(), m_saved.end(), [id](const auto &e) { return e.first == id; });
    if (it == m_saved.end())
        return InvalidParameter;
    Apply(it->second);
    m_saved.erase(it, m_saved.end()); // later states are gone with it
    return Ok;
}

GraphicsState Graphics::Save() { return PushState(); }
Status Graphics::Restore(GraphicsState state) { return PopState(state); }
GraphicsContainer Graphics::BeginContainer() { return PushState(); }

// Saves the state, then maps the source rectangle onto the destination. An empty source would mean
// dividing by zero, so the transform is left as it was, but the id is valid and still has to be
// ended.
GraphicsContainer Graphics::BeginContainer(const RectF &dstRect, const RectF &srcRect, Unit)
{
    const unsigned id = PushState();
    if (srcRect.Width != 0 && srcRect.Height != 0) {
        // The steps act on coordinates in reverse: subtract the source origin, scale, add the
        // destination origin. From a 100 by 100 source at the origin to a 50 by 50 destination at
        // (10,10), the point (100,100) goes to (60,60).
        TranslateTransform(dstRect.X, dstRect.Y);
        ScaleTransform(dstRect.Width / srcRect.Width, dstRect.Height / srcRect.Height);
        TranslateTransform(-srcRect.X, -srcRect.Y);
    }
    return id;
}

Status Graphics::EndContainer(GraphicsContainer container) { return PopState(container); }

// Callers map their shape through the current transform first. An absent m_clip stands for the
// whole plane, so the first cases avoid path arithmetic where the answer is known: the plane
// intersected with a path is that path.
Status Graphics::CombineClip(const QPainterPath &devicePath, CombineMode mode)
{
    if (mode == CombineModeReplace || (!m_clip && mode == CombineModeIntersect)) {
        m_clip = devicePath;
        return Ok;
    }
    if (!m_clip) {
        // Everything combined with the path.
        if (mode == CombineModeUnion)
            return Ok;
        // Xor, Exclude and Complement need a real shape to work on, so the plane becomes a square
        // reaching 4194304 pixels each way from the origin, far beyond the pixels of ordinary
        // images.
        QPainterPath all;
        all.addRect(QRectF(-4194304.0, -4194304.0, 8388608.0, 8388608.0));
        m_clip = all;
    }
    switch (mode) {
    case CombineModeIntersect:
        m_clip = m_clip->intersected(devicePath);
        break;
    case CombineModeUnion:
        m_clip = m_clip->united(devicePath);
        break;
    case CombineModeXor:
        // What is in either shape, less what is in both.
        m_clip = m_clip->united(devicePath).subtracted(m_clip->intersected(devicePath));
        break;
    case CombineModeExclude:
        m_clip = m_clip->subtracted(devicePath);
        break;
    case CombineModeComplement:
        // The operands are swapped compared with Exclude: the old clip is taken out of the new
        // path.
        m_clip = devicePath.subtracted(*m_clip);
        break;
    default:
        break;
    }
    return Ok;
}

Status Graphics::SetClip(const Rect &rect, CombineMode mode)
{
    return CombineClip(m_transform.map(RectPath(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height))),
                       mode);
}

Status Graphics::SetClip(const RectF &rect, CombineMode mode)
{
    return CombineClip(m_transform.map(RectPath(rect.X, rect.Y, rect.Width, rect.Height)), mode);
}

Status Graphics::SetClip(const GraphicsPath *path, CombineMode mode)
{
    if (!path)
        return InvalidParameter;
    return CombineClip(m_transform.map(path->ToQPainterPath()), mode);
}

Status Graphics::SetClip(const Region *region, CombineMode mode)
{
    if (!region)
        return InvalidParameter;
    // Replacing with an infinite region is the same as having no clip, so m_clip is emptied rather
    // than filled with a huge path.
    if (region->IsInfinite() && mode == CombineModeReplace)
        return ResetClip();
    return CombineClip(m_transform.map(region->ToQPainterPath()), mode);
}

Status Graphics::ResetClip()
{
    m_clip.reset();
    return Ok;
}

Status Graphics::GetClipBounds(RectF *rect) const
{
    if (!rect)
        return InvalidParameter;
    // Without a clip the target's edges are the bounds; without a target the result is an empty
    // rectangle.
    QRectF r = m_clip ? m_clip->boundingRect() : (m_target ? QRectF(m_target->rect()) : QRectF());
    // Answers in world units: under a scale of 2, a clip 100 pixels wide is reported as 50. Under
    // a rotation this is the upright box around the turned clip, so it can be larger than the
    // clip.
    r = m_transform.inverted().mapRect(r);
    *rect = RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height()));
    return Ok;
}

// Having no clip means everything is visible, so it does not count as empty.
bool Graphics::IsClipEmpty() const
{
    return m_clip && m_clip->boundingRect().isEmpty();
}

// Tests the clip alone; a point beyond the image's edges still counts as visible when the clip
// allows it.
bool Graphics::IsVisible(REAL x, REAL y) const
{
    const QPointF d = m_transform.map(QPointF(x, y));
    return !m_clip || m_clip->contains(d);
}

// Prepares a new painter for each drawing call. It must run before setTransform, since setClipPath
// reads its path in the painter's current coordinates and m_clip is already in device pixels.
bool Graphics::Begin(QPainter &p) const
{
    // The painter is inactive when Qt could not start it on the image, for example because another
    // painter is still active there.
    if (!m_target || m_target->isNull() || !p.isActive())
        return false;
    const bool aa = m_smoothing == SmoothingModeAntiAlias || m_smoothing == SmoothingModeHighQuality;
    p.setRenderHint(QPainter::Antialiasing, aa);
    p.setRenderHint(QPainter::TextAntialiasing, m_textHint != TextRenderingHintSingleBitPerPixel &&
                                                    m_textHint != TextRenderingHintSingleBitPerPixelGridFit);
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_interpolation != InterpolationModeNearestNeighbor &&
                                                         m_interpolation != InterpolationModeLowQuality);
    if (m_clip)
        p.setClipPath(*m_clip);
    return true;
}

// All filled shapes end here. Brushes that paint pixels are rendered to an image the size of the
// reachable area and used as a texture; the others become a QBrush carrying the world transform.
Status Graphics::Fill(const Brush *brush, const QPainterPath &worldPath)
{
    if (!brush)
        return m_lastStatus = InvalidParameter;
    if (!m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    const QPainterPath device = m_transform.map(worldPath);
    QPainter p(m_target);
    if (!Begin(p))
        return m_lastStatus = GenericError;
    if (brush->PaintsPixels()) {
        // Limits the work to pixels that can change: the path's box with a pixel for the
        // antialiased fringe, cut to the image and then to the clip's box. If nothing is left, the
        // fill succeeds without drawing.
        QRect area = device.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1).intersected(m_target->rect());
        if (m_clip)
            area = area.intersected(m_clip->boundingRect().toAlignedRect());
        if (area.isEmpty())
            return m_lastStatus = Ok;
        // The brush is computed only where the fill can reach: per row, the
        // columns the path's edges cross within a pixel of it.
        const Brush::RowSpans spans = ReachedColumns(device, area);
        // The inverse transform leads from device pixels back to the world coordinates in which
        // the shape was given.
        const QImage pixels = brush->Render(area, m_transform.inverted(), &spans);
        QBrush texture(pixels);
        // A texture starts at the device origin, so it is moved to the area's corner; otherwise
        // the pixels would be shifted and repeated across the shape.
        texture.setTransform(QTransform::fromTranslate(area.x(), area.y()));
        FillInBands(p, device, texture);
    } else {
        QBrush b = brush->ToQBrush();
        // The path is already in device pixels and the painter has no transform, so the brush has
        // to carry the world transform itself, after its own.
        b.setTransform(b.transform() * m_transform);
        FillInBands(p, device, b);
    }
    return m_lastStatus = Ok;
}

Status Graphics::Stroke(const Pen *pen, const QPainterPath &worldPath)
{
    if (!pen || !m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    QPainter p(m_target);
    if (!Begin(p))
        return m_lastStatus = GenericError;
    // The painter maps the path here, not the code beforehand, so that the width of an ordinary,
    // non-cosmetic pen is scaled along with the shape.
    p.setTransform(m_transform);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen->ToQPen());
    p.drawPath(worldPath);
    return m_lastStatus = Ok;
}

// Covers the whole image whatever the world transform is, but only within the clip that Begin
// sets.
Status Graphics::Clear(const Color &color)
{
    if (!m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    QPainter p(m_target);
    Begin(p);
    // Source mode overwrites the pixels, alpha included; the usual blending would leave the old
    // picture showing through a transparent colour.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(m_target->rect(), color.ToQColor());
    return m_lastStatus = Ok;
}

Status Graphics::DrawLine(const Pen *pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    QPainterPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    return Stroke(pen, path);
}

// The points stay an open line; DrawPolygon differs only in closing it.
Status Graphics::DrawLines(const Pen *pen, const PointF *points, int count)
{
    return Stroke(pen, PolygonPath(points, count, false, FillModeAlternate));
}

Status Graphics::DrawRectangle(const Pen *pen, REAL x, REAL y, REAL w, REAL h)
{
    return Stroke(pen, RectPath(x, y, w, h));
}

Status Graphics::DrawEllipse(const Pen *pen, REAL x, REAL y, REAL w, REAL h)
{
    return Stroke(pen, EllipsePath(x, y, w, h));
}

// Angles are left to GraphicsPath, and an arc it refuses is reported as InvalidParameter before
// anything is drawn.
Status Graphics::DrawArc(const Pen *pen, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath path;
    if (path.AddArc(x, y, w, h, startAngle, sweepAngle) != Ok)
        return m_lastStatus = InvalidParameter;
    return Stroke(pen, path.ToQPainterPath());
}

Status Graphics::DrawPie(const Pen *pen, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath path;
    if (path.AddPie(x, y, w, h, startAngle, sweepAngle) != Ok)
        return m_lastStatus = InvalidParameter;
    return Stroke(pen, path.ToQPainterPath());
}

Status Graphics::DrawPolygon(const Pen *pen, const PointF *points, int count)
{
    return Stroke(pen, PolygonPath(points, count, true, FillModeAlternate));
}

Status Graphics::DrawPolygon(const Pen *pen, const Point *points, int count)
{
    return Stroke(pen, PolygonPath(points, count, true, FillModeAlternate));
}

// The curve runs from p1 to p4; p2 and p3 are the control points.
Status Graphics::DrawBezier(const Pen *pen, const PointF &p1, const PointF &p2, const PointF &p3, const PointF &p4)
{
    QPainterPath path;
    path.moveTo(p1.ToQ());
    path.cubicTo(p2.ToQ(), p3.ToQ(), p4.ToQ());
    return Stroke(pen, path);
}

Status Graphics::DrawPath(const Pen *pen, const GraphicsPath *path)
{
    if (!path)
        return m_lastStatus = InvalidParameter;
    return Stroke(pen, path->ToQPainterPath());
}

Status Graphics::FillRectangle(const Brush *brush, REAL x, REAL y, REAL w, REAL h)
{
    return Fill(brush, RectPath(x, y, w, h));
}

Status Graphics::FillEllipse(const Brush *brush, REAL x, REAL y, REAL w, REAL h)
{
    return Fill(brush, EllipsePath(x, y, w, h));
}

Status Graphics::FillPie(const Brush *brush, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle)
{
    GraphicsPath path;
    if (path.AddPie(x, y, w, h, startAngle, sweepAngle) != Ok)
        return m_lastStatus = InvalidParameter;
    return Fill(brush, path.ToQPainterPath());
}

Status Graphics::FillPolygon(const Brush *brush, const PointF *points, int count, FillMode mode)
{
    return Fill(brush, PolygonPath(points, count, true, mode));
}

Status Graphics::FillPolygon(const Brush *brush, const Point *points, int count, FillMode mode)
{
    return Fill(brush, PolygonPath(points, count, true, mode));
}

Status Graphics::FillPath(const Brush *brush, const GraphicsPath *path)
{
    if (!path)
        return m_lastStatus = InvalidParameter;
    return Fill(brush, path->ToQPainterPath());
}

Status Graphics::FillRegion(const Brush *brush, const Region *region)
{
    if (!region)
        return m_lastStatus = InvalidParameter;
    if (region->IsInfinite() && m_target) {
        QPainterPath all;
        // The image's rectangle is taken back to world units because Fill maps it forward again.
        // Under a rotation the upright box is larger than the image, so the corners are still
        // covered.
        all.addRect(m_transform.inverted().mapRect(QRectF(m_target->rect())));
        return Fill(brush, all);
    }
    return Fill(brush, region->ToQPainterPath());
}

Status Graphics::DrawImage(Image *image, REAL x, REAL y)
{
    if (!image)
        return m_lastStatus = InvalidParameter;
    return DrawImage(image, x, y, REAL(image->GetWidth()), REAL(image->GetHeight()));
}

// Takes the whole image as the source and stretches it to w by h world units.
Status Graphics::DrawImage(Image *image, REAL x, REAL y, REAL w, REAL h)
{
    if (!image)
        return m_lastStatus = InvalidParameter;
    return DrawImage(image, RectF(x, y, w, h), 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}

// The other DrawImage forms end here. The destination is in world units and the source in image
// pixels, whatever unit is passed.
Status Graphics::DrawImage(Image *image, const RectF &dest, REAL srcX, REAL srcY, REAL srcW, REAL srcH, Unit)
{
    if (!image || image->ToQImage().isNull() || !m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    QPainter p(m_target);
    if (!Begin(p))
        return m_lastStatus = GenericError;
    p.setTransform(m_transform);
    p.drawImage(dest.ToQ(), image->ToQImage(), QRectF(srcX, srcY, srcW, srcH));
    return m_lastStatus = Ok;
}

Status Graphics::DrawString(const QString &text, const Font *font, const RectF &layout, const StringFormat *format,
                            const Brush *brush)
{
    if (!font || !brush || !m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    // A layout without a positive width and height has nothing to wrap or clip to, so the text is
    // drawn from its corner and the format plays no part.
    if (layout.Width <= 0 || layout.Height <= 0)
        return DrawString(text, font, PointF(layout.X, layout.Y), brush);
    const StringFormat plain;
    const StringFormat &f = format ? *format : plain;
    QPainter p(m_target);
    if (!Begin(p))
        return m_lastStatus = GenericError;
    p.setTransform(m_transform);
    const qreal pad = Padding(font);
    const QRectF r = layout.ToQ();
    // Set after the transform, so the layout is clipped in world units. It narrows the surface's
    // clip if there is one; otherwise it becomes the only clip.
    if (!(f.GetFormatFlags() & StringFormatFlagsNoClip))
        p.setClipRect(r, m_clip ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setFont(font->ToQFont());
    p.setPen(QPen(brush->PaintsPixels() ? QBrush(brush->ToQBrush()) : brush->ToQBrush(), 1));
    // Only the text area is narrowed by the padding; the clip stays at the full layout, so
    // overhanging glyph parts may use the free space.
    p.drawText(r.adjusted(pad, 0, -pad, 0), f.QtFlags(), text);
    return m_lastStatus = Ok;
}

Status Graphics::DrawString(const QString &text, const Font *font, const PointF &origin, const Brush *brush)
{
    if (!font || !brush || !m_target || m_target->isNull())
        return m_lastStatus = InvalidParameter;
    QPainter p(m_target);
    if (!Begin(p))
        return m_lastStatus = GenericError;
    p.setTransform(m_transform);
    const QFont qf = font->ToQFont();
    p.setFont(qf);
    p.setPen(QPen(brush->ToQBrush(), 1));
    // The origin is the top left of the text, while Qt places text by its baseline, so the ascent
    // is added.
    p.drawText(QPointF(origin.X + Padding(font), origin.Y + QFontMetricsF(qf).ascent()), text);
    return m_lastStatus = Ok;
}

// Measures in world units, without the transform, and needs no target image. The result starts at
// the layout's corner whatever the alignment.
Status Graphics::MeasureString(const QString &text, const Font *font, const RectF &layout, const StringFormat *format,
                               RectF *bounds) const
{
    if (!font || !bounds)
        return m_lastStatus = InvalidParameter;
    const StringFormat plain;
    const StringFormat &f = format ? *format : plain;
    const QFontMetricsF fm(font->ToQFont());
    const qreal pad = Padding(font);
    const bool open = layout.Width <= 0 || layout.Height <= 0;
    // Without a usable layout the text gets a very large area and wrapping is off, so lines break
    // only where the text itself breaks them.
    const QRectF area = open ? QRectF(0, 0, 1e6, 1e6) : layout.ToQ().adjusted(pad, 0, -pad, 0);
    const QRectF r = fm.boundingRect(area, open ? (f.QtFlags() & ~Qt::TextWordWrap) : f.QtFlags(), text);
    // Adds back the padding DrawString leaves on both sides, then keeps within a given layout.
    // With a padding of 3, text 50 wide measures 56, or 40 in a layout 40 wide.
    qreal w = r.width() + 2 * pad, h = r.height();
    if (!open) {
        w = std::min<qreal>(w, layout.Width);
        h = std::min<qreal>(h, layout.Height);
    }
    *bounds = RectF(layout.X, layout.Y, REAL(w), REAL(h));
    return m_lastStatus = Ok;
}

Status Graphics::MeasureString(const QString &text, const Font *font, const PointF &origin, RectF *bounds) const
{
    // The zero size selects the unbounded measurement.
    return MeasureString(text, font, RectF(origin.X, origin.Y, 0, 0), nullptr, bounds);
}

} // namespace Gdiplus
