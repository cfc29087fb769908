#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulator/SimulatedEngine.h"

class SimulatedAirfuelNode;
class SimulatedAtmoNode;
class SimulatedDrumNode;
class SimulatedPendantNode;
class SimulatedRPMNode;

// A pull on the simulated dyno: a 600 cc four-cylinder motorcycle rolled on
// in third gear from 5000 rpm to its limiter at 14500 rpm (about 8 s) under
// the torque it puts through the rear wheel (44 lb-ft near 11000 rpm, about
// 100 hp near 12900 rpm), accelerating the drum's 30 slugs against the
// drum's own losses; then four seconds of coasting in gear under engine
// braking, and the drum's brake back to the roll-on speed. While the drum's
// log runs the coast goes on (down to the roll-on speed at most) and the
// brake waits for the log's stop: a recorded run holds the pull and its
// coast, never the brake. The air/fuel mixture goes richer under load (the
// air/fuel module logs it while its log runs) and the cell's air warms a
// little. Between pulls the nodes keep whatever values they were given.
//
// The drum's live timing record follows the pull: the periods of its last
// two revolutions, as a drum accelerating at the pull's rate gives them,
// with a fraction of a microsecond of timing noise.
//
// While the drum's and the engine RPM node's on-device logs run, it records
// the timer stamps of their pulses in real time (drum: one per tab, 72 a
// revolution unless the host sent another count; engine: one per two crank
// revolutions), each at the microsecond the tab or the crank passes plus the
// timing noise of a real pick-up, so a run recorded on the simulated dyno
// downloads as the real modules' logs do.
//
// Between pulls the host's brake (the brake lamp it lights on the pendant)
// stops the drum and holds it; released, the drum stands free to rotate (as
// the torque cell's zeroing wants it) until the next pull, for which the
// rider first rolls it up to the roll-on speed.
//
// A pull starts when the host starts the drum's log (sampling began), or by
// StartPull. Its own thread ticks every 10 ms while something moves (a pull,
// its coast and brake, the drum braking or rolling up, the throttle settling,
// a log running, a schedule below waiting); between pulls, everything at
// rest, it waits until the host or a test changes what it follows (a log
// started, the brake lamp, the engine speed, a pull or a key asked for). The
// stamps' clock runs on meanwhile. The nodes are given values through their
// setters only.
//
// Test hook: SchedulePendantKey presses and releases a pendant input at the
// given times, counted from the first request the host sends the pendant
// (so the program has found it). PopulateSimulatedBus takes them from the
// environment variable HXR_SIM_PENDANT_KEYS, a comma-separated list of
// milliseconds, each a press of input 2, the sample key (its release is the
// host's WM_PENDANT_KEY + 5), or "ms:input" for another input (0, the
// load-control key: its release is WM_PENDANT_KEY + 1). ScheduleAction runs
// other test steps (a module leaving the bus) on the same clock.
class SimulatedDynoPull {
public:
    static constexpr float kStartRpm = 5000.0f;
    static constexpr float kEndRpm = 14500.0f;
    // Engine rpm per drum ft/s in the gear of the pull (third: 14500 rpm at
    // 105 mph).
    static constexpr float kRpmPerFtS = 94.0f;
    static constexpr double kCoastS = 4.0;
    static constexpr int kSampleKeyInput = 2;

    SimulatedDynoPull(SimulatedDrumNode &drum, SimulatedRPMNode &rpm, SimulatedAirfuelNode *airfuel,
                      SimulatedAtmoNode *atmo, SimulatedPendantNode *pendant, float circumferenceFt);
    ~SimulatedDynoPull();
    SimulatedDynoPull(const SimulatedDynoPull &) = delete;
    SimulatedDynoPull &operator=(const SimulatedDynoPull &) = delete;

    void StartPull();
    bool PullRunning() const;
    // Pulls finished (the sweep reached its end speed).
    uint32_t PullsDone() const { return m_pullsDone.load(); }
    // Whether a start of the drum's log starts a pull (default on).
    void SetStartOnLog(bool on) { m_startOnLog = on; }

