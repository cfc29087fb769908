#pragma once

#include <cstddef>
#include <vector>

#include "core/ChannelID.h"
#include "core/GenericSample.h"

struct ReplayFile;

// The whole recorded history of one replayed channel, hung on the channel
// (GenericChannel::SourceData) by the replay. The samples lie by value and
// side by side, in ascending time order: the replay step bisects them and the
// whole-run views walk them.
//
// The replay owns the item; the file record is the main window's.
class ReplayItem {
public:
    size_t Count() const { return samples.size(); }

    std::vector<GenericSample> samples;
    // The replayed channel's identity, its FileKey the file's token.
    ChannelID id;
    ReplayFile *file = nullptr;
};

// The item hung on a channel, null for a live channel (or a replayed one
// whose file was closed). The caller holds the channel's lock.
class GenericChannel;
ReplayItem *GetReplayItem(const GenericChannel *channel);
