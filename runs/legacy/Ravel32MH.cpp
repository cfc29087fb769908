// The binary run formats MH100 and MH70x: header texts, channel blocks, the
// interval lists of drum and engine blocks, engine despiking and the MH70x
// checksum. Every count and length read from the file is checked against the
// bytes that remain before anything is allocated or copied.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runs/legacy/LegacyStream.h"
#include "runs/legacy/Ravel32.h"

namespace {

// The last header field read is the two-byte number at 452, so 454 bytes cover the texts and that
// number.
constexpr size_t kMH100HeaderSize = 454;
// This equals the 454 header bytes plus the same 114-byte gap that ReadMH703Prefix skips before
// its channel count.
constexpr size_t kMH100ChannelCountPos = 568;
constexpr size_t kMH703HeaderSize = 50;
// The stored checksum fills bytes 46 to 49, the last four of the 50-byte header.
constexpr size_t kMH703CrcPos = 46;
constexpr size_t kMH703BlockSize = 52;
constexpr size_t kMH703DescriptorSize = 36;
constexpr size_t kUnusedBeforeCount = 114;
constexpr uint32_t kEndOfIntervals = 0x80000000u;
// Interval sums are unwrapped by 2^32 - 1, as the recording software did.
constexpr double kIntervalWrap = 4294967295.0;
constexpr size_t kMH703DrumTail = 110;

// Stops at the first zero byte, at size or at the end of data, so a position past the end gives an
// empty text instead of a bad read.
std::string FixedText(std::span<const uint8_t> data, size_t pos, size_t size)
{
    std::string text;
    for (size_t i = pos; i < pos + size && i < data.size() && data[i] != 0; ++i)
        text.push_back(static_cast<char>(data[i]));
    return text;
}

// Low byte first: 0x34 0x12 gives 0x1234. Neither this nor U32At and F64At check bounds, so the
// caller must have made sure of the size first.
uint16_t U16At(std::span<const uint8_t> data, size_t pos) { return static_cast<uint16_t>(data[pos] | data[pos + 1] << 8); }

uint32_t U32At(std::span<const uint8_t> data, size_t pos)
{
    // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
           static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
}

double F64At(std::span<const uint8_t> data, size_t pos)
{
    // The value is built from the highest byte down, which makes the result independent of the
    // host's byte order. The bit pattern is then copied, not converted.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | data[pos + i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The fixed part of a block (after its type byte), checked and copied whole.
bool TakeFixed(LegacyStream &in, size_t size, std::vector<uint8_t> &fixed)
{
    // Checked before resize, so that a short file costs no allocation and leaves the cursor where
    // it was.
    if (in.Remaining() < size)
        return false;
    fixed.resize(size);
    return in.Bytes(fixed.data(), size);
}

// Reads an interval list of n values. A list shorter than minimum is passed
// over and left empty (tooShort). Otherwise it ends at the first end mark,
// which stays as its last value, and its first interval is made whole.
bool ReadIntervals(LegacyStream &in, uint16_t n, uint16_t minimum, std::vector<uint32_t> &v, bool &tooShort)
{
    v.clear();
    tooShort = n < minimum;
    // Dividing the remaining bytes avoids a product that could overflow. The test also covers the
    // too-short case, whose values must still be passed over.
    if (in.Remaining() / 4 < n)
        return false;
    // The cursor has to end behind the list even when its values are not wanted, since the next
    // block starts there.
    if (tooShort)
        return in.Skip(n * 4u);
    v.resize(n);
    for (auto &value : v)
        in.U32(value);
    // All n values have been read by now, so cutting the vector does not move the cursor. For
    // example, 100, 40, 30, mark, 7 becomes 100, 40, 30, mark.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == kEndOfIntervals) {
            v.resize(i + 1);
            break;
        }
    // With 100, 40 at the front the first value becomes 60 and 40 stays. With 40, 100, or with two
    // equal values, the second is removed instead. A single value is left alone.
    if (v.size() >= 2) {
        if (v[1] < v[0])
            v[0] -= v[1];
        else
            v.erase(v.begin() + 1);
    }
    return true;
}

// Sums of g consecutive values; a remainder shorter than g is dropped.
void Group(std::vector<uint32_t> &v, uint32_t g)
{
    // Zero and one both mean no grouping, which also keeps zero out of the division below.
    if (g <= 1)
        return;
    // Seven values with g = 3 give two sums and the seventh is lost. Grouping works on intervals,
    // so it has to come before CumulativeTicks.
    std::vector<uint32_t> grouped(v.size() / g, 0);
    for (size_t i = 0; i < grouped.size(); ++i)
        for (uint32_t k = 0; k < g; ++k)
            grouped[i] += v[i * g + k];
    v = std::move(grouped);
}

// Cumulative sums in place, then absolute ticks unwrapped at every fall.
std::vector<double> CumulativeTicks(std::vector<uint32_t> &v)
{
    // The sums wrap at 32 bits, which is well defined for unsigned values. One addition can wrap
    // at most once, and then the sum is smaller than the one before, so a fall marks each wrap. A
    // zero interval gives an equal sum and is no fall.
    for (size_t i = 1; i < v.size(); ++i)
        v[i] += v[i - 1];
    std::vector<double> ticks(v.size(), 0.0);
    uint32_t wraps = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0 && v[i] < v[i - 1])
            ++wraps;
        // A sum of 4294967290 followed by an interval of 10 is stored as 4 and becomes tick
        // 4294967299. The caller's vector keeps the wrapped sums; only the returned ticks go on
        // rising.
        ticks[i] = v[i] + wraps * kIntervalWrap;
    }
    return ticks;
}

