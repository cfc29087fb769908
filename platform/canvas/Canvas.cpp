#include "platform/canvas/Canvas.h"
#include "platform/canvas/CanvasRecording.h"
#include "platform/canvas/TextMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "platform/text/Text.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Dash patterns of one-pixel styled pens, in pixels on, off, on, off ...
// Every pattern's period divides kPatternCycle.
constexpr int kPatternCycle = TCanvas::kPenPatternCycle;
const std::vector<int> &PatternOf(TPenStyle style)
{
    static const std::vector<int> kDash{18, 6};
    static const std::vector<int> kDot{3, 3};
    static const std::vector<int> kDashDot{9, 6, 3, 6};
    static const std::vector<int> kDashDotDot{9, 3, 3, 3, 3, 3};
    static const std::vector<int> kSolid;
    switch (style) {
    case psDash:
        return kDash;
    case psDot:
        return kDot;
    case psDashDot:
        return kDashDot;
    case psDashDotDot:
        return kDashDotDot;
    default:
        return kSolid;
    }
}

// The pattern as a painter's dash list (empty for a solid pen).
QList<qreal> DashesOf(TPenStyle style)
{
    QList<qreal> dashes;
    for (int v : PatternOf(style))
        dashes << v;
    return dashes;
}

bool PatternOn(const std::vector<int> &pattern, int step)
{
    if (pattern.empty())
        return true;
    int period = 0;
    for (int v : pattern)
        period += v;
    int pos = step % period;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pos < pattern[i])
            return i % 2 == 0;
        pos -= pattern[i];
    }
    return true;
}

// The pattern's steps 0 .. kPatternCycle - 1 as bits (set: the step paints).
uint32_t PatternMaskOf(TPenStyle style)
{
    static const std::array<uint32_t, psInsideFrame + 1> kMasks = [] {
        std::array<uint32_t, psInsideFrame + 1> masks{};
        for (int s = 0; s <= psInsideFrame; ++s)
            for (int k = 0; k < kPatternCycle; ++k)
                if (PatternOn(PatternOf(static_cast<TPenStyle>(s)), k))
                    masks[s] |= uint32_t{1} << k;
        return masks;
    }();
    return style >= 0 && style <= psInsideFrame ? kMasks[style] : kMasks[psSolid];
}

uint32_t Rgb32(TColor color)
{
    const TColor c = ColorToRGB(color);
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           static_cast<uint32_t>(GetBValue(c));
}

// A picture the painter draws on pixel for pixel (no device pixel ratio) in
// a 32-bit format whose word for an opaque colour is 0xFFrrggbb.
bool OpaqueWordFormat(const QImage &image)
{
    const QImage::Format f = image.format();
    return image.devicePixelRatio() == 1.0 &&
           (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied);
}

