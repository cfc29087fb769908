#include "controls/legacy_graph/ThinLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

ThinLine::Mode ThinLine::ModeFor(const TCanvas &canvas, bool reduce)
{
    const TPen &pen = canvas.Pen;
    const bool solid = pen.Style == psSolid || pen.Style == psInsideFrame;
    if (!reduce || !canvas.Image() || canvas.Painter() || !ReduciblePen(pen) || pen.Style == psClear)
        return kEvery;
    if (solid && pen.Width > 1)
        return pen.Mode == pmCopy ? kWide : kEvery;
    return solid ? kColumns : kDashes;
}

namespace {
constexpr int kCycle = TCanvas::kPenPatternCycle;
// A style's pattern as 64-bit row masks from each of its places (ThinLine::Forward, Backward).
struct PatternBits {
    std::array<uint64_t, kCycle> forward{};
    std::array<uint64_t, kCycle + 64> backward{};
};
const PatternBits &PatternBitsOf(TPenStyle style)
{
    static const std::array<PatternBits, psInsideFrame + 1> kBits = [] {
        std::array<PatternBits, psInsideFrame + 1> all{};
        for (int s = 0; s <= psInsideFrame; ++s) {
            const uint32_t mask = TCanvas::PenPatternMask(static_cast<TPenStyle>(s));
            for (int p = 0; p < kCycle + 64; ++p)
                for (int t = 0; t < 64; ++t) {
                    if (p < kCycle && ((mask >> ((p + t) % kCycle)) & 1u))
                        all[s].forward[static_cast<size_t>(p)] |= uint64_t{1} << t;
                    if ((mask >> (((p - t) % kCycle + kCycle) % kCycle)) & 1u)
                        all[s].backward[static_cast<size_t>(p)] |= uint64_t{1} << t;
                }
        }
        return all;
    }();
    return kBits[style >= 0 && style <= psInsideFrame ? style : psSolid];
}
} // namespace

ThinLine::ThinLine(TCanvas &canvas, Mode mode) : m_c(canvas), m_mode(mode), m_builder(true)
{
    if (QImage *image = canvas.Image(); image && !canvas.Painter() && (mode == kColumns || mode == kDashes)) {
        m_imageWidth = image->width();
        m_imageHeight = image->height();
        m_direct = !canvas.HasClip() && canvas.Pen.Mode == pmCopy && canvas.Pen.Width <= 1 && image->depth() == 32;
        // Taken once: nothing copies the image while the line is drawn.
        m_bits = m_direct ? image->bits() : nullptr;
        m_stride = image->bytesPerLine();
        const TColor c = ColorToRGB(canvas.Pen.Color);
        m_rgb = 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
                (static_cast<uint32_t>(GetGValue(c)) << 8) | static_cast<uint32_t>(GetBValue(c));
        m_pattern = TCanvas::PenPatternMask(canvas.Pen.Style);
    }
    if (mode == kDashes) {
        m_mask = TCanvas::PenPatternMask(canvas.Pen.Style);
        m_width = canvas.Image()->width();
        m_height = canvas.Image()->height();
        m_marks.assign(static_cast<size_t>(std::max(0, m_height)), 0);
        const PatternBits &bits = PatternBitsOf(canvas.Pen.Style);
        m_forward = bits.forward.data();
        m_backward = bits.backward.data();
    }
}

bool ThinLine::Walk(const int *xs, const int *ys, int n, bool down)
{
    if (m_mode == kDashes)
        return WalkDashes(xs, ys, n, down);
    if (!Spans()) {
        for (int i = 0; i < n; ++i) {
            if (xs[i] == kGap)
                down = false;
            else if (down)
                LineTo(xs[i], ys[i]);
            else {
                MoveTo(xs[i], ys[i]);
                down = true;
            }
        }
        return down;
    }
    // The column's run in locals: most points only widen it.
    int runX = m_runX, last = m_runLast, low = m_runLow, high = m_runHigh, points = m_runPoints;
    for (int i = 0; i < n; ++i) {
        const int x = xs[i], y = ys[i];
        if (x == kGap) {
            down = false;
            continue;
        }
        if (down && x == runX) {
            // Without a branch on the point, which falls anywhere in the
            // column: a stroke to the same pixel paints nothing, so that
            // point does not count among those before the last.
            const int moved = -static_cast<int>(y != last); // all ones, or 0 for the same pixel
            low = std::min(low, (last & moved) | (kNone & ~moved));
            high = std::max(high, (last & moved) | (-kNone & ~moved));
            points -= moved;
            last = y;
            continue;
        }
        m_runX = runX;
        m_runLast = last;
        m_runLow = low;
        m_runHigh = high;
        m_runPoints = points;
        if (down)
            LineTo(x, y);
        else
            MoveTo(x, y);
        down = true;
        runX = m_runX;
        last = m_runLast;
        low = m_runLow;
        high = m_runHigh;
        points = m_runPoints;
    }
    m_runX = runX;
    m_runLast = last;
    m_runLow = low;
    m_runHigh = high;
    m_runPoints = points;
    return down;
}

