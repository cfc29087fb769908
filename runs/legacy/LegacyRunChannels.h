#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DIReplay;
class ICore;
class Ravel32;
struct ReplayFile;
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
// User-interface thread only.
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

    // replay may be null: the run is then read and its channels computed,
    // but none is published.
    LegacyRunChannels(ICore *core, Ravel32 *ravel, DIReplay *replay);

    // Reads the file of `file` (its path) and publishes its channels; 0 when
    // the file was read, else the reader's status (kStatusOpen also when the
    // core's lock is refused). advancedRPMFiltering is the core's option.
    uint16_t OpenOldFile(ReplayFile &file, RunSpan &span, bool advancedRPMFiltering);
    // Steps after the read: the file record, the span and every channel.
    void AddRunChannels(TRunData &run, ReplayFile &file, RunSpan &span, const Options &options);

    // Computes one channel of the table and adds it; false when Ravel32
    // cannot compute it (nothing is added).
    bool GetCalcedChannel(uint32_t code, std::vector<float> &values, TRunData &run, ReplayFile &file,
                          RunSpan &span, std::vector<float> &work);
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
    ICore *m_core;
    Ravel32 *m_ravel;
    DIReplay *m_replay;
};