TColor FromRgb32(uint32_t v)
{
    return RGBColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

QPainter::CompositionMode CompositionOf(TPenMode mode)
{
    switch (mode) {
    case pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    case pmNot:
        return QPainter::RasterOp_NotDestination;
    case pmNotCopy:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

Qt::BrushStyle QtBrushStyle(TBrushStyle style)
{
    switch (style) {
    case bsClear:
        return Qt::NoBrush;
    case bsHorizontal:
        return Qt::HorPattern;
    case bsVertical:
        return Qt::VerPattern;
    case bsFDiagonal:
        return Qt::BDiagPattern;
    case bsBDiagonal:
        return Qt::FDiagPattern;
    case bsCross:
        return Qt::CrossPattern;
    case bsDiagCross:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// Angle of a point seen from the centre, in degrees counter-clockwise on the
// screen from three o'clock.
double ScreenAngle(double cx, double cy, int x, int y)
{
    return std::atan2(-(y - cy), x - cx) * 180.0 / kPi;
}

// The angle, in the ellipse's own parameter, at which the ray from the centre
// through (x, y) meets the ellipse of half axes rx, ry: the angle Qt's arcs
// take, so that a pie or arc ends on the ray through the given point as the
// GDI draws it also on an ellipse that is not a circle.
double RayAngle(double cx, double cy, double rx, double ry, int x, int y)
{
    if (rx <= 0 || ry <= 0)
        return ScreenAngle(cx, cy, x, y);
    return std::atan2(-(y - cy) / ry, (x - cx) / rx) * 180.0 / kPi;
}

uint32_t RasterOp(unsigned rop, uint32_t src, uint32_t dst, uint32_t pat)
{
    uint32_t r;
    switch (rop) {
    case SRCCOPY:
        r = src;
        break;
    case SRCPAINT:
        r = src | dst;
        break;
    case SRCAND:
        r = src & dst;
        break;
    case SRCINVERT:
        r = src ^ dst;
        break;
    case SRCERASE:
        r = src & ~dst;
        break;
    case NOTSRCCOPY:
        r = ~src;
        break;
    case NOTSRCERASE:
        r = ~(src | dst);
        break;
    case MERGECOPY:
        r = src & pat;
        break;
    case MERGEPAINT:
        r = ~src | dst;
        break;
    case PATCOPY:
        r = pat;
        break;
    case PATINVERT:
        r = pat ^ dst;
        break;
    case DSTINVERT:
        r = ~dst;
        break;
    case BLACKNESS:
        r = 0;
        break;
    case WHITENESS:
        r = 0xFFFFFF;
        break;
    default:
        r = src;
        break;
    }
    return 0xFF000000u | (r & 0xFFFFFFu);
}

// Which shape drawn where: a round rectangle's corners, the picture's size
// and format, the pen's width and style and the brush's style. Colours are
// not part of it; a stamp takes them when it is laid.
struct ShapeKey {
    int imageWidth, imageHeight;
    QImage::Format format;
    int left, top, right, bottom, ellipseWidth, ellipseHeight;
    int penWidth;
    TPenStyle penStyle;
    TBrushStyle brushStyle;
    bool operator==(const ShapeKey &) const = default;
};

// The pixels an aliased shape of opaque colours covers, each of the pen or
// of the brush, as runs along the rows: drawn once with the painter in
// marker colours on a picture like the target, read back, and laid again
// with the call's colours. The painter's aliased fills and strokes of an
// opaque colour replace every pixel they touch, whatever was under it, so
// the stamp lays the same pixels the painter would. A shape whose probe
// shows any other pixel (a blend) is never stamped.
class ShapeStamp {
public:
    struct Run {
        int y, x0, x1; // [x0, x1] on row y
        bool pen;
    };
    bool stampable = true;
    std::vector<Run> runs;

    void Apply(QImage &image, uint32_t pen, uint32_t brush) const
    {
        uchar *const bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (const Run &run : runs) {
            auto *line = reinterpret_cast<uint32_t *>(bits + static_cast<qsizetype>(run.y) * stride);
            std::fill(line + run.x0, line + run.x1 + 1, run.pen ? pen : brush);
        }
    }
};

// Marker colours of the probe: the background, the pen and the brush.
constexpr TColor kProbeBack = 0x000000, kProbePen = 0x0000FF, kProbeBrush = 0xFF0000;

// The stamps of the calling thread: a shape is stamped at its second call
// (one drawn once costs no probe), and the newest few are kept.
struct Stamps {
    static constexpr size_t kKept = 16;
    std::vector<ShapeKey> seen;
    std::vector<std::pair<ShapeKey, ShapeStamp>> stamps;
};

Stamps &ThreadStamps()
{
    thread_local Stamps stamps;
    return stamps;
}

// The kept stamp of the shape, made at its second call by `paint` drawing
// it in marker colours on a probe picture like the target; null while it
// has none, or when the shape cannot be stamped.
template <class PaintFn> const ShapeStamp *StampOf(const ShapeKey &key, PaintFn paint)
{
    Stamps &all = ThreadStamps();
    for (auto &kept : all.stamps)
        if (kept.first == key)
            return kept.second.stampable ? &kept.second : nullptr;
    const auto seen = std::find(all.seen.begin(), all.seen.end(), key);
    if (seen == all.seen.end()) {
        if (all.seen.size() >= Stamps::kKept)
            all.seen.erase(all.seen.begin());
        all.seen.push_back(key);
        return nullptr;
    }
    all.seen.erase(seen);

    QImage probe(key.imageWidth, key.imageHeight, key.format);
    probe.fill(Rgb32(kProbeBack));
    paint(probe);
    ShapeStamp stamp;
    const uint32_t back = Rgb32(kProbeBack), pen = Rgb32(kProbePen), brush = Rgb32(kProbeBrush);
    for (int y = 0; y < probe.height() && stamp.stampable; ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(probe.constScanLine(y));
        for (int x = 0; x < probe.width();) {
            const uint32_t v = line[x] | 0xFF000000u;
            if (v == back) {
                ++x;
                continue;
            }
            if (v != pen && v != brush) {
                stamp.stampable = false;
                break;
            }
            int end = x + 1;
            while (end < probe.width() && (line[end] | 0xFF000000u) == v)
                ++end;
            stamp.runs.push_back({y, x, end - 1, v == pen});
            x = end;
        }
    }
    if (!stamp.stampable)
        stamp.runs.clear();
    if (all.stamps.size() >= Stamps::kKept)
        all.stamps.erase(all.stamps.begin());
    all.stamps.emplace_back(key, std::move(stamp));
    return all.stamps.back().second.stampable ? &all.stamps.back().second : nullptr;
}

} // namespace

// The painter of one drawing call: a new one on the image, or the canvas's
// own painter with its state saved for the call and given back after it.
class CanvasPaint {
public:
    explicit CanvasPaint(const TCanvas &canvas) : m_external(canvas.m_painter)
    {
        if (m_external)
            m_external->save();
        else
            m_own.emplace(canvas.m_image);
    }
    ~CanvasPaint()
    {
        if (m_external)
            m_external->restore();
    }
    CanvasPaint(const CanvasPaint &) = delete;
    CanvasPaint &operator=(const CanvasPaint &) = delete;
    QPainter &operator*() { return m_external ? *m_external : *m_own; }

private:
    QPainter *m_external;
    std::optional<QPainter> m_own;
};

TCanvas::TCanvas(QImage *image) : m_image(image)
{
    Font.SetColor(clBlack);
}

TCanvas::TCanvas(QPainter *painter) : m_image(nullptr), m_painter(painter)
{
    Font.SetColor(clBlack);
}

bool TCanvas::Visible(int x, int y) const
{
    if (!m_image || x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return false;
    return !m_clip || m_clip->contains(QPoint(x, y));
}

void TCanvas::PlotPixel(int x, int y, uint32_t rgb)
{
    if (m_painter && !m_image) {
        if (m_clip && !m_clip->contains(QPoint(x, y)))
            return;
        CanvasPaint paint(*this);
        (*paint).fillRect(QRect(x, y, 1, 1), QColor::fromRgb(rgb));
        return;
    }
    if (!Visible(x, y))
        return;
    auto *line = reinterpret_cast<uint32_t *>(m_image->scanLine(y));
    CombinePixel(line[x], rgb, Pen.Mode);
}

void TCanvas::CombinePixel(uint32_t &px, uint32_t rgb, TPenMode mode)
{
    switch (mode) {
    case pmBlack:
        px = 0xFF000000u;
        break;
    case pmWhite:
        px = 0xFFFFFFFFu;
        break;
    case pmNop:
        break;
    case pmNot:
        px = 0xFF000000u | (~px & 0xFFFFFFu);
        break;
    case pmNotCopy:
        px = 0xFF000000u | (~rgb & 0xFFFFFFu);
        break;
    case pmXor:
        px = 0xFF000000u | ((px ^ rgb) & 0xFFFFFFu);
        break;
    case pmNotXor:
        px = 0xFF000000u | (~(px ^ rgb) & 0xFFFFFFu);
        break;
    default:
        px = rgb;
        break;
    }
}

bool TCanvas::PenDrawsThin() const
{
    return Pen.Width <= 1 || (Pen.Style != psSolid && Pen.Style != psInsideFrame);
}

void TCanvas::PlotLine(int x0, int y0, int x1, int y1)
{
    // Bresenham over the major axis; the last point is left out, as LineTo does.
    // The walk's state after k steps has a closed form, so a line reaching far
    // outside the bitmap (a value far off the scale) is walked only where it
    // can be seen, with exactly the pixels of the whole walk.
    const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int64_t n = std::max(dx, dy);
    if (n == 0 || !m_image)
        return;
    const bool xMajor = dx > dy;
    // Steps of the minor axis within the first k steps (the error term stays
    // within one major length, which fixes the count).
    const int64_t g0 = xMajor ? dx / 2 - dy : dx - dy / 2;
    auto minorSteps = [&](int64_t k) -> int64_t {
        auto ceilDiv = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
        return xMajor ? ceilDiv(k * dy - g0 - dy, dx) : ceilDiv(g0 + k * dx - dx, dy);
    };
    auto xAt = [&](int64_t k) { return x0 + sx * (xMajor ? k : minorSteps(k)); };
    auto yAt = [&](int64_t k) { return y0 + sy * (xMajor ? minorSteps(k) : k); };
    // Both coordinates move one way: the steps that land inside the bitmap
    // form one range, found by bisection on each axis.
    int64_t first = 0, last = n - 1;
    auto clampTo = [&](auto at, int dir, int64_t size) {
        auto inside = [&](int64_t k) { const int64_t v = at(k); return v >= 0 && v < size; };
        auto before = [&](int64_t k) { const int64_t v = at(k); return dir > 0 ? v < 0 : v >= size; };
        // First step not before the bitmap, then the last step inside it.
        int64_t lo = first, hi = last + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (before(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        first = lo;
        lo = first, hi = last + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (inside(mid) || before(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        last = lo - 1;
    };
    // A line from a pixel of the image to another stays within their box,
    // so inside the image: most lines, which need no search.
    const auto within = [&](int x, int y) { return x >= 0 && x < m_image->width() && y >= 0 && y < m_image->height(); };
    if (!within(x0, y0) || !within(x1, y1)) {
        clampTo(xAt, sx, m_image->width());
        clampTo(yAt, sy, m_image->height());
    }
    if (first > last) {
        m_styleStep = static_cast<int>((m_styleStep % kPatternCycle + n % kPatternCycle) % kPatternCycle);
        return;
    }

    const uint32_t rgb = Rgb32(Pen.Color);
    const uint32_t pattern = PatternMaskOf(Pen.Style);
    // Without a clip region, or with one of a single rectangle (a graph's
    // plot area mostly), the pixels are written where they are (the steps
    // [first, last] lie inside the image; the test below only guards).
    const bool clipIsRect = m_clip && m_clip->rectCount() == 1;
    const QRect clipRect = clipIsRect ? m_clip->boundingRect() : QRect();
    uchar *bits = !m_clip || clipIsRect ? m_image->bits() : nullptr;
    const qsizetype stride = m_image->bytesPerLine();
    const unsigned width = static_cast<unsigned>(m_image->width()), height = static_cast<unsigned>(m_image->height());
    const TPenMode mode = Pen.Mode;
    const int64_t m = minorSteps(first);
    int x = static_cast<int>(xAt(first)), y = static_cast<int>(yAt(first));
    int64_t err = xMajor ? g0 - first * dy + m * dx + dy : g0 + first * dx - m * dy - dx;
    m_styleStep = static_cast<int>((m_styleStep % kPatternCycle + first % kPatternCycle) % kPatternCycle);
    for (int64_t i = first; i < n; ++i) {
        if (i > last) {
            m_styleStep = static_cast<int>((m_styleStep % kPatternCycle + (n - i) % kPatternCycle) % kPatternCycle);
            break;
        }
        if ((pattern >> (m_styleStep % kPatternCycle)) & 1u) {
            if (bits && static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height) {
                if (!clipIsRect || clipRect.contains(x, y))
                    CombinePixel(reinterpret_cast<uint32_t *>(bits + y * stride)[x], rgb, mode);
            } else {
                PlotPixel(x, y, rgb);
            }
        }
        ++m_styleStep;
        const int64_t e = err;
        if (e > -dx) {
            err -= dy;
            x += sx;
        }
        if (e < dy) {
            err += dx;
            y += sy;
        }
    }
}

void TCanvas::Begin(QPainter &p, bool forPen) const
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (m_clip)
        p.setClipRegion(*m_clip, m_painter ? Qt::IntersectClip : Qt::ReplaceClip);
    // A vector device has no destination pixels to combine with.
    if (forPen && !m_painter)
        p.setCompositionMode(CompositionOf(Pen.Mode));
}

void TCanvas::StrokeThinLine(int x0, int y0, int x1, int y1)
{
    const int dx = x1 - x0, dy = y1 - y0;
    const int n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0)
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    QPen pen(ToQColor(Pen.Color));
    pen.setWidthF(1.0);
    pen.setCapStyle(Qt::FlatCap);
    if (const QList<qreal> dashes = DashesOf(Pen.Style); !dashes.isEmpty()) {
        pen.setDashPattern(dashes);
        pen.setDashOffset(m_styleStep % kPatternCycle);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The stroke covers the pixels the image's walk paints: from the first
    // pixel's edge to the last one's, mid-pixel across the line.
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const double back = (xMajor ? dx : dy) < 0 ? 1.0 : 0.0;
    const QPointF from = xMajor ? QPointF(x0 + back, y0 + 0.5) : QPointF(x0 + 0.5, y0 + back);
    const QPointF to = xMajor ? QPointF(x1 + back, y1 + 0.5) : QPointF(x1 + 0.5, y1 + back);
    p.drawLine(from, to);
    m_styleStep = (m_styleStep % kPatternCycle + n % kPatternCycle) % kPatternCycle;
}

void TCanvas::ShapeOutline(QPainter &p) const
{
    if (Pen.Style == psClear) {
        p.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(Pen.Color));
    if (Pen.Width <= 1) {
        pen.setWidth(0);
        pen.setCapStyle(Qt::SquareCap);
        if (const QList<qreal> dashes = DashesOf(Pen.Style); !dashes.isEmpty())
            pen.setDashPattern(dashes);
    } else {
        pen.setWidth(Pen.Width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    p.setPen(pen);
}

uint32_t TCanvas::PenPatternMask(TPenStyle style) { return PatternMaskOf(style); }

void TCanvas::MoveTo(int x, int y)
{
    m_penPos = QPoint(x, y);
    m_styleStep = 0;
}

void TCanvas::LineTo(int x, int y)
{
    CanvasRecording::Note(m_image, "LineTo");
    if (Target() && Pen.Style != psClear) {
        if (PenDrawsThin() && m_painter) {
            StrokeThinLine(m_penPos.x(), m_penPos.y(), x, y);
        } else if (PenDrawsThin()) {
            PlotLine(m_penPos.x(), m_penPos.y(), x, y);
        } else {
            CanvasPaint paint(*this);
            QPainter &p = *paint;
            Begin(p, true);
            ShapeOutline(p);
            p.drawLine(m_penPos, QPoint(x, y));
        }
    }
    m_penPos = QPoint(x, y);
}

void TCanvas::Polyline(const std::vector<QPoint> &points)
{
    CanvasRecording::Note(m_image, "Polyline");
    if (points.empty())
        return;
    // A wide copying pen paints the same pixels in one pass as segment by
    // segment (round caps and joins), without a painter per segment.
    if (Target() && points.size() > 1 && Pen.Style != psClear && !PenDrawsThin() && Pen.Mode == pmCopy) {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, true);
        ShapeOutline(p);
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
        return;
    }
    const QPoint keep = m_penPos;
    MoveTo(points[0].x(), points[0].y());
    for (size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].x(), points[i].y());
    m_penPos = keep;
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    CanvasRecording::Note(m_image, "Rectangle");
    if (!Target())
        return;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const bool noPen = Pen.Style == psClear;
    if (Brush.Style != bsClear) {
        // Without a pen the filled area is one pixel smaller on the right and bottom.
        const int w = right - left - (noPen ? 1 : 0), h = bottom - top - (noPen ? 1 : 0);
        if (w > 0 && h > 0) {
            CanvasPaint paint(*this);
            QPainter &p = *paint;
            Begin(p, false);
            p.fillRect(QRect(left, top, w, h), QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
        }
    }
    if (noPen || right - left < 1 || bottom - top < 1)
        return;
    if (PenDrawsThin()) {
        const QPoint keep = m_penPos;
        Polyline({{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}});
        // The closing point of a one-pixel-high or -wide frame.
        if (right - left == 1 || bottom - top == 1)
            PlotPixel(left, top, Rgb32(Pen.Color));
        m_penPos = keep;
    } else {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, true);
        ShapeOutline(p);
        p.setBrush(Qt::NoBrush);
        QPen pen = p.pen();
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    }
}

void TCanvas::FillRect(const TRect &r)
{
    CanvasRecording::Note(m_image, "FillRect");
    if (!Target() || Brush.Style == bsClear || r.Width() <= 0 || r.Height() <= 0)
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    p.fillRect(r.ToQRect(), QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
}

void TCanvas::FillBands(const std::vector<ColourBand> &bands)
{
    if (bands.empty())
        return;
    Brush.Style = bsSolid;
    Brush.Color = bands.back().colour;
    if (!Target())
        return;
    if (m_image && !m_painter && !m_clip && OpaqueWordFormat(*m_image)) {
        FillBandsInPlace(bands);
        return;
    }
    std::optional<CanvasPaint> paint;
    for (const ColourBand &band : bands) {
        CanvasRecording::Note(m_image, "FillRect");
        if (band.rect.Width() <= 0 || band.rect.Height() <= 0)
            continue;
        if (!paint) {
            paint.emplace(*this);
            Begin(**paint, false);
        }
        (**paint).fillRect(band.rect.ToQRect(), QBrush(ToQColor(band.colour), Qt::SolidPattern));
    }
}

// The painter's solid fill of an opaque colour on these formats stores the
// colour's word as it is: the bands are written straight into the picture,
// in their order. Bands side by side over the same rows (a horizontal
// gradient, a column each) are laid out on their first row, which is then
// copied down, rather than filled a few pixels per row band by band.
void TCanvas::FillBandsInPlace(const std::vector<ColourBand> &bands)
{
    QImage &image = *m_image;
    const QRect bounds = image.rect();
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](int y) { return reinterpret_cast<uint32_t *>(bits + static_cast<qsizetype>(y) * stride); };
    const bool sameRows = std::all_of(bands.begin(), bands.end(), [&](const ColourBand &b) {
        return b.rect.Top == bands.front().rect.Top && b.rect.Bottom == bands.front().rect.Bottom;
    });
    int firstRow = -1, lastRow = -1;
    // Columns of the first row a band covered: only those are copied down.
    std::vector<bool> covered;
    if (sameRows)
        covered.assign(static_cast<size_t>(image.width()), false);
    for (const ColourBand &band : bands) {
        CanvasRecording::Note(m_image, "FillRect");
        if (band.rect.Width() <= 0 || band.rect.Height() <= 0)
            continue;
        const QRect r = band.rect.ToQRect() & bounds;
        if (r.isEmpty())
            continue;
        const uint32_t word = Rgb32(band.colour);
        if (!sameRows) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill(row(y) + r.left(), row(y) + r.right() + 1, word);
            continue;
        }
        firstRow = r.top();
        lastRow = r.bottom();
        std::fill(row(firstRow) + r.left(), row(firstRow) + r.right() + 1, word);
        std::fill(covered.begin() + r.left(), covered.begin() + r.right() + 1, true);
    }
    if (firstRow < 0)
        return;
    const int width = image.width();
    for (int x = 0; x < width;) {
        if (!covered[static_cast<size_t>(x)]) {
            ++x;
            continue;
        }
        int end = x;
        while (end < width && covered[static_cast<size_t>(end)])
            ++end;
        const uint32_t *from = row(firstRow) + x;
        for (int y = firstRow + 1; y <= lastRow; ++y)
            std::copy(from, from + (end - x), row(y) + x);
        x = end;
    }
}

void TCanvas::FrameRect(const TRect &r)
{
    CanvasRecording::Note(m_image, "FrameRect");
    if (!Target() || r.Width() <= 0 || r.Height() <= 0)
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    const QColor c = ToQColor(Brush.Color);
    p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    CanvasRecording::Note(m_image, "Ellipse");
    if (!Target() || right - left < 1 || bottom - top < 1)
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, true);
    ShapeOutline(p);
    p.setBrush(QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
    p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    CanvasRecording::Note(m_image, "RoundRect");
    if (!Target() || right - left < 1 || bottom - top < 1)
        return;
    if (m_image && !m_painter && !m_clip && Pen.Mode == pmCopy && OpaqueWordFormat(*m_image)) {
        const ShapeKey key{m_image->width(), m_image->height(), m_image->format(), left, top, right, bottom,
                           ellipseWidth, ellipseHeight, Pen.Width, Pen.Style, Brush.Style};
        const ShapeStamp *stamp = StampOf(key, [&](QImage &probe) {
            TCanvas marker(&probe);
            marker.Pen = Pen;
            marker.Pen.Color = kProbePen;
            marker.Brush = Brush;
            marker.Brush.Color = kProbeBrush;
            marker.PaintRoundRect(left, top, right, bottom, ellipseWidth, ellipseHeight);
        });
        if (stamp) {
            stamp->Apply(*m_image, Rgb32(Pen.Color), Rgb32(Brush.Color));
            return;
        }
    }
    PaintRoundRect(left, top, right, bottom, ellipseWidth, ellipseHeight);
}

void TCanvas::PaintRoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, true);
    ShapeOutline(p);
    p.setBrush(QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
    p.drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), ellipseWidth / 2.0, ellipseHeight / 2.0);
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    CanvasRecording::Note(m_image, "Pie");
    if (!Target() || x2 - x1 < 1 || y2 - y1 < 1)
        return;
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    const double a3 = RayAngle(cx, cy, rx, ry, x3, y3);
    double span = RayAngle(cx, cy, rx, ry, x4, y4) - a3;
    while (span <= 0)
        span += 360.0; // equal rays give the whole ellipse
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, true);
    ShapeOutline(p);
    p.setBrush(QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
    p.drawPie(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), static_cast<int>(std::lround(a3 * 16)),
              static_cast<int>(std::lround(span * 16)));
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    CanvasRecording::Note(m_image, "Arc");
    if (!Target() || x2 - x1 < 1 || y2 - y1 < 1)
        return;
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    const double a3 = RayAngle(cx, cy, rx, ry, x3, y3);
    double span = RayAngle(cx, cy, rx, ry, x4, y4) - a3;
    while (span <= 0)
        span += 360.0;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, true);
    ShapeOutline(p);
    p.drawArc(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), static_cast<int>(std::lround(a3 * 16)),
              static_cast<int>(std::lround(span * 16)));
}

void TCanvas::Polygon(const std::vector<QPoint> &points, int fillMode)
{
    CanvasRecording::Note(m_image, "Polygon");
    if (!Target() || points.size() < 2)
        return;
    QPolygon poly;
    for (const QPoint &pt : points)
        poly << pt;
    if (Brush.Style != bsClear) {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(ToQColor(Brush.Color), QtBrushStyle(Brush.Style)));
        p.drawPolygon(poly, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    }
    if (Pen.Style == psClear)
        return;
    if (PenDrawsThin()) {
        const QPoint keep = m_penPos;
        std::vector<QPoint> closed(points);
        closed.push_back(points.front());
        Polyline(closed);
        m_penPos = keep;
    } else {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, true);
        ShapeOutline(p);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(poly);
    }
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    CanvasRecording::Note(m_image, "TextOut");
    if (!Target())
        return;
    const TextMeasures::Face face = TextMeasures::Of(Font);
    const int w = TextMeasures::Width(Font, text);
    {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, false);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(face.font);
        p.translate(x, y);
        if (Font.GetOrientation() != 0)
            p.rotate(-Font.GetOrientation() / 10.0); // counter-clockwise on the screen
        if (Brush.Style != bsClear)
            p.fillRect(QRect(0, 0, w, face.height), ToQColor(Brush.Color));
        p.setPen(ToQColor(Font.GetColor()));
        p.drawText(0, face.ascent, text);
    }
    m_penPos = QPoint(x + w, y);
}