// Coefficients run from the constant term upwards: 1, 2, 3 at x = 2 give 1 + 4 + 12 = 17. An empty
// list gives 0.
double Polynomial(const std::vector<double> &c, double x)
{
    double sum = 0.0, power = 1.0;
    for (double coefficient : c) {
        sum += coefficient * power;
        power *= x;
    }
    return sum;
}

} // namespace

bool Ravel32::CheckFileCRC(LegacyStream &in)
{
    // Over the file a piece at a time, the stored bytes taken as zero: the
    // cursor stays, and nothing of the file is held but the piece.
    if (in.Size() < kMH703HeaderSize || in.Size() > UINT32_MAX)
        return false;
    uint32_t stored = 0, crc = 0;
    bool first = true, failed = false;
    const auto fold = [&](std::span<const uint8_t> part) {
        uint32_t value = 0;
        // An empty part must leave first untouched, or the next real part would be combined with a
        // checksum that was never calculated.
        if (part.empty())
            return;
        if (m_crc.Calculate(part.data(), static_cast<uint32_t>(part.size()), value) != 0)
            failed = true;
        // The first part's checksum is taken as it is. Each later one is joined using its own
        // length, so parts must be folded in file order.
        crc = first ? value : CCrc32Dynamic::Combine(crc, value, part.size());
        first = false;
    };
    const bool read = in.ForEachPiece([&](size_t offset, std::span<const uint8_t> piece) {
        const size_t end = offset + piece.size();
        // Clamping handles a field split between pieces. If the first piece holds 48 bytes, it
        // gives the range 46 to 48 and the next piece gives 48 to 50. A piece that misses the
        // field gets an empty range and is folded whole.
        const size_t from = std::clamp(kMH703CrcPos, offset, end), to = std::clamp(kMH703CrcPos + 4, offset, end);
        for (size_t i = from; i < to; ++i)
            stored |= static_cast<uint32_t>(piece[i - offset]) << (8 * (i - kMH703CrcPos));
        static constexpr uint8_t kZeros[4] = {};
        // Bytes before the field, zeros in its place, then the bytes after it. The total length
        // stays that of the file.
        fold(piece.first(from - offset));
        fold(std::span<const uint8_t>(kZeros, to - from));
        fold(piece.subspan(to - offset));
        return !failed;
    });
    return read && !failed && crc == stored;
}

uint16_t Ravel32::TakeMH100Texts(std::span<const uint8_t> head, TRunData *run)
{
    // This one check covers all the fixed offsets used below, including the unchecked U16At.
    if (head.size() < kMH100HeaderSize)
        return kStatusData;
    run->title = FixedText(head, 32, 40);
    TrimRight(run->title);
    // The field is four bytes wide but at most three characters of it are kept.
    run->headerCode = FixedText(head, 72, 4).substr(0, 3);
    run->notes = FixedText(head, 76, 452 - 76);
    TrimRight(run->notes);
    NormalizeLineBreaks(run->notes);
    // The cast through int16_t restores the sign: 0xFFFF becomes -1.
    run->headerNumber = static_cast<int16_t>(U16At(head, 452));
    return 0;
}

uint16_t Ravel32::ReadMH100Header(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> head;
    // A file shorter than the header gives a short copy, which TakeMH100Texts then refuses.
    in.CopyAt(0, std::min(in.Size(), kMH100HeaderSize), head);
    if (const uint16_t status = TakeMH100Texts(head, run))
        return status;
    if (!in.Seek(kMH100ChannelCountPos))
        return kStatusData;
    // The walk checks that the blocks fit the file but stores nothing; ReadMH100Data fills the
    // channels later.
    return WalkChannelBlocks(in, run, false);
}

