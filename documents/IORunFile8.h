#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/KVList.h"
#include "documents/IOBase.h"

namespace RunFile8 {
class TXMLkvtGenericChannel;
}

// Reader of XML run files (".rf08"): the run's start and stop and every
// recorded channel with all its samples. The system writes no such file. Use:
// SetFileName, Load (0 or its code), then the getters. One reader per opening,
// on the user-interface thread; it keeps no state between calls but the
// loaded document, and never saves it.
class IORunFile8 : public IOBase {
public:
    // A channel whose name is longer is refused as a value that does not
    // convert, as the workspace refuses a window's name.
    static constexpr size_t kMaxChannelNameLength = 255;

    IORunFile8();
    ~IORunFile8() override;

    // The run's start and stop in milliseconds. Throws EXMLError when either
    // is absent, empty or not a number.
    void GetLogTimes(double &start, double &stop);
    // The number of "Channel" items under "LogInfo"/"Channels".
    int GetChannelCount();
    // Fills the channel from the item at index: texts and ids, unit, flags,
    // interval, limits, identity and the whole history (newest first).
    // False, channel untouched, for an index out of range or no channel;
    // false too, with the channel filled completely, when the samples fail
    // their checksum. A value that does not convert, or a name longer than
    // kMaxChannelNameLength, throws EXMLError, the channel then holding what
    // was stored before it.
    bool ReadChannel(int index, GenericChannel *channel);

    // One channel of a whole-run read.
    struct RunChannel {
        std::unique_ptr<GenericChannel> channel;
        // False when the channel's samples did not match their checksum; the
        // samples are loaded all the same.
        bool samplesChecksumOk = false;
    };
    // Reads the times and every channel, all or nothing: 0 with every channel
    // in file order, or 514 (traced) when any value cannot be read, with
    // channels left empty so that nothing of the file is handed on. Sample
    // times are as stored; each samples checksum failure is traced.
    uint16_t ReadRun(double &start, double &stop, std::vector<RunChannel> &channels);

private:
    // ReadChannel on an item already found.
    bool ReadChannelItem(const RunFile8::TXMLkvtGenericChannel &item, GenericChannel *channel);

    // Scratch space for decoding blobs, reused from channel to channel.
    std::vector<uint8_t> m_blob;
};

// Rebuilds the list (its samples deleted first) from count packed 16-byte
// sample records, oldest first, so that the list ends newest first.
void RecordsToSamples(KVListT<GenericSample> *list, const uint8_t *records, uint32_t count);
// Writes the list's samples, head first, as packed 16-byte records into a
// buffer of at least 16 times the list's count bytes.
void SamplesToRecords(KVListT<GenericSample> *list, uint8_t *buffer);
