// The drawing pass: the whole picture rebuilt off screen, then shown.
#include "controls/legacy_graph/TRGraph.h"

#include "controls/legacy_graph/LineSummary.h"
#include "controls/legacy_graph/MagBox.h"
#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/QMBox.h"
#include "controls/legacy_graph/ThinLine.h"

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "controls/gauges/DrawingUtils.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// How a line's values become pixels: x to (x - vx + offset) * kx, y to
// h - (y - va) * ky, each as LinePixel takes it.
struct PixelMap {
    double vx, offset, kx, h, va, ky;
    int X(float x) const { return LinePixel((static_cast<double>(x) - vx + offset) * kx); }
    int Y(float y) const { return LinePixel(h - (static_cast<double>(y) - va) * ky); }
};

// The pixels of n points; a point with a value that is not finite gets an x
// of ThinLine::kGap. Four points at a time where the processor can, with the
// same arithmetic in the same order, so the same pixels.
void ToPixels(const PixelMap &m, const float *X, const float *Y, int n, int *xs, int *ys)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128d vx = _mm_set1_pd(m.vx), offset = _mm_set1_pd(m.offset), kx = _mm_set1_pd(m.kx);
    const __m128d h = _mm_set1_pd(m.h), va = _mm_set1_pd(m.va), ky = _mm_set1_pd(m.ky);
    const __m128d low = _mm_set1_pd(-1e8), high = _mm_set1_pd(1e8);
    const __m128i gap = _mm_set1_epi32(ThinLine::kGap);
    // Clamped as Pixel does: the values are never NaN here.
    auto clamp = [&](__m128d v) { return _mm_min_pd(_mm_max_pd(v, low), high); };
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(X + i), y = _mm_loadu_ps(Y + i);
        // v - v is 0 for a finite value only; a point not drawn converts 0.
        const __m128 valid = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(x, x), zero), _mm_cmpeq_ps(_mm_sub_ps(y, y), zero));
        x = _mm_and_ps(x, valid);
        y = _mm_and_ps(y, valid);
        const __m128d x0 = _mm_cvtps_pd(x), x1 = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        const __m128d y0 = _mm_cvtps_pd(y), y1 = _mm_cvtps_pd(_mm_movehl_ps(y, y));
        const __m128i px = _mm_unpacklo_epi64(_mm_cvttpd_epi32(clamp(_mm_mul_pd(_mm_add_pd(_mm_sub_pd(x0, vx), offset), kx))),
                                              _mm_cvttpd_epi32(clamp(_mm_mul_pd(_mm_add_pd(_mm_sub_pd(x1, vx), offset), kx))));
        const __m128i py = _mm_unpacklo_epi64(_mm_cvttpd_epi32(clamp(_mm_sub_pd(h, _mm_mul_pd(_mm_sub_pd(y0, va), ky)))),
                                              _mm_cvttpd_epi32(clamp(_mm_sub_pd(h, _mm_mul_pd(_mm_sub_pd(y1, va), ky)))));
        const __m128i keep = _mm_castps_si128(valid);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(xs + i),
                         _mm_or_si128(_mm_and_si128(keep, px), _mm_andnot_si128(keep, gap)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ys + i), py);
    }
#endif
    for (; i < n; ++i) {
        const bool valid = std::isfinite(X[i]) && std::isfinite(Y[i]);
        // A point that is not drawn converts 0, never a NaN.
        xs[i] = valid ? m.X(X[i]) : ThinLine::kGap;
        ys[i] = m.Y(valid ? Y[i] : 0.0f);
    }
}
// A line walked pixel column by pixel column where its summary allows: in
// a stretch of the summary (finite values, X never falling back) the
// points of one column follow each other, and the column's end is found by
// bisection on X. A column of many points is then taken whole from a few of
// its points and the extremes of its blocks; the rest is walked point by
// point, so that the pen ends as the walk of every point leaves it.
class ColumnWalker {
public:
    ColumnWalker(ThinLine &line, const LineSummary &summary, const PixelMap &map, const float *X, const float *Y)
        : m_line(line), m_summary(summary), m_map(map), m_X(X), m_Y(Y)
    {
    }
    // Points [from, to) after a pen that is down or not; answers whether it is down.
    bool Walk(int from, int to, bool down);

private:
    static constexpr int kFew = 6; // a column of fewer points is walked point by point
    static constexpr int kBlock = 1024;
    void Points(int from, int to);
    int ColumnEnd(int a, int e, int column);
    void PenTo(int column, int row);
    void Solid(int a, int b, int column);
    bool Dashes(int a, int b, int column);
    int Row(int i) const { return m_map.Y(m_Y[i]); }