// Gives the offset just behind title and notes. Zero can stand for a head that is too short,
// because a real result is at least 50.
uint64_t Ravel32::MH703TextsEnd(std::span<const uint8_t> head)
{
    if (head.size() < kMH703HeaderSize)
        return 0;
    // The sum is made in 64 bits, so two lengths near the 32-bit limit cannot wrap to a small
    // offset. Lengths of 20 and 100 give 170.
    return kMH703HeaderSize + static_cast<uint64_t>(U32At(head, 32)) + U32At(head, 36);
}

uint16_t Ravel32::TakeMH703Texts(std::span<const uint8_t> head, TRunData *run)
{
    const uint64_t end = MH703TextsEnd(head);
    // Here head must hold the texts as well as the 50 fixed bytes, or the pointer copies below
    // would run past its end.
    if (end == 0 || end > head.size())
        return kStatusData;
    const uint32_t titleLength = U32At(head, 32);
    const uint32_t notesLength = U32At(head, 36);
    const char *texts = reinterpret_cast<const char *>(head.data()) + kMH703HeaderSize;
    run->headerCode = FixedText(head, 40, 4).substr(0, 3);
    run->headerNumber = static_cast<int16_t>(U16At(head, 44));
    // Both texts are taken by length and not up to a zero byte. The notes begin right where the
    // title ends.
    run->title.assign(texts, titleLength);
    run->notes.assign(texts + titleLength, notesLength);
    return 0;
}

uint16_t Ravel32::ReadMH100Texts(const std::string &path, TRunData *run)
{
    std::vector<uint8_t> head;
    if (const uint16_t status = ReadFileStart(path, kMH100HeaderSize, head))
        return status;
    return TakeMH100Texts(head, run);
}

uint16_t Ravel32::ReadMH703Texts(const std::string &path, TRunData *run)
{
    std::vector<uint8_t> head;
    uint64_t fileSize = 0;
    if (const uint16_t status = ReadFileStart(path, kMH703HeaderSize, head, &fileSize))
        return status;
    // The two lengths are checked against the file before their bytes are read.
    const uint64_t textsEnd = MH703TextsEnd(head);
    if (textsEnd == 0 || textsEnd > fileSize)
        return kStatusData;
    // Read again from the start of the file, because TakeMH703Texts needs the fixed header in
    // front of the texts.
    if (const uint16_t status = ReadFileStart(path, static_cast<size_t>(textsEnd), head))
        return status;
    return TakeMH703Texts(head, run);
}

// Moves the cursor to the channel count for both passes over a file. With identify set it also
// takes the texts and clears an absent torque block; without it, it sets engineInertiaFlag
// instead.
uint16_t Ravel32::ReadMH703Prefix(LegacyStream &in, TRunData *run, bool identify)
{
    std::vector<uint8_t> head;
    in.CopyAt(0, std::min(in.Size(), kMH703HeaderSize), head);
    const uint64_t textsEnd = MH703TextsEnd(head);
    if (textsEnd == 0 || textsEnd > in.Size())
        return kStatusData;
    if (identify) {
        if (!in.CopyAt(0, static_cast<size_t>(textsEnd), head))
            return kStatusData;
        if (const uint16_t status = TakeMH703Texts(head, run))
            return status;
    }
    in.Seek(static_cast<size_t>(textsEnd));
    std::vector<uint8_t> block;
    if (!TakeFixed(in, kMH703BlockSize, block))
        return kStatusData;
    const uint16_t torqueBlocks = U16At(block, 4);
    const uint16_t descriptors = U16At(block, 12);
    if (!in.Skip(static_cast<size_t>(descriptors) * kMH703DescriptorSize))
        return kStatusData;
    // The fifth character of firstLine decides whether torque blocks are looked for, so firstLine
    // must be set before this call.
    const bool version4 = run->firstLine.size() > 4 && run->firstLine[4] == '4';
    if (version4 && torqueBlocks > 0) {
        for (uint32_t k = 0; k < torqueBlocks; ++k) {
            std::vector<uint8_t> torque;
            if (!TakeFixed(in, TRunData::kTorqueBlockSize, torque))
                return kStatusData;
            const uint16_t a = U16At(torque, 2);
            const uint16_t b = U16At(torque, 4);
            // One operand is widened first and the byte count divided, so that neither the sum nor
            // a product can overflow.
            if (in.Remaining() / 4 < static_cast<size_t>(a) + b)
                return kStatusData;
            // Only the first torque block is kept. Later ones are still measured and passed over,
            // or the channel count would be read from the wrong place.
            if (k > 0) {
                in.Skip((static_cast<size_t>(a) + b) * 4);
                continue;
            }
            std::copy(torque.begin(), torque.end(), run->torqueBlock.begin());
            run->torqueArrayA.assign(a, 0);
            run->torqueArrayB.assign(b, 0);
            for (auto &v : run->torqueArrayA)
                in.U32(v);
            for (auto &v : run->torqueArrayB)
                in.U32(v);
            if (!identify)
                run->engineInertiaFlag = U16At(torque, 0);
        }
    } else if (identify) {
        // Without a torque block, bytes left in the run from earlier use must not pass for this
        // file's.
        run->torqueBlock.fill(0);
    }
    if (!in.Skip(kUnusedBeforeCount))
        return kStatusData;
    return 0;
}

