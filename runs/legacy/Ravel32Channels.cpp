// The computed channels of a legacy run: every quantity resampled at the
// run's step, the force, power and torque models per drum and summed, the
// coast-down correction of the clutch channels, the gear ratio, the
// coast-down test and the smoothing of sample arrays.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ICore.h"
#include "core/ThreadSafe.h"
#include "core/UnitsManager.h"
#include "runs/legacy/Numerics.h"
#include "runs/legacy/Ravel32.h"

namespace {

// Marks a slot for which no value could be computed. AddToSum also reads it as "nothing summed
// yet", so a summed channel must be filled with it before the first drum is added.
constexpr float kNoValue = -std::numeric_limits<float>::infinity();
constexpr float kUnusable = std::numeric_limits<float>::infinity();
constexpr double kTwoPi = 6.283185307179586;

// The low 16 bits of a channel code. The high 16 bits carry the index of the drum, engine record
// or sensor. For example 0x0001000C is index 1, quantity 12: the power of the second drum.
enum Code : uint32_t {
    kTime = 1,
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
    kDrumForce = 30,
    kForce = 31,
};

// Moves a cursor to the first sample whose time is not below t, or to n if there is none. It never
// moves back, so a caller must either ask for rising times or reset its cursor to 0. In return a
// whole channel costs one pass over the samples.
uint32_t Advance(const std::vector<double> &time, uint32_t n, uint32_t k, double t)
{
    while (k < n && time[k] < t)
        ++k;
    return k;
}

// Straight line between samples k - 1 and k, so k must be at least 1 and below the sample count,
// and the two times must differ. With times 0.2 and 0.4, values 10 and 20 and t = 0.25 the result
// is 12.5.
double Lerp(const std::vector<double> &time, const std::vector<double> &value, uint32_t k, double t)
{
    return value[k - 1] + (value[k] - value[k - 1]) * (t - time[k - 1]) / (time[k] - time[k - 1]);
}

// Accepts k from 2 to n - 2, so neither the first nor the last sample ever takes part in an
// interpolation: with n = 10 the last usable pair is 7 and 8. The sum is done in 64 bits so that k
// + 1 cannot wrap to 0.
bool Inside(uint32_t k, uint32_t n) { return k > 1 && static_cast<uint64_t>(k) + 1 < n; }

// Drum speed at t over the speed times; only the lower neighbour is tested.
bool SpeedAt(const TDrumData &d, double t, uint32_t &k, double &v)
{
    k = Advance(d.speedTime, d.sampleCount, k, t);
    if (!Inside(k, d.sampleCount) || !IsValidSample(d.speed[k - 1]))
        return false;
    v = Lerp(d.speedTime, d.speed, k, t);
    return true;
}

// Engine speed at t; both neighbours' values and times are tested.
bool EngineAt(const TRPMData &e, double t, uint32_t &k, double &w)
{
    k = Advance(e.time, e.sampleCount, k, t);
    if (!Inside(k, e.sampleCount))
        return false;
    if (!IsValidSample(e.engineSpeed[k - 1]) || !IsValidSample(e.engineSpeed[k]) || !IsValidSample(e.time[k - 1]) ||
        !IsValidSample(e.time[k]))
        return false;
    w = Lerp(e.time, e.engineSpeed, k, t);
    return true;
}

// An int channel at t; both neighbours pass the float test.
bool IntAt(const TIntData &c, double t, uint32_t &k, double &v)
{
    k = Advance(c.times, c.sampleCount, k, t);
    if (!Inside(k, c.sampleCount) || !PassesFloatTest(c.values[k - 1]) || !PassesFloatTest(c.values[k]))
        return false;
    v = Lerp(c.times, c.values, k, t);
    return true;
}

// Accelerations are stamped by tickTime and speeds by speedTime, so each needs its own cursor.
// Start a fresh one for every drum.
struct DrumSearch {
    uint32_t ka = 0;
    uint32_t kv = 0;
};

// Acceleration and speed of a drum at t, both from forward searches.
bool DrumAt(const TDrumData &d, double t, DrumSearch &s, double &a, double &v)
{
    const uint32_t n = d.sampleCount;
    s.ka = Advance(d.tickTime, n, s.ka, t);
    s.kv = Advance(d.speedTime, n, s.kv, t);
    if (!Inside(s.ka, n) || !IsValidSample(d.acceleration[s.ka - 1]) || !IsValidSample(d.acceleration[s.ka]))
        return false;
    // On success kv lies from 2 to n - 2. GetChannel relies on this when it indexes the speeds at
    // kv - 1 and kv.
    if (!Inside(s.kv, n) || !IsValidSample(d.speed[s.kv - 1]) || !IsValidSample(d.speed[s.kv]))
        return false;
    a = Lerp(d.tickTime, d.acceleration, s.ka, t);
    v = Lerp(d.speedTime, d.speed, s.kv, t);
    return true;
}

// Quadratic in speed, highest power first: coefficients 0.01, 0.5 and 2 at v = 10 give 1 + 5 + 2 =
// 8. The fit in CoastDownCorrection stores its coefficients the other way round, constant first.
double Loss(const TDrumData &d, double v)
{
    if (d.lossCoefficients.size() < 3)
        return 0.0;
    return d.lossCoefficients[0] * v * v + d.lossCoefficients[1] * v + d.lossCoefficients[2];
}

double Mass(const TDrumData &d) { return static_cast<double>(d.inertia) + d.addedInertia; }
// Rounded to float before it is widened again, which affects the last digits of every torque term
// it scales. Inertia 100 with 25 added gives 1.25.
double MassRatio(const TDrumData &d) { return static_cast<float>(Mass(d) / d.inertia); }

// A drum without an engine record of its own shares the first one, so the result is null just for
// a run that has no engine records.
const TRPMData *EngineFor(const TRunData &run, uint32_t index)
{
    if (run.rpm.empty())
        return nullptr;
    return index < run.rpm.size() ? run.rpm[index].get() : run.rpm[0].get();
}

// Runs through the whole list on purpose: when several channels carry the same type code, the last
// one wins.
const TIntData *LastIntOfType(const TRunData &run, int64_t type)
{
    const TIntData *found = nullptr;
    for (const auto &c : run.ints)
        if (c->typeCode == type)
            found = c.get();
    return found;
}

// Leaves out a drum that has no finite value in this slot instead of spoiling the sum: kNoValue, 3
// and 4 add up to 7. The first finite value replaces the marker, so a slot no drum could fill
// stays kNoValue.
void AddToSum(float &sum, float value)
{
    if (!std::isfinite(value))
        return;
    sum = sum == kNoValue ? value : sum + value;
}

} // namespace