    // The torque that reaches the drum at full throttle, in lb-ft at the
    // engine (wheel power over engine speed), at the engine speed.
    static float TorqueLbFt(float rpm);
    // The engine's braking torque with the throttle shut (negative).
    static float EngineBrakingLbFt(float rpm);

    void SchedulePendantKey(uint32_t atMs, int input = kSampleKeyInput);
    // Runs the action on the pull's thread once the pendant keys' clock
    // reaches the time; the action must not call back into the pull.
    void ScheduleAction(uint32_t atMs, std::function<void()> action);
    // "2000, 6500" -> {2000, 6500}; what is not a number is skipped.
    static std::vector<uint32_t> ParseTimes(const std::string &text);
    // "2000, 6500:0" -> {{2000, kSampleKeyInput}, {6500, 0}}; an item whose
    // time or input is not a number, or whose input is no pendant input, is
    // skipped.
    static std::vector<std::pair<uint32_t, int>> ParseKeys(const std::string &text);

private:
    enum class Phase { Idle, Pull, Coast, Brake };
    void Run();
    void Tick(double dtS);
    // Something of the nodes the ticks follow changed (any thread).
    void Changed();
    // Between pulls with the nodes, the brake and the throttle at rest: a
    // tick would change nothing. The thread's own state and the nodes'; not
    // under m_lock.
    bool AtRest() const;
    // The drum's acceleration in ft/s^2 at the speed in the phase, with the
    // throttle where the rider has it.
    double Acceleration(Phase phase, double speed) const;
    void ApplySpeeds(float drumFtS, float accel, float rpm, float load);
    void SetDrumPeriods(float drumFtS, float accel);
    // Between pulls: the host's brake stops the drum and holds it; off, the
    // drum stays as it is until a pull is asked for, which first rolls it
    // up to the roll-on speed.
    void HoldOrRelease(double dtS, bool pullAsked);
    void RecordPulses(double dtS, float fromFtS, float toFtS, float rpm);
    uint32_t Jitter(double us);
    // The engine's state for the fuel devices' live streams.
    void UpdateEngine(double dtS, float rpm);
    void PressKeys();
    uint32_t NowUs() const;

    SimulatedDrumNode &m_drum;
    SimulatedRPMNode &m_rpm;
    SimulatedAirfuelNode *m_airfuel;
    SimulatedAtmoNode *m_atmo;
    SimulatedPendantNode *m_pendant;
    const float m_circumferenceFt;
    const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_changed = false; // since the last tick began
    std::thread m_thread;

    // The thread's own state (m_lock for what other threads read or set).
    Phase m_phase = Phase::Idle;
    bool m_pullAsked = false;
    std::atomic<uint32_t> m_pullsDone{0};
    std::atomic<bool> m_startOnLog{true};
    float m_speed = 0.0f;       // drum ft/s during a pull
    double m_massSlugs = 30.0;
    double m_lossA = 0.0, m_lossB = 0.0, m_lossC = 0.0;
    std::mt19937 m_noise{65};
    SimulatedEngineState m_engine;
    float m_restSpeed = 0.0f;   // what the drum did before the pull
    float m_idleSpeed = 0.0f;   // the drum between pulls
    bool m_held = false;        // the host's brake holds the drum
    float m_restRpm = 0.0f;
    double m_coastLeftS = 0.0;
    bool m_drumLogging = false;
    bool m_rpmLogging = false;
    double m_drumTabs = 0.0;    // tabs passed since the last stamp, fraction
    double m_enginePulses = 0.0;
    double m_timeUs = 0.0;      // the stamps' clock
    double m_lastWarm = 0.0;
    uint16_t m_airWord = 2441;

    struct Key {
        uint32_t atMs;
        int input;
        bool pressed;
    };
    std::vector<Key> m_keys;
    struct Action {
        uint32_t atMs;
        std::function<void()> run;
    };
    std::vector<Action> m_actions; // in time order, under m_lock
    bool m_pendantSeen = false;
    std::chrono::steady_clock::time_point m_pendantSeenAt;
};