uint16_t Ravel32::ReadMH703Header(LegacyStream &in, TRunData *run)
{
    uint16_t status = 0;
    // A wrong checksum does not stop the load. It is recorded in the returned status and in the
    // run's flags, and reading goes on.
    if (!CheckFileCRC(in)) {
        status |= kStatusCrc;
        run->statusFlags |= TRunData::kStatusCrcMismatch;
    }
    if (const uint16_t prefix = ReadMH703Prefix(in, run, true))
        return status | prefix;
    return status | WalkChannelBlocks(in, run, true);
}

// Steps through the same block layout as ReadChannelBlocks, so a change to a block size must be
// made in both. Unlike that method, it passes over an unknown type byte in either format.
uint16_t Ravel32::WalkChannelBlocks(LegacyStream &in, TRunData *run, bool mh703)
{
    uint16_t channels = 0;
    if (!in.U16(channels) || !in.Skip(4))
        return kStatusData;
    for (uint32_t i = 0; i < channels; ++i) {
        uint8_t type = 0;
        if (!in.U8(type))
            return kStatusData;
        uint16_t status = 0;
        switch (type) {
        case 1:
            status = SkipIntChannelHeader(in);
            break;
        case 2:
            status = ReadRPMChannelHeader(in);
            break;
        case 3:
            status = mh703 ? ReadDrumChannelHeaderMH703(in) : ReadDrumChannelHeaderMH100(in);
            break;
        case 4:
            status = SkipFloatChannelHeader(in);
            break;
        default:
            break;
        }
        if (status)
            return status;
    }
    return 0;
}

uint16_t Ravel32::SkipIntChannelHeader(LegacyStream &in)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 76, fixed))
        return kStatusData;
    // The coefficients lie between two fixed parts, so the second count can only be found after
    // skipping them. With 3 coefficients and 100 samples the block takes 76 + 24 + 12 + 200 = 312
    // bytes.
    const size_t coefficients = U16At(fixed, 74);
    if (!in.Skip(coefficients * 8))
        return kStatusData;
    std::vector<uint8_t> tail;
    if (!TakeFixed(in, 12, tail))
        return kStatusData;
    return in.Skip(U16At(tail, 10) * 2u) ? 0 : kStatusData;
}

uint16_t Ravel32::ReadRPMChannelHeader(LegacyStream &in)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 110, fixed))
        return kStatusData;
    // A 16-bit count times 4u is at most 262140, so the product cannot overflow.
    return in.Skip(U16At(fixed, 108) * 4u) ? 0 : kStatusData;
}

uint16_t Ravel32::ReadDrumChannelHeaderMH100(LegacyStream &in)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 190, fixed))
        return kStatusData;
    return in.Skip(U16At(fixed, 188) * 4u) ? 0 : kStatusData;
}

uint16_t Ravel32::ReadDrumChannelHeaderMH703(LegacyStream &in)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 194, fixed))
        return kStatusData;
    // In this format a fixed tail follows the interval list and belongs to the block.
    return in.Skip(U16At(fixed, 192) * 4u + kMH703DrumTail) ? 0 : kStatusData;
}

uint16_t Ravel32::SkipFloatChannelHeader(LegacyStream &in)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 92, fixed))
        return kStatusData;
    return in.Skip(U16At(fixed, 90) * 4u) ? 0 : kStatusData;
}

uint16_t Ravel32::ReadMH100Data(TRunData *run)
{
    // Held by pointer because ownership may pass to the run at the end, when float samples stay in
    // the file.
    auto in = std::make_unique<LegacyStream>();
    if (OpenRunStream(run->path, *in))
        return kStatusOpen;
    uint16_t status = 0;
    {
        // The note is built on the stream and the run. Its scope ends before the stream is handed
        // on below.
        const HeldNote note{*in, run};
        if (!in->Seek(kMH100ChannelCountPos))
            return kStatusData;
        status = ReadChannelBlocks(*in, run, false);
    }
    // This has to wait for the blocks, since integer channels can set both temperature and
    // humidity. The factor 0.01 turns percent into a fraction. A load with failed blocks still
    // gets here.
    run->vapourPressure = SaturationVapourPressure(run->airTemperature) * run->relativeHumidity * 0.01;
    KeepFloatSource(run, std::move(in));
    return status;
}

