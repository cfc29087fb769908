/*
 * Builds run files as plain text, without an XML library. A test fills GenChannel records, by hand
 * or through GenRamps, MakeRunFile8 turns them into one string, and WriteRunFile8 puts that string
 * on disk. Within MakeRunFile8 ordinary fields go through GenElement, while the identity and the
 * samples go through GenBlob as hex with a checksum. The optional members of GenChannel let a test
 * swap in wrong or malformed content at one place while the rest of the file stays well formed.
 * The functions share no state apart from the constant CRC table.
 */
#pragma once

// Writes XML run files (".rf08") for tests and benchmarks. The program itself
// writes none, so this is the only source of such files besides the fixtures.
// Blobs are built byte by byte from the file layout (samples: value then time,
// two little-endian 64-bit reals; identity: the 30-byte packed ChannelID) with
// a CRC-32 of its own, independent of the code under test. Only scrambled
// blobs use the document layer's scrambler.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/IOBase.h"

namespace xmltest {

// The fields stand in blob order, so a literal such as {5, 10} means value 5 at 10 ms.
// GenSampleBytes names the fields, but the brace lists in the tests depend on this order.
struct GenSample {
    double value;
    double timeMs;
};

// Numbers and flags are kept as text and copied to the file as they are, so a test can store what
// a typed field could not hold, such as an empty unit or "perhaps" for enabled. The defaults give
// convertible values, but chanId starts empty and has to be filled for a whole identity.
struct GenChannel {
    std::string name = "Drum Speed";
    std::string abbreviation = "SPD";
    std::string description = "Drum surface speed";
    std::string nameId = "101", abbrevId = "102", descId = "103";
    // Packed identity bytes (30 for a whole one).
    std::vector<uint8_t> chanId;
    std::string unit = "65537";
    std::string exceedBehavior = "0";
    std::string enabled = "true", loggable = "true", paused = "false", fromFile = "false";
    std::string updateRate = "50";
    std::string maxAllowed = "250", minAllowed = "0";
    // Oldest first.
    std::vector<GenSample> samples;
    // Raw blob bytes in place of the samples (odd lengths and the like).
    std::optional<std::vector<uint8_t>> rawSamples;
    // Applies to both blobs of the channel, the identity and the samples.
    bool encrypted = false;
    // A "Checksum" text in place of the right one.
    std::optional<std::string> samplesChecksum;
    // Hex text of "ChanID" in place of the bytes' (odd lengths and the like).
    std::optional<std::string> chanIdHex;
};

// The reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
// With n = 0 the two inversions cancel, so an empty blob has the checksum 0.
inline uint32_t GenCrc32(const uint8_t *p, size_t n)
{
    // Built on the first call and shared by later ones. Entry i is the result of shifting the byte
    // i through eight steps, which lets the loop below take a whole byte at a time.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends two upper-case digits per byte, high half first, so 0x3F becomes "3F". What out already
// holds is kept, and the single resize avoids growing the string once per digit.
inline void GenAppendHex(std::string &out, const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    size_t at = out.size();
    out.resize(at + 2 * n);
    for (size_t i = 0; i < n; ++i) {
        out[at + 2 * i] = digits[p[i] >> 4];
        out[at + 2 * i + 1] = digits[p[i] & 15];
    }
}

// Gives the CRC as eight hex digits with its lowest byte first: a CRC of 0x12345678 is written
// "78563412", not "12345678".
inline std::string GenChecksum(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = GenCrc32(bytes.data(), bytes.size());
    uint8_t le[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    std::string text;
    GenAppendHex(text, le, 4);
    return text;
}

// Makes 16 bytes per sample in the order given, so samples listed oldest first come out oldest
// first.
inline std::vector<uint8_t> GenSampleBytes(const std::vector<GenSample> &samples)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 16);
    auto put = [&](double d) {
        // Taking the bytes out by shifting makes the result little-endian whatever the byte order
        // of the machine; copying the memory of the double would not.
        uint64_t bits = std::bit_cast<uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    };
    for (const GenSample &s : samples) {
        put(s.value);
        put(s.timeMs);
    }
    return bytes;
}

// The packed identity: kind, 16 source bytes, type id, index, parameter id, file key.
inline std::vector<uint8_t> GenPackedId(uint16_t kind, const std::array<uint8_t, 16> &source, uint16_t typeId,
                                        uint16_t index, uint32_t paramId, uint32_t fileKey)
{
    // The offsets used below follow from the field sizes without padding: 2 + 16 + 2 + 2 + 4 + 4 =
    // 30. They are written out by hand so that no compiler's struct layout can change them.
    std::vector<uint8_t> b(30, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, kind, 2);
    for (size_t i = 0; i < 16; ++i)
        b[2 + i] = source[i];
    put(18, typeId, 2);
    put(20, index, 2);
    put(22, paramId, 4);
    put(26, fileKey, 4);
    return b;
}

// The bytes are taken by value because scrambling changes them in place, and the caller's channel
// must stay as it was. Giving hex replaces just the text of the element; the checksum still comes
// from bytes unless checksum is given too.
inline void GenBlob(std::string &out, const char *name, std::vector<uint8_t> bytes, bool encrypted,
                    const std::optional<std::string> &checksum, const std::optional<std::string> &hex)
{
    // This has to come before the checksum is taken, as the checksum in the file covers the
    // scrambled bytes, not the plain ones.
    if (encrypted)
        IOBase::Encipher(bytes.data(), bytes.size());
    out += "      <";
    out += name;
    out += ">\n        <BinaryData Checksum=\"";
    out += checksum ? *checksum : GenChecksum(bytes);
    out += encrypted ? "\" Encrypted=\"true\">" : "\" Encrypted=\"false\">";
    if (hex)
        out += *hex;
    else
        GenAppendHex(out, bytes.data(), bytes.size());
    out += "</BinaryData>\n      </";
    out += name;
    out += ">\n";
}

// The text goes in without escaping, so a caller that wants a well-formed file must not pass a
// bare "<" or "&".
inline void GenElement(std::string &out, const char *name, const std::string &text)
{
    out += "      <";
    out += name;
    out += ">";
    out += text;
    out += "</";
    out += name;
    out += ">\n";
}

// Start and stop are text for the same reason as the channel fields: a test can pass an empty one.
inline std::string MakeRunFile8(const std::vector<GenChannel> &channels, const std::string &start = "1000",
                                const std::string &stop = "6000", const std::string &fileVersion = "1.0.0.0")
{
    size_t estimate = 4096;
    // A 16-byte sample takes 32 hex digits; 1024 covers the channel's other elements. This is just
    // a reservation, so a long name or a raw blob makes the string grow but does no harm.
    for (const GenChannel &c : channels)
        estimate += 1024 + c.samples.size() * 32;
    std::string out;
    out.reserve(estimate);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FileRoot>\n  <Header>\n    <Title>Generated run</Title>\n"
           "    <Notes/>\n    <FileType>8</FileType>\n    <Info>\n      <Version>1</Version>\n      <Major>0</Major>\n"
           "      <Minor>0</Minor>\n      <Build>0</Build>\n      <Prerelease>false</Prerelease>\n"
           "      <Special>false</Special>\n      <Private>false</Private>\n      <Debug>false</Debug>\n"
           "      <FileVersion>";
    out += fileVersion;
    out += "</FileVersion>\n";
    for (const char *t : {"CreationTime", "LastAccessTime", "LastWriteTime"}) {
        out += "      <";
        out += t;
        out += "><Year>2025</Year><Month>1</Month><DayOfWeek>3</DayOfWeek><Day>1</Day><Hour>0</Hour>"
               "<Minute>0</Minute><Second>0</Second><Milliseconds>0</Milliseconds></";
        out += t;
        out += ">\n";
    }
    out += "    </Info>\n  </Header>\n  <LogInfo>\n    <TimeStart CheckSum=\"\">" + start + "</TimeStart>\n";
    out += "    <TimeStop>" + stop + "</TimeStop>\n    <Channels>\n";
    for (const GenChannel &c : channels) {
        out += "    <Channel>\n";
        GenElement(out, "Name", c.name);
        GenElement(out, "Abbreviation", c.abbreviation);
        GenElement(out, "Description", c.description);
        GenElement(out, "NameID", c.nameId);
        GenElement(out, "AbbrevID", c.abbrevId);
        GenElement(out, "DescID", c.descId);
        // No checksum override is passed here, so the identity carries the checksum of chanId even
        // when chanIdHex replaces its text.
        GenBlob(out, "ChanID", c.chanId, c.encrypted, std::nullopt, c.chanIdHex);
        GenElement(out, "Unit", c.unit);
        GenElement(out, "ExceedBehavior", c.exceedBehavior);
        GenElement(out, "Enabled", c.enabled);
        GenElement(out, "Loggable", c.loggable);
        GenElement(out, "Paused", c.paused);
        GenElement(out, "FromFile", c.fromFile);
        GenElement(out, "UpdateRate", c.updateRate);
        GenElement(out, "MaxReceived", "0");
        GenElement(out, "MinReceived", "0");
        GenElement(out, "MaxAllowed", c.maxAllowed);
        GenElement(out, "MinAllowed", c.minAllowed);
        // Raw bytes win over samples when both are set. An engaged but empty rawSamples therefore
        // gives an empty blob.
        GenBlob(out, "Samples", c.rawSamples ? *c.rawSamples : GenSampleBytes(c.samples), c.encrypted,
                c.samplesChecksum, std::nullopt);
        out += "    </Channel>\n";
    }
    out += "    </Channels>\n  </LogInfo>\n</FileRoot>\n";
    return out;
}

inline void WriteRunFile8(const std::filesystem::path &file, const std::string &text)
{
    // Binary mode keeps the line feeds as they are on Windows too, so the file holds exactly the
    // text that was built. A file already there is replaced.
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// count channels of samples each, a steady ramp 10 ms apart.
inline std::vector<GenChannel> GenRamps(int count, int samples)
{
    // Sample i of channel c has the value c + i * 0.5 at 1000 + 10 * i ms, so the third sample of
    // channel 3 is 4.0 at 1020 ms. The first value equals the channel number, which shows a test
    // whose samples it was given.
    std::vector<GenChannel> channels(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        GenChannel &ch = channels[static_cast<size_t>(c)];
        ch.name = "Channel " + std::to_string(c);
        std::array<uint8_t, 16> source{};
        // The source byte repeats after 256 channels, but the type id also carries the number, so
        // the identities stay distinct up to 65536 channels.
        source[0] = static_cast<uint8_t>(c);
        ch.chanId = GenPackedId(8, source, static_cast<uint16_t>(c), 0, 0, 0);
        ch.samples.reserve(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i)
            ch.samples.push_back({c + i * 0.5, 1000.0 + i * 10.0});
    }
    return channels;
}

} // namespace xmltest
