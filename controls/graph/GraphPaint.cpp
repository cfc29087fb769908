// Painting of the graph control. DrawGraphs lays out and renders each pane
// into its own image (background, plot area, grid, reference lines, lines,
// markers, note anchors, axis ticks and labels); Paint only composes those
// images with the titles, note boxes and axis buttons into Buffer.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <QPainter>
#include <QPen>

#include "controls/gauges/DrawingUtils.h"
#include "controls/graph/TAdvancedGraph.h"
#include "platform/canvas/PieceBuilder.h"

namespace {

constexpr TColor kShadowGrey = 0x999999;

// Truncation toward zero, saturating well inside the int range so that pixel
// arithmetic on the result cannot overflow; such pixels are far off the image.
constexpr double kFarPixel = 1 << 30;
int Trunc(double v)
{
    if (!(v > -kFarPixel && v < kFarPixel))
        return v > 0 ? static_cast<int>(kFarPixel) : -static_cast<int>(kFarPixel);
    return static_cast<int>(v);
}

// Coordinates this far outside the plot are clipped before drawing, so a
// line zoomed far in never walks billions of pixels.
constexpr int kSafe = 1 << 14;

bool Far(int x, int y, int w, int h)
{
    return x < -kSafe || y < -kSafe || x > w + kSafe || y > h + kSafe;
}

// Liang-Barsky against the plot area grown by `margin` pixels. False when
// the segment misses it.
bool ClipSegment(double &x0, double &y0, double &x1, double &y1, int w, int h, int margin = 2)
{
    const double minX = -margin, minY = -margin, maxX = w + margin, maxY = h + margin;
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = x0 + t0 * dx;
    y0 = y0 + t0 * dy;
    return true;
}

// Pen walk over one plot image: MoveTo/LineTo with far segments clipped.
class PenWalk {
public:
    PenWalk(TCanvas &c, int w, int h) : m_c(c), m_w(w), m_h(h) {}
    void MoveTo(int x, int y)
    {
        m_x = x;
        m_y = y;
        m_c.MoveTo(x, y);
    }
    void LineTo(int x, int y)
    {
        if (Far(m_x, m_y, m_w, m_h) || Far(x, y, m_w, m_h)) {
            double x0 = m_x, y0 = m_y, x1 = x, y1 = y;
            if (ClipSegment(x0, y0, x1, y1, m_w, m_h)) {
                m_c.MoveTo(Trunc(x0), Trunc(y0));
                m_c.LineTo(Trunc(x1), Trunc(y1));
            }
        } else {
            if (m_c.PenPos() != QPoint(m_x, m_y))
                m_c.MoveTo(m_x, m_y);
            m_c.LineTo(x, y);
        }
        m_x = x;
        m_y = y;
    }

private:
    TCanvas &m_c;
    int m_w, m_h;
    int m_x = 0, m_y = 0;
};

bool WidePen(const TPen &pen)
{
    return pen.Width > 1 && (pen.Style == psSolid || pen.Style == psInsideFrame) && pen.Style != psClear;
}

// Per-block extremes of a line (TLineData::DrawnPieces::blocks). A line
// shorter than kBlocksFrom points, or with fewer than kColumnFrom points in
// view per pixel column on average, is walked point by point at every
// scaling; so is a single pixel column of fewer than kColumnFrom points.
using Block = TLineData::DrawnPieces::Block;
constexpr size_t kBlockPoints = TLineData::DrawnPieces::kBlockPoints;
constexpr size_t kBlocksFrom = 2048;
constexpr size_t kColumnFrom = 3 * kBlockPoints;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A point a block may sum up: finite, and without notes to place.
bool PlainPoint(const DataPoint &p)
{
    return std::isfinite(p.X) && std::isfinite(p.Y) && p.Notes.Count() == 0;
}

void TakeInto(Block &block, const Block &part)
{
    block.plain = block.plain && part.plain;
    block.minY = std::min(block.minY, part.minY);
    block.maxY = std::max(block.maxY, part.maxY);
}

void BuildBlocks(const PointList &points, TLineData::DrawnPieces &drawn)
{
    std::vector<float> &xs = drawn.blockXs, &ys = drawn.blockYs;
    xs.resize(points.size());
    ys.resize(points.size());
    size_t i = 0;
    for (const DataPoint &p : points) {
        xs[i] = p.X;
        ys[i] = PlainPoint(p) ? p.Y : std::numeric_limits<float>::quiet_NaN();
        ++i;
    }
    std::vector<std::vector<Block>> &levels = drawn.blocks;
    levels.clear();
    std::vector<Block> level(points.size() / kBlockPoints, Block{kInfinity, -kInfinity, true});
    for (size_t b = 0; b < level.size(); ++b) {
        Block &block = level[b];
        for (size_t k = b * kBlockPoints; k < (b + 1) * kBlockPoints; ++k) {
            block.plain = block.plain && !std::isnan(ys[k]);
            block.minY = std::min(block.minY, ys[k]);
            block.maxY = std::max(block.maxY, ys[k]);
        }
    }
    levels.push_back(std::move(level));
    while (levels.back().size() >= 2 * kBlockPoints) {
        const std::vector<Block> &below = levels.back();
        std::vector<Block> above(below.size() / kBlockPoints, Block{kInfinity, -kInfinity, true});
        for (size_t b = 0; b < above.size(); ++b)
            for (size_t k = 0; k < kBlockPoints; ++k)
                TakeInto(above[b], below[b * kBlockPoints + k]);
        levels.push_back(std::move(above));
    }
}

// The lowest and highest Y of the points [a, b); false when one of them is
// not plain.
bool RangeExtremes(const TLineData::DrawnPieces &drawn, size_t a, size_t b, float &minY, float &maxY)
{
    Block range{kInfinity, -kInfinity, true};
    const auto point = [&](float y) {
        range.plain = range.plain && !std::isnan(y);
        range.minY = std::min(range.minY, y);
        range.maxY = std::max(range.maxY, y);
    };
    const std::vector<float> &ys = drawn.blockYs;
    while (a < b && a % kBlockPoints != 0)
        point(ys[a++]);
    while (b > a && b % kBlockPoints != 0)
        point(ys[--b]);
    a /= kBlockPoints;
    b /= kBlockPoints;
    const std::vector<std::vector<Block>> &levels = drawn.blocks;
    for (size_t level = 0; a < b && range.plain; ++level) {
        const std::vector<Block> &blocks = levels[level];
        if (level + 1 == levels.size()) {
            for (; a < b; ++a)
                TakeInto(range, blocks[a]);
            break;
        }
        while (a < b && a % kBlockPoints != 0)
            TakeInto(range, blocks[a++]);
        while (b > a && b % kBlockPoints != 0)
            TakeInto(range, blocks[--b]);
        a /= kBlockPoints;
        b /= kBlockPoints;
    }
    minY = range.minY;
    maxY = range.maxY;
    return range.plain;
}

// The pixels a round pen of the given width covers around one point, as
// rows of spans relative to it. The rows a long horizontal stroke of the
// painter's own aliased wide pen covers give the pen's extent (and so where
// it sits around the point); the disc inside that square is cut by the
// pen's radius. Stamped along a line, it covers what the painter's stroke of
// that line covers. User-interface thread only.
struct DiscRow {
    int dy, x0, x1; // [x0, x1] at row dy
};

const std::vector<DiscRow> &PenDisc(int width)
{
    static std::map<int, std::vector<DiscRow>> cache;
    const auto found = cache.find(width);
    if (found != cache.end())
        return found->second;
    const int centre = width + 2, size = 2 * centre + 1;
    QImage probe(size, size, QImage::Format_RGB32);
    probe.fill(Qt::white);
    {
        QPainter p(&probe);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(Qt::black);
        pen.setWidth(width);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(0, centre, size, centre);
    }
    int a = 0, b = -1;
    for (int y = 0; y < size; ++y)
        if (probe.pixel(centre, y) != qRgb(255, 255, 255)) {
            if (b < a)
                a = y - centre;
            b = y - centre;
        }
    std::vector<DiscRow> rows;
    if (b < a) {
        rows.push_back(DiscRow{0, 0, 0});
    } else {
        const double mid = (a + b + 1) / 2.0, r2 = width * width / 4.0;
        for (int dy = a; dy <= b; ++dy) {
            int x0 = b + 1, x1 = a - 1;
            for (int dx = a; dx <= b; ++dx) {
                const double cx = dx + 0.5 - mid, cy = dy + 0.5 - mid;
                if (cx * cx + cy * cy <= r2) {
                    x0 = std::min(x0, dx);
                    x1 = std::max(x1, dx);
                }
            }
            if (x0 <= x1)
                rows.push_back(DiscRow{dy, x0, x1});
        }
    }
    return cache.emplace(width, std::move(rows)).first->second;
}

// A solid round-capped, round-joined wide line through the piece's points:
// the pen's disc stamped at every pixel of each segment's Bresenham walk,
// ends included, with segments reaching far outside clipped first. The cost
// follows the pixels walked, not the shape of the whole path.
//
// With `columnSpans`, consecutive points in one pixel column (most points of
// a reduced line) are taken together: their segments chain, so the stamps
// along them are the stamps along the one span from the run's lowest to its
// highest point. Inside that span every disc row reaches each image row, so
// those rows are the disc's widest row filled straight down (a rectangle);
// only the pen's few rows at the span's two ends are found row by row. A
// column of an hour's noise then costs its rows' fill, once, not the disc's
// rows per row for each of its three segments.
void DrawWidePiece(QImage &image, const TPen &pen, const std::vector<QPoint> &piece, bool columnSpans)
{
    if (piece.size() < 2 || image.isNull())
        return;
    const std::vector<DiscRow> &disc = PenDisc(pen.Width);
    const int w = image.width(), h = image.height();
    const uint32_t rgb = 0xFF000000u | (ToQColor(pen.Color).rgb() & 0xFFFFFFu);
    const int reach = pen.Width + 2;
    uchar *bits = image.bits(); // detaches once, not per row
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](int yy) {
        return reinterpret_cast<uint32_t *>(bits + static_cast<ptrdiff_t>(yy) * stride);
    };
    auto stamp = [&](int x, int y) {
        for (const DiscRow &r : disc) {
            const int yy = y + r.dy;
            if (yy < 0 || yy >= h)
                continue;
            const int a = std::max(x + r.x0, 0), b = std::min(x + r.x1, w - 1);
            if (a > b)
                continue;
            uint32_t *line = row(yy);
            std::fill(line + a, line + b + 1, rgb);
        }
    };
    // Rows [from, to] of the stamps' union along the column x from ylo to
    // yhi, each row's reaching disc rows joined.
    const auto joinedRows = [&](int x, int ylo, int yhi, int from, int to) {
        for (int yy = from; yy <= to; ++yy) {
            int a = std::numeric_limits<int>::max(), b = std::numeric_limits<int>::min();
            for (const DiscRow &r : disc)
                if (yy - r.dy >= ylo && yy - r.dy <= yhi) {
                    a = std::min(a, r.x0);
                    b = std::max(b, r.x1);
                }
            a = std::max(x + a, 0);
            b = std::min(x + b, w - 1);
            if (a <= b) {
                uint32_t *line = row(yy);
                std::fill(line + a, line + b + 1, rgb);
            }
        }
    };
    int widest0 = std::numeric_limits<int>::max(), widest1 = std::numeric_limits<int>::min();
    for (const DiscRow &r : disc) {
        widest0 = std::min(widest0, r.x0);
        widest1 = std::max(widest1, r.x1);
    }
    const int firstDy = disc.front().dy, lastDy = disc.back().dy;
    const auto span = [&](int x, int ylo, int yhi) {
        const int top = std::max(ylo + firstDy, 0), bottom = std::min(yhi + lastDy, h - 1);
        if (top > bottom)
            return;
        // Rows every disc row reaches: [ylo + lastDy, yhi + firstDy].
        const int fullTop = std::max(ylo + lastDy, top), fullBottom = std::min(yhi + firstDy, bottom);
        if (fullTop > fullBottom) {
            joinedRows(x, ylo, yhi, top, bottom);
            return;
        }
        joinedRows(x, ylo, yhi, top, fullTop - 1);
        const int a = std::max(x + widest0, 0), b = std::min(x + widest1, w - 1);
        if (a <= b) {
            const int n = b - a + 1;
            uint32_t *line = row(fullTop) + a;
            const qsizetype step = stride / static_cast<qsizetype>(sizeof(uint32_t));
            // The narrow rectangles of the usual pens without a loop per row.
            switch (n) {
            case 1:
                for (int yy = fullTop; yy <= fullBottom; ++yy, line += step)
                    line[0] = rgb;
                break;
            case 2:
                for (int yy = fullTop; yy <= fullBottom; ++yy, line += step)
                    line[0] = line[1] = rgb;
                break;
            case 3:
                for (int yy = fullTop; yy <= fullBottom; ++yy, line += step)
                    line[0] = line[1] = line[2] = rgb;
                break;
            default:
                for (int yy = fullTop; yy <= fullBottom; ++yy, line += step)
                    for (int k = 0; k < n; ++k)
                        line[k] = rgb;
                break;
            }
        }
        joinedRows(x, ylo, yhi, fullBottom + 1, bottom);
    };
    // Far ends are cut where the pen can no longer reach the image.
    const auto columnSpan = [&](int x, int ylo, int yhi) {
        if (x >= -reach && x < w + reach)
            span(x, std::max(ylo, -reach), std::min(yhi, h + reach));
    };
    size_t k = 1;
    while (k < piece.size()) {
        if (columnSpans && piece[k].x() == piece[k - 1].x()) {
            const int x = piece[k - 1].x();
            int ylo = piece[k - 1].y(), yhi = ylo;
            for (; k < piece.size() && piece[k].x() == x; ++k) {
                ylo = std::min(ylo, piece[k].y());
                yhi = std::max(yhi, piece[k].y());
            }
            columnSpan(x, ylo, yhi);
            continue;
        }
        int x0 = piece[k - 1].x(), y0 = piece[k - 1].y(), x1 = piece[k].x(), y1 = piece[k].y();
        ++k;
        if (Far(x0, y0, w, h) || Far(x1, y1, w, h)) {
            double a0 = x0, b0 = y0, a1 = x1, b1 = y1;
            if (!ClipSegment(a0, b0, a1, b1, w, h, reach))
                continue;
            x0 = Trunc(a0);
            y0 = Trunc(b0);
            x1 = Trunc(a1);
            y1 = Trunc(b1);
        }
        if (x0 == x1) {
            // A column's span (most segments of a reduced line): each row of
            // the stamps' union at once, the disc rows reaching it joined.
            const int ylo = std::min(y0, y1), yhi = std::max(y0, y1);
            joinedRows(x0, ylo, yhi, std::max(ylo + firstDy, 0), std::min(yhi + lastDy, h - 1));
            continue;
        }
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        // One pixel along the segment (Bresenham's walk).
        const auto step = [&] {
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        };
        if (columnSpans && -dy > dx) {
            // A steep segment (a column's jump to the next): the walk's
            // pixels in each column, one span at a time.
            int runX = x0, runLo = y0, runHi = y0;
            for (;;) {
                if (x0 != runX) {
                    columnSpan(runX, runLo, runHi);
                    runX = x0;
                    runLo = runHi = y0;
                } else {
                    runLo = std::min(runLo, y0);
                    runHi = std::max(runHi, y0);
                }
                if (x0 == x1 && y0 == y1)
                    break;
                step();
            }
            columnSpan(runX, runLo, runHi);
            continue;
        }
        for (;;) {
            if (x0 >= -reach && y0 >= -reach && x0 < w + reach && y0 < h + reach)
                stamp(x0, y0);
            if (x0 == x1 && y0 == y1)
                break;
            step();
        }
    }
}

