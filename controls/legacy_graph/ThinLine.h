#pragma once

// One thin line drawn through a canvas as MoveTo and LineTo from point to
// point would draw it, with far fewer canvas calls where that paints the same
// pixels. A long run holds up to a hundred points in each pixel column; its
// strokes inside one column are vertical, and only the pixels they paint
// matter:
// - kColumns (a solid pen on an image): a column's points go on as its
//   first point, the lowest and highest of the points before its last, and
//   its last. The strokes between them cover what all its strokes cover:
//   the span from the lowest to the highest point, without the last point
//   where the line ends there on a new extreme (a stroke's end is not
//   painted). The pieces are gathered by PieceBuilder, as the graph
//   control's lines are.
// - kDashes (a styled pen on an image): the column's strokes are walked here
//   as the canvas walks them, the dash pattern going on from stroke to
//   stroke, and the pixels they paint are drawn as solid spans; the strokes
//   between columns are drawn by the canvas from the pattern's place there.
// - kWide (a wide solid pen copying onto an image): the points are reduced
//   as for kColumns, and each piece goes to the canvas as polylines of up
//   to 32 points that share their ends. The round caps and joins lie on
//   points of the line (a join is the disc two caps make), and the strokes
//   of a column cover the same span either way, so the same pixels are
//   painted.
// - kEvery (a painter's device, an inverting mode, a clear pen): every
//   point goes to the canvas as it comes.
// Flush draws what is held; the canvas's pen then stands where the line
// does. The canvas's pen stays as it is while the line is drawn. On an
// image without a clip region, with a copying pen, strokes that begin and
// end inside the image are written straight into it, with the pixels and
// the pattern steps the canvas's walk gives them.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/PieceBuilder.h"

class ThinLine {
public:
    enum Mode { kEvery, kColumns, kDashes, kWide };

    // The mode that paints the canvas's pen as every point would (kEvery
    // when `reduce` is off).
    static Mode ModeFor(const TCanvas &canvas, bool reduce);

    ThinLine(TCanvas &canvas, Mode mode);
    ThinLine(const ThinLine &) = delete;
    ThinLine &operator=(const ThinLine &) = delete;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // A block of n points in pixels, each drawn to from the one before it
    // (a move to the first when `down` is false); an x of kGap is a point
    // that is not drawn, and the line goes on from the next with a move.
    // Answers whether the pen is down after the last point.
    static constexpr int kGap = std::numeric_limits<int>::min();
    bool Walk(const int *xs, const int *ys, int n, bool down);
    Mode GetMode() const { return m_mode; }
    // Whether Widen and Column may take points (kColumns, kWide).
    bool Spans() const { return m_mode == kColumns || m_mode == kWide; }
    // Points known by their span alone, drawn on from the pen's place (the
    // pen down): all in pixel column x, the rows of all but the last within
    // [low, high] with both reached, the one before the last at row
    // `beforeLast`, the last at row `last`. Taken where that is all the
    // column's reduction needs of them: the column is the current one and
    // the last two rows differ. Otherwise nothing is taken (false), and the
    // points are to be drawn one by one.
    bool Widen(int x, int low, int high, int beforeLast, int last);
    // The points of the pen's column after the one the pen stands on, known
    // by what the column's reduction needs of them (kColumns, kWide): the
    // lowest and highest row of all of them but those at the end on the
    // last one's row (the pen's place among them), the last row, and how
    // often the row changes along them (only 0, 1 or more counts).
    void Column(int low, int high, int last, int changes);

