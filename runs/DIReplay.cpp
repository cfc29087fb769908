/*
 * Turns recorded channels into factory channels that can be stepped to a replay time. Both
 * AddChannel forms go through Publish, which stores the full recording in a ReplayItem hung on the
 * new channel's SourceData. SetReplayTime then stores a time and runs UpdateThread, which finds
 * the from-file channels and gives each one the sample SampleAt picks from its recording.
 * RemoveMatching frees the items and retires the channels. Publishing, stepping and removing each
 * hold the core's guard, and do nothing when it is not obtained.
 */
#include "runs/DIReplay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/KVList.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"

namespace {

constexpr int32_t kReplayHistory = 3;

// Empties a list of channels found in the factory without freeing them.
struct FoundChannels {
    KVListT<GenericChannel> list;
    ~FoundChannels() { list.Clear(false); }
};

} // namespace

ReplayItem *GetReplayItem(const GenericChannel *channel)
{
    // The cast is unchecked, so the recorded flag is what vouches for SourceData; Publish sets
    // both under the channel's lock.
    if (!channel || !channel->IsRecorded())
        return nullptr;
    return static_cast<ReplayItem *>(channel->SourceData);
}

DIReplay::DIReplay(ICore *core) : m_core(core)
{
    interpolate = true;
    SetEnabled(true);
}

DIReplay::~DIReplay()
{
    // Token 0 with the from-file mask selects the replayed channels of any file, which
    // RemoveFileChannels refuses to do.
    RemoveMatching(0, ChannelFactory::kMaskFromFile);
}

void DIReplay::Start(uint8_t mode)
{
    m_running = true;
    m_startMode = mode;
}

void DIReplay::AddChannel(GenericChannel *source, ReplayFile *file)
{
    Publish(source, file, nullptr);
}

void DIReplay::AddChannel(GenericChannel *source, ReplayFile *file, std::vector<GenericSample> samples)
{
    Publish(source, file, &samples);
}

void DIReplay::Publish(GenericChannel *source, ReplayFile *file, std::vector<GenericSample> *samples)
{
    if (!m_core || !source || !file)
        return;
    ThreadSafeGuard guard(*m_core, "DIReplay");
    if (!guard)
        return;
    ChannelFactory *factory = m_core->GetChannelFactory();
    if (!factory)
        return;

    // Owned here until release() hands it to SourceData, so an exception before that frees it;
    // afterwards RemoveMatching deletes it.
    auto item = std::make_unique<ReplayItem>();
    if (samples) {
        item->samples = std::move(*samples);
    } else {
        // The source's whole history, oldest first.
        std::lock_guard sourceLock(*source);
        const SampleHistory *history = source->GetHistory();
        item->samples.reserve(history->Size());
        history->ForEachRun([&](const GenericSample *first, size_t n) {
            item->samples.insert(item->samples.end(), first, first + n);
        });
    }

    GenericChannel *channel = factory->CreateChannel();
    std::lock_guard channelLock(*channel);
    // The zero sample goes in before the copy: the running extremes are then
    // the recording's, not widened to 0 (the views colour and scale by them).
    if (samples) {
        GenericSample *zero = channel->NewSample();
        channel->AddSample(zero);
        // AddSample leaves the sample with its caller, just as UpdateThread passes a local one.
        delete zero;
    }
    {
        std::lock_guard sourceLock(*source);
        channel->Assign(*source);
    }
    // These settings follow Assign so that nothing copied from the source can override them.
    channel->ChanID.FileKey = file->token;
    channel->SetActive(false);
    channel->SetLongHistory(false);
    channel->SetFrozen(false);
    channel->SetRecorded(true);
    // Copied after FileKey is set, so the item's id carries the file's token too.
    item->id = channel->ChanID;
    item->file = file;
    channel->SourceData = item.release();
    channel->SetHistoryLimit(kReplayHistory);
}

void DIReplay::RemoveFileChannels(uint32_t token)
{
    // A zero token would match every replayed channel of every file.
    if (token == 0)
        return;
    RemoveMatching(token, 0);
}