uint16_t Ravel32::ReadMH703Data(TRunData *run)
{
    auto in = std::make_unique<LegacyStream>();
    if (OpenRunStream(run->path, *in))
        return kStatusOpen;
    uint16_t status = 0;
    {
        const HeldNote note{*in, run};
        status = ReadMH703Prefix(*in, run, false);
        // Blocks are read only if the prefix was whole, because otherwise the cursor is not at the
        // channel count.
        if (status == 0)
            status = ReadChannelBlocks(*in, run, true);
    }
    run->vapourPressure = SaturationVapourPressure(run->airTemperature) * run->relativeHumidity * 0.01;
    KeepFloatSource(run, std::move(in));
    return status;
}

// Takes over the stream. If no channel needs it, it is destroyed on return; otherwise one stream
// serves all such channels.
void Ravel32::KeepFloatSource(TRunData *run, std::unique_ptr<LegacyStream> in)
{
    // The same open file the blocks were read from, so that the samples
    // read later are the bytes the load checked.
    for (const auto &channel : run->floats)
        if (channel->samplesInFile) {
            run->floatSource = std::move(in);
            return;
        }
}

uint16_t Ravel32::ReadChannelBlocks(LegacyStream &in, TRunData *run, bool mh703)
{
    uint16_t channels = 0;
    // The two-byte count is followed by four bytes that are passed over.
    if (!in.U16(channels) || !in.Skip(4))
        return kStatusData;
    uint16_t status = 0;
    for (uint32_t i = 0; i < channels; ++i) {
        uint8_t type = 0;
        if (!in.U8(type))
            return status | kStatusData;
        uint16_t block = 0;
        switch (type) {
        case 1:
            block = ReadIntChannel(in, run);
            break;
        case 2:
            block = ReadRPMChannel(in, run);
            break;
        case 3:
            block = mh703 ? ReadDrumChannelMH703(in, run) : ReadDrumChannelMH100(in, run);
            break;
        case 4:
            block = ReadFloatChannel(in, run);
            break;
        default:
            // MH100 reads on from the byte after an unknown type byte.
            block = mh703 ? kStatusBlock : 0;
            break;
        }
        // Status bits add up, so an MH100 file can report a bad block and still deliver the blocks
        // after it.
        status |= block;
        // MH70x stops at the first failed block; any file stops where its
        // bytes no longer follow the layout.
        if ((mh703 && block) || (block & kStatusData))
            break;
    }
    return status;
}

uint16_t Ravel32::ReadIntChannel(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 76, fixed))
        return kStatusData;
    const uint16_t coefficientCount = U16At(fixed, 74);
    if (in.Remaining() / 8 < coefficientCount)
        return kStatusData;
    std::vector<double> coefficients(coefficientCount);
    for (auto &c : coefficients)
        in.F64(c);
    std::vector<uint8_t> tail;
    if (!TakeFixed(in, 12, tail))
        return kStatusData;
    const uint16_t fullScale = U16At(tail, 0);
    const double rate = F64At(tail, 2);
    const uint16_t n = U16At(tail, 10);
    if (in.Remaining() / 2 < n)
        return kStatusData;
    std::vector<uint16_t> counts(n);
    for (auto &c : counts)
        in.U16(c);
    // Tested before the first division by it. The counts have already been read at this point.
    if (fullScale == 0)
        return kStatusData;

    // Types 256, 257 and 258 set one value of the run each; for other types store does nothing.
    const int32_t type = U16At(fixed, 0);
    auto store = [&](double value) {
        if (type == 256)
            run->airTemperature = value;
        else if (type == 257)
            run->relativeHumidity = value;
        else if (type == 258)
            run->barometricPressure = value;
    };
    // Seven or more samples with a usable rate become a channel of their own. Fewer samples, or a
    // zero rate, only give the run a single value.
    if (n > 6 && rate != 0.0) {
        TIntData &channel = *run->ints[run->AddInt(n)];
        std::copy(fixed.begin(), fixed.begin() + TIntData::kHeaderSize, channel.channelHeader.begin());
        channel.typeCode = type;
        channel.coefficients = coefficients;
        channel.coefficientCount = coefficientCount;
        for (uint32_t i = 0; i < n; ++i) {
            // With full scale 4096, a count of 1024 gives x = 0.25, and coefficients 10 and 40
            // turn that into 20. A count above full scale is marked invalid.
            channel.values[i] =
                counts[i] <= fullScale ? Polynomial(coefficients, static_cast<double>(counts[i]) / fullScale) : kInvalidSample;
            channel.times[i] = i / rate;
        }
        store(AverageFinite(channel.values.data(), n));
    } else {
        // With n = 0 the loop does not run, so nothing is divided by zero and the result is the
        // constant coefficient.
        double mean = 0.0;
        for (uint16_t c : counts)
            mean += static_cast<double>(c) / (static_cast<double>(n) * fullScale);
        store(Polynomial(coefficients, mean));
    }
    return 0;
}

