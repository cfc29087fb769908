/*
 * Turns recorded samples into a line ready to draw, either directly or through a queue served by
 * builder threads. BuildReplayLine filters, clamps, converts and smooths; for a channel X axis it
 * also looks up an X value at each sample's time. Submit queues a job under the mutex, Run takes
 * it from the front, and Build fills the line, sets `done` and then calls `finished`. The mutex
 * guards the queue and the stop flag, and is not held while a line is built.
 */
#include "views/ReplayLineBuild.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "controls/graph/TAdvancedGraph.h"
#include "runs/legacy/Ravel32.h"

namespace {

constexpr double kLargest = 1.7976931348623157e308;
constexpr float kGapValue = -std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();

double ClampToLimits(double v, double minAllowed, double maxAllowed)
{
    // Infinities and NaN pass unchanged, so a missing value does not become a limit: with limits 0
    // to 100, 130 gives 100 but minus infinity stays.
    if (!std::isfinite(v))
        return v;
    if (v > maxAllowed)
        return maxAllowed;
    if (v < minAllowed)
        return minAllowed;
    return v;
}

double Interpolate(double x0, double y0, double x, double x1, double y1)
{
    if (x1 == x0)
        return y0;
    // Between (0, 10) and (100, 20), x = 25 gives 10 + 25 * 10 / 100 = 12.5.
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// The X value at each line sample's time, infinite where there is none.
std::vector<double> XAtSampleTimes(const ReplayLineInput &in)
{
    const std::vector<GenericSample> &ys = in.samples;
    const std::vector<GenericSample> &xsamples = in.xSamples;
    const size_t count = ys.size();
    std::vector<double> xAt(count, kInf);
    // Both lists are walked once, in time order; k starts at 1 because an interval needs the X
    // sample before it.
    size_t k = 1, l = 1;
    while (k < xsamples.size() && l < count) {
        while (k < xsamples.size() && xsamples[k].time < ys[l].time)
            ++k;
        if (k >= xsamples.size())
            break;
        // The line sample lies at or before the first X sample, so no interval encloses it and its
        // X stays infinite.
        if (xsamples[k - 1].time >= ys[l].time) {
            ++l;
            continue;
        }
        const GenericSample &a = xsamples[k - 1], &b = xsamples[k];
        double v = 0.0;
        bool have = false;
        if (b.time == ys[l].time) {
            v = b.value;
            have = true;
        } else if (std::isfinite(a.time) && std::isfinite(a.value) && std::isfinite(ys[l].time) &&
                   std::isfinite(b.time) && std::isfinite(b.value)) {
            v = Interpolate(a.time, a.value, ys[l].time, b.time, b.value);
            have = true;
        }
        if (have && b.time >= 0.0 && b.time <= in.duration) {
            v = ClampToLimits(v, in.xMinAllowed, in.xMaxAllowed);
            xAt[l] = std::isfinite(v) ? in.xToDisplay.Apply(v) : v;
        }
        // k stays, as the next line sample may fall in the same interval: X samples at 0 and 100
        // ms serve line samples at 25 and 50.
        ++l;
    }
    return xAt;
}

} // namespace

std::unique_ptr<TLineData> BuildReplayLine(const ReplayLineInput &in)
{
    const std::vector<GenericSample> &ys = in.samples;
    const size_t count = ys.size();
    std::vector<float> values(count), times(count);
    // Which sample each kept value came from: only an X channel needs it.
    std::vector<size_t> kept(in.timeAxis ? 0 : count);
    double m = kLargest, M = -kLargest;
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const GenericSample &s = ys[i];
        // Written as a negation so that a NaN time is dropped too.
        if (!(s.time >= 0.0 && s.time <= in.duration))
            continue;
        const double v = ClampToLimits(s.value, in.minAllowed, in.maxAllowed);
        const double y = std::isfinite(v) ? in.toDisplay.Apply(v) : v;
        const double t = in.timeToDisplay.Apply(s.time);
        values[n] = static_cast<float>(y);
        times[n] = static_cast<float>(t);
        if (!in.timeAxis)
            kept[n] = i;
        ++n;
        // Infinities and NaN leave the extremes alone; these are taken before smoothing and bound
        // the smoothed values below.
        if (y != -kInf && y < m)
            m = y;
        if (y != kInf && y > M)
            M = y;
    }
    if (n == 0)
        return nullptr;