void DIReplay::RemoveMatching(uint32_t token, uint16_t mask)
{
    if (!m_core)
        return;
    ThreadSafeGuard guard(*m_core, "DIReplay");
    if (!guard)
        return;
    ChannelFactory *factory = m_core->GetChannelFactory();
    if (!factory)
        return;
    ChannelID filter;
    filter.FileKey = token;
    std::lock_guard factoryLock(*factory);
    // Declared after the locks, so the list is emptied before they are released.
    FoundChannels found;
    factory->FindMatching(&found.list, filter, mask);
    for (GenericChannel *channel = found.list.First(); channel; channel = found.list.Next()) {
        {
            std::lock_guard channelLock(*channel);
            delete GetReplayItem(channel);
            // The channel still counts as recorded, so without this GetReplayItem would return the
            // freed item.
            channel->SourceData = nullptr;
        }
        factory->RetireChannel(channel);
    }
}

bool DIReplay::SetReplayTime(double ms)
{
    // Stored before the step, so a step that cannot get the guard still leaves the new time for
    // the next one.
    m_replayTime = ms;
    return UpdateThread();
}

bool DIReplay::SampleAt(const std::vector<GenericSample> &samples, double t, bool interpolateOn,
                        GenericSample &out)
{
    const size_t n = samples.size();
    if (n == 0)
        return false;
    // Finds the first sample at or after t, so among samples with equal times the earliest stored
    // one wins. The samples must be in ascending time.
    auto it = std::lower_bound(samples.begin(), samples.end(), t,
                               [](const GenericSample &s, double v) { return s.time < v; });
    const size_t i = static_cast<size_t>(it - samples.begin());
    if (i < n && samples[i].time == t) {
        out = samples[i];
        return true;
    }
    const GenericSample *first = nullptr;
    const GenericSample *second = nullptr;
    if (i == 0) {
        first = &samples[0];
        second = n > 1 ? &samples[1] : nullptr;
    } else if (i == n) {
        first = n > 1 ? &samples[n - 2] : nullptr;
        second = &samples[n - 1];
    } else {
        first = &samples[i - 1];
        second = &samples[i];
    }
    if (interpolateOn && first && second && std::isfinite(first->value) && std::isfinite(second->value)) {
        const double t1 = first->time, y1 = first->value;
        const double t2 = second->time, y2 = second->value;
        // With value 3 at 10 ms and 7 at 20 ms, t = 15 gives 7 + (-5)(-4)/(-10) = 5, and t = 25
        // past the end gives 9. Equal times would divide by zero, so they take the later value.
        double value = t1 == t2 ? y2 : y2 + (t - t2) * (y1 - y2) / (t1 - t2);
        // An overflow (or a non-finite replay time) shows 0, not a fault.
        if (!std::isfinite(value))
            value = 0.0;
        // Only value and time are written here; the other successful paths copy a whole sample.
        out.value = value;
        out.time = t;
        return true;
    }
    // A single-sample recording has just one neighbour, first before it and second after it, so
    // one of the two is always set.
    out = first ? *first : *second;
    return true;
}

bool DIReplay::UpdateThread()
{
    if (!m_core)
        return true;
    ThreadSafeGuard guard(*m_core, "DIReplay::UpdateThread");
    if (!guard)
        return true;
    try {
        ChannelFactory *factory = m_core->GetChannelFactory();
        if (!factory)
            return true;
        // Read once, so the whole step uses one time even if another is stored meanwhile.
        const double t = m_replayTime;
        FoundChannels found;
        factory->FindMatching(&found.list, ChannelID(), ChannelFactory::kMaskFromFile);
        for (GenericChannel *channel = found.list.First(); channel; channel = found.list.Next()) {
            std::lock_guard channelLock(*channel);
            const ReplayItem *item = GetReplayItem(channel);
            if (!item)
                continue;
            const GenericSample *newest = channel->LastSample();
            // Repeating a step at a time the channel already shows would only push older samples
            // out of its short history.
            if (newest && newest->time == t)
                continue;
            GenericSample sample;
            if (SampleAt(item->samples, t, interpolate, sample))
                channel->AddSample(&sample);
        }
    } catch (...) {
        // A failed step leaves the channels it already moved; the next one retries.
    }
    return true;
}