// Walk for a styled pen: the strokes within the image's rows and columns,
// most of a column's, are marked here with the state in locals; the others
// go through Stroke and LineTo.
bool ThinLine::WalkDashes(const int *xs, const int *ys, int n, bool down)
{
    constexpr int cycle = TCanvas::kPenPatternCycle;
    uint32_t *marks = m_marks.data();
    const uint32_t mask = m_mask;
    int x0 = m_x, y0 = m_y, step = m_step, lo = m_lo, hi = m_hi;
    uint32_t generation = m_generation;
    bool pending = m_pending;
    bool inside = x0 >= 0 && x0 < m_width; // the column is one of the image's
    auto save = [&] {
        m_x = x0;
        m_y = y0;
        m_step = step;
        m_lo = lo;
        m_hi = hi;
        m_generation = generation;
        m_pending = pending;
    };
    auto load = [&] {
        x0 = m_x;
        y0 = m_y;
        step = m_step;
        lo = m_lo;
        hi = m_hi;
        generation = m_generation;
        pending = m_pending;
        inside = x0 >= 0 && x0 < m_width;
    };
    for (int i = 0; i < n; ++i) {
        const int x = xs[i], y = ys[i];
        if (x == kGap) {
            down = false;
            continue;
        }
        if (down && x == x0) {
            if (y == y0)
                continue;
            if (inside && y0 >= 0 && y0 < m_height && y >= 0 && y < m_height) {
                const int sy = y0 < y ? 1 : -1;
                const int count = y0 < y ? y - y0 : y0 - y;
                if (lo > hi)
                    ++generation; // a fresh column: earlier marks no longer count
                lo = std::min({lo, y0, y - sy});
                hi = std::max({hi, y0, y - sy});
                int row = y0;
                for (int t = 0; t < count; ++t, row += sy) {
                    const uint32_t on = (mask >> step) & 1u;
                    marks[row] = on ? generation : marks[row];
                    step = step + 1 == cycle ? 0 : step + 1;
                }
                pending = true;
                y0 = y;
                continue;
            }
            save();
            Stroke(y0, y);
            m_y = y;
            load();
            continue;
        }
        save();
        if (down)
            LineTo(x, y);
        else
            MoveTo(x, y);
        down = true;
        load();
    }
    save();
    return down;
}

void ThinLine::MarkColumn(uint64_t rows, int base, int step, int last, bool moved)
{
    if (rows) {
        if (m_lo > m_hi)
            ++m_generation; // a fresh column: earlier marks no longer count
        const int from = base + std::countr_zero(rows), to = base + 63 - std::countl_zero(rows);
        m_lo = std::min(m_lo, from);
        m_hi = std::max(m_hi, to);
        for (uint64_t bits = rows; bits; bits &= bits - 1)
            m_marks[static_cast<size_t>(base + std::countr_zero(bits))] = m_generation;
    }
    m_pending = m_pending || moved;
    m_step = step;
    m_y = last;
}

void ThinLine::Flush()
{
    if (m_mode == kColumns || m_mode == kWide) {
        EndRun();
        m_open = false;
        m_builder.EndPiece();
        for (const std::vector<QPoint> &piece : m_builder.Pieces()) {
            if (m_mode == kWide) {
                // In parts that share their ends: a round join is the disc a
                // part's round cap ends in, so the same pixels are painted,
                // and the painter fills small outlines far faster.
                constexpr size_t kPart = 32;
                for (size_t k = 0; k + 1 < piece.size(); k += kPart - 1)
                    m_c.Polyline(std::vector<QPoint>(piece.begin() + static_cast<std::ptrdiff_t>(k),
                                                     piece.begin() + static_cast<std::ptrdiff_t>(std::min(piece.size(), k + kPart))));
                m_c.MoveTo(piece.back().x(), piece.back().y());
                continue;
            }
            m_c.MoveTo(piece.front().x(), piece.front().y());
            for (size_t k = 1; k < piece.size(); ++k)
                Draw(piece[k - 1].x(), piece[k - 1].y(), piece[k].x(), piece[k].y(), 0);
        }
        m_builder.Pieces().clear();
    } else if (m_mode == kDashes) {
        EndColumn();
    }
}