// Fills count slots at multiples of the run's step. Returns 0 when done, 1 when the run lacks the
// source of the channel, and kStatusNumerical when the numerics throw. On status 1 the arrays are
// left as they were, and an unknown quantity also leaves them untouched but returns 0.
uint16_t Ravel32::GetChannel(const TRunData *run, uint32_t code, float *values, float *times, uint32_t count)
{
    if (!run || (count > 0 && (!values || !times)))
        return 0;
    const uint32_t idx = code >> 16;
    const uint32_t quantity = code & 0xFFFF;
    const double s = run->resampleStep;
    // Each time is computed from its index instead of adding up steps, so rounding errors do not
    // build up along the run.
    auto tAt = [s](uint32_t i) { return static_cast<double>(i) * s; };
    auto fillTimes = [&](double shift) {
        for (uint32_t i = 0; i < count; ++i)
            times[i] = static_cast<float>(tAt(i) + shift);
    };

    // With bit 15 set the code is not split into index and quantity: all of it is compared with
    // channelId, and the last match wins.
    if (code & 0x8000) {
        const TFloatData *channel = nullptr;
        for (const auto &c : run->floats)
            if (c->channelId == code)
                channel = c.get();
        // Samples still in the file are no source (Ravel32::ReadFloatSamples).
        if (!channel || channel->samplesInFile)
            return 1;
        const uint32_t n = channel->sampleCount;
        uint32_t k = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const double t = tAt(i);
            while (k < n && channel->times[k] < t)
                ++k;
            values[i] = kNoValue;
            times[i] = static_cast<float>(t);
            // The same bounds as Inside: the first and last intervals give no value.
            if (k < 2 || static_cast<uint64_t>(k) + 1 >= n)
                continue;
            const double y0 = channel->values[k - 1], y1 = channel->values[k];
            if (!PassesFloatTest(y0) || !PassesFloatTest(y1) || !std::isfinite(y0) || !std::isfinite(y1))
                continue;
            const double t0 = channel->times[k - 1], t1 = channel->times[k];
            values[i] = static_cast<float>(y0 + (y1 - y0) * (t - t0) / (t1 - t0));
        }
        return 0;
    }

    try {
        // Quantities read from one source are finished here and return. The force, power and
        // torque quantities fall out of the switch into the shared drum loop below.
        switch (quantity) {
        case kTime:
            for (uint32_t i = 0; i < count; ++i)
                values[i] = times[i] = static_cast<float>(tAt(i));
            return 0;
        case kSpeed: {
            if (idx >= run->drums.size())
                return 1;
            const TDrumData &d = *run->drums[idx];
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i) {
                double v = 0;
                values[i] = SpeedAt(d, tAt(i), k, v) ? static_cast<float>(v) : kNoValue;
            }
            fillTimes(0.0);
            return 0;
        }
        case kRPM: {
            const TRPMData *e = EngineFor(*run, idx);
            if (!e)
                return 1;
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i) {
                double w = 0;
                // Engine speed is delivered in thousands: 4500 becomes 4.5. The torque and gear
                // ratio code reads EngineAt itself and works with the unscaled speed.
                values[i] = EngineAt(*e, tAt(i), k, w) ? static_cast<float>(w) * 0.001f : kNoValue;
            }
            fillTimes(0.0);
            return 0;
        }
        case kAirFuel:
        case kAirPressure:
        case kHumidity:
        case kAirTemp:
        case kMeasuredTorque: {
            const TIntData *c = nullptr;
            double shift = 0.0;
            // In the type codes the index sits above the low 16 bits: kAirTemp with index 2 looks
            // for 256 + 131072 = 131328.
            const int64_t index = static_cast<int64_t>(idx) * 65536;
            if (quantity == kAirFuel) {
                c = LastIntOfType(*run, 260 + index);
                if (!c)
                    c = LastIntOfType(*run, 1028 + index);
                // The channel is read this much later than the slot's own time, and fillTimes adds
                // the same shift, so each value stays paired with the time it was read at.
                shift = 0.175;
            } else if (quantity == kMeasuredTorque) {
                // Here idx counts the channels whose low 16 bits are 261, in list order, and the
                // high bits of the type are ignored. The countdown runs on matches alone because
                // && stops at the type test first.
                uint32_t n = idx;
                for (const auto &candidate : run->ints)
                    if ((static_cast<uint32_t>(candidate->typeCode) & 0xFFFF) == 261 && n-- == 0) {
                        c = candidate.get();
                        break;
                    }
                shift = 0.15;
            } else {
                const int64_t type = quantity == kAirPressure ? 258 : quantity == kHumidity ? 257 : 256;
                c = LastIntOfType(*run, type + index);
            }
            if (!c)
                return 1;
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i) {
                double v = 0;
                values[i] = IntAt(*c, tAt(i) + shift, k, v) ? static_cast<float>(v) : kNoValue;
            }
            fillTimes(shift);
            return 0;
        }
        case kGearRatio:
            return GetGearRatioChannel(run, code, values, times, count);
        case kDistance: {
            if (idx >= run->drums.size())
                return 1;
            const TDrumData &d = *run->drums[idx];
            // Speed samples are a fixed distance apart, so the sample number gives the distance
            // and the time gives the part of the interval covered. With dist = 5, k = 4 and t two
            // fifths into the interval the result is 15 + 2 = 17.
            const double dist = d.distancePerSpeedInterval;
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const double t = tAt(i);
                k = Advance(d.speedTime, d.sampleCount, k, t);
                // Wider than Inside: the first and last intervals count here. Testing k == 0 keeps
                // k - 1 from wrapping.
                if (k == 0 || k >= d.sampleCount)
                    values[i] = kNoValue;
                else if (!PassesFloatTest(d.speedTime[k - 1]))
                    values[i] = 0.0f;
                else
                    values[i] = static_cast<float>((k - 1) * dist + dist * (t - d.speedTime[k - 1]) /
                                                                        (d.speedTime[k] - d.speedTime[k - 1]));
            }
            fillTimes(0.0);
            return 0;
        }
        default:
            break;
        }

        const bool perDrum = quantity == kDrumPower || quantity == kDrumForce || quantity == kDrumTorque;
        const bool summed = quantity == kPower || quantity == kClutchPower || quantity == kForce ||
                            quantity == kTorque || quantity == kClutchTorque;
        if (!perDrum && !summed)
            return 0;
        const bool torqueModel = quantity == kDrumTorque || quantity == kTorque || quantity == kClutchTorque;
        const bool forceModel = quantity == kDrumForce || quantity == kForce;
        if (perDrum && idx >= run->drums.size())
            return 1;
        // kClutchTorque is not refused here. Without engine records each drum is skipped, the
        // slots stay kNoValue, and CoastDownCorrection finds nothing to correct and returns 0.
        if ((quantity == kDrumTorque || quantity == kTorque) && run->rpm.empty())
            return 1;
        if (quantity == kTorque && run->drums.empty())
            return 1;

        // Must come before the drum loop, which leaves a slot alone whenever a drum has no value
        // for it.
        for (uint32_t i = 0; i < count; ++i)
            values[i] = kNoValue;
        fillTimes(0.0);
        const double cf = run->correctionFactor;
        std::vector<float> torque(count), torqueTimes(count);

        const uint32_t first = perDrum ? idx : 0;
        const uint32_t last = perDrum ? idx + 1 : run->DrumCount();
        for (uint32_t j = first; j < last; ++j) {
            const TDrumData &d = *run->drums[j];
            const TRPMData *engine = torqueModel ? EngineFor(*run, j) : nullptr;
            if (torqueModel && !engine)
                continue;
            // The nested call ends in the switch above, so it recurses just one level. Using the
            // same count lines torque[i] up with slot i, although that sample was read 0.15 later
            // than the drum values it is combined with.
            const bool haveTorque = run->engineInertiaFlag != 0 &&
                                    GetChannel(run, kMeasuredTorque | (j << 16), torque.data(), torqueTimes.data(),
                                               count) == 0;
            const double m = Mass(d);
            const double r = MassRatio(d);
            const double dist = d.distancePerSpeedInterval;
            DrumSearch search;
            uint32_t ke = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const double t = tAt(i);
                double a = 0, v = 0;
                if (!DrumAt(d, t, search, a, v))
                    continue;
                const double loss = Loss(d, v);
                const double T = haveTorque ? torque[i] : 0.0;
                float result = kNoValue;
                if (forceModel || !torqueModel) {
                    // The correction factor scales a driving force but not a braking one: with m =
                    // 2, loss = 5 and cf = 1.05, a = 10 gives 25 and then 26.25, while a = -10
                    // stays at -15.
                    double F = m * a + loss;
                    if (F > 0)
                        F *= cf;
                    double value = forceModel ? F : v * F;
                    if (haveTorque) {
                        if (std::isfinite(T) && std::isfinite(value)) {
                            // The constant is 1 / (2 pi), so dist is taken as a circumference and
                            // the divisor is its radius. With dist = 12.566 the radius is 2, and T
                            // = 100, r = 1.1 and cf = 1 add a force of 55.
                            if (forceModel && T > 0 && dist != 0.0)
                                value += r * T * cf / (dist * 0.15915494309189535);
                            else if (!forceModel)
                                value += r * T * cf * (v / dist) * kTwoPi;
                        } else {
                            // A missing torque sample voids the drum's value instead of passing it
                            // on without the torque share. A per-drum channel shows the infinity,
                            // while AddToSum drops it from a sum.
                            value = std::numeric_limits<double>::infinity();
                        }
                    }
                    // 550 foot-pounds per second make one horsepower: 100 ft/s against 1100 pounds
                    // gives 200.
                    result = static_cast<float>(forceModel ? value : value / 550.0);
                } else {
                    // Engine speed at the time the drum speed belongs to.
                    double tau = t;
                    const auto &sp = d.speed;
                    const auto &st = d.speedTime;
                    if (quantity == kTorque) {
                        uint32_t lo = search.kv - 1;
                        if (sp[search.kv] < sp[search.kv - 1]) {
                            // Falling: the time the drum passed this speed on the way up.
                            uint32_t b = search.kv - 1;
                            // Walks back over the peak to the rising interval that holds v. With
                            // speeds 0, 10, 20, 30, 20 and v = 25 on the way down, b stops at the
                            // 20 in slot 2, and tau falls midway between samples 2 and 3. If b
                            // reaches 1 the falling interval is kept.
                            while (b > 1 && sp[b] > v)
                                --b;
                            if (b > 1 && IsValidSample(sp[b]))
                                lo = b;
                        }
                        const double s0 = sp[lo], s1 = sp[lo + 1];
                        const double fraction = s1 != s0 ? (v - s0) / (s1 - s0) : 0.0;
                        tau = st[lo] + fraction * (st[lo + 1] - st[lo]);
                        // tau can run backwards while t runs forward, and Advance cannot follow
                        // that, so the engine search starts again for each slot.
                        ke = 0;
                    } else if (quantity == kClutchTorque) {
                        // The clutch torque takes the engine speed from the first time the drum
                        // reached v, whether it is now rising or falling. The negated comparison
                        // also steps over samples that are not numbers. A speed never reached
                        // gives the slot no value from this drum.
                        uint32_t reach = 0;
                        while (reach < d.sampleCount && !(sp[reach] >= v))
                            ++reach;
                        if (reach >= d.sampleCount)
                            continue;
                        if (reach == 0) {
                            tau = st[0];
                        } else {
                            const double s0 = sp[reach - 1], s1 = sp[reach];
                            const double fraction = s1 != s0 ? (v - s0) / (s1 - s0) : 0.0;
                            tau = st[reach - 1] + fraction * (st[reach] - st[reach - 1]);
                        }
                        ke = 0;
                    }
                    double w = 0;
                    if (!EngineAt(*engine, tau, ke, w))
                        continue;
                    double F;
                    // Decides whether the loss is scaled too. With m * a = 100, loss = 10 and cf =
                    // 1.1 this branch gives 121, while the other scales the mass force alone and
                    // gives 120.
                    if (quantity == kDrumTorque || run->engineInertiaFlag == 0) {
                        F = m * a + loss;
                        if (F > 0)
                            F *= cf;
                    } else {
                        F = m * a;
                        if (F > 0)
                            F *= cf;
                        F += loss;
                    }
                    // Power divided by the engine's angular speed, with w in turns per minute: F =
                    // 500, v = 100 and w = 5000 give about 95.5.
                    double Q = F * v * 60.0 / (w * kTwoPi);
                    if (haveTorque) {
                        if (std::isfinite(T) && std::isfinite(Q)) {
                            // The measured torque is carried over to the engine by the ratio of
                            // turns. With v = 100 and dist = 5 the drum makes 20 turns a second,
                            // and w = 6000 is 100 a second, so the factor is 0.2.
                            if (T > 0)
                                Q += T * r * cf * (v / dist) / (w / 60.0);
                        } else {
                            Q = std::numeric_limits<double>::infinity();
                        }
                    }
                    result = static_cast<float>(Q);
                }
                if (perDrum)
                    values[i] = result;
                else
                    AddToSum(values[i], result);
            }
        }
        // Runs on the finished sum, since it reads the coast-down losses from the same array it
        // corrects.
        if (quantity == kClutchPower || quantity == kClutchTorque)
            return CoastDownCorrection(run, values, count);
        return 0;
    } catch (const ENumericalError &) {
        return kStatusNumerical;
    }
}