void TCanvas::TextOut(int x, int y, const std::string &text)
{
    TextOut(x, y, FromCp1252(text));
}

void TCanvas::TextRect(const TRect &r, int x, int y, const std::string &text)
{
    CanvasRecording::Note(m_image, "TextRect");
    if (!Target())
        return;
    const TextMeasures::Face face = TextMeasures::Of(Font);
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    p.setClipRect(r.ToQRect(), m_clip || m_painter ? Qt::IntersectClip : Qt::ReplaceClip);
    if (Brush.Style != bsClear)
        p.fillRect(r.ToQRect(), ToQColor(Brush.Color));
    p.setFont(face.font);
    p.translate(x, y);
    if (Font.GetOrientation() != 0)
        p.rotate(-Font.GetOrientation() / 10.0);
    p.setPen(ToQColor(Font.GetColor()));
    p.drawText(0, face.ascent, FromCp1252(text));
}

int TCanvas::TextWidth(const std::string &text) const
{
    return TextMeasures::Width(Font, FromCp1252(text));
}

int TCanvas::TextHeight(const std::string &text) const
{
    return TextMeasures::Of(Font).height;
}

QSize TCanvas::TextExtent(const std::string &text) const
{
    return QSize(TextWidth(text), TextHeight(text));
}

void TCanvas::Draw(int x, int y, const QImage &image)
{
    CanvasRecording::Note(m_image, "Draw");
    if (!Target() || image.isNull())
        return;
    if (CopyMode == SRCCOPY && image.hasAlphaChannel()) {
        CanvasPaint paint(*this);
        QPainter &p = *paint;
        Begin(p, false);
        p.drawImage(x, y, image);
        return;
    }
    QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage scratch = src;
    TCanvas from(&scratch);
    BitBlt(*this, x, y, src.width(), src.height(), from, 0, 0, CopyMode);
}

