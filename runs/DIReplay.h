#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/DataIntercept.h"
#include "core/GenericSample.h"

class GenericChannel;
class ICore;
class ReplayItem;
struct ReplayFile;

// Brings recorded runs back as channels. Each channel of an opened run file
// is republished in the channel factory as a replayed channel (from-a-file,
// keyed by the file's token, a history of 3) with its whole recording in a
// ReplayItem; each replay position then gives every replayed channel its
// sample for that time.
//
// It owns no worker thread: a replay step runs on the thread that sets the
// replay time (the replay clock while playing, the user-interface thread
// otherwise). Additions, removals and steps all wait for the core's lock, so
// a step never meets a half-added or half-removed channel.
class DIReplay : public DataIntercept {
public:
    explicit DIReplay(ICore *core);
    // Removes the replayed channels of every file.
    ~DIReplay() override;

    // Publishes a replayed copy of `source` for `file` holding a copy of the
    // source's whole history. The source stays the caller's.
    void AddChannel(GenericChannel *source, ReplayFile *file);
    // The same with the recorded samples given (ascending time), taken over;
    // the new channel shows a zero sample at time 0 until the first step.
    void AddChannel(GenericChannel *source, ReplayFile *file, std::vector<GenericSample> samples);
    // Removes every replayed channel carrying the token, with its recording.
    // The channels are retired, not freed: a view that still holds one finds
    // no ReplayItem on it.
    void RemoveFileChannels(uint32_t token);

    // Stores the replay time (ms from the run's start) and runs one replay
    // step on the caller's thread; always true.
    bool SetReplayTime(double ms);
    // One replay step at the stored replay time; always true.
    bool UpdateThread();
    double GetReplayTime() const { return m_replayTime.load(); }

    void Start(uint8_t mode) override;
    void Stop() override { m_running = false; }
    bool IsRunning() override { return m_running; }
    bool IsEnabled() override { return m_enabled; }
    // Only stored: there is no worker thread to suspend or resume.
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    // The auxiliary flag: stored, read by nothing else.
    uint8_t GetOption() override { return m_auxFlag ? 1 : 0; }
    void SetOption(uint8_t on) override { m_auxFlag = on != 0; }
    uint8_t GetStartMode() const { return m_startMode; }

    // What one replayed channel shows at time t: exact at a recorded time;
    // between (or beyond) two finite neighbours, on the line through them when
    // interpolating; else the first neighbour (the last sample before t; the
    // first sample before the recording; the second-to-last after it) as it
    // stands. False when the recording is empty.
    static bool SampleAt(const std::vector<GenericSample> &samples, double t, bool interpolate,
                         GenericSample &out);

    // Set by the main window without a lock (its "Interpolate Playback"
    // action); a step reads it once per channel.
    std::atomic<bool> interpolate{true};
    // The span of the open runs in ms, set by the main window's replay clock.
    std::atomic<double> startTime{0.0};
    std::atomic<double> stopTime{0.0};

private:
    void Publish(GenericChannel *source, ReplayFile *file, std::vector<GenericSample> *samples);
    void RemoveMatching(uint32_t token, uint16_t mask);

    ICore *m_core;
    std::atomic<double> m_replayTime{0.0};
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_auxFlag{false};
    std::atomic<bool> m_running{false};
    std::atomic<uint8_t> m_startMode{0};
};