uint16_t Ravel32::ReadRPMChannel(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 110, fixed))
        return kStatusData;
    const uint16_t crankAngle = U16At(fixed, 72);
    double multiplier = U16At(fixed, 98);
    const double tickPeriod = F64At(fixed, 100);
    std::vector<uint32_t> v;
    bool tooShort = false;
    if (!ReadIntervals(in, U16At(fixed, 108), 10, v, tooShort))
        return kStatusData;
    // A short list is no error: the block is passed over and no engine record is added.
    if (tooShort)
        return 0;
    // Zero would be a divisor below. The list has been read by now, so an MH100 file can go on
    // with its next block.
    if (crankAngle == 0)
        return kStatusBlock;
    // An angle of 180 gives 4 pulses, and summing intervals by four leaves one per cycle. An angle
    // of 500 does not divide 720, so its intervals stay as they are and the factor remains 1.44.
    double pulsesPerCycle = 720.0 / crankAngle;
    if (pulsesPerCycle > 1.0 && 720 % crankAngle == 0) {
        Group(v, static_cast<uint32_t>(pulsesPerCycle));
        pulsesPerCycle = 1.0;
    }
    // An odd multiplier is paired up and doubled, which keeps the speed scale. With multiplier 1
    // and one pulse per cycle, an interval of 0.02 gives 6000; two of them give 2 * 120 / 0.04 =
    // 6000.
    if (static_cast<uint32_t>(multiplier) % 2 == 1) {
        Group(v, 2);
        multiplier *= 2.0;
    }
    const std::vector<double> ticks = CumulativeTicks(v);
    TRPMData &engine = *run->rpm[run->AddRPM(static_cast<uint32_t>(v.size()))];
    engine.tickPeriod = tickPeriod;
    // These are the wrapped running sums after grouping, not the intervals from the file.
    engine.rawValues = v;
    // A speed needs two ticks, so index 0 keeps the zeros set by AddRPM. Each time is the middle
    // of its interval.
    for (size_t i = 1; i < v.size(); ++i) {
        engine.time[i] = (ticks[i] + ticks[i - 1]) * 0.5 * tickPeriod;
        // The test uses the wrapped sums, so the sample at a wrap is invalid although its ticks go
        // on rising. It also keeps a zero interval out of the division.
        engine.engineSpeed[i] = (pulsesPerCycle >= 0.1 && v[i] > v[i - 1])
                                    ? multiplier * 120.0 / pulsesPerCycle / ((ticks[i] - ticks[i - 1]) * tickPeriod)
                                    : kInvalidSample;
    }
    DespikeEngineSpeed(engine, run);
    return 0;
}

void Ravel32::DespikeEngineSpeed(TRPMData &record, TRunData *run) const
{
    const uint32_t m = medianWindow;
    if (!run->despikeFlag || m == 0 || m >= record.sampleCount)
        return;
    // On entry the flag asks for filtering; on return it tells whether a value was replaced.
    run->despikeFlag = false;
    const uint32_t half = (m - 1) / 2;
    auto &speed = record.engineSpeed;
    std::vector<double> window(m);
    for (uint32_t k = half; k + half < record.sampleCount; ++k) {
        std::copy_n(speed.begin() + (k - half), m, window.begin());
        std::sort(window.begin(), window.end());
        const double median = window[half];
        const double value = speed[k];
        // A value that is not finite is left as it is, and a zero median cannot serve as a
        // divisor.
        if (!std::isfinite(value) || !std::isfinite(median) || median == 0.0)
            continue;
        // A value is replaced only if it is more than 5 percent off the median and also among the
        // two lowest or two highest of its window. In 2990, 3000, 3010, 3020, 3400 the value 3400
        // is 13 percent off and above 3020, so it becomes 3010.
        const bool outlier = std::fabs(1.0 - value / median) > 0.05;
        const bool atEdge = m >= 2 && (value <= window[1] || value >= window[m - 2]);
        if (outlier && atEdge) {
            speed[k] = median;
            run->despikeFlag = true;
        }
    }
    // The last half samples never stand at the centre of a window and are marked invalid: two of
    // them for m = 5. Those at the start keep their values.
    for (uint32_t i = record.sampleCount - half; i < record.sampleCount; ++i)
        speed[i] = kInvalidSample;
}

