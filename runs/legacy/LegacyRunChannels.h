#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GenericSample.h"

class DIReplay;
class GenericChannel;
class ICore;
class Ravel32;
struct ReplayFile;
struct TFloatData;
struct TRunData;

// The span of the open runs that the main window keeps (ms): each opened run
// moves the stop time and the longest run.
struct RunSpan {
    double runStartTime = 0.0;
    double runStopTime = 0.0;
    double longestRun = 0.0;
};

// Turns a run of the older dyno software into replayed channels: it chooses
// the channels to compute from the run (by its drums, engine-speed inputs,
// integer and float records and the user's three Ravel32 options), lets
// Ravel32 compute each at the run's resample step and hands every result to
// the replay plug-in as a recorded channel with its name, unit and identity.
//
// Threads: with a replay plug-in each channel is published as it is
// computed, on the user-interface thread. Without one the channels are kept
// instead, so that a long run can be read and computed on a worker
// (ReadOldFile, which takes no lock for its work) and published afterwards
// on the user-interface thread (PublishComputed) under the plug-in's lock.
class LegacyRunChannels {
public:
    // Codes of the computed quantities (low 16 bits of a channel code; the
    // high 16 bits are the drum or engine-speed input index).
    enum Quantity : uint16_t {
        kSpeed = 2,
        kRPM = 3,
        kAirFuel = 4,
        kGearRatio = 5,
        kAirPressure = 6,
        kHumidity = 7,
        kAirTemp = 8,
        kDistance = 11,
        kDrumPower = 12,
        kPower = 13,
        kClutchPower = 16,
        kDrumTorque = 20,
        kTorque = 21,
        kMeasuredTorque = 22,
        kClutchTorque = 25,
        kLambda = 26,
        kDrumForce = 30,
        kForce = 31,
    };

    // The three options that widen the channel list.
    struct Options {
        bool showCompleteList = false;     // per-drum power and torque (two or more drums)
        bool clutchPower = false;          // clutch channels for runs with a coast-down
        bool showInternalChannels = false; // force, distance and measured torque
    };

    // replay may be null: the run is then read and its channels computed
    // and kept for PublishComputed.
    LegacyRunChannels(ICore *core, Ravel32 *ravel, DIReplay *replay);
    ~LegacyRunChannels();
    LegacyRunChannels(const LegacyRunChannels &) = delete;
    LegacyRunChannels &operator=(const LegacyRunChannels &) = delete;

    // Reads the file of `file` (its path) and publishes its channels; 0 when
    // the file was read, else the reader's status (kStatusOpen also when the
    // core's lock is refused). advancedRPMFiltering is the core's option.
    // User-interface thread.
    uint16_t OpenOldFile(ReplayFile &file, RunSpan &span, bool advancedRPMFiltering);
    // The same read with what it takes from the core and the registry given,
    // so that it may run on any thread: it takes no lock for its work, and
    // `file` and `span` must be records no other thread touches meanwhile.
    // A `cancelled` that answers true stops it between two channels, with
    // the channels computed so far kept.
    uint16_t ReadOldFile(ReplayFile &file, RunSpan &span, bool advancedRPMFiltering, int32_t correctionStandard,
                         const Options &options, const std::function<bool()> &cancelled = {});
    // Publishes the kept channels for `file`, in the order they were
    // computed, and sets the replay's span to the run's; none is kept after.
    // User-interface thread, the plug-in's lock held.
    void PublishComputed(DIReplay &replay, ReplayFile &file);
    // How many computed channels are kept.
    size_t ComputedCount() const { return m_computed.size(); }
    // Steps after the read: the file record, the span and every channel.
    // Each float record's samples are read when the load left them in the
    // file, and let go once its channel is built. 0, or the reader's
    // kStatusData when the file no longer holds a record's samples (the
    // channels built before it stay with the replay plug-in, if any).
    uint16_t AddRunChannels(TRunData &run, ReplayFile &file, RunSpan &span, const Options &options);

    // Computes one channel of the table and adds it; false when Ravel32
    // cannot compute it (nothing is added).
    bool GetCalcedChannel(uint32_t code, std::vector<float> &values, TRunData &run, ReplayFile &file,
                          RunSpan &span, std::vector<float> &work);
    // Empties a float record whose channel is built.
    static void ReleaseSamples(TFloatData &record);
    // Builds the recorded channel from the values (one per resample step)
    // and hands it to the replay plug-in.
    void AddChannel(uint32_t code, const std::vector<float> &values, const std::string &name, uint32_t unit,
                    const TRunData &run, ReplayFile &file, RunSpan &span);

    // "RP_" and the quantity's name, with " - " and index + 1 for an index
    // above 0 ("RP_Speed - 2"); unknown quantities give only the prefix.
    static std::string ChannelName(uint32_t code);
    // group << 16 | index of the quantity's unit; 0 for none.
    static uint32_t ChannelUnit(uint32_t code);
    // The user's options as stored (a missing value counts as not set).
    static Options ReadOptions();

private:
    struct Computed {
        std::unique_ptr<GenericChannel> channel;
        std::vector<GenericSample> samples;
    };
    bool Cancelled() const { return m_cancelled && m_cancelled(); }

    ICore *m_core;
    Ravel32 *m_ravel;
    DIReplay *m_replay;
    std::vector<Computed> m_computed;
    // The run's stop time (ms) once a channel was computed; negative before.
    double m_computedStopTime = -1.0;
    std::function<bool()> m_cancelled;
};
