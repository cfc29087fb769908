/*
 * Declares the surface that drawing code uses to paint on an image with GDI+ calls. The public
 * shape calls turn their arguments into paths and pass them to the private Fill and Stroke, which
 * open a painter for that one call, so nothing stays locked on the image between calls. Transform,
 * clip and modes persist from call to call. Order matters: a clip is mapped by the transform in
 * force when it is set, and later transform changes do not move it.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/GdipFont.h"
#include "platform/gdiplus/GdipImage.h"
#include "platform/gdiplus/GdipRegion.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

class QPainter;
class TCanvas;

namespace Gdiplus {

// A GDI+ drawing surface on an image (a canvas's bitmap or a GDI+ bitmap),
// which it does not own. It keeps the world transform, the clip (in device
// pixels), the smoothing, interpolation and text modes, and a stack of saved
// states and containers. Several surfaces, and the canvas, may draw on one
// image one after another.
class Graphics {
public:
    // The image must outlive the surface. With a null pointer the surface can be made, but its
    // drawing calls return InvalidParameter.
    explicit Graphics(QImage *target);
    explicit Graphics(TCanvas &canvas);
    // Points at the QImage inside the Image, so that one has to stay in place while the surface is
    // used.
    explicit Graphics(Image *image);
    // Returns an object even for a null image; the failure shows only when something is drawn.
    static std::unique_ptr<Graphics> FromImage(Image *image) { return std::make_unique<Graphics>(image); }

    // The outcome of the latest drawing or measuring call, so a success hides an earlier failure.
    // Reading it does not reset it. The setters, clip calls and state calls report through their
    // return value alone.
    Status GetLastStatus() const { return m_lastStatus; }

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_interpolation; }
    Status SetTextRenderingHint(TextRenderingHint hint);

    Status TranslateTransform(REAL dx, REAL dy);
    Status ScaleTransform(REAL sx, REAL sy);
    Status RotateTransform(REAL angle); // degrees, clockwise on the screen
    Status ResetTransform();
    // Replaces the whole transform, unlike the three calls above that add a step to it.
    Status SetTransform(const QTransform &t);
    QTransform GetTransform() const { return m_transform; }

    // The returned id is needed to restore. Ids may be restored out of order, but going back to an
    // outer one discards those saved after it.
    GraphicsState Save();
    Status Restore(GraphicsState state);
    // Works as Save does: the transform, clip and modes stay in force inside the container, and
    // EndContainer puts back what was saved.
    GraphicsContainer BeginContainer();
    GraphicsContainer BeginContainer(const RectF &dstRect, const RectF &srcRect, Unit unit);
    Status EndContainer(GraphicsContainer container);

    // The rectangle is in world units and goes through the current transform, so under a rotation
    // the clip is a turned rectangle, not an upright one.
    Status SetClip(const Rect &rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF &rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath *path, CombineMode mode = CombineModeReplace);
    Status SetClip(const Region *region, CombineMode mode = CombineModeReplace);
    Status IntersectClip(const Rect &rect) { return SetClip(rect, CombineModeIntersect); }
    Status IntersectClip(const RectF &rect) { return SetClip(rect, CombineModeIntersect); }
    // Cuts a hole; without a clip the result is everything except the rectangle.
    Status ExcludeClip(const Rect &rect) { return SetClip(rect, CombineModeExclude); }
    Status ResetClip();
    Status GetClipBounds(RectF *rect) const;
    bool IsClipEmpty() const;
    // Takes world coordinates and maps them before testing the clip.
    bool IsVisible(REAL x, REAL y) const;

    Status Clear(const Color &color);
    Status DrawLine(const Pen *pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen *pen, const PointF &a, const PointF &b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    Status DrawLines(const Pen *pen, const PointF *points, int count);
    Status DrawRectangle(const Pen *pen, REAL x, REAL y, REAL w, REAL h);
    Status DrawRectangle(const Pen *pen, const RectF &r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawRectangle(const Pen *pen, const Rect &r) { return DrawRectangle(pen, REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)); }
    Status DrawEllipse(const Pen *pen, REAL x, REAL y, REAL w, REAL h);
    Status DrawEllipse(const Pen *pen, const RectF &r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    Status DrawArc(const Pen *pen, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle);
    Status DrawPie(const Pen *pen, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle);
    Status DrawPolygon(const Pen *pen, const PointF *points, int count);
    Status DrawPolygon(const Pen *pen, const Point *points, int count);
    Status DrawBezier(const Pen *pen, const PointF &p1, const PointF &p2, const PointF &p3, const PointF &p4);
    Status DrawPath(const Pen *pen, const GraphicsPath *path);

    Status FillRectangle(const Brush *brush, REAL x, REAL y, REAL w, REAL h);
    Status FillRectangle(const Brush *brush, const RectF &r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillRectangle(const Brush *brush, const Rect &r) { return FillRectangle(brush, REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)); }
    Status FillEllipse(const Brush *brush, REAL x, REAL y, REAL w, REAL h);
    Status FillEllipse(const Brush *brush, const RectF &r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    Status FillPie(const Brush *brush, REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle);
    // The mode matters only where the outline crosses or overlaps itself: the middle of a
    // five-pointed star drawn in one line stays empty with Alternate and is filled with Winding.
    Status FillPolygon(const Brush *brush, const PointF *points, int count, FillMode mode = FillModeAlternate);
    Status FillPolygon(const Brush *brush, const Point *points, int count, FillMode mode = FillModeAlternate);
    Status FillPath(const Brush *brush, const GraphicsPath *path);
    Status FillRegion(const Brush *brush, const Region *region);

    Status DrawImage(Image *image, REAL x, REAL y);
    Status DrawImage(Image *image, REAL x, REAL y, REAL w, REAL h);
    Status DrawImage(Image *image, const RectF &dest) { return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height); }
    Status DrawImage(Image *image, const Rect &dest) { return DrawImage(image, REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)); }
    // The source rectangle selects part of the image, and the destination sets where it lands and
    // how large.
    Status DrawImage(Image *image, const RectF &dest, REAL srcX, REAL srcY, REAL srcW, REAL srcH, Unit unit);

    // Text in a layout rectangle (wrapped and clipped unless the format says
    // otherwise) or from an origin. As GDI+ does, a sixth of the em height is
    // kept free on the left and the right of the text.
    Status DrawString(const QString &text, const Font *font, const RectF &layout, const StringFormat *format,
                      const Brush *brush);
    // One run of text with its top left at the origin, without format, wrapping or layout clip.
    Status DrawString(const QString &text, const Font *font, const PointF &origin, const Brush *brush);
    Status MeasureString(const QString &text, const Font *font, const RectF &layout, const StringFormat *format,
                         RectF *bounds) const;
    // Measures without a layout, so neither wrapping nor a size limit applies.
    Status MeasureString(const QString &text, const Font *font, const PointF &origin, RectF *bounds) const;

private:
    // What Save and the containers keep. The target and the last status are not part of it, so
    // restoring neither undoes drawing nor clears an error.
    struct State {
        QTransform transform;
        // Empty when there was no clip, so that restoring also brings back the unlimited state.
        std::optional<QPainterPath> clip;
        SmoothingMode smoothing;
        InterpolationMode interpolation;
        TextRenderingHint textHint;
    };

    // Returns false if there is no usable image or the painter did not start; callers then stop
    // before drawing, apart from Clear, which ignores the result.
    bool Begin(QPainter &p) const;
    // Takes the path in world units and maps it itself; a path that is already mapped would be
    // transformed twice.
    Status Fill(const Brush *brush, const QPainterPath &worldPath);
    Status Stroke(const Pen *pen, const QPainterPath &worldPath);
    // Unlike Fill and Stroke, expects a path that has already been mapped to device pixels.
    Status CombineClip(const QPainterPath &devicePath, CombineMode mode);
    State Current() const;
    void Apply(const State &s);
    unsigned PushState();
    Status PopState(unsigned id);

    // Not owned, and may be null; it is tested before each use.
    QImage *m_target;
    // Leads from world to device coordinates; its inverse is used for clip bounds and pixel
    // brushes.
    QTransform m_transform;
    std::optional<QPainterPath> m_clip; // device pixels; none = everything
    SmoothingMode m_smoothing = SmoothingModeDefault;
    InterpolationMode m_interpolation = InterpolationModeDefault;
    TextRenderingHint m_textHint = TextRenderingHintSystemDefault;
    // In the order saved, so everything behind an entry is newer and can be dropped with it.
    std::vector<std::pair<unsigned, State>> m_saved;
    // Goes up with each save and is not turned back by a restore, so an id already used does not
    // come to mean a newer state.
    unsigned m_nextState = 1;
    // Mutable because the const measuring calls record their outcome too.
    mutable Status m_lastStatus = Ok;
};

} // namespace Gdiplus
