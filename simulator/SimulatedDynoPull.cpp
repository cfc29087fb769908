#include "simulator/SimulatedDynoPull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
constexpr double kEffectiveMassSlugs = 60.0;
constexpr double kDriveEfficiency = 0.85;
constexpr double kFtLbPerSPerHp = 550.0;
constexpr double kCoastS = 3.0;
constexpr int kDefaultTabs = 72;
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
      m_circumferenceFt(circumferenceFt > 0.0f ? circumferenceFt : 7.0686f)
{
    m_restSpeed = kStartRpm / kRpmPerFtS;
    m_drum.SetLiveLogChannel(0, true);
    m_rpm.SetTimedLog(true);
    m_thread = std::thread([this] { Run(); });
}

SimulatedDynoPull::~SimulatedDynoPull()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

float SimulatedDynoPull::TorqueLbFt(float rpm) { return 60.0f + 80.0f * std::exp(-Pow2((rpm - 5200.0f) / 2000.0f)); }

void SimulatedDynoPull::StartPull()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pullAsked = true;
}

bool SimulatedDynoPull::PullRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_phase != Phase::Idle || m_pullAsked;
}

void SimulatedDynoPull::SchedulePendantKey(uint32_t atMs, int input)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keys.push_back({atMs, input, false});
    std::sort(m_keys.begin(), m_keys.end(), [](const Key &a, const Key &b) { return a.atMs < b.atMs; });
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
    auto last = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        m_wake.wait_for(guard, kTick, [this] { return m_stop; });
        if (m_stop)
            break;
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        // The nodes take their own locks; this one is not held meanwhile
        // except for the few members others read.
        guard.unlock();
        Tick(std::min(dt, 0.1));
        PressKeys();
        guard.lock();
    }
}

void SimulatedDynoPull::Tick(double dtS)
{
    bool asked = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        asked = m_pullAsked;
        m_pullAsked = false;
    }
    const bool drumLogging = m_drum.IsLogging();
    if (drumLogging && !m_drumLogging && m_startOnLog.load())
        asked = true;

    if (asked && m_phase == Phase::Idle) {
        m_restRpm = m_rpm.EngineSpeed();
        m_restSpeed = m_restSpeed > 0.0f ? m_restSpeed : kStartRpm / kRpmPerFtS;
        m_speed = kStartRpm / kRpmPerFtS;
        std::lock_guard<std::mutex> guard(m_lock);
        m_phase = Phase::Pull;
    }

    float speed = m_restSpeed > 0.0f ? m_restSpeed : 0.0f;
    float rpm = -1.0f;
    float load = 0.0f;
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::Pull: {
        const float engine = m_speed * kRpmPerFtS;
        const double hp = TorqueLbFt(engine) * engine / 5252.0;
        const double force = hp * kFtLbPerSPerHp * kDriveEfficiency / std::max(m_speed, 1.0f);
        m_speed = static_cast<float>(m_speed + force / kEffectiveMassSlugs * dtS);
        speed = m_speed;
        rpm = m_speed * kRpmPerFtS;
        load = 1.0f;
        if (rpm >= kEndRpm) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_phase = Phase::Coast;
            m_coastLeftS = kCoastS;
            ++m_pullsDone;
        }
        break;
    }
    case Phase::Coast: {
        m_coastLeftS -= dtS;
        const float f = static_cast<float>(std::max(m_coastLeftS, 0.0) / kCoastS);
        speed = m_restSpeed + (m_speed - m_restSpeed) * f;
        rpm = speed * kRpmPerFtS;
        if (m_coastLeftS <= 0.0) {
            speed = m_restSpeed;
            rpm = m_restRpm;
            std::lock_guard<std::mutex> guard(m_lock);
            m_phase = Phase::Idle;
        }
        break;
    }
    }
    if (m_phase != Phase::Idle || rpm >= 0.0f)
        ApplySpeeds(speed, rpm, load);
    RecordPulses(dtS, m_phase == Phase::Idle ? m_restSpeed : speed, rpm >= 0.0f ? rpm : m_rpm.EngineSpeed());
    m_drumLogging = drumLogging;
}

void SimulatedDynoPull::ApplySpeeds(float drumFtS, float rpm, float load)
{
    if (drumFtS > 0.1f) {
        const auto period = static_cast<uint32_t>(std::lround(m_circumferenceFt / drumFtS * 1e6));
        m_drum.SetPeriods(0, period, period);
    }
    if (rpm >= 0.0f)
        m_rpm.SetEngineSpeed(rpm);
    if (m_airfuel) {
        // Richer under load and more so at high engine speed.
        const double lambda = 0.975 - load * (0.07 + 0.04 * std::clamp((rpm - kStartRpm) / (kEndRpm - kStartRpm), 0.0f, 1.0f));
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

void SimulatedDynoPull::RecordPulses(double dtS, float drumFtS, float rpm)
{
    const double startUs = m_timeUs;
    m_timeUs += dtS * 1e6;
    // The drum: one stamp per tab, the first at the log's start.
    const bool drumLogging = m_drum.IsLogging();
    if (drumLogging && !m_drumLogging) {
        m_drumTabs = 0.0;
        const uint32_t stamp = static_cast<uint32_t>(static_cast<uint64_t>(startUs));
        m_drum.AppendLogData(0, {static_cast<uint8_t>(stamp), static_cast<uint8_t>(stamp >> 8),
                                 static_cast<uint8_t>(stamp >> 16), static_cast<uint8_t>(stamp >> 24)});
    }
    if (drumLogging && drumFtS > 0.0f) {
        const int tabs = m_drum.Tabs(0) > 0 ? m_drum.Tabs(0) : kDefaultTabs;
        const double rate = drumFtS / m_circumferenceFt * tabs; // tabs per second
        const double before = m_drumTabs;
        m_drumTabs += rate * dtS;
        std::vector<uint8_t> stamps;
        for (int k = 1; k <= static_cast<int>(m_drumTabs); ++k) {
            const auto stamp = static_cast<uint32_t>(static_cast<uint64_t>(startUs + (k - before) / rate * 1e6));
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
            m_rpm.AppendLogStamp(static_cast<uint32_t>(static_cast<uint64_t>(startUs + (k - before) / rate * 1e6)));
        m_enginePulses -= std::floor(m_enginePulses);
    }
    m_rpmLogging = rpmLogging;
}

void SimulatedDynoPull::PressKeys()
{
    if (!m_pendant)
        return;
    std::vector<Key> due;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_keys.empty())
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