void TCanvas::StretchDraw(const TRect &r, const QImage &image)
{
    CanvasRecording::Note(m_image, "StretchDraw");
    if (!Target() || image.isNull() || r.Width() <= 0 || r.Height() <= 0)
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    p.drawImage(r.ToQRect(), image);
}

void TCanvas::CopyRect(const TRect &dest, const TCanvas &source, const TRect &sourceRect)
{
    CanvasRecording::Note(m_image, "CopyRect");
    if (!Target() || !source.m_image || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    if (dest.Width() == sourceRect.Width() && dest.Height() == sourceRect.Height()) {
        BitBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), source, sourceRect.Left, sourceRect.Top,
               CopyMode);
        return;
    }
    QImage part = source.m_image->copy(sourceRect.ToQRect())
                      .scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    TCanvas from(&part);
    BitBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), from, 0, 0, CopyMode);
}

void TCanvas::FillRgn(const GdiRegion &region, TColor color)
{
    CanvasRecording::Note(m_image, "FillRgn");
    if (!Target() || region.IsEmpty())
        return;
    CanvasPaint paint(*this);
    QPainter &p = *paint;
    Begin(p, false);
    p.setClipRegion(region.ToQRegion(), m_clip || m_painter ? Qt::IntersectClip : Qt::ReplaceClip);
    p.fillRect(region.Bounds(), ToQColor(color));
}

