#include "simulator/SimulatedDynoPull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "hardware/DrumConstants.h"
#include "platform/trace/ThreadName.h"
#include "platform/trace/Trace.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedEngine.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr double kRadPerSPerRpm = 2.0 * 3.14159265358979323846 / 60.0;
// The drum's brake after the coast, ft/s^2 beyond the losses.
constexpr double kBrakeFtS2 = 12.0;
constexpr uint8_t kBrakeOn = 160;
// Bit 1 of the pendant's lamps: the brake.
constexpr uint8_t kBrakeLamp = 0x02;
// A pull asked for while the drum stands: the rider first rolls it up to
// the roll-on speed.
constexpr double kRollOnFtS2 = 10.0;
// What holds the bike at the roll-on speed against engine braking and the
// drum's losses, with a little to spare.
constexpr float kCruiseThrottlePercent = 15.0f;
// The throttle between pulls: just off its stop.
constexpr float kRestThrottlePercent = 2.0f;
// Timing noise of a tab or crank pick-up, microseconds (one sigma).
constexpr double kJitterUs = 0.3;
constexpr uint32_t kKeyHoldMs = 150;
constexpr uint32_t kAirFullScale = 1023;

float Pow2(float x) { return x * x; }

// The air/fuel module's sensor curve (lambda from the reading's fraction of
// full scale), as the host decodes it.
double LambdaOfFraction(double x)
{
    const double a[6] = {0.68035054, 1.1286246, -5.30477, 18.042269, -28.136019, 16.614546};
    double y = a[0];
    for (int k = 1; k < 6; ++k)
        y += a[k] * std::pow(x, k);
    return y;
}

// The reading that gives the lambda (the curve rises over 0.25 .. 0.75).
// Richer under load and more so at high engine speed.
double LambdaUnderLoad(float rpm, float load)
{
    const float through = std::clamp((rpm - SimulatedDynoPull::kStartRpm) /
                                         (SimulatedDynoPull::kEndRpm - SimulatedDynoPull::kStartRpm),
                                     0.0f, 1.0f);
    return 0.975 - load * (0.07 + 0.04 * through);
}

uint16_t WordOfLambda(double lambda)
{
    double lo = 0.25, hi = 0.75;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (LambdaOfFraction(mid) < lambda ? lo : hi) = mid;
    }
    return static_cast<uint16_t>(std::lround(0.5 * (lo + hi) * kAirFullScale));
}

} // namespace

SimulatedDynoPull::SimulatedDynoPull(SimulatedDrumNode &drum, SimulatedRPMNode &rpm, SimulatedAirfuelNode *airfuel,
                                     SimulatedAtmoNode *atmo, SimulatedPendantNode *pendant, float circumferenceFt)
    : m_drum(drum), m_rpm(rpm), m_airfuel(airfuel), m_atmo(atmo), m_pendant(pendant),
      m_circumferenceFt(circumferenceFt > 0.0f ? circumferenceFt : kSimulatedDrumCircumferenceFt)
{
    const DrumConstants constants = SimulatedDrumConstants();
    m_massSlugs = constants.drumMass + constants.secondMass;
    m_lossA = constants.lossA;
    m_lossB = constants.lossB;
    m_lossC = constants.lossC;
    m_restSpeed = m_idleSpeed = kStartRpm / kRpmPerFtS;
    // The drum rolls at the roll-on speed until a pull.
    const auto period = static_cast<uint32_t>(std::lround(m_circumferenceFt / m_restSpeed * 1e6));
    m_drum.SetPeriods(0, period, period);
    m_drum.SetLiveLogChannel(0, true);
    m_rpm.SetTimedLog(true);
    if (m_airfuel)
        m_airfuel->SetRecording(true);
    m_thread = std::thread([this] { Run(); });
    m_drum.SetChangeWatch([this] { Changed(); });
    m_rpm.SetChangeWatch([this] { Changed(); });
    if (m_airfuel)
        m_airfuel->SetChangeWatch([this] { Changed(); });
    if (m_pendant)
        m_pendant->SetChangeWatch([this] { Changed(); });
}