// The vertical stroke from (m_x, a) to (m_x, b), b excluded, as the canvas
// walks it: its pixel t paints where the pattern does at m_step + t. Only
// rows of the image are marked.
void ThinLine::Stroke(int a, int b)
{
    constexpr int cycle = TCanvas::kPenPatternCycle;
    const int sy = a < b ? 1 : -1;
    const int64_t n = std::abs(int64_t{b} - a);
    if (m_x >= 0 && m_x < m_width) {
        const int64_t t0 = sy > 0 ? std::max<int64_t>(0, -int64_t{a}) : std::max<int64_t>(0, int64_t{a} - m_height + 1);
        const int64_t t1 = sy > 0 ? std::min<int64_t>(n, int64_t{m_height} - a) : std::min<int64_t>(n, int64_t{a} + 1);
        if (t0 < t1) {
            if (m_lo > m_hi)
                ++m_generation; // a fresh column: earlier marks no longer count
            const int from = static_cast<int>(a + sy * t0), to = static_cast<int>(a + sy * (t1 - 1));
            m_lo = std::min({m_lo, from, to});
            m_hi = std::max({m_hi, from, to});
            // Without a branch on the pattern: a column's strokes are short
            // and their dashes fall anywhere.
            uint32_t *marks = m_marks.data();
            const uint32_t mask = m_mask, generation = m_generation;
            int step = static_cast<int>((m_step + t0) % cycle);
            int row = from;
            for (int64_t t = t0; t < t1; ++t, row += sy) {
                const uint32_t on = (mask >> step) & 1u;
                marks[row] = on ? generation : marks[row];
                step = step + 1 == cycle ? 0 : step + 1;
            }
        }
    }
    if (n == 0)
        return;
    m_step = static_cast<int>((m_step + n) % cycle);
    m_pending = true;
}

// Draws the marked pixels of the current column as solid one-pixel spans and
// leaves the canvas's pen where the column's strokes end, at the pattern's
// place there.
void ThinLine::EndColumn()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (m_lo <= m_hi && m_direct) {
        // The marks lie in the image's rows and column.
        uchar *bits = m_bits;
        const qsizetype stride = m_stride;
        for (int row = m_lo; row <= m_hi; ++row)
            if (m_marks[static_cast<size_t>(row)] == m_generation)
                reinterpret_cast<uint32_t *>(bits + row * stride)[m_x] = m_rgb;
        m_lo = kNone;
        m_hi = -kNone;
    } else if (m_lo <= m_hi) {
        const TPen keep = m_c.Pen;
        m_c.Pen.Style = psSolid;
        m_c.Pen.Width = 1;
        for (int row = m_lo; row <= m_hi; ++row) {
            if (m_marks[static_cast<size_t>(row)] != m_generation)
                continue;
            const int from = row;
            while (row + 1 <= m_hi && m_marks[static_cast<size_t>(row + 1)] == m_generation)
                ++row;
            m_c.MoveTo(m_x, from);
            m_c.LineTo(m_x, row + 1);
        }
        m_c.Pen = keep;
        m_lo = kNone;
        m_hi = -kNone;
    }
    m_c.MoveTo(m_x, m_y);
    m_c.SetPenStyleStep(m_step);
}

int ThinLine::Draw(int x0, int y0, int x1, int y1, int step)
{
    constexpr int cycle = TCanvas::kPenPatternCycle;
    if (!m_direct || !Inside(x0, y0) || !Inside(x1, y1)) {
        m_c.MoveTo(x0, y0);
        m_c.SetPenStyleStep(step);
        m_c.LineTo(x1, y1);
        return m_c.PenStyleStep() % cycle;
    }
    // The canvas's walk (Bresenham over the major axis, the end left out),
    // inside the image.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int n = std::max(dx, dy);
    if (n > 0 && dx == 0 && (m_pattern & 0xFFFFFFu) == 0xFFFFFFu) {
        // A solid stroke in one column: rows y0 up to y1, y1 left out.
        uchar *p = m_bits + y0 * m_stride + qsizetype{x0} * 4;
        const qsizetype next = sy * m_stride;
        for (int i = 0; i < n; ++i, p += next)
            *reinterpret_cast<uint32_t *>(p) = m_rgb;
        step = (step % cycle + n % cycle) % cycle;
    } else if (n > 0) {
        uchar *bits = m_bits;
        const qsizetype stride = m_stride;
        const uint32_t pattern = m_pattern, rgb = m_rgb;
        int err = dx > dy ? dx / 2 : -(dy / 2);
        int x = x0, y = y0, k = step % cycle;
        for (int i = 0; i < n; ++i) {
            if ((pattern >> k) & 1u)
                reinterpret_cast<uint32_t *>(bits + y * stride)[x] = rgb;
            k = k + 1 == cycle ? 0 : k + 1;
            const int e = err;
            if (e > -dx) {
                err -= dy;
                x += sx;
            }
            if (e < dy) {
                err += dx;
                y += sy;
            }
        }
        step = k;
    }
    m_c.MoveTo(x1, y1);
    m_c.SetPenStyleStep(step);
    return step;
}