void TCanvas::FrameRgn(const GdiRegion &region, TColor color, int width, int height)
{
    CanvasRecording::Note(m_image, "FrameRgn");
    if (!Target() || region.IsEmpty() || width <= 0 || height <= 0)
        return;
    // The frame is the region less the region eroded by (width, height).
    const QRegion r = region.ToQRegion();
    QRegion inner = r;
    for (int dx = -width; dx <= width; ++dx)
        for (int dy = -height; dy <= height; ++dy)
            if (dx != 0 || dy != 0)
                inner = inner.intersected(r.translated(dx, dy));
    FillRgn(GdiRegion(r.subtracted(inner)), color);
}

TColor TCanvas::GetPixel(int x, int y) const
{
    if (!m_image || x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return clBlack;
    return FromRgb32(m_image->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    CanvasRecording::Note(m_image, "SetPixel");
    if (m_painter && !m_image)
        PlotPixel(x, y, Rgb32(color));
    else if (Visible(x, y))
        reinterpret_cast<uint32_t *>(m_image->scanLine(y))[x] = Rgb32(color);
}

void TCanvas::SetClipRect(const TRect &r)
{
    m_clip = QRegion(r.ToQRect());
}

void TCanvas::SetClipRegion(const GdiRegion &region)
{
    m_clip = region.ToQRegion();
}

QRegion TCanvas::ClipRegion() const
{
    // The painter's device has no bounds the canvas knows.
    if (m_clip)
        return *m_clip;
    return m_image ? QRegion(m_image->rect()) : QRegion();
}

void BitBlt(TCanvas &dest, int x, int y, int w, int h, const TCanvas &source, int sx, int sy, unsigned rop)
{
    CanvasRecording::Note(dest.m_image, "BitBlt");
    if (dest.m_painter && !dest.m_image) {
        // A vector device takes the source's pixels as a picture; the
        // raster operations need destination pixels it does not have.
        if (w <= 0 || h <= 0 || !source.m_image)
            return;
        CanvasPaint paint(dest);
        QPainter &p = *paint;
        dest.Begin(p, false);
        p.drawImage(QPoint(x, y), *source.m_image, QRect(sx, sy, w, h));
        return;
    }
    if (!dest.m_image || w <= 0 || h <= 0)
        return;
    const QImage *src = source.m_image;
    const uint32_t pat = Rgb32(dest.Brush.Color);
    // Rows are walked span by span: the part of the row inside the image and
    // the clip, read straight from the source's scan lines where its pixels
    // are stored as they are read.
    const bool direct = src && (src->format() == QImage::Format_RGB32 || src->format() == QImage::Format_ARGB32);
    const int W = dest.m_image->width(), H = dest.m_image->height();
    const uint32_t opaque = src && src->format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    const int srcW = src ? src->width() : 0, srcH = src ? src->height() : 0; // read once, not per pixel
    auto blitSpan = [&](uint32_t *dline, int syy, int from, int to) {
        const bool rowInSource = src && syy >= 0 && syy < srcH;
        const uint32_t *sline = rowInSource && direct ? reinterpret_cast<const uint32_t *>(src->constScanLine(syy))
                                                      : nullptr;
        // The operations a graph's plots are composed with, over a span
        // that lies in the source row: one loop each, as RasterOp gives.
        if (sline && sx + (from - x) >= 0 && sx + (to - x) <= srcW) {
            const uint32_t *s = sline + sx + (from - x);
            uint32_t *d = dline + from;
            const int n = to - from;
            auto blend = [&](auto op) {
                for (int i = 0; i < n; ++i)
                    d[i] = 0xFF000000u | (op(s[i] | opaque, d[i]) & 0xFFFFFFu);
            };
            switch (rop) {
            case SRCCOPY:
                blend([](uint32_t a, uint32_t) { return a; });
                return;
            case SRCAND:
                blend([](uint32_t a, uint32_t b) { return a & b; });
                return;
            case SRCPAINT:
                blend([](uint32_t a, uint32_t b) { return a | b; });
                return;
            case MERGEPAINT:
                blend([](uint32_t a, uint32_t b) { return ~a | b; });
                return;
            default:
                break;
            }
        }
        for (int dx = from; dx < to; ++dx) {
            const int sxx = sx + (dx - x);
            uint32_t s = 0xFF000000u;
            if (rowInSource && sxx >= 0 && sxx < srcW)
                s = sline ? (sline[sxx] | opaque) : src->pixel(sxx, syy);
            dline[dx] = RasterOp(rop, s, dline[dx], pat);
        }
    };
    const int left = std::max(0, x), right = std::min(W, x + w);
    if (left >= right)
        return;
    for (int j = 0; j < h; ++j) {
        const int dy = y + j, syy = sy + j;
        if (dy < 0 || dy >= H)
            continue;
        auto *dline = reinterpret_cast<uint32_t *>(dest.m_image->scanLine(dy));
        if (!dest.m_clip) {
            blitSpan(dline, syy, left, right);
            continue;
        }
        for (const QRect &r : *dest.m_clip) {
            if (dy < r.top() || dy > r.bottom())
                continue;
            const int from = std::max(left, r.left()), to = std::min(right, r.right() + 1);
            if (from < to)
                blitSpan(dline, syy, from, to);
        }
    }
}