SimulatedDynoPull::~SimulatedDynoPull()
{
    // A watch in progress ends before its node lets go of it.
    m_drum.SetChangeWatch(nullptr);
    m_rpm.SetChangeWatch(nullptr);
    if (m_airfuel)
        m_airfuel->SetChangeWatch(nullptr);
    if (m_pendant)
        m_pendant->SetChangeWatch(nullptr);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

float SimulatedDynoPull::TorqueLbFt(float rpm)
{
    // A high-revving four: the torque builds to its peak near 11000 rpm and
    // falls off faster above it, with the shallow dip many show near 7500.
    constexpr float kPeak = 44.0f, kPeakRpm = 11000.0f;
    const float below = kPeak - 4.7e-7f * Pow2(rpm - kPeakRpm);
    const float above = kPeak - 8.16e-7f * Pow2(rpm - kPeakRpm);
    const float dip = 1.5f * std::exp(-Pow2((rpm - 7500.0f) / 700.0f));
    return std::max((rpm < kPeakRpm ? below : above) - dip, 0.0f);
}

float SimulatedDynoPull::EngineBrakingLbFt(float rpm) { return -(2.0f + 3.0f * Pow2(rpm / 10000.0f)); }

void SimulatedDynoPull::StartPull()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pullAsked = true;
        m_changed = true;
    }
    m_wake.notify_all();
}

void SimulatedDynoPull::Changed()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_changed = true;
    }
    m_wake.notify_all();
}

bool SimulatedDynoPull::PullRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_phase != Phase::Idle || m_pullAsked;
}

void SimulatedDynoPull::SchedulePendantKey(uint32_t atMs, int input)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_keys.push_back({atMs, input, false});
        std::sort(m_keys.begin(), m_keys.end(), [](const Key &a, const Key &b) { return a.atMs < b.atMs; });
        m_changed = true;
    }
    m_wake.notify_all();
}

void SimulatedDynoPull::ScheduleAction(uint32_t atMs, std::function<void()> action)
{
    // After the actions of the same time that came before it.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto at = std::upper_bound(m_actions.begin(), m_actions.end(), atMs,
                                         [](uint32_t ms, const Action &a) { return ms < a.atMs; });
        m_actions.insert(at, Action{atMs, std::move(action)});
        m_changed = true;
    }
    m_wake.notify_all();
}

std::vector<std::pair<uint32_t, int>> SimulatedDynoPull::ParseKeys(const std::string &text)
{
    std::vector<std::pair<uint32_t, int>> keys;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t colon = item.find(':');
        const std::vector<uint32_t> at = ParseTimes(item.substr(0, colon));
        if (at.size() != 1)
            continue;
        int input = kSampleKeyInput;
        if (colon != std::string::npos) {
            const std::string inputText = item.substr(colon + 1);
            char *end = nullptr;
            const long value = std::strtol(inputText.c_str(), &end, 10);
            if (end == inputText.c_str() || value < 0 || value >= SimulatedPendantNode::kInputCount)
                continue;
            input = static_cast<int>(value);
        }
        keys.emplace_back(at.front(), input);
    }
    return keys;
}

std::vector<uint32_t> SimulatedDynoPull::ParseTimes(const std::string &text)
{
    std::vector<uint32_t> times;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        char *end = nullptr;
        const unsigned long value = std::strtoul(item.c_str(), &end, 10);
        if (end != item.c_str() && value <= 0xFFFFFFFFul)
            times.push_back(static_cast<uint32_t>(value));
    }
    return times;
}

uint32_t SimulatedDynoPull::NowUs() const { return static_cast<uint32_t>(static_cast<uint64_t>(m_timeUs)); }