// Engine speed divided by drum speed in the unit chosen for display: 3000 turns per minute at 88
// ft/s, shown as 60 mph, gives 50.
uint16_t Ravel32::GetGearRatioChannel(const TRunData *run, uint32_t code, float *values, float *times,
                                      uint32_t count)
{
    if (!run || (count > 0 && (!values || !times)))
        return 0;
    const uint32_t idx = code >> 16;
    if (idx >= run->drums.size())
        return 1;
    const TRPMData *engine = EngineFor(*run, idx);
    if (!engine)
        return 1;
    const TDrumData &d = *run->drums[idx];
    ICore *core = Core();
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    const int32_t feetPerSecond = UnitsManager::MakeUnitId(9, 5);
    uint32_t kv = 0, ke = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * run->resampleStep;
        times[i] = static_cast<float>(t);
        values[i] = kNoValue;
        double v = 0, w = 0;
        const bool haveSpeed = SpeedAt(d, t, kv, v);
        const bool haveEngine = EngineAt(*engine, t, ke, w);
        // The threshold applies to the speed before conversion and keeps the division away from a
        // standing drum. The finite test is needed because SpeedAt does not check the upper
        // neighbour.
        if (!haveSpeed || !haveEngine || !(v > 0.1) || !std::isfinite(v))
            continue;
        if (core && units) {
            // The lock covers the group lookup and the conversion, and the group pointer is not
            // kept beyond it. If the lock, the group or the conversion is not to be had, v stays
            // in feet per second.
            ThreadSafeGuard lock(*core, "Ravel32::GetGearRatioChannel");
            if (lock) {
                if (const UnitGroup *group = units->FindGroup(feetPerSecond)) {
                    double shown = v;
                    if (units->Convert(v, feetPerSecond, shown,
                                       UnitsManager::MakeUnitId(9, static_cast<int16_t>(group->GetDisplayUnit()))))
                        v = shown;
                }
            }
        }
        values[i] = static_cast<float>(w / v);
    }
    return 0;
}