namespace {

// The values both drum layouts share, kept in the file's precision until FillDrum narrows some of
// them to float.
struct DrumBlockFields {
    uint32_t ticksPerSpeedInterval = 0;
    double inertia = 0, distance = 0, addedInertia = 0;
    double loss[3] = {};
};

// MH100 uses a shift of 0. MH70x uses 4, because a four-byte serial number comes first and moves
// the later fields up.
DrumBlockFields DrumFields(std::span<const uint8_t> block, size_t shift)
{
    DrumBlockFields f;
    f.ticksPerSpeedInterval = U16At(block, 8 + shift);
    f.inertia = F64At(block, 10 + shift);
    f.distance = F64At(block, 18 + shift);
    f.addedInertia = F64At(block, 26 + shift);
    for (int i = 0; i < 3; ++i)
        f.loss[i] = F64At(block, 34 + shift + 8 * i);
    return f;
}

void FillDrum(TDrumData &drum, const DrumBlockFields &f, double tickPeriod)
{
    drum.ticksPerSpeedInterval = f.ticksPerSpeedInterval;
    drum.inertia = static_cast<float>(f.inertia);
    drum.distancePerSpeedInterval = static_cast<float>(f.distance);
    drum.addedInertia = static_cast<float>(f.addedInertia);
    drum.lossCoefficients.assign(f.loss, f.loss + 3);
    drum.tickPeriod = tickPeriod;
}

} // namespace

uint16_t Ravel32::ReadDrumChannelMH100(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 190, fixed))
        return kStatusData;
    const DrumBlockFields fields = DrumFields(std::span<const uint8_t>(fixed).subspan(72), 0);
    const double tickPeriod = F64At(fixed, 180);
    std::vector<uint32_t> v;
    bool tooShort = false;
    // Unlike an engine block, a list that is too short still adds a drum here, with no samples.
    if (!ReadIntervals(in, U16At(fixed, 188), 10, v, tooShort))
        return kStatusData;
    const std::vector<double> ticks = CumulativeTicks(v);
    TDrumData &drum = *run->drums[run->AddDrum(static_cast<uint32_t>(v.size()))];
    FillDrum(drum, fields, tickPeriod);
    drum.serialText = "N/A";
    drum.rawTicks = v;
    for (size_t i = 0; i < v.size(); ++i)
        drum.tickTime[i] = ticks[i] * tickPeriod;
    // The drum's constants and tick times are filled in before the drum is handed over.
    SpeedFromTicks(drum, drum.ticksPerSpeedInterval, false);
    return 0;
}

uint16_t Ravel32::ReadDrumChannelMH703(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 194, fixed))
        return kStatusData;
    const auto block = std::span<const uint8_t>(fixed).subspan(72);
    const uint32_t serial = U32At(block, 8);
    const DrumBlockFields fields = DrumFields(block, 4);
    const double tickPeriod = F64At(fixed, 184);
    std::vector<uint32_t> v;
    bool tooShort = false;
    // Four values are enough here, against ten for MH100. The tail is skipped even after a short
    // list, so that the next block is found.
    if (!ReadIntervals(in, U16At(fixed, 192), 4, v, tooShort) || !in.Skip(kMH703DrumTail))
        return kStatusData;
    // Zero and negative windows both mean no grouping and select the SpeedFromTicks path below.
    const uint32_t group = drumTabWindow > 0 ? static_cast<uint32_t>(drumTabWindow) : 0;
    if (group > 0)
        Group(v, group);
    const std::vector<double> ticks = CumulativeTicks(v);
    TDrumData &drum = *run->drums[run->AddDrum(static_cast<uint32_t>(v.size()))];
    FillDrum(drum, fields, tickPeriod);
    std::copy(fixed.begin() + 66, fixed.begin() + 70, drum.headerTail.begin());
    drum.serialText = std::to_string(serial);
    drum.rawTicks = v;
    for (size_t i = 0; i < v.size(); ++i)
        drum.tickTime[i] = ticks[i] * tickPeriod;
    if (group == 0) {
        SpeedFromTicks(drum, drum.ticksPerSpeedInterval, false);
    } else {
        // Integer division: 8 ticks with a group of 4 leave 2 summed steps per interval. If the
        // group is larger than the tick count the result is 0, and the loop below leaves all
        // speeds invalid.
        drum.ticksPerSpeedInterval = fields.ticksPerSpeedInterval / group;
        const auto &t = drum.tickTime;
        for (uint32_t i = 0; i < drum.sampleCount; ++i) {
            drum.speed[i] = drum.speedTime[i] = kInvalidSample;
            if (i == 0 || t[i] == t[i - 1] || drum.ticksPerSpeedInterval == 0)
                continue;
            // A distance of 6 over 2 steps is 3 per step, which in 0.1 gives a speed of 30.
            drum.speed[i] = (drum.distancePerSpeedInterval / static_cast<double>(drum.ticksPerSpeedInterval)) /
                            (t[i] - t[i - 1]);
            drum.speedTime[i] = (t[i] + t[i - 1]) * 0.5;
        }
        for (uint32_t i = 1; i < drum.sampleCount; ++i) {
            const double v1 = drum.speed[i], v0 = drum.speed[i - 1];
            const double s1 = drum.speedTime[i], s0 = drum.speedTime[i - 1];
            // The slope between two neighbours is stored at the earlier one. Speeds 30 and 32 at
            // times 1.0 and 1.1 give 20. All four values must be positive, or the sample is
            // invalid.
            drum.acceleration[i - 1] =
                (v1 > 0 && v0 > 0 && s1 > 0 && s0 > 0) ? (v1 - v0) / (s1 - s0) : kInvalidSample;
        }
    }
    // The last sample has no successor to form a slope with. The test keeps an empty drum from
    // indexing at 0 - 1.
    if (drum.sampleCount > 0)
        drum.acceleration[drum.sampleCount - 1] = kInvalidSample;
    return 0;
}

