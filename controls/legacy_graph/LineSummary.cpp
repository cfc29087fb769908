#include "controls/legacy_graph/LineSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "controls/legacy_graph/GraphInfo.h"

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
// The row of a value as the drawing truncates it (kept within int).
inline int Pixel(double v) { return static_cast<int>(std::min(std::max(v, -1e8), 1e8)); }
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

void LineSummary::YRange(int a, int b, float &low, float &high) const
{
    float lo = kInf, hi = -kInf;
    const float *Y = m_y;
    int i = a;
    while (i < b) {
        float l, h;
        if ((i & ((1 << kShift3) - 1)) == 0 && i + (1 << kShift3) <= b) {
            l = m_low[2][static_cast<size_t>(i >> kShift3)];
            h = m_high[2][static_cast<size_t>(i >> kShift3)];
            i += 1 << kShift3;
        } else if ((i & ((1 << kShift2) - 1)) == 0 && i + (1 << kShift2) <= b) {
            l = m_low[1][static_cast<size_t>(i >> kShift2)];
            h = m_high[1][static_cast<size_t>(i >> kShift2)];
            i += 1 << kShift2;
        } else if ((i & ((1 << kShift1) - 1)) == 0 && i + (1 << kShift1) <= b) {
            l = m_low[0][static_cast<size_t>(i >> kShift1)];
            h = m_high[0][static_cast<size_t>(i >> kShift1)];
            i += 1 << kShift1;
        } else {
            l = h = Y[i];
            ++i;
        }
        lo = l < lo ? l : lo;
        hi = h > hi ? h : hi;
    }
    low = lo;
    high = hi;
}

const uint8_t *LineSummary::DashSteps(double h, double va, double ky, int cycle) const
{
    if (m_stepsCycle == cycle && m_stepsH == h && m_stepsVa == va && m_stepsKy == ky)
        return m_steps.data();
    const int n = std::max(m_count, 0);
    m_steps.resize(static_cast<size_t>(n));
    int step = 0, last = 0;
    for (int i = 0; i < n; ++i) {
        const float y = std::isfinite(m_y[i]) ? m_y[i] : 0.0f;
        const int row = Pixel(h - (static_cast<double>(y) - va) * ky);
        if (i > 0)
            step = static_cast<int>((step + std::abs(int64_t{row} - last) % cycle) % cycle);
        m_steps[static_cast<size_t>(i)] = static_cast<uint8_t>(step);
        last = row;
    }
    m_stepsH = h;
    m_stepsVa = va;
    m_stepsKy = ky;
    m_stepsCycle = cycle;
    return m_steps.data();
}
