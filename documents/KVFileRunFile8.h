#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/GenericSample.h"
#include "documents/KVFileBase.h"

class GenericChannel;

// The binary run file ".kvl" (container kind 5): the run header, one section
// per recorded channel with all its samples, title and notes, and for each
// dyno module its 252-byte header, its record and its recorded buffers. The
// module records are the modules' own; here they are bytes of fixed sizes.
// Channel and module sections are scrambled; header and texts are plain.
class KVFileRunFile8 : public KVFileBase {
public:
    static constexpr uint32_t kKind = 5;
    static constexpr uint32_t kRunVersion = 2;
    static constexpr size_t kHeaderSize = 64;
    static constexpr size_t kChannelFixedSize = 139;
    // A data getter's expected length differs from the stored one.
    static constexpr uint16_t kWrongLength = 25;

    enum SectionType : uint32_t {
        kSecHeader = 30,
        kSecChannel = 31,
        kSecTitle = 33,
        kSecNotes = 34,
        kSecModuleInfo = 44,
        kSecKind11Record = 47,
        kSecAirfuelRecord = 48,
        kSecAirfuelRawInfo = 49,
        kSecAirfuelRawData = 50,
        kSecAtmoRecord = 51,
        kSecComRecord = 52,
        kSecKind7Record = 53,
        kSecDrumRecord = 54,
        kSecDrumRawInfo = 56,
        kSecDrumRawData = 57,
        kSecPendantRecord = 58,
        kSecRPMRecord = 59,
        kSecRPMRawInfo = 60,
        kSecRPMRawData = 61,
    };

    static constexpr size_t kDeviceFileHeaderSize = 252;
    static constexpr size_t kKind11RecordSize = 170;
    static constexpr size_t kAirfuelRecordSize = 262;
    static constexpr size_t kAirfuelRawInfoSize = 8;
    static constexpr size_t kAtmoRecordSize = 138;
    static constexpr size_t kComRecordSize = 201;
    static constexpr size_t kKind7RecordSize = 130;
    static constexpr size_t kDrumRecordSize = 662;
    static constexpr size_t kDrumRawInfoSize = 14;
    static constexpr size_t kPendantRecordSize = 130;
    static constexpr size_t kRPMRecordSize = 259;
    static constexpr size_t kRPMRawInfoSize = 8;
    // Most buffers a module has: air/fuel sensors 0-5, drum buffers 0-18, RPM buffer 0.
    static constexpr uint8_t kAirfuelMaxBuffers = 6;
    static constexpr uint8_t kDrumMaxBuffers = 19;
    static constexpr uint8_t kRPMMaxBuffers = 1;

    // Kind 5, the kind's key, and the run header with version 2.
    KVFileRunFile8();

    // Run header (section 30, 64 bytes).
    void SetVersion(uint32_t version);
    uint16_t GetVersion(uint32_t &version) const;
    // Section 30 present and its version 1 or 2.
    bool IsValidVersion() const;
    void SetLogTimes(double start, double stop);
    uint16_t GetLogTimes(double &start, double &stop) const;
    void SetChannelCount(uint32_t count);
    uint16_t GetChannelCount(uint32_t &count) const;
    void SetModuleCount(uint16_t count);
    uint16_t GetModuleCount(uint16_t &count) const;

    void SetTitle(const std::string &text) { WriteText(kSecTitle, text); }
    uint16_t GetTitle(std::string &text) const { return ReadText(kSecTitle, text); }
    void SetNotes(const std::string &text) { WriteText(kSecNotes, text); }
    uint16_t GetNotes(std::string &text) const { return ReadText(kSecNotes, text); }

    // Stores the channel's fields and its whole history, oldest first. The
    // caller holds whatever lock the channel needs; none is taken here.
    void WriteChannel(uint16_t position, const GenericChannel &channel);
    // 0; 521 without section 30 or the channel's section; 519 for a run
    // version other than 1 and 2; 514 when the section is shorter than its
    // texts, fixed part and samples claim. On failure the channel is unchanged.
    uint16_t ReadChannel(uint16_t position, GenericChannel &channel) const;
    // Load and the channels in one pass over the file: the answer of Load,
    // and on 0, when the run header's version is 1 or 2, one new channel per
    // position 0 .. channel count - 1 (at most 65536), filled as ReadChannel
    // fills a new channel, its samples unscrambled from the file's bytes
    // straight into its history on the worker threads, the checksum taken as
    // they pass. A position whose section is absent or damaged gets no
    // channel (null); its section stays and ReadChannel answers for it. The
    // sections built into channels are not kept (ReadChannel answers 521 for
    // them) and the object refuses to save (515) until the next Load.
    uint16_t LoadChannels(std::vector<std::unique_ptr<GenericChannel>> &channels);
    // The same with each channel's samples, oldest first, side by side in
    // samples[i] for channels[i] (as many vectors as channels, empty for a
    // null one), the channels' histories left empty and their received
    // extremes those of their samples: for a reader that keeps a recording
    // in one piece, without a second copy.
    uint16_t LoadChannels(std::vector<std::unique_ptr<GenericChannel>> &channels,
                          std::vector<std::vector<GenericSample>> &samples);
    // What the file windows show of a run: the run header, the write time,
    // title and notes, read by LoadOnly without touching any channel or
    // module section (so a long run is summarised in a few small reads).
    uint16_t LoadSummary();
    uint16_t LoadSummary(const KVByteSource &source);