    // kDashes: the pen's place in its pattern, and the pattern from there
    // as bits: bit t of Forward(p) is set when step p + t paints, bit j of
    // Backward(q) when step q - j does (both taken modulo the cycle; p is
    // below the cycle, q below the cycle + 64).
    int Step() const { return m_step; }
    uint64_t Forward(int p) const { return m_forward[p]; }
    uint64_t Backward(int q) const { return m_backward[q]; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The strokes from the pen's place to further points of its column,
    // worked out by the caller: rows base + j for the set bits j of `rows`
    // are painted, the pen ends at row `last` at pattern step `step`, and
    // `moved` tells whether any of them left a row. Rows inside the image.
    void MarkColumn(uint64_t rows, int base, int step, int last, bool moved);
    void Flush();

private:
    static constexpr int kNone = std::numeric_limits<int>::max();
    void EndRun();
    bool WalkDashes(const int *xs, const int *ys, int n, bool down);
    void Stroke(int a, int b);
    void EndColumn();
    // The canvas's LineTo from (x0, y0) to (x1, y1) at pattern step `step`
    // (a solid pen: any); answers the step after it. The canvas's pen then
    // stands at (x1, y1) with that step.
    int Draw(int x0, int y0, int x1, int y1, int step);
    bool Inside(int x, int y) const
    {
        return static_cast<unsigned>(x) < static_cast<unsigned>(m_imageWidth) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(m_imageHeight);
    }

    TCanvas &m_c;
    Mode m_mode;
    // kColumns: the pieces so far, and the current column's run: its first
    // point is in the builder already; the extremes before its last point.
    PieceBuilder m_builder;
    bool m_open = false;
    int m_runX = 0, m_runFirst = 0, m_runLast = 0, m_runPoints = 0;
    int m_runLow = kNone, m_runHigh = -kNone;
    // kDashes: the pen's place in its pattern, the last point, and the
    // current column's marked rows (those holding m_generation).
    uint32_t m_mask = 0;
    int m_step = 0, m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    bool m_pending = false;
    std::vector<uint32_t> m_marks;
    uint32_t m_generation = 0;
    const uint64_t *m_forward = nullptr, *m_backward = nullptr; // the style's, shared
    // Writing straight into the image: whether it may, the pen's pixel and
    // pattern, the image's size.
    bool m_direct = false;
    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
    uint32_t m_rgb = 0, m_pattern = 0;
    int m_imageWidth = 0, m_imageHeight = 0;
    int m_lo = kNone, m_hi = -kNone;
};

// Called for every point of a line: kept inline.
inline void ThinLine::MoveTo(int x, int y)
{
    switch (m_mode) {
    case kEvery:
        m_c.MoveTo(x, y);
        break;
    case kColumns:
    case kWide:
        EndRun();
        m_builder.Start(x, y);
        m_open = true;
        m_runX = x;
        m_runFirst = m_runLast = y;
        m_runPoints = 1;
        break;
    case kDashes:
        EndColumn();
        m_c.MoveTo(x, y);
        m_step = 0;
        m_x = x;
        m_y = y;
        break;
    }
}

inline void ThinLine::LineTo(int x, int y)
{
    switch (m_mode) {
    case kEvery:
        m_c.LineTo(x, y);
        break;
    case kColumns:
    case kWide:
        if (x == m_runX) {
            // Without a branch on the point, which falls anywhere in the
            // column: a stroke to the same pixel paints nothing, so that
            // point does not count among those before the last.
            const bool same = y == m_runLast;
            m_runLow = std::min(m_runLow, same ? kNone : m_runLast);
            m_runHigh = std::max(m_runHigh, same ? -kNone : m_runLast);
            m_runPoints += same ? 0 : 1;
            m_runLast = y;
        } else {
            EndRun();
            m_builder.Add(x, y);
            m_runX = x;
            m_runFirst = m_runLast = y;
            m_runPoints = 1;
        }
        break;
    case kDashes:
        if (x != m_x) {
            EndColumn();
            m_step = Draw(m_x, m_y, x, y, m_step);
        } else {
            Stroke(m_y, y); // nothing for the same pixel
        }
        m_x = x;
        m_y = y;
        break;
    }
}

inline bool ThinLine::Widen(int x, int low, int high, int beforeLast, int last)
{
    if (!Spans() || !m_open || x != m_runX || beforeLast == last)
        return false;
    // The stroke to the last point paints, and so does every stroke from a
    // point on a row other than the next one's: each row from the pen's
    // place up to the one before the last starts a stroke that paints, and
    // the lowest and highest of them are what a walk would find. More than
    // one stroke paints where they are not all one row.
    low = std::min(low, m_runLast);
    high = std::max(high, m_runLast);
    m_runLow = std::min(m_runLow, low);
    m_runHigh = std::max(m_runHigh, high);
    m_runPoints += low < high ? 2 : 1;
    m_runLast = last;
    return true;
}

inline void ThinLine::Column(int low, int high, int last, int changes)
{
    if (changes <= 0)
        return;
    m_runLow = std::min(m_runLow, low);
    m_runHigh = std::max(m_runHigh, high);
    m_runPoints += std::min(changes, 2);
    m_runLast = last;
}

// The rest of the current column's run, reduced, after its first point.
inline void ThinLine::EndRun()
{
    if (!m_open || m_runPoints < 2)
        return;
    if (m_runPoints > 2) {
        // The extreme the run ends on goes first, so that the stroke leaving
        // it paints it, as an earlier visit of the full path did.
        const bool endsHigh = m_runLast == m_runHigh;
        m_builder.Add(m_runX, endsHigh ? m_runHigh : m_runLow);
        m_builder.Add(m_runX, endsHigh ? m_runLow : m_runHigh);
    }
    m_builder.Add(m_runX, m_runLast);
    m_runPoints = 1;
    m_runLow = kNone;
    m_runHigh = -kNone;
}