// Opaque copy of a whole image (the canvas's Draw goes pixel by pixel for
// images without alpha, too slow for the pane images on every paint).
// A line's drawn pieces as one path through the pixel centres, placed at
// `origin`, with a pen like the canvas's: round ends and joins, the GDI
// dash patterns for a styled one-pixel pen; a line whose points all fall
// on one pixel is the canvas's dot.
TAdvancedGraph::VectorStroke StrokeOf(const TLineData::DrawnPieces &drawn, const TPen &pen, QPoint origin, int pw,
                                      int ph)
{
    TAdvancedGraph::VectorStroke stroke;
    const QPointF at = QPointF(origin) + QPointF(0.5, 0.5);
    int width = std::max(pen.Width, 1);
    if (!drawn.leftFirst) {
        width = 3;
        stroke.path.moveTo(at + QPointF(drawn.fx, drawn.fy));
        stroke.path.lineTo(at + QPointF(drawn.fx + 1, drawn.fy));
    } else {
        size_t from = 0;
        for (size_t end : drawn.ends) {
            stroke.path.moveTo(at + QPointF(drawn.xy[2 * from], drawn.xy[2 * from + 1]));
            for (size_t k = from + 1; k < end; ++k)
                stroke.path.lineTo(at + QPointF(drawn.xy[2 * k], drawn.xy[2 * k + 1]));
            from = end;
        }
    }
    stroke.pen = QPen(ToQColor(pen.Color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (width == 1 && pen.Style != psSolid && pen.Style != psInsideFrame) {
        static const QList<qreal> kDash{18, 6}, kDot{3, 3}, kDashDot{9, 6, 3, 6}, kDashDotDot{9, 3, 3, 3, 3, 3};
        stroke.pen.setCapStyle(Qt::FlatCap);
        stroke.pen.setDashPattern(pen.Style == psDash       ? kDash
                                  : pen.Style == psDot      ? kDot
                                  : pen.Style == psDashDot  ? kDashDot
                                                            : kDashDotDot);
    }
    stroke.clip.addRect(QRectF(QPointF(origin), QSizeF(pw, ph)));
    return stroke;
}

void Blit(QImage &dest, int x, int y, const QImage &src)
{
    QPainter p(&dest);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(x, y, src);
}

} // namespace

void TAdvancedGraph::PrepareBlocks(TLineData &line)
{
    const TLineData &data = line;
    const PointList &points = data.GetPointData();
    TLineData::DrawnPieces &drawn = line.Drawn;
    bool ordered = true;
    float previousX = -std::numeric_limits<float>::infinity();
    for (const DataPoint &p : points) {
        ordered = ordered && std::isfinite(p.X) && p.X >= previousX;
        previousX = p.X;
    }
    drawn.orderRevision = data.Revision();
    drawn.xOrdered = ordered;
    if (ordered && points.size() >= kBlocksFrom) {
        BuildBlocks(points, drawn);
        drawn.blocksRevision = data.Revision();
    }
}

void TAdvancedGraph::LayOut()
{
    CheckMinimumZoom();
    if (LockAxesTogether)
        MatchAxesMinMax();
    CalcAllAxesStep();
    if (PaintEnabled)
        MeasureMargins();
    CalcGraphRects();
    CalcButtonRects();
    // The scales the panes will be drawn with, for whoever reads them first.
    for (int p = 0; p < NumGraphs; ++p) {
        const TRect &r = PaneRect[p];
        if (r.Height() > PlotInsetY && r.Width() > PlotInsetX)
            CalcAxisScales(r, p + 1);
    }
}

void TAdvancedGraph::DrawGraphs()
{
    m_panesStale = false;
    LayOut();
    for (int p = 0; p < NumGraphs; ++p) {
        const TRect &r = PaneRect[p];
        if (r.Height() > PlotInsetY && r.Width() > PlotInsetX)
            DrawGraph(p + 1, &PaneBitmap[p], r);
    }
}

TBitmap *TAdvancedGraph::DrawGraph(int pane, TBitmap *bitmap, const TRect &rect)
{
    if (!bitmap || pane < 1 || pane > kPaneCount)
        return bitmap;
    const int L = 2 * pane - 2, R = 2 * pane - 1;
    const int w = rect.Width(), h = rect.Height();
    // The last pane's image carries the X label strip under it: sized for it at once.
    const int strip = pane == NumGraphs ? XLabelStripHeight() : 0;
    bitmap->SetSize(std::max(w, 0), std::max(h, 0) + strip);
    CalcAxisScales(rect, pane);
    TCanvas &pc = bitmap->Canvas();
    const double W = std::max(width(), 1);
    const TColor left = BlendColors(BGColor, FadeColor, static_cast<float>(MarginLeft / W));
    const TColor right = BlendColors(FadeColor, BGColor, static_cast<float>(MarginRight / W));
    FillGradientHorizontal(pc, Rect(0, 0, w, h), left, right);

    const int pw = w - PlotInsetX, ph = h - PlotInsetY;
    if (pw <= 0 || ph <= 0)
        return bitmap;
    TBitmap &plot = m_plot;
    plot.SetSize(pw, ph);
    TCanvas &c = plot.Canvas();
    FillGradientHorizontal(c, Rect(0, 0, pw, ph), pc.GetPixel(PlotInsetLeft, PlotInsetTop),
                           pc.GetPixel(w - PlotInsetRight, h - PlotInsetBottom));
    DrawPlot(pane, c, pw, ph);

    pc.Pen = TPen{kShadowGrey};
    pc.Brush = TBrush{kShadowGrey};
    pc.RoundRect(PlotInsetLeft + 5, PlotInsetTop + 5, pw + PlotInsetLeft + 5, ph + PlotInsetTop + 5, 10, 10);
    c.Brush.Style = bsClear;
    c.Pen = TPen{};
    c.RoundRect(0, 0, pw, ph, 10, 10);
    Blit(bitmap->Image(), PlotInsetLeft, PlotInsetTop, plot.Image());

    DrawAxisTicks(bitmap, L, h);
    DrawAxisTicks(bitmap, R, h);
    return bitmap;
}

void TAdvancedGraph::DrawGraphOn(int pane, TCanvas &target, const TRect &rect, int ox, int oy)
{
    QPainter *painter = target.Painter();
    if (!painter || pane < 1 || pane > kPaneCount)
        return;
    const int L = 2 * pane - 2, R = 2 * pane - 1;
    const int w = rect.Width(), h = rect.Height();
    CalcAxisScales(rect, pane);
    painter->save();
    painter->translate(ox + rect.Left, oy + rect.Top);
    TCanvas pc(painter);
    const double W = std::max(width(), 1);
    const TColor left = BlendColors(BGColor, FadeColor, static_cast<float>(MarginLeft / W));
    const TColor right = BlendColors(FadeColor, BGColor, static_cast<float>(MarginRight / W));
    FillGradientHorizontal(pc, Rect(0, 0, w, h), left, right);
    const int pw = w - PlotInsetX, ph = h - PlotInsetY;
    if (pw > 0 && ph > 0) {
        // The plot covers the shadow but for its offset edge, as the image's
        // plot picture does when copied over it.
        pc.Pen = TPen{kShadowGrey};
        pc.Brush = TBrush{kShadowGrey};
        pc.RoundRect(PlotInsetLeft + 5, PlotInsetTop + 5, pw + PlotInsetLeft + 5, ph + PlotInsetTop + 5, 10, 10);
        painter->save();
        painter->translate(PlotInsetLeft, PlotInsetTop);
        TCanvas c(painter);
        c.SetClipRect(Rect(0, 0, pw, ph));
        FillGradientHorizontal(c, Rect(0, 0, pw, ph), left, right);
        DrawPlot(pane, c, pw, ph);
        c.Brush.Style = bsClear;
        c.Pen = TPen{};
        c.RoundRect(0, 0, pw, ph, 10, 10);
        painter->restore();
        DrawAxisTicks(pc, w, h, L);
        DrawAxisTicks(pc, w, h, R);
    }
    painter->restore();
}

void TAdvancedGraph::DrawPlot(int pane, TCanvas &c, int pw, int ph)
{
    const int L = 2 * pane - 2, R = 2 * pane - 1;
    c.Pen = TPen{kShadowGrey};
    c.Brush = TBrush{kShadowGrey};
    c.Rectangle(pw - 10, ph - 10, pw, ph);
    c.Pen = TPen{};
    c.Brush = TBrush{clWhite};
    c.RoundRect(0, 0, pw, ph, 10, 10);

    DrawGridlines(c, pw, ph, L);

    c.Pen = TPen{Rendering ? clBlack : clRed, 1, psDashDot};
    for (int a : {L, R}) {
        if (!RefLineVisible[a])
            continue;
        const int y = Trunc(ph - (RefLineValue[a] * YScale[a] + (0 - YMin[a]) * YScale[a]));
        c.MoveTo(0, y);
        c.LineTo(pw, y);
    }
    c.Pen = TPen{};

    for (TLineData *line : ShownLines)
        if (line->YAxis == L || line->YAxis == R)
            DrawLine(c, *line, line->YAxis, pane, pw, ph);
    for (TLineData *line : PointLines)
        if (line->YAxis == L || line->YAxis == R)
            DrawMarkers(c, *line, line->YAxis, pw, ph);
}

void TAdvancedGraph::DrawLine(TCanvas &plot, TLineData &line, int axis, int pane, int pw, int ph)
{
    TPen pen = line.Pen;
    if (line.Selected)
        pen.Width *= 2;
    plot.Pen = pen;
    plot.Brush = TBrush{clWhite};
    const TLineData &data = line;
    const PointList &points = data.GetPointData();
    const int n = static_cast<int>(points.size());
    if (n == 0) {
        plot.Pen = TPen{};
        return;
    }
    const double xo = (0 - XMin + (line.ApplyXOffset ? line.XOffset : 0)) * XScale;
    const double yo = (0 - YMin[axis]) * YScale[axis];
    const bool reduce = ReduciblePen(pen);

    // The points are walked only when they or the scaling changed since the
    // line was last drawn; otherwise its pieces are drawn again as they were.
    TLineData::DrawnPieces &drawn = line.Drawn;
    if (drawn.revision != data.Revision() || drawn.xScale != XScale || drawn.yScale != YScale[axis] ||
        drawn.xo != xo || drawn.yo != yo || drawn.plotHeight != ph || drawn.plotWidth != pw ||
        drawn.reduced != reduce || (drawn.fromBlocks && plot.Painter())) {
        // One pass: each point converted as ConvertDataToPoints converts it
        // (truncated toward zero; non-finite or out of range is a gap).
        const double xScale = XScale, yScale = YScale[axis];
        auto convert = [](float v, double scale, int &out) {
            if (!std::isfinite(v))
                return false;
            const double d = v * scale;
            if (!(d > -2147483648.0 && d < 2147483647.0))
                return false;
            out = static_cast<int>(d);
            return true;
        };
        // Points ordered by X: those well left or right of the plot (but the
        // one next to each side) draw nothing there and are not walked.
        size_t first = 0, last = points.size();
        if (drawn.orderRevision == data.Revision() && drawn.xOrdered && XScale > 0) {
            const double margin = 64.0 + pen.Width;
            const double lowX = (-margin - xo) / XScale, highX = (pw + margin - xo) / XScale;
            const auto lo = std::partition_point(points.begin(), points.end(),
                                                 [&](const DataPoint &p) { return p.X < lowX; });
            const auto hi =
                std::partition_point(lo, points.end(), [&](const DataPoint &p) { return p.X <= highX; });
            first = static_cast<size_t>(lo - points.begin());
            last = static_cast<size_t>(hi - points.begin());
            if (first > 0)
                --first;
            if (last < points.size())
                ++last;
        }
        const bool whole = first == 0 && last == points.size();
        bool ordered = true;
        float previousX = -std::numeric_limits<float>::infinity();
        PieceBuilder builder(reduce);
        bool started = false, inGap = false, leftFirst = !whole;
        int fx = 0, fy = 0;
        // The points with notes are the whole walk's: a partial walk keeps them.
        if (whole)
            drawn.noted.clear();
        const auto place = [&](int x, int y) {
            if (!started) {
                started = true;
                fx = x;
                fy = y;
                builder.Start(x, y);
            } else if (inGap) {
                inGap = false;
                builder.Start(x, y);
            } else {
                builder.Add(x, y);
            }
            if (x != fx || y != fy)
                leftFirst = true;
        };
        const auto visit = [&](const DataPoint &p, size_t index) {
            int px = 0, py = 0;
            if (!convert(p.X, xScale, px) || !convert(p.Y, yScale, py)) {
                if (started)
                    inGap = true;
                return;
            }
            place(Trunc(px + xo), Trunc(ph - (py + yo)));
            if (whole && p.Notes.Count() > 0)
                drawn.noted.push_back(index);
        };
        // A long X-ordered line in a solid pen at a new scaling: a pixel
        // column of many points is drawn from its first point, its extremes
        // found from the blocks, and its last point. The column's strokes
        // cover the same span from its lowest to its highest point either
        // way. The last column of a piece keeps its exact path, as the
        // reduction keeps it.
        const bool fromBlocks = ReduceFromBlocks && reduce && (pen.Style == psSolid || pen.Style == psInsideFrame) &&
                                !plot.Painter() && drawn.orderRevision == data.Revision() && drawn.xOrdered &&
                                XScale > 0 && points.size() >= kBlocksFrom &&
                                last - first >= kColumnFrom * static_cast<size_t>(std::max(pw, 1));
        if (fromBlocks) {
            if (drawn.blocksRevision != data.Revision()) {
                BuildBlocks(points, drawn);
                drawn.blocksRevision = data.Revision();
            }
            // The copies beside the blocks are read, not the points: a
            // column's few reads then stay in a few cache lines.
            const std::vector<float> &xs = drawn.blockXs, &ys = drawn.blockYs;
            const auto yPixel = [&](float y, int &out) {
                int py = 0;
                if (!convert(y, yScale, py))
                    return false;
                out = Trunc(ph - (py + yo));
                return true;
            };
            size_t i = first, columnPoints = 0;
            while (i < last) {
                int px = 0;
                if (!convert(xs[i], xScale, px)) {
                    visit(points[i], i);
                    ++i;
                    continue;
                }
                const int x = Trunc(px + xo);
                const auto inColumn = [&](size_t j) {
                    int q = 0;
                    return convert(xs[j], xScale, q) && Trunc(q + xo) == x;
                };
                // The column's end: from as far as the last column reached,
                // doubling steps, then halving.
                size_t inside = i;
                if (columnPoints > 1 && i + columnPoints - 1 < last && inColumn(i + columnPoints - 1))
                    inside = i + columnPoints - 1;
                size_t outside = inside + 1, step = 1;
                while (outside < last && inColumn(outside)) {
                    inside = outside;
                    step *= 2;
                    outside = inside + step;
                }
                outside = std::min(outside, last);
                while (outside - inside > 1) {
                    const size_t middle = inside + (outside - inside) / 2;
                    (inColumn(middle) ? inside : outside) = middle;
                }
                const size_t end = outside;
                columnPoints = end - i;
                // Reduced only when the next point goes on with the piece
                // (a plain point there draws; another is walked with this
                // column).
                float minY = 0, maxY = 0;
                int firstY = 0, lastY = 0, low = 0, high = 0, next = 0;
                if (end - i < kColumnFrom || end >= last || !convert(xs[end], xScale, px) ||
                    std::isnan(ys[end]) || !yPixel(ys[end], next) || !RangeExtremes(drawn, i, end, minY, maxY) ||
                    !yPixel(minY, low) || !yPixel(maxY, high) || !yPixel(ys[i], firstY) ||
                    !yPixel(ys[end - 1], lastY)) {
                    auto it = points.begin() + static_cast<std::ptrdiff_t>(i);
                    for (; i < end; ++i, ++it)
                        visit(*it, i);
                    continue;
                }
                place(x, firstY);
                place(x, high);
                place(x, low);
                place(x, lastY);
                i = end;
            }
        } else {
            size_t i = first;
            const auto end = points.begin() + static_cast<std::ptrdiff_t>(last);
            for (auto it = points.begin() + static_cast<std::ptrdiff_t>(first); it != end; ++it, ++i) {
                if (whole) {
                    ordered = ordered && std::isfinite(it->X) && it->X >= previousX;
                    previousX = it->X;
                }
                visit(*it, i);
            }
        }
        if (whole) {
            drawn.orderRevision = data.Revision();
            drawn.xOrdered = ordered;
        }
        builder.EndPiece();
        drawn.xy.clear();
        drawn.ends.clear();
        for (const auto &piece : builder.Pieces()) {
            for (const QPoint &p : piece) {
                drawn.xy.push_back(p.x());
                drawn.xy.push_back(p.y());
            }
            drawn.ends.push_back(drawn.xy.size() / 2);
        }
        drawn.leftFirst = leftFirst;
        drawn.fx = fx;
        drawn.fy = fy;
        drawn.revision = data.Revision();
        drawn.xScale = XScale;
        drawn.yScale = YScale[axis];
        drawn.xo = xo;
        drawn.yo = yo;
        drawn.plotHeight = ph;
        drawn.plotWidth = pw;
        drawn.reduced = reduce;
        drawn.fromBlocks = fromBlocks;
    }

    if (NotesVisible) {
        for (size_t i : drawn.noted) {
            // The line is ours to change; the points are read without
            // counting as a change of them.
            DataPoint &point = const_cast<DataPoint &>(data.GetPointData()[i]);
            const double px = static_cast<double>(static_cast<int>(point.X * XScale)) + xo;
            const double py = ph - (static_cast<double>(static_cast<int>(point.Y * YScale[axis])) + yo);
            PlaceNote(pane, point, line.ID, Trunc(px + PlotInsetLeft), Trunc(py + PlotInsetTop), pw + PlotInsetX,
                      ph + PlotInsetY);
        }
    }
    if (drawn.ends.empty()) {
        plot.Pen = TPen{};
        return;
    }
    if (QPainter *painter = plot.Painter(); painter && pen.Mode == pmCopy) {
        // A vector device gets the line as one smooth stroke.
        if (pen.Style != psClear) {
            const VectorStroke stroke = StrokeOf(drawn, pen, QPoint(0, 0), pw, ph);
            painter->save();
            painter->setClipPath(stroke.clip, Qt::IntersectClip);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->strokePath(stroke.path, stroke.pen);
            painter->restore();
        }
        plot.Pen = TPen{};
        return;
    }
    const bool wide = WidePen(pen);
    size_t from = 0;
    std::vector<QPoint> piece;
    PenWalk walk(plot, pw, ph);
    for (size_t end : drawn.ends) {
        if (wide) {
            piece.clear();
            for (size_t k = from; k < end; ++k)
                piece.emplace_back(drawn.xy[2 * k], drawn.xy[2 * k + 1]);
            DrawWidePiece(*plot.Image(), pen, piece, FillColumnSpans);
        } else {
            walk.MoveTo(drawn.xy[2 * from], drawn.xy[2 * from + 1]);
            for (size_t k = from + 1; k < end; ++k)
                walk.LineTo(drawn.xy[2 * k], drawn.xy[2 * k + 1]);
        }
        from = end;
    }
    if (!drawn.leftFirst) {
        // Every point on one pixel: a visible dot.
        plot.Pen.Width = 3;
        plot.MoveTo(drawn.fx, drawn.fy);
        plot.LineTo(drawn.fx + 1, drawn.fy);
    }
    plot.Pen = TPen{};
}

void TAdvancedGraph::DrawMarkers(TCanvas &plot, TLineData &line, int axis, int pw, int ph)
{
    TPen pen = line.Pen;
    if (line.Selected)
        pen.Width *= 2;
    plot.Pen = pen;
    plot.Brush = TBrush{clWhite};
    const PointList &points = std::as_const(line).GetPointData();
    const int n = static_cast<int>(points.size());
    std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    ConvertDataToPoints(points, xs.data(), ys.data(), n, XScale, YScale[axis]);
    const double xo = (0 - XMin + (line.ApplyXOffset ? line.XOffset : 0)) * XScale;
    const double yo = (0 - YMin[axis]) * YScale[axis];
    const int d = axis % 2 == 0 ? 2 : 3;
    for (int i = 0; i < n; ++i) {
        if (xs[i] == kGap || ys[i] == kGap)
            continue;
        const int x = Trunc(xs[i] + xo), y = Trunc(ph - (ys[i] + yo));
        if (x < -d || y < -d || x > pw + d || y > ph + d)
            continue;
        plot.Rectangle(x - d, y - d, x + d, y + d);
    }
    plot.Pen = TPen{};
}

void TAdvancedGraph::PlaceNote(int pane, DataPoint &point, uint32_t lineID, int ax, int ay, int w, int h)
{
    GdiNoteGroup &g = *NoteGroups[pane - 1];
    g.SetClip(PlotInsetLeft + 1, PlotInsetTop + 1, w - PlotInsetX - 2, h - PlotInsetY - 2);
    if (g.HasNote(&point, lineID))
        g.UpdateLine(&point, lineID, ax, ay);
    else
        g.AddNote(&point, lineID, ax, ay);
}

TBitmap *TAdvancedGraph::DrawGridlines(TBitmap *plot, int axis)
{
    if (!plot || axis < 0 || axis >= kAxisCount)
        return plot;
    DrawGridlines(plot->Canvas(), plot->Width(), plot->Height(), axis);
    return plot;
}

void TAdvancedGraph::DrawGridlines(TCanvas &c, int pw, int ph, int axis)
{
    if (axis < 0 || axis >= kAxisCount)
        return;
    c.Pen = TPen{Rendering ? clBlack : clGray, 1, psDot};
    if (XStep != -1 && XStep > 0) {
        const double e = std::trunc((0 - XMin) * XScale);
        const double k0 = std::ceil((XMin + 1e-9) / XStep);
        for (int i = 0; i < kMaxTicks; ++i) {
            const double v = (k0 + i) * XStep;
            if (!(v < XMax))
                break;
            const int x = Trunc(v * XScale + e);
            c.MoveTo(x, 0);
            c.LineTo(x, ph);
        }
    }
    const double step = YStep[axis];
    if (step != -1 && step > 0) {
        const double f = std::trunc((0 - YMin[axis]) * YScale[axis]);
        const double k0 = std::ceil((YMin[axis] + 1e-9) / step);
        for (int i = 0; i < kMaxTicks; ++i) {
            const double v = (k0 + i) * step;
            if (!(v < YMax[axis]))
                break;
            const int y = Trunc(ph - (v * YScale[axis] + f));
            c.MoveTo(0, y);
            c.LineTo(pw, y);
        }
    }
    c.Pen = TPen{};
}

int TAdvancedGraph::XLabelStripHeight()
{
    TCanvas &c = Buffer.Canvas();
    c.Font = AxisLabelsFont;
    return c.TextHeight("007") + 2;
}

TBitmap *TAdvancedGraph::DrawAxisTicks(TBitmap *pane, int axis, int contentHeight)
{
    if (!pane || axis < 0 || axis >= kAxisCount)
        return pane;
    const int h = contentHeight < 0 ? pane->Height() : std::min(contentHeight, pane->Height());
    if (axis == 2 * NumGraphs - 1) {
        pane->Canvas().Font = AxisLabelsFont;
        const int s = pane->Canvas().TextHeight("007") + 2;
        if (pane->Height() < h + s) {
            const QImage old = pane->Image().copy();
            pane->SetSize(pane->Width(), h + s);
            Blit(pane->Image(), 0, 0, old);
        }
    }
    DrawAxisTicks(pane->Canvas(), pane->Width(), h, axis);
    return pane;
}

void TAdvancedGraph::DrawAxisTicks(TCanvas &c, int w, int h, int axis)
{
    if (axis < 0 || axis >= kAxisCount)
        return;
    c.Font = AxisLabelsFont;
    c.Pen = TPen{};
    // Walks the ticks between min and max (both excluded) by index, calling
    // tick(v, major) for each; answers the number of major ticks.
    auto walk = [](double min, double max, double step, auto &&tick) {
        if (step == -1 || !(step > 0))
            return;
        const double minor = (step == 1 || step == 2) ? step / 4 : step / 5;
        const double k0 = std::ceil((min + 0.000001) / minor);
        for (int i = 0; i < kMaxTicks; ++i) {
            const double v = (k0 + i) * minor;
            if (!(v < max))
                break;
            const double q = v / step;
            tick(v, std::abs(q - RoundToNearest(q)) < 0.00001);
        }
    };

    if (axis == 2 * NumGraphs - 1) {
        const int s = c.TextHeight("007") + 2;
        const double W = std::max(width(), 1);
        FillGradientHorizontal(c, Rect(0, h, w, h + s),
                               BlendColors(BGColor, FadeColor, static_cast<float>(MarginLeft / W)),
                               BlendColors(FadeColor, BGColor, static_cast<float>(MarginRight / W)));
        c.Font = AxisLabelsFont;
        c.Pen = TPen{};
        const int B = h - PlotInsetBottom;
        const double xo = std::trunc((0 - XMin) * XScale);
        auto column = [&](double v) { return Trunc(PlotInsetLeft + (v * XScale + xo)); };
        int labels = 0;
        auto label = [&](double v) {
            const std::string text = FormatLabel(XFormat, v);
            c.Brush.Style = bsClear;
            c.TextOut(column(v) - c.TextWidth(text) / 2, B + 5, text);
            c.Brush.Style = bsSolid;
        };
        walk(XMin, XMax, XStep, [&](double v, bool major) {
            const int x = column(v);
            c.MoveTo(x, B);
            c.LineTo(x, B + (major ? 5 : 3));
            if (major) {
                label(v);
                ++labels;
            }
        });
        if (labels < 2) {
            label(XMax);
            label(XMin);
        }
    }

    const double yo = std::trunc((0 - YMin[axis]) * YScale[axis]);
    auto row = [&](double v) { return Trunc(std::trunc(h - (v * YScale[axis] + yo)) - PlotInsetBottom); };
    const bool leftAxis = axis % 2 == 0;
    int labels = 0;
    auto label = [&](double v) {
        const std::string text = FormatLabel(YFormat[axis], v);
        const int top = row(v) - c.TextHeight(text) / 2;
        const int x = leftAxis ? PlotInsetLeft - 5 - c.TextWidth(text) : w - PlotInsetRight + 7;
        c.Brush.Style = bsClear;
        c.TextOut(x, top, text);
        c.Brush.Style = bsSolid;
    };
    walk(YMin[axis], YMax[axis], YStep[axis], [&](double v, bool major) {
        const int y = row(v);
        if (leftAxis) {
            c.MoveTo(PlotInsetLeft, y);
            c.LineTo(PlotInsetLeft - (major ? 5 : 3), y);
        } else {
            c.MoveTo(w - PlotInsetRight + (major ? 4 : 2), y);
            c.LineTo(w - PlotInsetRight - 1, y);
        }
        if (major) {
            label(v);
            ++labels;
        }
    });
    if (labels < 2) {
        label(YMax[axis]);
        label(YMin[axis]);
    }
}

void TAdvancedGraph::DrawAxisButtons(TCanvas &canvas)
{
    canvas.Pen = TPen{};
    canvas.Brush.Style = bsClear;
    canvas.Font = AxisButtonsFont;
    auto frame = [&](const TRect &r) {
        canvas.Pen = TPen{};
        canvas.Rectangle(r);
        canvas.Pen.Color = clGray;
        if (DragMode == 17) {
            canvas.MoveTo(r.Right - 1, r.Top - 1);
            canvas.LineTo(r.Left - 1, r.Top - 1);
            canvas.LineTo(r.Left - 1, r.Bottom - 1);
        } else {
            canvas.MoveTo(r.Right, r.Top);
            canvas.LineTo(r.Right, r.Bottom);
            canvas.LineTo(r.Left, r.Bottom);
        }
        canvas.Pen = TPen{};
    };
    for (int i = 0; i < kAxisCount && i < YAxisButtonsText.Count(); ++i) {
        const TRect &r = YButtonRect[i];
        if (YButtonHot[i])
            frame(r);
        canvas.Font.SetOrientation(i % 2 == 0 ? 900 : 2700);
        const std::string &caption = YAxisButtonsText[i];
        const int cOff = (r.Height() - canvas.TextWidth(caption)) / 2;
        canvas.SetClipRect(r);
        if (i % 2 == 0)
            canvas.TextOut(r.Left, r.Bottom - cOff, caption);
        else
            canvas.TextOut(r.Right, r.Top + cOff, caption);
        canvas.ClearClip();
    }
    canvas.Font.SetOrientation(0);
    const TRect &r = XButtonRect;
    if (XButtonHot)
        frame(r);
    canvas.SetClipRect(r);
    canvas.TextOut(r.Left + (r.Width() - canvas.TextWidth(XAxisButtonText)) / 2, r.Top, XAxisButtonText);
    canvas.ClearClip();
    canvas.Brush.Style = bsSolid;
}

void TAdvancedGraph::Paint()
{
    if (!PaintEnabled)
        return;
    if (m_panesStale)
        DrawGraphs();
    const int W = width(), H = height();
    Buffer.SetSize(W, H);
    TCanvas &c = Buffer.Canvas();
    FillGradientHorizontal(c, Rect(0, 0, W, H), BGColor, FadeColor);
    c.Brush.Style = bsClear;
    c.Font = GraphNotesFont;
    const int notesLeft = W - c.TextWidth(GraphNotes) - 5;
    c.Font = MainTitleFont;
    const int mainH = c.TextHeight(MainTitle);
    // Centred, unless a narrow window would put the title under the notes
    // on the same line: then it ends a little before them, never left of
    // the margin.
    int titleLeft = W / 2 - c.TextWidth(MainTitle) / 2;
    if (!GraphNotes.empty() && titleLeft + c.TextWidth(MainTitle) > notesLeft - 8)
        titleLeft = std::max(5, notesLeft - 8 - c.TextWidth(MainTitle));
    c.TextOut(titleLeft, 3, MainTitle);
    c.Font = TopTitleFont;
    c.TextOut(W / 2 - c.TextWidth(TopTitle) / 2, mainH + 6, TopTitle);
    c.Font = BottomTitleFont;
    c.TextOut(W / 2 - c.TextWidth(BottomTitle) / 2, H - c.TextHeight(BottomTitle) - 3, BottomTitle);
    c.Font = GraphNotesFont;
    c.TextOut(notesLeft, 3, GraphNotes);
    c.Brush.Style = bsSolid;

    for (int p = 0; p < NumGraphs; ++p) {
        const TRect &r = PaneRect[p];
        TBitmap &bmp = PaneBitmap[p];
        if (!(r.Height() > PlotInsetY && r.Width() > PlotInsetX)) {
            // A pane too small to draw shows the background only.
            bmp.SetSize(std::max(r.Width(), 0), std::max(r.Height() + MarginBottom, 0));
            FillGradientHorizontal(bmp.Canvas(), Rect(0, 0, bmp.Width(), bmp.Height()), BGColor, FadeColor);
        }
        if (!bmp.Empty())
            Blit(Buffer.Image(), r.Left, r.Top, bmp.Image());
    }
    // Note boxes go onto the composed face, never into the pane images, so
    // repeated paints do not lay their shadows on top of each other.
    if (NotesVisible) {
        QPainter painter(&Buffer.Image());
        for (int p = 0; p < NumGraphs; ++p) {
            const TRect &r = PaneRect[p];
            if (!(r.Height() > PlotInsetY && r.Width() > PlotInsetX))
                continue;
            painter.save();
            painter.translate(r.Left, r.Top);
            NoteGroups[p]->Paint(painter);
            painter.restore();
        }
    }
    DrawAxisButtons(c);
    if (ShowAUC)
        DrawAUC(c, PaneRect[0], PaneRect[1], PaneRect[2]);
    if (ShowCursor && CursorPlaced)
        DrawCursor(c, PaneRect[0], PaneRect[1], PaneRect[2]);
    if (ShowKey)
        DrawKeys();
    if (DragMode == 6)
        DrawZoomBox();
}