    std::vector<float> xs;
    if (!in.timeAxis) {
        const std::vector<double> xAt = XAtSampleTimes(in);
        xs.resize(n);
        // Dropped samples shift the positions: if the first two were left out, values[0] belongs
        // to xAt[2].
        for (size_t j = 0; j < n; ++j)
            xs[j] = static_cast<float>(xAt[kept[j]]);
        Ravel32::SmoothChannel(xs.data(), static_cast<uint32_t>(n), in.smoothing);
        // A point needs both coordinates, so a gap in one becomes a gap in both. This comes before
        // the values are smoothed, so that their smoothing meets the gaps of X as well.
        for (size_t j = 0; j < n; ++j)
            if (!std::isfinite(values[j]) || !std::isfinite(xs[j]))
                values[j] = xs[j] = kGapValue;
    }
    Ravel32::SmoothChannel(values.data(), static_cast<uint32_t>(n), in.smoothing);

    PointList points;
    for (size_t j = 0; j < n; ++j) {
        float v = values[j];
        // Smoothing never takes a value beyond the extremes it started from.
        if (std::isfinite(v)) {
            if (v > M)
                v = static_cast<float>(M);
            else if (v < m)
                v = static_cast<float>(m);
        }
        DataPoint &p = points.emplace_back();
        p.X = in.timeAxis ? times[j] : xs[j];
        p.Y = v;
        p.Z = times[j];
    }
    auto line = std::make_unique<TLineData>(std::move(points), static_cast<int>(n));
    TAdvancedGraph::PrepareBlocks(*line);
    return line;
}

// Starts no thread; Submit does. `finished` must hold a callable, since Build calls it untested,
// and must stay usable until the destructor has joined.
ReplayLineBuilder::ReplayLineBuilder(std::function<void()> finished) : m_finished(std::move(finished)) {}

ReplayLineBuilder::~ReplayLineBuilder()
{
    {
        // Set under the mutex, so that a thread between testing m_stop and going to sleep cannot
        // miss it.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (const auto &job : m_queue)
            job->dropped = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void ReplayLineBuilder::Submit(std::shared_ptr<ReplayLineJob> job)
{
    bool haveThread = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
        // Another thread as lines are submitted, up to the cores to spare
        // (at most four).
        const size_t limit = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 5) - 1;
        if (m_threads.size() < limit) {
            try {
                m_threads.emplace_back([this] { Run(); });
            } catch (const std::system_error &) {
                // The threads there are build it; with none, it is built here.
            }
        }
        haveThread = !m_threads.empty();
        // The lock is still held and no thread exists, so the last entry is this job.
        if (!haveThread)
            m_queue.pop_back();
    }
    if (!haveThread) {
        Build(*job);
        return;
    }
    m_wake.notify_one();
}

void ReplayLineBuilder::Build(ReplayLineJob &job)
{
    // Read once, before the build; a dropped job still reaches `done` and `finished`.
    if (!job.dropped) {
        try {
            job.line = BuildReplayLine(job.input);
        } catch (...) {
            // Nothing crosses the thread: a line that could not be built
            // is left out, as a line without samples is.
            job.line.reset();
        }
    }
    // The samples are not needed any more.
    job.input = ReplayLineInput{};
    // Set after `line` is final, and before the callback, so that whoever it notifies finds the
    // job done.
    job.done = true;
    m_finished();
}

void ReplayLineBuilder::Run()
{
    for (;;) {
        std::shared_ptr<ReplayLineJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Tested before the queue is used: on stopping, waiting jobs are left unbuilt.
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Build(*job);
    }
}
