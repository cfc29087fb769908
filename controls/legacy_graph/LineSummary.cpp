#include "controls/legacy_graph/LineSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "controls/legacy_graph/GraphInfo.h"

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

const LineSummary &LineSummary::Of(const trgraph::TChannel &channel)
{
    std::unique_ptr<LineSummary> &s = channel.Summary.m_summary;
    if (!s)
        s = std::make_unique<LineSummary>();
    if (!s->Matches(channel))
        s->Take(channel);
    return *s;
}

bool LineSummary::Matches(const trgraph::TChannel &channel) const
{
    return m_x == channel.XValues.data() && m_y == channel.YValues.data() && m_count == channel.SampleCount();
}

void LineSummary::Take(const trgraph::TChannel &channel)
{
    const int n = channel.SampleCount();
    const float *X = channel.XValues.data(), *Y = channel.YValues.data();
    m_x = X;
    m_y = Y;
    m_count = n;
    m_stepsCycle = 0;
    m_steps.clear();
    m_rows.clear();
    m_stretches.clear();
    for (int i = 0; i < n;) {
        if (!std::isfinite(X[i]) || !std::isfinite(Y[i])) {
            ++i;
            continue;
        }
        const int first = i++;
        while (i < n && std::isfinite(X[i]) && std::isfinite(Y[i]) && X[i] >= X[i - 1])
            ++i;
        m_stretches.push_back({first, i});
    }
    // Blocks of 16 points from the samples (a value that is not finite is
    // left out: such a block is never asked for whole), larger ones from
    // the blocks below them.
    const int shifts[3] = {kShift1, kShift2, kShift3};
    for (int level = 0; level < 3; ++level) {
        const int blocks = n >> shifts[level];
        std::vector<float> &low = m_low[level], &high = m_high[level];
        low.assign(static_cast<size_t>(blocks), kInf);
        high.assign(static_cast<size_t>(blocks), -kInf);
        const int parts = level == 0 ? 1 << kShift1 : 1 << (shifts[level] - shifts[level - 1]);
        for (int b = 0; b < blocks; ++b) {
            float lo = kInf, hi = -kInf;
            for (int k = b * parts; k < (b + 1) * parts; ++k) {
                const float l = level == 0 ? Y[k] : m_low[level - 1][static_cast<size_t>(k)];
                const float h = level == 0 ? Y[k] : m_high[level - 1][static_cast<size_t>(k)];
                lo = l < lo ? l : lo;
                hi = h > hi ? h : hi;
            }
            low[static_cast<size_t>(b)] = lo;
            high[static_cast<size_t>(b)] = hi;
        }
    }
}

size_t LineSummary::StretchAfter(int i) const
{
    return static_cast<size_t>(
        std::upper_bound(m_stretches.begin(), m_stretches.end(), i, [](int v, const Stretch &s) { return v < s.end; }) -
        m_stretches.begin());
}

namespace {
// Lowest of lows[0..n) and highest of highs[0..n) into lo and hi, four at a
// time where the processor can (min and max are exact either way).
inline void MinMax(const float *lows, const float *highs, int n, float &low, float &high)
{
    float lo = low, hi = high; // in registers: the arrays could alias the results
    int i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        __m128 l = _mm_loadu_ps(lows), h = _mm_loadu_ps(highs);
        for (i = 4; i + 4 <= n; i += 4) {
            l = _mm_min_ps(l, _mm_loadu_ps(lows + i));
            h = _mm_max_ps(h, _mm_loadu_ps(highs + i));
        }
        l = _mm_min_ps(l, _mm_movehl_ps(l, l));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        l = _mm_min_ss(l, _mm_shuffle_ps(l, l, 1));
        h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
        const float vl = _mm_cvtss_f32(l), vh = _mm_cvtss_f32(h);
        lo = vl < lo ? vl : lo;
        hi = vh > hi ? vh : hi;
    }
#endif
    for (; i < n; ++i) {
        lo = lows[i] < lo ? lows[i] : lo;
        hi = highs[i] > hi ? highs[i] : hi;
    }
    low = lo;
    high = hi;
}
} // namespace

void LineSummary::YRange(int a, int b, float &low, float &high) const
{
    low = kInf;
    high = -kInf;
    // The points before the first whole block of 16 and after the last,
    // then in the same way the blocks of 16 around the whole blocks of 256,
    // and those around the whole blocks of 4096.
    const int shifts[4] = {0, kShift1, kShift2, kShift3};
    const float *lows = m_y, *highs = m_y;
    int from = a, to = b; // in units of the level below
    for (int level = 1; level <= 3; ++level) {
        const int k = shifts[level] - shifts[level - 1];
        const int inFrom = (from + (1 << k) - 1) >> k, inTo = to >> k;
        if (inFrom >= inTo) {
            MinMax(lows + from, highs + from, to - from, low, high);
            return;
        }
        MinMax(lows + from, highs + from, (inFrom << k) - from, low, high);
        MinMax(lows + (inTo << k), highs + (inTo << k), to - (inTo << k), low, high);
        lows = m_low[static_cast<size_t>(level - 1)].data();
        highs = m_high[static_cast<size_t>(level - 1)].data();
        from = inFrom;
        to = inTo;
    }
    MinMax(lows + from, highs + from, to - from, low, high);
}

LineSummary::DashRows LineSummary::Dashes(double h, double va, double ky, int cycle) const
{
    if (m_stepsCycle == cycle && m_stepsH == h && m_stepsVa == va && m_stepsKy == ky)
        return {m_rows.data(), m_steps.data()};
    const int n = std::max(m_count, 0);
    m_steps.resize(static_cast<size_t>(n));
    m_rows.resize(static_cast<size_t>(n));
    // The rows first, four at a time where the processor can (a value that
    // is not finite gives a row that no stretch uses). The steps are taken
    // from the rows as held: the strokes a styled walk moves on by lie
    // between rows inside the image.
    int16_t *rows = m_rows.data();
    int i = 0;
#if defined(__SSE2__)
    const __m128d hh = _mm_set1_pd(h), vva = _mm_set1_pd(va), kky = _mm_set1_pd(ky);
    const __m128d low = _mm_set1_pd(-1e8), high = _mm_set1_pd(1e8);
    auto rowsOf = [&](__m128d y) {
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_sub_pd(hh, _mm_mul_pd(_mm_sub_pd(y, vva), kky)), low), high));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128 y = _mm_loadu_ps(m_y + i);
        const __m128i r = _mm_unpacklo_epi64(rowsOf(_mm_cvtps_pd(y)), rowsOf(_mm_cvtps_pd(_mm_movehl_ps(y, y))));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(rows + i), _mm_packs_epi32(r, r));
    }
#endif
    for (; i < n; ++i) {
        const int row = LinePixel(h - (static_cast<double>(m_y[i]) - va) * ky);
        rows[i] = static_cast<int16_t>(std::min(std::max(row, -32768), 32767));
    }
    int step = 0;
    for (i = 0; i < n; ++i) {
        int d = i > 0 ? std::abs(rows[i] - rows[i - 1]) : 0;
        if (d >= cycle)
            d %= cycle;
        step += d;
        step -= step >= cycle ? cycle : 0;
        m_steps[static_cast<size_t>(i)] = static_cast<uint8_t>(step);
    }
    m_stepsH = h;
    m_stepsVa = va;
    m_stepsKy = ky;
    m_stepsCycle = cycle;
    return {m_rows.data(), m_steps.data()};
}