    ThinLine &m_line;
    const LineSummary &m_summary;
    const PixelMap &m_map;
    const float *m_X, *m_Y;
    bool m_down = false;
    LineSummary::DashRows m_dashes{}; // the rows and dash steps of this scale, once asked for
    int m_guess = 0;                  // the points of the column before
    int m_xs[kBlock], m_ys[kBlock];
};

bool ColumnWalker::Walk(int from, int to, bool down)
{
    m_down = down;
    const std::vector<LineSummary::Stretch> &stretches = m_summary.Stretches();
    size_t k = m_summary.StretchAfter(from);
    int i = from;
    while (i < to) {
        if (k >= stretches.size() || stretches[k].first >= to) {
            Points(i, to);
            break;
        }
        const int first = std::max(stretches[k].first, i), end = std::min(stretches[k].end, to);
        ++k;
        // Columns of few points are walked together, point by point.
        int few = i;
        i = first;
        while (i < end) {
            const int column = m_map.X(m_X[i]);
            const int b = ColumnEnd(i, end, column);
            m_guess = b - i;
            // The next column's end and last points are read next: asked
            // for now, they come from memory while this column is drawn.
            if (const int next = b + m_guess; next < end) {
                __builtin_prefetch(m_X + next);
                __builtin_prefetch(m_Y + next - 1);
                __builtin_prefetch(m_Y + ((next - 1) & ~15));
            }
            if (b - i >= kFew) {
                Points(few, i);
                const bool dashed = m_line.GetMode() == ThinLine::kDashes;
                if (dashed ? !Dashes(i, b, column) : (Solid(i, b, column), false))
                    Points(i, b);
                few = b;
            }
            i = b;
        }
        Points(few, end);
    }
    return m_down;
}

void ColumnWalker::Points(int from, int to)
{
    for (int i = from; i < to; i += kBlock) {
        const int n = std::min(kBlock, to - i);
        ToPixels(m_map, m_X + i, m_Y + i, n, m_xs, m_ys);
        m_down = m_line.Walk(m_xs, m_ys, n, m_down);
    }
}