void SimulatedDynoPull::Run()
{
    NameThisThread("SimDynoPull");
    auto last = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(m_lock);
    bool atRest = false;
    while (!m_stop) {
        if (atRest) {
            m_wake.wait(guard, [this] { return m_stop || m_changed; });
            if (m_stop)
                break;
            // The time at rest passes on the stamps' clock as the ticks
            // would have counted it; the tick now covers one tick's time.
            const auto now = std::chrono::steady_clock::now();
            if (now - kTick > last) {
                m_timeUs += std::chrono::duration<double, std::micro>(now - kTick - last).count();
                last = now - kTick;
            }
        } else {
            m_wake.wait_for(guard, kTick, [this] { return m_stop; });
            if (m_stop)
                break;
        }
        m_changed = false;
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        // The nodes take their own locks; this one is not held meanwhile
        // except for the few members others read.
        guard.unlock();
        Tick(std::min(dt, 0.1));
        PressKeys();
        const bool nodesAtRest = AtRest();
        guard.lock();
        // A change during the tick gets a tick of its own.
        atRest = nodesAtRest && !m_changed && !m_pullAsked && m_phase == Phase::Idle && m_keys.empty() &&
                 m_actions.empty();
    }
}

bool SimulatedDynoPull::AtRest() const
{
    if (m_phase != Phase::Idle || m_drumLogging || m_rpmLogging || m_drum.IsLogging() || m_rpm.Logging() ||
        (m_airfuel && m_airfuel->IsLogging()))
        return false;
    if (m_engine.throttlePercent != kRestThrottlePercent || m_engine.throttleRatePerS != 0.0f)
        return false;
    // The brake held where the host's lamp has it, the drum stopped under it.
    const bool braked = m_pendant && (m_pendant->Lamps() & kBrakeLamp) != 0;
    return braked == m_held && (!braked || m_idleSpeed <= 0.0f);
}

double SimulatedDynoPull::Acceleration(Phase phase, double speed) const
{
    const double v = std::max(speed, 1.0);
    const double losses = m_lossA * v * v + m_lossB * v + m_lossC;
    const auto rpm = static_cast<float>(v * kRpmPerFtS);
    // Torque at the engine in lb-ft to force at the drum's surface in lbf.
    auto wheelForce = [&](float torqueLbFt) { return torqueLbFt * rpm * kRadPerSPerRpm / v; };
    // Between shut and wide open the engine gives its share of either.
    const double open = std::clamp(m_engine.throttlePercent / 100.0, 0.0, 1.0);
    const double engine = open * wheelForce(TorqueLbFt(rpm)) + (1.0 - open) * wheelForce(EngineBrakingLbFt(rpm));
    switch (phase) {
    case Phase::Pull:
    case Phase::Coast:
        return (engine - losses) / m_massSlugs;
    case Phase::Brake:
        return (engine - losses) / m_massSlugs - kBrakeFtS2;
    case Phase::Idle:
        break;
    }
    return 0.0;
}