// Adds the drive losses back to the positive slots, taking them from the coast-down where y itself
// is negative. It works in place from the first slot on, so a loss slot still ahead of i holds its
// computed value when it is read. Speeds come from the last drum.
uint16_t Ravel32::CoastDownCorrection(const TRunData *run, float *y, uint32_t count)
{
    if (run->drums.empty() || count == 0)
        return 0;
    const TDrumData &d = *run->drums.back();
    const uint32_t n = d.sampleCount;
    const auto &sp = d.speed;
    const auto &st = d.speedTime;
    const double s = run->resampleStep;

    // The coast-down: from the last sample that is not negative to the last finite one.
    int64_t e = static_cast<int64_t>(count) - 1;
    while (e >= 0 && !(y[e] >= 0.0f))
        --e;
    int64_t f = static_cast<int64_t>(count) - 1;
    while (f >= 0 && !std::isfinite(y[f]))
        --f;
    if (f < 0)
        return 0; // nothing was computed, nothing to correct
    if (e < 0 || f < e || n < 3 || !(s > 0.0))
        return kStatusNumerical;
    const int64_t length = f - e + 1;
    // A coast-down of 100 slots gives q = 25 and points = 65. The shortest one accepted has 17
    // slots: q = 4, points = 3.
    const int64_t q = static_cast<int64_t>(std::floor(length * 0.25));
    const int64_t points = length - q - 10;
    if (points < 3)
        return kStatusNumerical;

    // Fit points, lowest speed first after the origin; a point whose speed or
    // loss cannot be had is left out of the fit.
    std::vector<double> xs{0.0}, ys{0.0};
    const double t0 = static_cast<double>(e) * s;
    for (int64_t k = points - 2; k >= 0; --k) {
        const double t = static_cast<float>(t0 + static_cast<double>(k) * s);
        int64_t j = static_cast<int64_t>(n) - 1;
        while (j >= 0 && !(st[j] <= t))
            --j;
        const int64_t yi = e + q + k - 1;
        if (!(j > 1 && j + 1 < n) || !IsValidSample(sp[j - 1]) || st[j] == st[j - 1] || yi < 0 || yi >= count ||
            !std::isfinite(y[yi]))
            continue;
        xs.push_back(sp[j - 1] + (sp[j] - sp[j - 1]) * (t - st[j - 1]) / (st[j] - st[j - 1]));
        ys.push_back(y[yi]);
    }
    const int ndat = static_cast<int>(xs.size());
    // Three coefficients need at least three points, and the upper limit keeps the casts to
    // int16_t below in range. It also guarantees that xs[1] exists for the table.
    if (ndat < 3 || ndat > 32000)
        return kStatusNumerical;
    DVector x = dvector(1, static_cast<int16_t>(ndat)), fy = dvector(1, static_cast<int16_t>(ndat)),
            sig = dvector(1, static_cast<int16_t>(ndat));
    // The numerics count from 1 and the vectors from 0, hence the offset. Equal sigmas give each
    // point the same weight, so the origin pulls on the curve without forcing it through zero.
    for (int i = 1; i <= ndat; ++i) {
        x[i] = xs[i - 1];
        fy[i] = ys[i - 1];
        sig[i] = 1.0;
    }
    DVector a = dvector(1, 3);
    IVector ia = ivector(1, 3);
    for (int j = 1; j <= 3; ++j) {
        a[j] = 0.0;
        // A nonzero flag tells lfit to fit the coefficient instead of holding it at its starting
        // value.
        ia[j] = 1;
    }
    Matrix covar = matrix(1, 3, 1, 3);
    double chisq = 0.0;
    lfit(x, fy, sig, ndat, a, ia, 3, covar, chisq, poly_basis);
    auto fitted = [&](double v) { return a[1] + a[2] * v + a[3] * v * v; };

    // The fitted losses by speed, highest speed first.
    uint32_t reach = 0;
    // Stops at the first sample as fast as the slowest fit point, so the table gets the run's own
    // low speeds below the range the fit points cover.
    while (reach < n && !(sp[reach] >= xs[1]))
        ++reach;
    std::vector<double> tableSpeed;
    for (uint32_t i = 1; i < reach; ++i)
        tableSpeed.push_back(sp[i]);
    tableSpeed.insert(tableSpeed.end(), xs.begin(), xs.end());
    std::reverse(tableSpeed.begin(), tableSpeed.end());

    uint32_t kv = 0;
    int64_t b = static_cast<int64_t>(n) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(y[i]) || !(y[i] > 0.0f)) {
            y[i] = kNoValue;
            continue;
        }
        const double t = static_cast<double>(i) * s;
        double v = 0;
        if (!SpeedAt(d, t, kv, v)) {
            y[i] = kNoValue;
            continue;
        }
        // Searches from the end for the last sample at least as fast as v, which lies on the
        // coast-down. With speeds 0, 20, 40, 60, 50, 30, 10 and v = 35, b stops at the 50, and the
        // fraction below is 0.75 of the way to the 30. b is kept between slots, which suits a
        // speed that rises from slot to slot.
        while (b > 0 && sp[b] < v)
            --b;
        if (b > 1 && b + 1 < n && IsValidSample(sp[b - 1])) {
            // The loss measured when the coast-down passed the same speed.
            const double fraction = (v - sp[b]) / (sp[b + 1] - sp[b]);
            const double tb = st[b] + fraction * (st[b + 1] - st[b]);
            const double slot = std::floor(tb / s);
            double loss = 0.0;
            bool haveLoss = false;
            // Tested while still a double, because converting an out-of-range value to an integer
            // is undefined. With a step of 0.02, tb = 1.25 lies midway between slots 62 and 63.
            if (slot >= 0.0 && slot + 1 < count) {
                const uint32_t u = static_cast<uint32_t>(slot);
                if (IsValidSample(y[u]) && IsValidSample(y[u + 1])) {
                    loss = y[u] + (static_cast<double>(y[u + 1]) - y[u]) * (tb - u * s) / s;
                    haveLoss = true;
                    // Rejects a loss next to a jump of more than 60 percent within two slots: -10
                    // followed by -3 changes by 0.7. Setting the loss to 1.0 makes the sign test
                    // below refuse it.
                    if (u > 2 && u + 3 < count && std::isfinite(y[u - 2]) && std::isfinite(y[u]) &&
                        std::isfinite(y[u + 1]) && std::isfinite(y[u + 3]) &&
                        (std::fabs(1.0 - static_cast<double>(y[u]) / y[u - 2]) > 0.6 ||
                         std::fabs(1.0 - static_cast<double>(y[u + 3]) / y[u + 1]) > 0.6))
                        loss = 1.0;
                }
            }
            // The loss is negative, so subtracting it raises the value: 200 with a loss of -15
            // becomes 215.
            y[i] = (haveLoss && loss < 0.0) ? static_cast<float>(y[i] - loss) : kNoValue;
            continue;
        }
        // The fitted table: the entry of the smallest speed not below v.
        size_t entry = 0;
        // There is no early exit, because the table falls and the last match is the smallest
        // speed. A v above the whole table keeps entry 0, the highest speed.
        for (size_t k = 0; k < tableSpeed.size(); ++k)
            if (tableSpeed[k] >= v)
                entry = k;
        if (entry + 1 >= tableSpeed.size()) {
            y[i] = kNoValue;
            continue;
        }
        const double value = fitted(tableSpeed[entry]);
        // Unlike the measured branch, a fitted loss that is not negative leaves the slot as
        // computed instead of voiding it.
        if (value < 0.0)
            y[i] = static_cast<float>(y[i] - value);
    }
    return 0;
}

