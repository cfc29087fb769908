#pragma once

#include <cstdint>
#include <mutex>

#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"

// The one registry of channels, owned by the core object. Producers create
// their channels here and retire them when their source goes away; consumers
// find them by a ChannelID filter and a flag mask. Retired channels stay
// allocated until the factory is destroyed, so pointers that views or replay
// records hold stay valid. Any thread. Lock order: the core, then the
// factory, then a channel; never the reverse.
class ChannelFactory {
public:
    // Mask bits of Matches.
    static constexpr uint16_t kMaskLoggable = 0x1;
    static constexpr uint16_t kMaskFromFile = 0x2;
    static constexpr uint16_t kMaskActiveOrInUse = 0x4;
    static constexpr uint16_t kMaskControllable = 0x8;

    ChannelFactory();
    // Deletes every channel, live and retired.
    ~ChannelFactory();
    ChannelFactory(const ChannelFactory &) = delete;
    ChannelFactory &operator=(const ChannelFactory &) = delete;

    // A new channel at the end of the live list; the caller fills its
    // identity, texts, unit and flags. The factory owns it.
    GenericChannel *CreateChannel();
    // Moves a live channel to the end of the retired list; false (nothing
    // changed) when it is not live.
    bool RetireChannel(GenericChannel *channel);
    // Retires every live channel that Matches, in list order (their own locks
    // are not taken); answers how many.
    int32_t RetireMatching(ChannelID filter, uint16_t mask);
    // Appends every matching live channel, in creation order, to the caller's
    // list (pointers, not copies; each channel locked while tested). The list
    // must have no capacity limit and the caller never deletes the channels.
    void FindMatching(KVListT<GenericChannel> *list, ChannelID filter, uint16_t mask);
    // True when each non-zero field of the filter (a non-null Source by its
    // text, byte for byte) equals the channel's and the channel has every
    // property the mask asks for.
    static bool Matches(const GenericChannel *channel, const ChannelID &filter, uint16_t mask);

    // Held by a caller that uses the channels it found, so that none is
    // retired meanwhile.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_lock;
    KVListT<GenericChannel> m_live;
    KVListT<GenericChannel> m_retired;
};