void SimulatedDynoPull::Tick(double dtS)
{
    const bool drumLogging = m_drum.IsLogging();
    bool asked = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (drumLogging && !m_drumLogging && m_startOnLog.load())
            m_pullAsked = true;
        // Asked for during a pull, it is that pull; between pulls it waits
        // for the drum to be up to speed.
        if (m_phase != Phase::Idle)
            m_pullAsked = false;
        asked = m_pullAsked;
    }
    const float idleBefore = m_idleSpeed;
    if (m_phase == Phase::Idle)
        HoldOrRelease(dtS, asked);

    // A pull asked for starts from the roll-on speed, the brake off.
    if (asked && m_phase == Phase::Idle && !m_held && m_idleSpeed >= m_restSpeed) {
        m_restRpm = m_rpm.EngineSpeed();
        m_restSpeed = m_restSpeed > 0.0f ? m_restSpeed : kStartRpm / kRpmPerFtS;
        m_speed = kStartRpm / kRpmPerFtS;
        // Held at the roll-on speed on a little throttle, then opened.
        m_engine.throttlePercent = std::max(m_engine.throttlePercent, kCruiseThrottlePercent);
        std::lock_guard<std::mutex> guard(m_lock);
        m_pullAsked = false;
        m_phase = Phase::Pull;
    }

    const float from = m_phase == Phase::Idle ? idleBefore : m_speed;
    float speed = m_phase == Phase::Idle ? m_idleSpeed : from;
    float accel = 0.0f;
    float rpm = -1.0f;
    float load = 0.0f;
    if (m_phase != Phase::Idle) {
        accel = static_cast<float>(Acceleration(m_phase, m_speed));
        m_speed = static_cast<float>(m_speed + accel * dtS);
        speed = m_speed;
        rpm = speed * kRpmPerFtS;
        load = m_phase == Phase::Pull ? 1.0f : 0.0f;
    }
    // Back at the roll-on speed: clutch in, the engine back to the speed it
    // had.
    auto backAtRest = [&] {
        speed = m_speed = m_idleSpeed = m_restSpeed;
        accel = 0.0f;
        rpm = m_restRpm;
        std::lock_guard<std::mutex> guard(m_lock);
        m_phase = Phase::Idle;
    };
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::Pull:
        if (rpm >= kEndRpm) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_phase = Phase::Coast;
            m_coastLeftS = kCoastS;
            ++m_pullsDone;
            Trace("SimulatedDynoPull: the pull reached its end speed; coasting");
        }
        break;
    case Phase::Coast:
        if (m_coastLeftS > 0.0 && m_coastLeftS <= dtS && drumLogging)
            Trace("SimulatedDynoPull: coasting on past the brake's time while the drum's log runs");
        m_coastLeftS -= dtS;
        // While the run records, the rider coasts on in gear: the brake
        // comes once the log has stopped, so no run holds its braking.
        if (speed <= m_restSpeed) {
            backAtRest();
        } else if (m_coastLeftS <= 0.0 && !drumLogging) {
            m_drum.SetBrake(1, kBrakeOn);
            std::lock_guard<std::mutex> guard(m_lock);
            m_phase = Phase::Brake;
        }
        break;
    case Phase::Brake:
        if (speed <= m_restSpeed) {
            m_drum.SetBrake(1, 0);
            m_held = false;
            backAtRest();
        }
        break;
    }
    if (rpm >= 0.0f)
        ApplySpeeds(speed, accel, rpm, load);
    RecordPulses(dtS, from, speed, rpm >= 0.0f ? rpm : m_rpm.EngineSpeed());
    if (m_airfuel)
        m_airfuel->AdvanceLog(dtS * 1000.0);
    m_drumLogging = drumLogging;
    UpdateEngine(dtS, rpm >= 0.0f ? rpm : m_rpm.EngineSpeed());
}

void SimulatedDynoPull::HoldOrRelease(double dtS, bool pullAsked)
{
    // The host's brake is the one its pendant lamp shows.
    const bool braked = m_pendant && (m_pendant->Lamps() & kBrakeLamp) != 0;
    const float before = m_idleSpeed;
    if (braked)
        m_idleSpeed = static_cast<float>(std::max(0.0, m_idleSpeed - kBrakeFtS2 * dtS));
    else if (pullAsked)
        m_idleSpeed = static_cast<float>(std::min<double>(m_restSpeed, m_idleSpeed + kRollOnFtS2 * dtS));
    if (braked != m_held) {
        m_held = braked;
        m_drum.SetBrake(1, braked ? kBrakeOn : 0);
    }
    if (m_idleSpeed == before)
        return;
    if (m_idleSpeed <= 0.0f) {
        // Standing: no revolution is timed and the tabs stand still.
        m_drum.SetTurning(0, false);
        m_drum.SetPeriods(0, 0, 0);
        return;
    }
    m_drum.SetTurning(0, true);
    if (before <= 0.0f)
        return; // the first revolution is not timed yet
    SetDrumPeriods(m_idleSpeed, static_cast<float>((m_idleSpeed - before) / dtS));
}