uint16_t Ravel32::ReadFloatChannel(LegacyStream &in, TRunData *run)
{
    std::vector<uint8_t> fixed;
    if (!TakeFixed(in, 92, fixed))
        return kStatusData;
    const double rate = F64At(fixed, 72);
    const std::string name = FixedText(fixed, 80, 10);
    const uint16_t n = U16At(fixed, 90);
    if (in.Remaining() / 4 < n)
        return kStatusData;
    // An empty channel adds no record; the cursor is already at the end of its block.
    if (n == 0)
        return 0;
    const bool leftInFile = run->floatSamplesInFile;
    // With samples left in the file the arrays start empty, and the real count is set by hand
    // below.
    TFloatData &channel = *run->floats[run->AddFloat(leftInFile ? 0 : n)];
    std::copy(fixed.begin(), fixed.begin() + TIntData::kHeaderSize, channel.channelHeader.begin());
    channel.name = "*" + name;
    // The id comes from the bare name, without the star put before the stored one.
    channel.channelId = FloatChannelID(name);
    if (!leftInFile) {
        TakeFloatSamples(in, channel, rate);
        return 0;
    }
    channel.sampleCount = n;
    channel.samplesInFile = true;
    // Position and rate are all that ReadFloatSamples needs later. Until then sampleCount is
    // larger than the empty arrays, so samplesInFile must be looked at before values are used.
    channel.samplesAt = in.Pos();
    channel.sampleRate = rate;
    return in.Skip(static_cast<size_t>(n) * 4) ? 0 : kStatusData;
}

// Both arrays must already hold sampleCount entries.
bool Ravel32::TakeFloatSamples(LegacyStream &in, TFloatData &channel, double rate)
{
    bool whole = true;
    for (uint32_t i = 0; i < channel.sampleCount; ++i) {
        uint32_t bits = 0;
        // The read stands before whole, so it is tried for each sample and one failure still shows
        // in the result.
        whole = in.U32(bits) && whole;
        std::memcpy(&channel.values[i], &bits, 4);
        channel.times[i] = FloatSampleTime(i, rate);
    }
    return whole;
}

uint16_t Ravel32::ReadFloatSamples(TRunData *run, TFloatData &channel)
{
    // Makes a second call harmless: samples already in memory are not read again.
    if (!channel.samplesInFile)
        return 0;
    LegacyStream *in = run ? run->floatSource.get() : nullptr;
    const uint32_t n = channel.sampleCount;
    // Seek must come before Remaining, which counts from the cursor. A null run ends up here as
    // well, through the null stream.
    if (!in || !in->Seek(channel.samplesAt) || in->Remaining() / 4 < n)
        return kStatusData;
    channel.values.assign(n, 0.0f);
    channel.times.assign(n, 0.0);
    if (!TakeFloatSamples(*in, channel, channel.sampleRate)) {
        // The file was cut short since the load: nothing half read is kept.
        std::vector<float>().swap(channel.values);
        // Swapping with an empty vector gives the memory back, which clear need not do. The
        // channel stays marked as in the file.
        std::vector<double>().swap(channel.times);
        return kStatusData;
    }
    // Cleared last, so the channel counts as loaded only once each sample has been read.
    channel.samplesInFile = false;
    return 0;
}