// The first point after a in [a, e) of another column than `column` (e when
// none): the columns of a stretch never fall back.
int ColumnWalker::ColumnEnd(int a, int e, int column)
{
    // Most columns hold about as many points as the one before: the end is
    // looked for a few points either side of that first.
    if (const int g = m_guess; g > 4 && a + g + 4 < e) {
        int p = a + g; // X(p - 1) == column and X(p) != column at the end
        if (m_map.X(m_X[p]) != column) {
            for (int k = 0; k < 4 && m_map.X(m_X[p - 1]) != column; ++k)
                --p;
            if (m_map.X(m_X[p - 1]) == column)
                return p;
        } else {
            for (int k = 0; k < 4 && m_map.X(m_X[p]) == column; ++k)
                ++p;
            if (m_map.X(m_X[p]) != column)
                return p;
        }
    }
    int lo = a, hi = e, step = 1;
    while (lo + step < e) {
        if (m_map.X(m_X[lo + step]) != column) {
            hi = lo + step;
            break;
        }
        lo += step;
        step *= 2;
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (m_map.X(m_X[mid]) == column)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

void ColumnWalker::PenTo(int column, int row)
{
    if (m_down)
        m_line.LineTo(column, row);
    else
        m_line.MoveTo(column, row);
    m_down = true;
}

// Points [a, b) of one column, b - a >= 3, for a solid pen: the rows between
// the first and the last come from the extremes of their blocks (the row of
// a value follows the value, either way up).
void ColumnWalker::Solid(int a, int b, int column)
{
    const int last = Row(b - 1);
    PenTo(column, Row(a));
    int j = b - 2; // the last point on another row than the last one
    float low, high;
    if (Row(j) == last) {
        m_summary.YRange(a, b, low, high);
        if (m_map.Y(low) == m_map.Y(high))
            return; // all on one row
        while (j > a && Row(j) == last)
            --j;
        if (Row(j) == last)
            return;
    }
    m_summary.YRange(a, j + 1, low, high);
    const int r1 = m_map.Y(low), r2 = m_map.Y(high);
    m_line.Column(std::min(r1, r2), std::max(r1, r2), last, r1 != r2 ? 2 : 1);
}

// Points [a, b) of one column for a styled pen, when the column and its rows
// lie inside the image within 64 rows (false otherwise, nothing drawn). Its
// strokes are walked as row masks until they have painted every row they
// can reach; the pattern then moves on by the rows the rest of them pass.
bool ColumnWalker::Dashes(int a, int b, int column)
{
    constexpr int cycle = TCanvas::kPenPatternCycle;
    if (column < 0 || column >= m_line.Width())
        return false;
    float low, high;
    m_summary.YRange(a, b - 1, low, high);
    const int r1 = std::min(m_map.Y(low), m_map.Y(high)), r2 = std::max(m_map.Y(low), m_map.Y(high));
    const int first = Row(a), last = Row(b - 1);
    const int top = std::min(r1, last), bottom = std::max(r2, last);
    if (top < 0 || bottom >= std::min(m_line.Height(), 32767) || bottom - top >= 64)
        return false;
    // Rows top + j as bit j, for rows from..to (none when from > to).
    auto bits = [&](int from, int to) {
        from = std::max(from, top);
        to = std::min(to, bottom);
        return from <= to ? ((~uint64_t{0}) >> (63 - (to - from))) << (from - top) : uint64_t{0};
    };
    // The rows a stroke can reach: all from the lowest to the highest, but
    // the last point's when it lies beyond all others (a stroke's end is
    // not painted).
    const uint64_t reach = bits(last < r1 ? last + 1 : r1, last > r2 ? last - 1 : r2);
    PenTo(column, first);
    if (!m_dashes.rows)
        m_dashes = m_summary.Dashes(m_map.h, m_map.va, m_map.ky, cycle);
    const int16_t *rowOf = m_dashes.rows;
    int step = m_line.Step(), y0 = first;
    uint64_t rows = 0;
    bool moved = false;
    int i = a + 1;
    while (i < b) {
        if (rows == reach) {
            // Every row it can reach is painted: the rest only moves the
            // pattern on.
            step = (step + m_dashes.steps[b - 1] - m_dashes.steps[i - 1] + cycle) % cycle;
            y0 = last;
            moved = true;
            break;
        }
        const int y = rowOf[i++];
        if (y == y0)
            continue;
        if (y < top || y > bottom) {
            // Only samples changed since they were summed up fall outside
            // (rewritten without a scan): the rest goes point by point.
            m_line.MarkColumn(rows, top, step, y0, moved);
            Points(i - 1, b);
            return true;
        }
        moved = true;
        const int n = y > y0 ? y - y0 : y0 - y, o = y0 - top;
        const uint64_t span = (uint64_t{1} << n) - 1;
        if (y > y0)
            rows |= (m_line.Forward(step) & span) << o;
        else
            rows |= m_line.Backward(step + o) & (span << (o - n + 1));
        step += n;
        if (step >= cycle)
            step %= cycle;
        y0 = y;
    }
    m_line.MarkColumn(rows, top, step, y0, moved);
    return true;
}

} // namespace

bool TTRGraph::ValidFloat(float v) { return std::isfinite(v); }

float TTRGraph::GetRatio(int i) const { return i >= 0 && i <= 2 ? FGraphRatio[i] : 0; }

void TTRGraph::SetRatio(int i, float v)
{
    if (i >= 0 && i <= 2)
        FGraphRatio[i] = v;
}

QPoint TTRGraph::Graph2Screen(int axis, float x, float y) const
{
    const int g = axis >= 1 && axis <= 6 ? (axis - 1) / 2 : 0;
    const TRect &r = FPlotRect[g];
    return QPoint(LinePixel((x - FViewMin[0]) * FPixelsPerUnit[0] + r.Left),
                  LinePixel(r.Bottom - (y - FViewMin[axis]) * FPixelsPerUnit[axis]));
}

bool TTRGraph::CheckPt(int axis, float x, float y) const
{
    const float m = 10 * FData->MinSpan;
    return FViewMin[0] - m < x && x < FViewMax[0] + m && FViewMin[axis] - m < y && y < FViewMax[axis] + m;
}

bool TTRGraph::CrossesLines(int axis, float x1, float y1, float x2, float y2) const
{
    auto straddles = [](float a, float b, float v) { return std::min(a, b) < v && v < std::max(a, b); };
    return straddles(x1, x2, FViewMin[0]) || straddles(x1, x2, FViewMax[0]) || straddles(y1, y2, FViewMin[axis]) ||
           straddles(y1, y2, FViewMax[axis]);
}

void TTRGraph::DrawHorzGrad(TCanvas &canvas, TRect rect, TColor from, TColor to)
{
    const TColor a = ColorToRGB(from), b = ColorToRGB(to);
    const int dr = GetRValue(b) - GetRValue(a), dg = GetGValue(b) - GetGValue(a), db = GetBValue(b) - GetBValue(a);
    const int n = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    if (n == 0 || rect.Width() <= 0)
        return;
    const double w = static_cast<double>(rect.Width()) / n;
    canvas.Brush.Style = bsSolid;
    for (int i = 0; i < n; ++i) {
        canvas.Brush.Color = RGBColor(Trunc(static_cast<double>(i) * dr / n + GetRValue(a) + 0.5),
                                      Trunc(static_cast<double>(i) * dg / n + GetGValue(a) + 0.5),
                                      Trunc(static_cast<double>(i) * db / n + GetBValue(a) + 0.5));
        canvas.FillRect(Rect(Trunc(i * w + 0.5), rect.Top, Trunc((i + 1) * w + 0.5), rect.Bottom));
    }
}

void TTRGraph::DrawBevel(TCanvas &canvas, TRect r)
{
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    canvas.Pen = TPen{};
    canvas.Pen.Color = clBtnShadow;
    canvas.Polyline({{L, B - 1}, {L, T}, {R - 1, T}});
    canvas.Polyline({{L + 1, B - 2}, {L + 1, T + 1}, {R - 2, T + 1}});
    canvas.Pen.Color = clBtnHighlight;
    canvas.Polyline({{L, B - 1}, {R - 1, B - 1}, {R - 1, T}});
    canvas.Polyline({{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T - 1}});
}

void TTRGraph::DrawBanner(TCanvas &canvas)
{
    if (!FShowBanner || FBannerImage.Empty())
        return;
    const int W = FBannerImage.Width(), H = FBannerImage.Height();
    if (W <= 0 || H <= 0)
        return;
    const int plotW = FPlotRect[0].Width(), workW = FWorkRect.Width(), workH = FWorkRect.Height();
    const int top = FWorkRect.Top;
    TRect dest;
    if (static_cast<double>(W) / H >= 76.0 / 13.0 && H * plotW / W < workH / 3) {
        const int bh = H * workW / W;
        dest = Rect(FWorkRect.Left, top, FWorkRect.Right, top + bh);
        FWorkRect.Top += bh;
    } else {
        const int b = Trunc(std::min(plotW * 104 / 608.0, workH / 3.0));
        const int bw = W * b / H;
        const int mid = (FWorkRect.Left + FWorkRect.Right) / 2;
        dest = Rect(mid - bw / 2, top, mid + bw / 2, top + b);
        FWorkRect.Top += b;
    }
    canvas.CopyMode = SRCCOPY;
    canvas.StretchDraw(dest, FBannerImage.Image());
}

void TTRGraph::DivideRect(TRect *area, TRect *rects, int last)
{
    if (!area || !rects || last < 0 || last > 2)
        return;
    float S = 0;
    for (int k = 0; k <= last; ++k)
        S += FGraphRatio[k];
    bool thin = false;
    for (int k = 0; k <= last; ++k)
        thin = thin || FGraphRatio[k] < 0.1f * S;
    std::array<float, 3> ratio = FGraphRatio;
    if (thin) {
        ratio = FSavedRatio;
        S = 0;
        for (int k = 0; k <= last; ++k)
            S += ratio[k];
    } else {
        FSavedRatio = FGraphRatio;
    }
    // No usable ratios: share the area evenly instead of dividing by zero.
    if (!(S > 0)) {
        ratio.fill(1.0f);
        S = static_cast<float>(last + 1);
    }
    rects[0].Top = area->Top;
    rects[last].Bottom = area->Bottom;
    const int height = area->Height();
    for (int k = 0; k <= last; ++k) {
        if (k > 0)
            rects[k].Top = rects[k - 1].Bottom + 10;
        if (k < last)
            rects[k].Bottom = Round(static_cast<double>(height) * ratio[k] / S - 5 + rects[k].Top);
    }
}

void TTRGraph::SizePlotBitmaps(int g)
{
    const int w = FPlotRect[g].Width(), h = FPlotRect[g].Height();
    if (FPlotBitmap[g].Width() != w || FPlotBitmap[g].Height() != h)
        FPlotBitmap[g].SetSize(w, h);
    if (FPlotMask[g].Width() != w || FPlotMask[g].Height() != h)
        FPlotMask[g].SetSize(w, h);
    FPlotBitmap[g].Canvas().Pen = FPenBitmap.Canvas().Pen;
    TCanvas &mc = FPlotMask[g].Canvas();
    mc.Brush.Style = bsSolid;
    mc.Brush.Color = clWhite;
    mc.FillRect(Rect(0, 0, w, h));
    mc.Pen = TPen{};
    mc.Brush.Color = clBlack;
    mc.RoundRect(0, 0, w, h, Radius, Radius);
}

void TTRGraph::Graph_Data(TCanvas &canvas, int slot, int run)
{
    TRunData *r = FData->Run(run);
    if (!r || slot < 0 || slot >= 12)
        return;
    const TPen *pen = r->Pens[slot % 6].get();
    canvas.Pen = pen ? *pen : TPen{};
    canvas.Pen.Color = FLineColors[SafeSlot(pen ? pen->Color : 0)][slot % 2];
    if (slot >= 6)
        canvas.Pen.Style = psDashDotDot;
    TChannel *c = r->Slots[slot];
    if (c && c->Segments && c->Segments->HasIndexArrays()) {
        const int k = c->Segments->CurrentSegment;
        if (c->Segments->HasSegment(k))
            Graph_Gear(canvas, c, LineAxisOf(*c), c->Segments->FirstPoint[k],
                       c->Segments->LastPoint[k], run);
    }
    canvas.Pen.Style = psSolid;
}

void TTRGraph::Graph_Gear(TCanvas &canvas, TChannel *channel, int axis, int first, int end, int run)
{
    TRunData *r = FData->Run(run);
    if (!channel || !r || first < 0 || end < first || axis < 0 || axis > 6)
        return;
    // Only samples that exist are read, whatever the segment table says.
    end = std::min(end, channel->SampleCount());
    const float h = static_cast<float>(FWorkRect.Height());
    const float offset = ValidFloat(channel->XOffset) && FData->XChannel == 1 ? channel->XOffset : 0;
    const float *X = channel->XValues.data();
    const float *Y = channel->YValues.data();
    const float vx = FViewMin[0], va = FViewMin[axis];
    const float kx = FPixelsPerUnit[0], ky = FPixelsPerUnit[axis];
    const int markers = r->MarkerTotal();
    int mark = 0;
    const bool capture = FCursorActive && axis > 0;
    // A wide (selected) line is gathered piece by piece and painted in one
    // pass per piece; a thin one is drawn as it goes.
    bool wide = canvas.Pen.Width > 1 && (canvas.Pen.Style == psSolid || canvas.Pen.Style == psInsideFrame) &&
                      canvas.Pen.Mode == pmCopy;
    std::vector<QPoint> piece;
    auto flush = [&] {
        if (piece.size() > 1)
            canvas.Polyline(piece);
        piece.clear();
    };
    // A wide pen is reduced to its pixel columns only where no marker or
    // readout is looked for; otherwise its points are gathered here.
    ThinLine::Mode mode = ThinLine::ModeFor(canvas, ReduceLines);
    if (mode == ThinLine::kWide && (markers > 0 || capture))
        mode = ThinLine::kEvery;
    wide = wide && mode == ThinLine::kEvery;
    ThinLine line(canvas, mode);
    bool down = false;
    if (!wide && markers == 0 && !capture) {
        // The same walk without markers or readouts to look for: most lines
        // take it, and it is the whole cost of a line with many points. The
        // points are converted a block at a time, then walked.
        constexpr int kBlock = 1024;
        int xs[kBlock], ys[kBlock];
        const PixelMap map{vx, offset, kx, h, va, ky};
        auto pixelX = [&](float x) { return map.X(x); };
        auto pixelY = [&](float y) { return map.Y(y); };
        auto walk = [&](int from, int n) {
            ToPixels(map, X + from, Y + from, n, xs, ys);
            down = line.Walk(xs, ys, n, down);
        };
        // A solid thin line holds many points in each pixel column: a span
        // of them that lies in the current column is taken by its extremes
        // (the pixel of a value follows the value, either way up), without
        // converting each point.
        const bool spans = line.Spans() && std::isfinite(map.vx - map.offset) && std::isfinite(map.kx) &&
                           std::isfinite(map.h - map.va) && std::isfinite(map.ky);
        constexpr int kSpan = 8;
        auto widen = [&](int from) {
            float x0 = X[from], x1 = x0, y0 = Y[from], y1 = y0;
            float finite = 0.0f; // stays 0 while every value is finite
            for (int i = 0; i < kSpan - 1; ++i) {
                const float x = X[from + i], y = Y[from + i];
                finite += x * 0.0f + y * 0.0f;
                x0 = x < x0 ? x : x0;
                x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0;
                y1 = y > y1 ? y : y1;
            }
            const float xl = X[from + kSpan - 1], yl = Y[from + kSpan - 1];
            finite += xl * 0.0f + yl * 0.0f;
            x0 = xl < x0 ? xl : x0;
            x1 = xl > x1 ? xl : x1;
            if (finite != 0.0f)
                return false;
            const int column = pixelX(x0);
            if (pixelX(x1) != column)
                return false;
            const int a = pixelY(y0), b = pixelY(y1);
            return line.Widen(column, std::min(a, b), std::max(a, b), pixelY(Y[from + kSpan - 2]), pixelY(yl));
        };
        const bool columns = mode != ThinLine::kEvery && std::isfinite(map.vx - map.offset) &&
                             std::isfinite(map.kx) && std::isfinite(map.h - map.va) && std::isfinite(map.ky);
        if (columns && first + 1 < end) {
            ColumnWalker walker(line, LineSummary::Of(*channel), map, X, Y);
            down = walker.Walk(first + 1, end, down);
        } else if (spans) {
            for (int from = first + 1; from < end;) {
                const int n = std::min(kSpan, end - from);
                if (!(down && n == kSpan && widen(from)))
                    walk(from, n);
                from += n;
            }
        } else {
            for (int from = first + 1; from < end; from += kBlock)
                walk(from, std::min(kBlock, end - from));
        }
    }
    for (int j = wide || markers > 0 || capture ? first + 1 : end; j < end; ++j) {
        const float x = X[j], y = Y[j];
        if (!ValidFloat(x) || !ValidFloat(y)) {
            down = false;
            continue;
        }
        const int px = LinePixel((static_cast<double>(x) - vx + offset) * kx);
        const int py = LinePixel(h - (static_cast<double>(y) - va) * ky);
        if (wide) {
            if (!down)
                flush();
            piece.emplace_back(px, py);
        } else if (down) {
            line.LineTo(px, py);
        } else {
            line.MoveTo(px, py);
        }
        down = true;
        if (markers > 0) {
            while (mark < markers - 1 && !(r->Markers[mark] >= j && r->Markers[mark] < end))
                ++mark;
            if (r->Markers[mark] == j) {
                // The marker's square ends with a move back to the point, so
                // the line goes on from there as a new piece.
                line.Flush();
                const TBrushStyle keep = canvas.Brush.Style;
                canvas.Brush.Style = bsClear;
                canvas.MoveTo(px - 3, py - 3);
                canvas.LineTo(px + 3, py - 3);
                canvas.LineTo(px + 3, py + 3);
                canvas.LineTo(px - 3, py + 3);
                canvas.LineTo(px - 3, py - 3);
                canvas.MoveTo(px, py);
                canvas.Brush.Style = keep;
                if (!wide)
                    line.MoveTo(px, py);
            }
        }
        if (capture) {
            const float x1 = x + offset, y1 = y;
            const float x0 = ValidFloat(X[j - 1]) ? X[j - 1] + offset : x1;
            const float y0 = ValidFloat(Y[j - 1]) ? Y[j - 1] : y1;
            const double cx = FCursorX;
            if (x1 != x0 && ((x0 < cx && cx <= x1) || (x1 <= cx && cx < x0))) {
                const double v = y0 + (cx - x0) / (x1 - x0) * (y1 - y0);
                if (FViewMin[axis] < v && v < FViewMax[axis]) {
                    const int i = FReadoutCount;
                    FReadoutX[i] = Trunc((cx - FViewMin[0]) * FPixelsPerUnit[0] + FWorkRect.Left);
                    FReadoutY[i] = Trunc(h - (v - FViewMin[axis]) * FPixelsPerUnit[axis] + FWorkRect.Top);
                    const TPen *pen = r->Pens[axis - 1].get();
                    FReadoutColor[i] = FLineColors[SafeSlot(pen ? pen->Color : 0)][(axis - 1) % 2];
                    FReadoutRun[i] = r->Title;
                    const int tag = FAxisButtons[axis]->Tag;
                    FReadoutChannel[i] = trgraph::TGphData::TextAt(FData->ChannelAbbrevs, tag);
                    FReadoutValue[i] = static_cast<float>(v);
                    FReadoutCount = (FReadoutCount + 1) % kReadouts;
                }
            }
        }
    }
    flush();
    line.Flush();
    if (FShowAFRBaseline && channel->SubID == 4) {
        const TPen keep = canvas.Pen;
        canvas.Pen = TPen{};
        canvas.Pen.Color = kAFRBaselineColor;
        canvas.Pen.Style = psDashDot;
        const int y = LinePixel((FViewMax[axis] - FAFRBaseline) * FPixelsPerUnit[axis]);
        // A page's painter has no picture to measure: the line spans the
        // plot being drawn, as it spans the plot's bitmap on screen.
        const int right = canvas.Image() ? canvas.Image()->width() : FWorkRect.Width();
        canvas.MoveTo(1, y);
        canvas.LineTo(right - 1, y);
        canvas.Pen = keep;
    }
}

void TTRGraph::DrawGraph()
{
    // Nothing to draw on an empty window (and nothing to divide by).
    if (!m_visible || m_inPass || width() < 1 || height() < 1)
        return;
    DrawPass(false);
    Paint();
    if (m_guardTripped) {
        m_guardTripped = false;
        ReInit();
    }
}

void TTRGraph::DrawPass(bool forMetafile)
{
    m_inPass = true;
    FDrawHeight = height();
    FDrawWidth = width();
    if (FOffscreen.Width() != width() || FOffscreen.Height() != height())
        FOffscreen.SetSize(width(), height());
    TCanvas &canvas = FOffscreen.Canvas();
    canvas.ClearClip();
    canvas.CopyMode = SRCCOPY;
    const TRect client = Rect(0, 0, width(), height());
    if (forMetafile) {
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clWhite;
        canvas.FillRect(client);
    } else {
        DrawHorzGrad(canvas, client, FColorBackground, FColorFade);
    }
    DrawTitles(canvas);
    for (int a = 2 * FNumGraphs + 1; a < kAxes; ++a)
        FAxisButtons[a]->hide();
    if (FShowBanner)
        DrawBanner(canvas);
    DrawHorzAxisLabel();
    FLayoutChanged = false;
    const std::array<TRect, 3> before = FPlotRect;
    DivideRect(&FWorkRect, FPlotRect.data(), FNumGraphs - 1);
    FLayoutChanged = before != FPlotRect;
    canvas.Font = FAxisLabelFont;
    FLabelHeight = canvas.TextHeight("M");
    DrawCorrectionCaption(canvas);
    for (int g = 0; g < FNumGraphs; ++g)
        DrawVertAxisLabel(g);
    CalculateAxes(canvas);
    if (FAutoScaling)
        UpdateZoom();
    const bool axesValid = ValidAxes();
    for (int g = 0; g < FNumGraphs; ++g) {
        const TRect pr = FPlotRect[g];
        if (!(pr.Top < pr.Bottom && pr.Left < pr.Right))
            continue;
        FWorkRect = pr;
        if (FShowShadow) {
            canvas.Brush.Style = bsSolid;
            canvas.Brush.Color = FColorShadow;
            canvas.Pen = TPen{};
            canvas.Pen.Color = FColorShadow;
            canvas.CopyMode = SRCCOPY;
            canvas.RoundRect(pr.Left + 4, pr.Top + 4, pr.Right + 5, pr.Bottom + 5, Radius, Radius);
        }
        Draw_Axes(canvas, g);
        FLayoutValid = true;
        if (FPlotBitmap[g].Width() != pr.Width() || FPlotBitmap[g].Height() != pr.Height())
            continue; // the axes drew nothing for it (guard or empty view)
        if (axesValid) {
            TCanvas &pc = FPlotBitmap[g].Canvas();
            ForEachLine(g, [&](int slot, int run) { Graph_Data(pc, slot, run); });
        }
        if (FLayoutChanged)
            SizePlotBitmaps(g);
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clWhite;
        canvas.Font.SetColor(clBlack);
        const int w = pr.Width(), h = pr.Height();
        BitBlt(canvas, pr.Left, pr.Top, w, h, FPlotMask[g].Canvas(), 0, 0, MERGEPAINT);
        BitBlt(canvas, pr.Left, pr.Top, w, h, FPlotBitmap[g].Canvas(), 0, 0, SRCAND);
        canvas.CopyMode = SRCCOPY;
        BitBlt(FPlotBitmap[g].Canvas(), 0, 0, w, h, FPlotMask[g].Canvas(), 0, 0, SRCPAINT);
    }
    if (FAreaShown)
        DrawAreaEnds(canvas);
    if (FCursorActive && DisplayCursor)
        DrawCrsr(canvas, static_cast<float>(FCursorX));
    else if (FMagBox)
        FMagBox->hide();
    if (QuickMove && FQuickMoveBox && !FAutoScaling && FRunCount > 0) {
        FQuickMoveBox->Draw();
        if (!FQuickMoveBox->isHidden())
            canvas.Draw(FQuickMoveBox->x(), FQuickMoveBox->y(), FQuickMoveBox->Picture());
    } else if (FQuickMoveBox) {
        FQuickMoveBox->hide();
    }
    FAxisZone.Left = FLayoutRect.Left + FLabelHeight;
    FAxisZone.Top = FPlotRect[0].Top;
    FAxisZone.Right = Trunc(FDrawWidth - 3 * FLabelHeight);
    FAxisZone.Bottom = FLayoutRect.Bottom;
    if (!forMetafile)
        DrawBevel(canvas, client);
    if (!FDataLabels.empty())
        DrawLabels();
    m_inPass = false;
}

void TTRGraph::DrawGraphTo(TCanvas &target)
{
    if (m_inPass || width() < 1 || height() < 1)
        return;
    DrawPass(true);
    TMetafile mf(width(), height());
    {
        TMetafileCanvas mc(mf);
        const TRect lr = FLayoutRect;
        if (lr.Width() > 0 && lr.Height() > 0)
            mc.StretchDraw(lr, FOffscreen.Image());
    }
    mf.DrawOn(target, 0, 0);
}

std::unique_ptr<TMetafile> TTRGraph::Metafile()
{
    auto mf = std::make_unique<TMetafile>(width(), height());
    TMetafileCanvas mc(*mf);
    mc.Brush.Style = bsSolid;
    mc.Brush.Color = clWhite;
    mc.FillRect(Rect(0, 0, width(), height()));
    DrawGraphTo(mc);
    if (!FBottomTitle.empty())
        DrawBottomTitle(mc);
    for (TMultiLabel *l : FDataLabels)
        if (!l->isHidden())
            l->PaintToCanvas(mc);
    for (int a = 0; a <= std::min(2 * FNumGraphs, kAxes - 1); ++a)
        if (!FAxisButtons[a]->isHidden())
            FAxisButtons[a]->PaintToCanvas(mc);
    mc.ClearClip();
    return mf;
}