void SimulatedDynoPull::UpdateEngine(double dtS, float rpm)
{
    // The rider rolls the throttle open in a quarter of a second and shuts
    // it as fast; it rests just off the stop between pulls.
    const float target = m_phase == Phase::Pull ? 100.0f : m_phase == Phase::Idle ? kRestThrottlePercent : 0.0f;
    const float step = static_cast<float>(400.0 * dtS);
    const float before = m_engine.throttlePercent;
    m_engine.throttlePercent = before + std::clamp(target - before, -step, step);
    m_engine.throttleRatePerS = dtS > 0.0 ? static_cast<float>((m_engine.throttlePercent - before) / dtS) : 0.0f;
    m_engine.rpm = rpm;
    const float open = m_engine.throttlePercent / 100.0f;
    // Manifold pressure follows the throttle: near the atmosphere's wide
    // open, low with it shut at high revs, some 35 kPa at idle.
    m_engine.mapKpa = m_phase == Phase::Idle ? 35.0f : 20.0f + 80.0f * open;
    if (m_phase == Phase::Pull)
        m_engine.lambda = static_cast<float>(LambdaUnderLoad(rpm, 1.0f));
    else
        m_engine.lambda = m_phase == Phase::Idle ? 1.0f : 1.15f; // shut: lean on the overrun
    SetSimulatedEngineState(m_engine);
}

uint32_t SimulatedDynoPull::Jitter(double us)
{
    std::normal_distribution<double> noise(0.0, kJitterUs);
    return static_cast<uint32_t>(static_cast<uint64_t>(std::max(us + noise(m_noise), 0.0) + 0.5));
}

void SimulatedDynoPull::SetDrumPeriods(float drumFtS, float accel)
{
    if (drumFtS <= 0.1f)
        return;
    // The mean speeds of the drum's last two revolutions at this speed and
    // acceleration, one revolution's time apart.
    const double turn = m_circumferenceFt / drumFtS;
    const double latest = drumFtS - accel * turn / 2.0;
    const double previous = latest - accel * turn;
    if (latest > 0.1 && previous > 0.1)
        m_drum.SetPeriods(0, Jitter(m_circumferenceFt / latest * 1e6), Jitter(m_circumferenceFt / previous * 1e6));
}

void SimulatedDynoPull::ApplySpeeds(float drumFtS, float accel, float rpm, float load)
{
    SetDrumPeriods(drumFtS, accel);
    if (rpm >= 0.0f)
        m_rpm.SetEngineSpeed(rpm);
    if (m_airfuel) {
        const double lambda = LambdaUnderLoad(rpm, load);
        const uint16_t word = WordOfLambda(lambda);
        m_airfuel->SetSensorWords(1, {200, 210, word, 460});
        m_airfuel->SetSensorWords(2, {200, 210, 455, WordOfLambda(lambda + 0.025)});
    }
    if (m_atmo) {
        // The cell's air warms a little while the engine works; the
        // pressure moves by a count or two.
        m_lastWarm += load * 0.01;
        if (m_lastWarm >= 1.0) {
            m_lastWarm = 0.0;
            m_airWord = static_cast<uint16_t>(std::min<int>(m_airWord + 1, 2600));
        }
        const uint16_t pressure = static_cast<uint16_t>(3767 + (static_cast<int>(rpm) / 500) % 3 - 1);
        m_atmo->SetBoardWords({pressure, m_airWord, 819, 1830});
    }
}

