#include "core/GenericChannel.h"

#include <algorithm>

GenericChannel::GenericChannel() : m_history(std::make_unique<KVListT<GenericSample>>())
{
    m_history->SetLimit(kShortHistory);
}

GenericChannel::~GenericChannel() = default;

void GenericChannel::AddSample(const GenericSample *sample)
{
    if (!sample || IsFrozen())
        return;
    const GenericSample *previous = m_history->PeekFirst();
    const bool hadSample = previous != nullptr;
    const double previousTime = hadSample ? previous->time : 0.0;
    // The previous time is taken first: at capacity 1 the add overwrites that sample.
    m_history->AddNewest(*sample);

    if (hadSample && !IsRecorded()) {
        const double d = sample->time - previousTime;
        UpdateRate = UpdateRate == 0.0f ? static_cast<float>(d) : static_cast<float>((UpdateRate + d) / 2);
    }
    if (!(sample->value >= m_minReceived))
        m_minReceived = sample->value;
    if (sample->value > m_maxReceived)
        m_maxReceived = sample->value;
}

void GenericChannel::SetSamples(KVListT<GenericSample> *list)
{
    if (list && list != m_history.get())
        m_history.reset(list);
    RecomputeExtremes();
}

namespace {

// The lowest and highest values of the runs forEachRun(f) hands to f(first,
// n), oldest first. Without a NaN, the extremes taken in four independent
// lanes; a NaN makes the order matter (the lowest is what follows the last
// one), so then the runs are walked again in order.
template <class Runs> void ExtremesOf(const Runs &forEachRun, double &lowestOut, double &highestOut)
{
    double lowest[4] = {GenericChannel::kNoLimit, GenericChannel::kNoLimit, GenericChannel::kNoLimit, GenericChannel::kNoLimit};
    double highest[4] = {-GenericChannel::kNoLimit, -GenericChannel::kNoLimit, -GenericChannel::kNoLimit, -GenericChannel::kNoLimit};
    bool nan = false;
    forEachRun([&](const GenericSample *s, size_t n) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (size_t k = 0; k < 4; ++k) {
                const double v = s[i + k].value;
                nan = nan || v != v;
                lowest[k] = v < lowest[k] ? v : lowest[k];
                highest[k] = v > highest[k] ? v : highest[k];
            }
        for (; i < n; ++i) {
            const double v = s[i].value;
            nan = nan || v != v;
            lowest[0] = v < lowest[0] ? v : lowest[0];
            highest[0] = v > highest[0] ? v : highest[0];
        }
    });
    lowestOut = std::min({lowest[0], lowest[1], lowest[2], lowest[3]});
    highestOut = std::max({highest[0], highest[1], highest[2], highest[3]});
    if (!nan)
        return;
    double low = GenericChannel::kNoLimit;
    forEachRun([&](const GenericSample *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!(s[i].value >= low))
                low = s[i].value;
    });
    lowestOut = low;
}

} // namespace

void GenericChannel::RecomputeExtremes()
{
    ExtremesOf([this](const auto &f) { m_history->ForEachRun(f); }, m_minReceived, m_maxReceived);
}

void GenericChannel::SetExtremesOf(const GenericSample *samples, size_t n)
{
    ExtremesOf([&](const auto &f) { f(samples, n); }, m_minReceived, m_maxReceived);
}

void GenericChannel::CopyLastSamples(KVListT<GenericSample> *list, uint16_t n) const
{
    if (!list)
        return;
    const int32_t count = m_history->Count();
    const int32_t take = (n == 0 || n > count) ? count : n;
    // The n oldest are at the tail; they are added from the newer to the
    // older, so that each new head leaves the oldest at the list's head.
    for (int32_t i = count - take; i < count; ++i)
        list->AddNewest(*m_history->Get(i));
}

void GenericChannel::SetFlags(uint32_t flags)
{
    uint32_t old = m_flags.load(std::memory_order_relaxed);
    while (!m_flags.compare_exchange_weak(old, (flags & ~kFlagInUse) | (old & kFlagInUse), std::memory_order_relaxed)) {
    }
}

void GenericChannel::SetLongHistory(bool on)
{
    SetBit(kFlagLoggable, on);
    m_history->SetLimit(on ? kLongHistory : kShortHistory);
}

void GenericChannel::AddUse()
{
    std::lock_guard guard(m_lock);
    m_flags.fetch_or(kFlagInUse, std::memory_order_relaxed);
    if (m_useCount != 0xFFFFFFFFu)
        ++m_useCount;
}

void GenericChannel::ReleaseUse()
{
    std::lock_guard guard(m_lock);
    if (m_useCount > 0)
        --m_useCount;
    if (m_useCount == 0)
        m_flags.fetch_and(~kFlagInUse, std::memory_order_relaxed);
}

void GenericChannel::Assign(const GenericChannel &other)
{
    if (&other == this)
        return;
    Name = other.Name;
    Abbreviation = other.Abbreviation;
    Description = other.Description;
    NameID = other.NameID;
    AbbrevID = other.AbbrevID;
    DescID = other.DescID;
    ChanID = other.ChanID;
    ExceedBehavior = other.ExceedBehavior;
    Unit = other.Unit;
    SourceData = other.SourceData;
    UpdateRate = other.UpdateRate;
    m_maxAllowed = other.m_maxAllowed;
    m_minAllowed = other.m_minAllowed;
    m_maxReceived = other.m_maxReceived;
    m_minReceived = other.m_minReceived;
    SetFlags(other.GetFlags());
}
