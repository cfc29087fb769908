#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "controls/graph/LineData.h"
#include "core/GenericSample.h"
#include "core/UnitsManager.h"

// What a replay line is built from: copies of the samples and of everything
// the build looks up, so that the build reads nothing another thread owns.
struct ReplayLineInput {
    std::vector<GenericSample> samples;  // the line's channel, in time order
    std::vector<GenericSample> xSamples; // the X channel's, when X is no time axis
    bool timeAxis = true;
    double duration = 0.0; // ms of the run: samples outside 0..duration are left out
    UnitsManager::Conversion toDisplay, timeToDisplay, xToDisplay;
    double minAllowed = 0.0, maxAllowed = 0.0;
    double xMinAllowed = 0.0, xMaxAllowed = 0.0;
    int smoothing = 0; // 0: the values as stored
};

// The line's points from its input: the values clamped to the channel's
// limits and converted to display units, smoothed, on a time or a channel
// X axis, with the line's extremes and its blocks for drawing found. Null
// when no sample is left. Touches nothing but its input and the new line:
// any thread may build.
std::unique_ptr<TLineData> BuildReplayLine(const ReplayLineInput &input);

// One replay line being built off the user-interface thread. The builder
// thread fills `line` and then sets `done`; the user-interface thread reads
// `line` only once it sees `done`.
struct ReplayLineJob {
    ReplayLineInput input;
    std::unique_ptr<TLineData> line;
    std::atomic<bool> done{false};
    // Set by the user-interface thread when the result is no longer wanted:
    // a job not started yet is then skipped.
    std::atomic<bool> dropped{false};
};

// Up to four threads that build the queued replay lines, taken in order,
// and call `finished` (on the building thread) after each. Stopping is
// cooperative: the destructor lets the lines in hand finish, skips the rest
// and joins.
class ReplayLineBuilder {
public:
    explicit ReplayLineBuilder(std::function<void()> finished);
    ~ReplayLineBuilder();
    ReplayLineBuilder(const ReplayLineBuilder &) = delete;
    ReplayLineBuilder &operator=(const ReplayLineBuilder &) = delete;

    void Submit(std::shared_ptr<ReplayLineJob> job);

private:
    void Run();
    void Build(ReplayLineJob &job);

    std::function<void()> m_finished;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ReplayLineJob>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