void SimulatedDynoPull::RecordPulses(double dtS, float fromFtS, float toFtS, float rpm)
{
    const double startUs = m_timeUs;
    m_timeUs += dtS * 1e6;
    // The drum: one stamp per tab, the first at the log's start; the speed
    // runs on a straight line through the tick.
    const bool drumLogging = m_drum.IsLogging();
    if (drumLogging && !m_drumLogging) {
        m_drumTabs = 0.0;
        const uint32_t stamp = static_cast<uint32_t>(static_cast<uint64_t>(startUs));
        m_drum.AppendLogData(0, {static_cast<uint8_t>(stamp), static_cast<uint8_t>(stamp >> 8),
                                 static_cast<uint8_t>(stamp >> 16), static_cast<uint8_t>(stamp >> 24)});
    }
    if (drumLogging && fromFtS > 0.0f && toFtS > 0.0f && dtS > 0.0) {
        const int tabs = m_drum.Tabs(0) > 0 ? m_drum.Tabs(0) : kSimulatedDrumTabs;
        const double tab = m_circumferenceFt / tabs;
        const double u = fromFtS, a = (toFtS - fromFtS) / dtS;
        const double before = m_drumTabs;
        m_drumTabs += (u + 0.5 * a * dtS) * dtS / tab;
        std::vector<uint8_t> stamps;
        for (int k = 1; k <= static_cast<int>(m_drumTabs); ++k) {
            // When the drum's surface has travelled on to tab k.
            const double x = (k - before) * tab;
            const double t = std::abs(a) < 1e-9 ? x / u : (-u + std::sqrt(std::max(u * u + 2.0 * a * x, 0.0))) / a;
            const uint32_t stamp = Jitter(startUs + std::clamp(t, 0.0, dtS) * 1e6);
            for (int b = 0; b < 4; ++b)
                stamps.push_back(static_cast<uint8_t>(stamp >> (8 * b)));
        }
        m_drumTabs -= std::floor(m_drumTabs);
        if (!stamps.empty())
            m_drum.AppendLogData(0, stamps);
    }

    // The engine: one stamp per two crank revolutions.
    const bool rpmLogging = m_rpm.Logging();
    if (rpmLogging && !m_rpmLogging) {
        m_enginePulses = 0.0;
        m_rpm.AppendLogStamp(static_cast<uint32_t>(static_cast<uint64_t>(startUs)));
    }
    if (rpmLogging && rpm > 0.0f && !m_rpm.Stalled()) {
        const double rate = rpm / 120.0;
        const double before = m_enginePulses;
        m_enginePulses += rate * dtS;
        for (int k = 1; k <= static_cast<int>(m_enginePulses); ++k)
            m_rpm.AppendLogStamp(Jitter(startUs + (k - before) / rate * 1e6));
        m_enginePulses -= std::floor(m_enginePulses);
    }
    m_rpmLogging = rpmLogging;
}

void SimulatedDynoPull::PressKeys()
{
    if (!m_pendant)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_keys.empty() && m_actions.empty())
            return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_pendantSeen) {
        if (m_pendant->ReceivedRequests().empty())
            return;
        m_pendantSeen = true;
        m_pendantSeenAt = now;
    }
    const auto sinceMs = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - m_pendantSeenAt).count());
    // The actions run without the lock: a module leaving the bus waits for
    // the host's calls into it, and those may take the lock.
    std::vector<Action> due;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto end = std::find_if(m_actions.begin(), m_actions.end(),
                                      [sinceMs](const Action &a) { return a.atMs > sinceMs; });
        std::move(m_actions.begin(), end, std::back_inserter(due));
        m_actions.erase(m_actions.begin(), end);
    }
    for (Action &action : due)
        action.run();
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (!it->pressed && sinceMs >= it->atMs) {
            m_pendant->Press(it->input);
            it->pressed = true;
        }
        if (it->pressed && sinceMs >= it->atMs + kKeyHoldMs) {
            m_pendant->Release(it->input);
            it = m_keys.erase(it);
            continue;
        }
        ++it;
    }
}
