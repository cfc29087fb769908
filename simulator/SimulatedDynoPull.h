#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SimulatedAirfuelNode;
class SimulatedAtmoNode;
class SimulatedDrumNode;
class SimulatedPendantNode;
class SimulatedRPMNode;

// A pull on the simulated dyno: an engine sweeping from 3000 to 7000 rpm in
// a fixed gear under a plausible torque curve (peak about 140 lb-ft near
// 5200 rpm), accelerating the drum (an effective mass of 60 slugs), with the
// air/fuel mixture going richer under load and the cell's air warming a
// little; then a coast back to the speeds it started from. Between pulls the
// nodes keep whatever values they were given.
//
// While the drum's and the engine RPM node's on-device logs run, it records
// the timer stamps of their pulses in real time (drum: one per tab, 72 a
// revolution unless the host sent another count; engine: one per two crank
// revolutions), so a run recorded on the simulated dyno downloads as the
// real modules' logs do.
//
// A pull starts when the host starts the drum's log (sampling began), or by
// StartPull. Its own thread ticks every 10 ms; the nodes are given values
// through their setters only.
//
// Test hook: SchedulePendantKey presses and releases a pendant input at the
// given times, counted from the first request the host sends the pendant
// (so the program has found it). PopulateSimulatedBus takes them from the
// environment variable HXR_SIM_PENDANT_KEYS, a comma-separated list of
// milliseconds (each press of input 2, the sample key: its release is the
// host's WM_PENDANT_KEY + 5).
class SimulatedDynoPull {
public:
    static constexpr float kStartRpm = 3000.0f;
    static constexpr float kEndRpm = 7000.0f;
    // Engine rpm per drum ft/s in the gear of the pull.
    static constexpr float kRpmPerFtS = 60.0f;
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

    // Engine torque in lb-ft at the engine speed.
    static float TorqueLbFt(float rpm);

    void SchedulePendantKey(uint32_t atMs, int input = kSampleKeyInput);
    // "2000, 6500" -> {2000, 6500}; what is not a number is skipped.
    static std::vector<uint32_t> ParseTimes(const std::string &text);

private:
    enum class Phase { Idle, Pull, Coast };
    void Run();
    void Tick(double dtS);
    void ApplySpeeds(float drumFtS, float rpm, float load);
    void RecordPulses(double dtS, float drumFtS, float rpm);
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
    std::thread m_thread;

    // The thread's own state (m_lock for what other threads read or set).
    Phase m_phase = Phase::Idle;
    bool m_pullAsked = false;
    std::atomic<uint32_t> m_pullsDone{0};
    std::atomic<bool> m_startOnLog{true};
    float m_speed = 0.0f;       // drum ft/s during a pull
    float m_restSpeed = 0.0f;   // what the drum did before the pull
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
    bool m_pendantSeen = false;
    std::chrono::steady_clock::time_point m_pendantSeenAt;
};