// Looks for a long acceleration followed by more than five decelerating samples that start above
// its first speed or end below its last. Once one drum has shown this, the search is skipped for
// later drums, but they can still turn the answer to false by failing the acceleration checks.
bool Ravel32::HasCoastDown(const TRunData *run) const
{
    if (!run || run->engineInertiaFlag)
        return false;
    uint32_t longest = 0, start = 0;
    bool result = false;
    for (const auto &drum : run->drums) {
        const TDrumData &d = *drum;
        const uint32_t n = d.sampleCount;
        if (n < 2)
            return false;
        const auto &acc = d.acceleration;
        const auto &sp = d.speed;
        // The longest stretch of acceleration.
        for (uint32_t j = 1; j < n; ++j) {
            uint32_t c = 0;
            while (j + c < n && acc[j + c] > 0.0)
                ++c;
            // The strict comparison keeps the earliest of equally long stretches.
            if (c > longest) {
                longest = c;
                start = j;
            }
        }
        start = std::min(start, n - 1);
        // Keeps start + longest a valid index for the speeds below: with n = 10, start = 4 and
        // longest = 6 the length is cut to 5, so the last index read is 9.
        if (start + longest >= n - 1)
            longest = n - start - 1;
        if (longest == 0)
            return false;
        const float v1 = static_cast<float>((sp[start] + sp[start + 1]) / 2.0);
        const float v2 = static_cast<float>((sp[start + longest - 1] + sp[start + longest]) / 2.0);
        if (std::fabs(v2 - v1) < 5.0f)
            return false;
        // A stretch of more than five decelerations after it.
        uint32_t p = start + longest;
        while (!result) {
            while (p < n - 1 && acc[p] >= 0.0)
                ++p;
            uint32_t c = 0;
            while (p + c < n - 1 && IsValidSample(acc[p + c]) && acc[p + c] < 0.0)
                ++c;
            if (c > 5) {
                const double w1 = (sp[p] + sp[p + 1]) / 2.0;
                const double w2 = (sp[p + c - 1] + sp[p + c]) / 2.0;
                if (std::fabs(w2 - w1) < 5.0)
                    return false;
                if (w1 > v1 || w2 < v2)
                    result = true;
                else
                    p += c;
            } else {
                // A count of 0 comes from a sample that is neither usable nor accelerating.
                // Stepping over it keeps the loop moving.
                p += c == 0 ? 1 : c;
            }
            if (!(p + c < n - 1))
                break;
        }
    }
    return result;
}

