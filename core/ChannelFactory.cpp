/*
 * Keeps channels in a live and a retired list and moves them from the first to the second without
 * freeing them. The lists are walked through their own current position, so a walk holds m_lock
 * from start to end. Retiring by filter and finding share one test, Matches.
 */
#include "core/ChannelFactory.h"

ChannelFactory::ChannelFactory() = default;

ChannelFactory::~ChannelFactory()
{
    std::lock_guard guard(m_lock);
    m_live.Clear(true);
    m_retired.Clear(true);
}

GenericChannel *ChannelFactory::CreateChannel()
{
    std::lock_guard guard(m_lock);
    auto *channel = new GenericChannel;
    m_live.Add(channel);
    return channel;
}

bool ChannelFactory::RetireChannel(GenericChannel *channel)
{
    std::lock_guard guard(m_lock);
    // Find also makes the channel the list's current element, which RemoveCurrent below relies on.
    if (!channel || !m_live.Find(channel))
        return false;
    m_retired.Add(m_live.RemoveCurrent());
    return true;
}

int32_t ChannelFactory::RetireMatching(ChannelID filter, uint16_t mask)
{
    std::lock_guard guard(m_lock);
    int32_t moved = 0;
    GenericChannel *channel = m_live.First();
    while (channel) {
        if (Matches(channel, filter, mask)) {
            m_retired.Add(m_live.RemoveCurrent());
            ++moved;
            // The removal has already brought the following channel into the current position;
            // calling Next here would skip it.
            channel = m_live.Current();
        } else {
            channel = m_live.Next();
        }
    }
    return moved;
}

void ChannelFactory::FindMatching(KVListT<GenericChannel> *list, ChannelID filter, uint16_t mask)
{
    if (!list)
        return;
    std::lock_guard guard(m_lock);
    for (GenericChannel *channel = m_live.First(); channel; channel = m_live.Next()) {
        // Held for one channel's test and the append, then released before the walk moves on.
        std::lock_guard channelGuard(*channel);
        if (Matches(channel, filter, mask))
            list->Add(channel);
    }
}

bool ChannelFactory::Matches(const GenericChannel *channel, const ChannelID &filter, uint16_t mask)
{
    if (!channel)
        return false;
    const ChannelID &id = channel->ChanID;
    // Zero is the wildcard, so a filter cannot ask for the value 0 itself: Kind 3 with Index 0
    // matches every instance of kind 3.
    if (filter.Kind != 0 && filter.Kind != id.Kind)
        return false;
    if (!filter.Source.IsNull() && filter.Source.GetText() != id.Source.GetText())
        return false;
    if (filter.TypeID != 0 && filter.TypeID != id.TypeID)
        return false;
    if (filter.Index != 0 && filter.Index != id.Index)
        return false;
    if (filter.ParamID != 0 && filter.ParamID != id.ParamID)
        return false;
    if (filter.FileKey != 0 && filter.FileKey != id.FileKey)
        return false;
    // Mask bits add up: 0x9 demands both loggable and controllable. Only kMaskActiveOrInUse is met
    // by either of two properties.
    if ((mask & kMaskLoggable) && !channel->IsLongHistory())
        return false;
    if ((mask & kMaskFromFile) && !channel->IsRecorded())
        return false;
    if ((mask & kMaskActiveOrInUse) && !(channel->IsActive() || channel->IsInUse()))
        return false;
    if ((mask & kMaskControllable) && !channel->IsControllable())
        return false;
    return true;
}
