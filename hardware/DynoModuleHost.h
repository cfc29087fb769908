#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/GenericChannel.h"
#include "core/KVGUID.h"
#include "core/KVList.h"

class IDynoValueCache;

// One live channel a dyno module publishes: its texts, quantity class (type
// id), item number (parameter id), unit id, and whether the module marks it
// in use so that its task reads the item even when nobody chose it.
struct DynoChannelSpec {
    const char *Name;
    const char *Abbreviation;
    const char *Description;
    uint16_t TypeID;
    uint32_t Item;
    uint32_t Unit;
    bool InUse;
};

// What the air/fuel and atmosphere host objects share: the module's
// identifier and identity token (the file key of its channels), the channel
// list that refers to its channels without owning them, and the time base
// that maps the gateway's 32-bit device clock onto the core clock.
//
// CreateChannels, RetireChannels and GetChannelsActive run on the
// user-interface thread and take the core's lock (labelled with the caller's
// name, which must outlive the call); PollPass runs on the module's task and
// takes only the channel list's and the channels' locks. The owner stops the
// task before it changes the channel list or resets the time base.
class DynoModuleHost {
public:
    explicit DynoModuleHost(uint16_t kind);
    DynoModuleHost(const DynoModuleHost &) = delete;
    DynoModuleHost &operator=(const DynoModuleHost &) = delete;

    uint16_t GetKind() const { return m_kind; }
    uint32_t GetIdentityToken() const { return m_token; }
    const KVGUID &GetGUID() const { return m_guid; }
    // Every module of one device type gets the same identifier: the type as a
    // little-endian u16 in bytes 0 and 1, the rest zero.
    void SetGUIDFromDeviceType(uint16_t deviceType);

    // Creates the channels in order (inactive, short history, the marked
    // ones in use), posts WM_CHANNELS_CHANGED, then fills the channel list
    // with every live channel whose file key is this module's token. Without
    // a core, or with its lock refused, the list stays empty.
    void CreateChannels(std::span<const DynoChannelSpec> specs, uint16_t instance, std::string_view label);
    // Empties the channel list and retires this module's channels, then posts
    // WM_CHANNELS_CHANGED.
    void RetireChannels(std::string_view label);
    // Channels of this module that are active or in use.
    uint32_t GetChannelsActive(std::string_view label);

    // Back to "no sample yet": the next successful read anchors the time base.
    void ResetTimeBase();
    bool IsFirstSample() const { return m_firstSample; }

    // One pass of the task: clears the cache, reads every item whose channel
    // is active or in use (stopping at the first failure) and appends a
    // sample to each of them whose group is fresh, timed by the device clock
    // of its answer. Answers how many samples were appended.
    uint32_t PollPass(IDynoValueCache &values);

    KVListT<GenericChannel> &Channels() { return m_channels; }

private:
    const uint16_t m_kind;
    const uint32_t m_token;
    KVGUID m_guid;
    KVListT<GenericChannel> m_channels;
    bool m_firstSample = true;
    // Milliseconds of the core clock at the device time m_lastDeviceTime.
    double m_timeBaseMs = 0.0;
    uint32_t m_lastDeviceTime = 0;
};