// Smooths each unbroken stretch of finite values by itself, so gaps stay gaps and do not bleed
// into their neighbours. Level 5 gives a window of 9 samples. Failures are collected as status
// bits, and the remaining stretches are still worked on.
uint16_t Ravel32::SmoothChannel(float *values, uint32_t count, int32_t level)
{
    if (level <= 0 || !values)
        return 0;
    const float window = static_cast<float>(level) * 1.8f;
    uint16_t status = 0;
    uint32_t i = 0;
    while (i < count) {
        while (i < count && !std::isfinite(values[i]))
            ++i;
        if (i >= count)
            break;
        // A run starts after the first finite sample and never takes in the
        // array's last sample.
        const uint32_t start = i + 1;
        // With ten finite values the stretch is slots 1 to 8, and the first and last keep their
        // values.
        uint32_t end = start;
        while (end + 1 < count && std::isfinite(values[end]))
            ++end;
        const uint32_t length = end > start ? end - start : 0;
        if (static_cast<float>(length) >= window) {
            if (static_cast<float>(length) + 2.0f * window >= 16384.0f) {
                status |= kStatusTooLongToSmooth;
            } else {
                uint32_t m = 2;
                // The transform needs a power of two, and the zeros behind the data leave room for
                // two windows. Length 100 and window 9 ask for 118.5 and get 128.
                while (static_cast<float>(m) < static_cast<float>(length) + 2.0f * window + 0.5f)
                    m *= 2;
                std::vector<float> buffer(m, 0.0f);
                std::copy_n(values + start, length, buffer.begin());
                try {
                    // Works on the copy, so a stretch whose smoothing throws keeps its original
                    // values.
                    fft_smooth(buffer, length, window);
                    std::copy_n(buffer.begin(), length, values + start);
                } catch (const ENumericalError &) {
                    status |= kStatusNumerical;
                }
            }
        }
        // end is at least start, which is past i, so each pass moves forward even when the stretch
        // is empty.
        i = std::max(end, start);
    }
    return status;
}
