#pragma once

// What the drawing keeps of one channel's samples, so that a long line is
// walked pixel column by pixel column rather than point by point, with the
// pixels a walk of every point paints:
// - its stretches: the index ranges where every X and Y is finite and X
//   never falls back, so that the points of one pixel column follow each
//   other there and a column's end is found by bisection;
// - the lowest and highest Y of each block of 16, 256 and 4096 points, so
//   that a column's extreme rows come from a few blocks;
// - for one Y scale at a time (a pan in X keeps it), the place in a dash
//   pattern that a styled pen has reached at each point counted from the
//   first, so that a column whose dashes cover every row they can reach
//   goes on without visiting the rest of its points, and the row of each
//   point, for a styled pen's walk.
// None of it depends on the X view, the colours, the pens or the segment
// shown. It is taken from the channel's arrays and their count, and taken
// again when either changes (appended samples, new arrays); a host that
// rewrites samples in place says so through the holder's ScanRun, which
// drops it. User-interface thread only.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The pixel of a value, far off the scale kept within int (the canvas clips
// it); the conversion truncates toward zero. The drawing and the summary's
// rows take every value through this one function, so their pixels agree.
inline int LinePixel(double v)
{
#if defined(__SSE2__)
    // Without a branch: the same for every number (a NaN gives the low end).
    return _mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_set_sd(-1e8)), _mm_set_sd(1e8)));
#else
    return static_cast<int>(std::min(std::max(v, -1e8), 1e8));
#endif
}

namespace trgraph {
struct TChannel;
}

class LineSummary {
public:
    struct Stretch {
        int first, end; // points [first, end)
    };
    // The summary of the channel's samples as they are now.
    static const LineSummary &Of(const trgraph::TChannel &channel);

    const std::vector<Stretch> &Stretches() const { return m_stretches; }
    // The first stretch that ends after point i (Stretches().size() when none).
    size_t StretchAfter(int i) const;
    // Lowest and highest Y of points [a, b) of one stretch, a < b.
    void YRange(int a, int b, float &low, float &high) const;

    // For rows h - (y - va) * ky as the drawing truncates them: the row of
    // each point (held within 16 bits: a row beyond is held at the nearer
    // end), and the dash pattern's place (0..cycle-1) at each point,
    // counted from point 0 along the vertical strokes between their rows.
    // Taken for that scale when it differs from the last one asked for.
    struct DashRows {
        const int16_t *rows;
        const uint8_t *steps;
    };
    DashRows Dashes(double h, double va, double ky, int cycle) const;

private:
    static constexpr int kShift1 = 4, kShift2 = 8, kShift3 = 12; // blocks of 16, 256, 4096
    void Take(const trgraph::TChannel &channel);
    bool Matches(const trgraph::TChannel &channel) const;

    // What it was taken from.
    const float *m_x = nullptr, *m_y = nullptr;
    int m_count = -1;
    std::vector<Stretch> m_stretches;
    std::array<std::vector<float>, 3> m_low, m_high; // per block of 16, 256, 4096
    // The dash steps and the scale they were taken for.
    mutable std::vector<int16_t> m_rows;
    mutable std::vector<uint8_t> m_steps;
    mutable double m_stepsH = 0, m_stepsVa = 0, m_stepsKy = 0;
    mutable int m_stepsCycle = 0;
};

namespace trgraph {

// The slot in a channel for its LineSummary. A copy of a channel has arrays
// of its own and starts without one.
class TLineCache {
public:
    TLineCache() = default;
    TLineCache(const TLineCache &) {}
    TLineCache &operator=(const TLineCache &)
    {
        Clear();
        return *this;
    }
    void Clear() { m_summary.reset(); }

private:
    friend class ::LineSummary;
    mutable std::unique_ptr<LineSummary> m_summary;
};

} // namespace trgraph