    // Module records: each setter writes its fixed length scrambled and
    // replaces a section present; each getter copies the stored bytes (at
    // most the record's size, the rest zero) or answers 521.
    void SetModuleInfo(uint16_t position, std::span<const uint8_t, kDeviceFileHeaderSize> header);
    uint16_t GetModuleInfo(uint16_t position, std::span<uint8_t, kDeviceFileHeaderSize> header) const;
    uint16_t GetKind11Record(uint16_t position, std::span<uint8_t, kKind11RecordSize> record) const;
    void SetAirfuelRecord(uint16_t position, std::span<const uint8_t, kAirfuelRecordSize> record);
    uint16_t GetAirfuelRecord(uint16_t position, std::span<uint8_t, kAirfuelRecordSize> record) const;
    void SetAirfuelRawInfo(uint16_t position, uint8_t sensor, std::span<const uint8_t, kAirfuelRawInfoSize> info);
    // The 8-byte log configuration as its two 32-bit words, low then high.
    void SetAirfuelRawInfo(uint16_t position, uint8_t sensor, uint32_t lowWord, uint32_t highWord);
    uint16_t GetAirfuelRawInfo(uint16_t position, uint8_t sensor, std::span<uint8_t, kAirfuelRawInfoSize> info) const;
    void SetAirfuelRawData(uint16_t position, uint8_t sensor, std::span<const uint8_t> data);
    // 25, copying nothing, when the stored length is not data.size().
    uint16_t GetAirfuelRawData(uint16_t position, uint8_t sensor, std::span<uint8_t> data) const;
    void SetAtmoRecord(uint16_t position, std::span<const uint8_t, kAtmoRecordSize> record);
    uint16_t GetAtmoRecord(uint16_t position, std::span<uint8_t, kAtmoRecordSize> record) const;
    void SetComRecord(uint16_t position, std::span<const uint8_t, kComRecordSize> record);
    uint16_t GetComRecord(uint16_t position, std::span<uint8_t, kComRecordSize> record) const;
    uint16_t GetKind7Record(uint16_t position, std::span<uint8_t, kKind7RecordSize> record) const;
    void SetDrumRecord(uint16_t position, std::span<const uint8_t, kDrumRecordSize> record);
    uint16_t GetDrumRecord(uint16_t position, std::span<uint8_t, kDrumRecordSize> record) const;
    void SetDrumRawInfo(uint16_t position, uint8_t buffer, std::span<const uint8_t, kDrumRawInfoSize> info);
    uint16_t GetDrumRawInfo(uint16_t position, uint8_t buffer, std::span<uint8_t, kDrumRawInfoSize> info) const;
    void SetDrumRawData(uint16_t position, uint8_t buffer, std::span<const uint8_t> data);
    uint16_t GetDrumRawData(uint16_t position, uint8_t buffer, std::span<uint8_t> data) const;
    void SetPendantRecord(uint16_t position, std::span<const uint8_t, kPendantRecordSize> record);
    uint16_t GetPendantRecord(uint16_t position, std::span<uint8_t, kPendantRecordSize> record) const;
    void SetRPMRecord(uint16_t position, std::span<const uint8_t, kRPMRecordSize> record);
    uint16_t GetRPMRecord(uint16_t position, std::span<uint8_t, kRPMRecordSize> record) const;
    void SetRPMRawInfo(uint16_t position, uint8_t buffer, std::span<const uint8_t, kRPMRawInfoSize> info);
    void SetRPMRawInfo(uint16_t position, uint8_t buffer, uint32_t lowWord, uint32_t highWord);
    uint16_t GetRPMRawInfo(uint16_t position, uint8_t buffer, std::span<uint8_t, kRPMRawInfoSize> info) const;
    void SetRPMRawData(uint16_t position, uint8_t buffer, std::span<const uint8_t> data);
    uint16_t GetRPMRawData(uint16_t position, uint8_t buffer, std::span<uint8_t> data) const;

    // The number of buffers a module's record gives in its last byte, clamped
    // to the most that module has, so that a damaged record never sends the
    // run-log reader after descriptors that cannot exist. 521 without the record.
    uint16_t GetAirfuelRawCount(uint16_t position, uint8_t &count) const;
    uint16_t GetDrumRawCount(uint16_t position, uint8_t &count) const;
    uint16_t GetRPMRawCount(uint16_t position, uint8_t &count) const;

    // The record section that belongs to a module header of this kind
    // (4 -> 48, 5 -> 51, 6 -> 52, 7 -> 53, 8 -> 54, 9 -> 58, 10 -> 59,
    // 11 -> 47), or 0 for a kind without one (the fuel modules 2 and 3).
    static uint32_t RecordSectionOfKind(uint16_t moduleKind);

private:
    void SetScrambled(uint32_t type, uint16_t position, const KVSectionName &name, std::span<const uint8_t> bytes);
    uint16_t GetData(uint32_t type, uint16_t position, uint8_t sub, std::span<uint8_t> data) const;
    uint16_t GetClampedCount(uint32_t type, uint16_t position, size_t recordSize, uint8_t most,
                             uint8_t &count) const;
    uint16_t ReadHeader(std::span<uint8_t, kHeaderSize> header) const;
};
