/*
 * Exercises the run container: how channels, module records, title and notes are laid out and how
 * they come back. Helpers fill a channel and separately assemble the bytes expected for it, so
 * WriteChannel is compared with a record built by hand. The first tests use ReadChannel, which
 * decodes one position at a time from the sections held in the object. Later ones use
 * LoadChannels, which builds channels in one pass and gives up their sections, and LoadSummary,
 * which reads just the descriptive sections. Load with ReadChannel serves as their reference, and
 * a save is refused while the object lacks channels of its file.
 */
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GenericChannel.h"
#include "documents/KVFileRunFile8.h"
#include "platform/bytes/Bytes.h"
#include "tests/documents/DocumentsTestUtil.h"
#include "tests/support/TestEnvironment.h"

using namespace doctest;

namespace {

// A text is a 4-byte length followed by its characters without a terminator, so an empty text
// still takes four bytes.
void AppendText(std::vector<uint8_t> &v, const std::string &s)
{
    AppendLE(v, s.size(), 4);
    v.insert(v.end(), s.begin(), s.end());
}

// bit_cast keeps the bit pattern, where a numeric conversion to an integer would not: 1.0 has to
// go out as 0x3FF0000000000000.
void AppendF64(std::vector<uint8_t> &v, double d)
{
    AppendLE(v, std::bit_cast<uint64_t>(d), 8);
}

void AppendF32(std::vector<uint8_t> &v, float f)
{
    AppendLE(v, std::bit_cast<uint32_t>(f), 4);
}

// The stored ChannelID of kind 8, source words 1..4, type 2, index 1, parameter 5.
std::vector<uint8_t> StoredSpeedId()
{
    // The result has 72 bytes: kind 2, padding 2, set byte 1, padding 3, words 16, text 32, a
    // closing byte with 3 of padding, then 2 + 2 + 4 + 4. The padding is spelled out as zeros
    // because the record is compared byte for byte.
    std::vector<uint8_t> v;
    AppendLE(v, 8, 2);
    AppendLE(v, 0, 2);
    v.push_back(1); // set
    v.insert(v.end(), 3, 0);
    for (uint32_t w : {1u, 2u, 3u, 4u})
        AppendLE(v, w, 4);
    const std::string text = "01000000020000000300000004000000";
    v.insert(v.end(), text.begin(), text.end());
    v.insert(v.end(), 1 + 3, 0);
    AppendLE(v, 2, 2);
    AppendLE(v, 1, 2);
    AppendLE(v, 5, 4);
    AppendLE(v, 0, 4);
    return v;
}

// A channel holding the samples 1.0 @ 10 ms, 2.0 @ 20 ms, 3.0 @ 30 ms.
void FillSpeedChannel(GenericChannel &ch)
{
    // SpeedRecordV2 repeats these values by hand, so a change here needs the same change there.
    ch.Name = "Spd";
    ch.Abbreviation = "S";
    ch.NameID = 0x0102;
    ch.AbbrevID = 0x0304;
    ch.DescID = 0x0506;
    ch.ChanID.Kind = 8;
    ch.ChanID.Source.SetWords(1, 2, 3, 4);
    ch.ChanID.TypeID = 2;
    ch.ChanID.Index = 1;
    ch.ChanID.ParamID = 5;
    ch.Unit = 0x00010003;
    ch.ExceedBehavior = 2;
    ch.SetMaxAllowed(100.0);
    ch.SetMinAllowed(0.0);
    ch.SetHistoryLimit(0);
    // Samples go in from oldest to newest. The last one added, 3.0 at 30 ms, is what LastSample
    // returns after the round trip.
    for (int i = 1; i <= 3; ++i) {
        GenericSample s;
        s.value = i;
        s.time = 10.0 * i;
        ch.AddSample(&s);
    }
    ch.UpdateRate = 10.0f;
    // The two flags together give the flag word 3 of the stored record.
    ch.SetFlags(GenericChannel::kFlagEnabled | GenericChannel::kFlagLoggable);
}

// The version-2 channel record of FillSpeedChannel, from the field table.
std::vector<uint8_t> SpeedRecordV2()
{
    // With these texts the abbreviation starts at 7, the description at 12, the three text ids at
    // 16, the ChanID at 22, the unit at 94, ExceedBehavior at 98, the update rate at 99, the
    // received extremes at 103 and 111, the allowed limits at 119 and 127, the flag word at 135,
    // the sample byte count at 139 and the samples at 143. Tests that patch a record rely on these
    // numbers.
    std::vector<uint8_t> v;
    AppendText(v, "Spd");
    AppendText(v, "S");
    AppendText(v, "");
    AppendLE(v, 0x0102, 2);
    AppendLE(v, 0x0304, 2);
    AppendLE(v, 0x0506, 2);
    const std::vector<uint8_t> id = StoredSpeedId();
    v.insert(v.end(), id.begin(), id.end());
    AppendLE(v, 0x00010003, 4);
    v.push_back(2);
    AppendF32(v, 10.0f);
    AppendF64(v, 3.0);   // MaxReceived
    AppendF64(v, 1.0);   // MinReceived
    AppendF64(v, 100.0); // MaxAllowed
    AppendF64(v, 0.0);   // MinAllowed
    AppendLE(v, 3, 4);   // flag word
    // The count is in bytes, not in samples: three samples of 16 bytes, each a value followed by
    // its time.
    AppendLE(v, 48, 4);
    for (int i = 1; i <= 3; ++i) {
        AppendF64(v, i);
        AppendF64(v, 10.0 * i);
    }
    return v;
}

std::vector<double> HistoryValues(GenericChannel &ch)
{
    std::vector<double> values;
    // First and Next move a position kept by the list itself, so two walks over the same history
    // cannot be nested. The walk starts at the newest sample.
    KVListT<GenericSample> *h = ch.GetHistory();
    for (GenericSample *s = h->First(); s; s = h->Next())
        values.push_back(s->value);
    return values;
}

class RunFile : public ::testing::Test {
protected:
    std::filesystem::path dir = hxrtest::MakeTempDir("runfile");
    std::filesystem::path path = dir / "run.kvl";
    FixedClock clock;

    // Stores raw bytes as a channel section without going through WriteChannel, so a test can
    // offer records of the older version or with wrong lengths. Whatever section the position had
    // is removed first, so that the new one is the one found.
    void PutChannelSection(KVFileRunFile8 &f, uint16_t position, std::vector<uint8_t> bytes)
    {
        f.RemoveSection(31, ZeroSectionName(), position);
        KVFileSection s;
        // Flag 1 is what WriteChannel sets as well; it marks the data to be scrambled in the file.
        s.Flag = 1;
        s.Data = std::move(bytes);
        ASSERT_EQ(f.AddSection(31, ZeroSectionName(), position, s), 0);
    }
};

} // namespace

TEST_F(RunFile, NewContainerHoldsOnlyAVersion2Header)
{
    KVFileRunFile8 f;
    EXPECT_EQ(f.GetKind(), 5u);
    ASSERT_EQ(f.SectionCount(), 1u);
    KVFileSection h;
    ASSERT_EQ(f.FindSection(30, ZeroSectionName(), 0, h), 0);
    // The header has 64 bytes with the version in its first field and zeros for the times and
    // counts.
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 2;
    EXPECT_EQ(h.Data, expected);
    EXPECT_EQ(h.Flag, 0);
    EXPECT_TRUE(f.IsValidVersion());
}

TEST_F(RunFile, HeaderFieldsSitAtTheirOffsets)
{
    KVFileRunFile8 f;
    f.SetLogTimes(1000.5, 61000.25);
    f.SetChannelCount(40);
    f.SetModuleCount(3);
    KVFileSection h;
    ASSERT_EQ(f.FindSection(30, ZeroSectionName(), 0, h), 0);
    // The fields follow one another without alignment: version at 0, start at 4, stop at 12,
    // channel count at 20 and module count at 24. The 38 zeros after byte 26 fill the header up to
    // 64.
    std::vector<uint8_t> expected;
    AppendLE(expected, 2, 4);
    AppendF64(expected, 1000.5);
    AppendF64(expected, 61000.25);
    AppendLE(expected, 40, 4);
    AppendLE(expected, 3, 2);
    expected.insert(expected.end(), 38, 0);
    EXPECT_EQ(h.Data, expected);

    double start = 0, stop = 0;
    EXPECT_EQ(f.GetLogTimes(start, stop), 0);
    EXPECT_EQ(start, 1000.5);
    EXPECT_EQ(stop, 61000.25);
    // Versions 1 and 2 are the valid ones; the values tried here lie below and above them.
    for (uint32_t v : {0u, 3u, 7u}) {
        f.SetVersion(v);
        EXPECT_FALSE(f.IsValidVersion()) << v;
    }
    f.SetVersion(1);
    EXPECT_TRUE(f.IsValidVersion());
    // Without a header there is no version to judge, so the check fails, and the channel count
    // answers 521 and leaves the caller's number as it was.
    f.RemoveSection(30, ZeroSectionName(), 0);
    EXPECT_FALSE(f.IsValidVersion());
    uint32_t count = 9;
    EXPECT_EQ(f.GetChannelCount(count), 521);
    EXPECT_EQ(count, 9u);
}

TEST_F(RunFile, ChannelRecordHasItsFieldsAtTheirOffsets)
{
    KVFileRunFile8 f;
    GenericChannel ch;
    FillSpeedChannel(ch);
    f.WriteChannel(0, ch);
    KVFileSection s;
    ASSERT_EQ(f.FindSection(31, ZeroSectionName(), 0, s), 0);
    EXPECT_EQ(s.Flag, 1) << "channel sections are scrambled";
    const std::vector<uint8_t> expected = SpeedRecordV2();
    // A record has 139 fixed bytes. The texts add 3 + 1 + 0 and the samples 48, which makes 191.
    ASSERT_EQ(expected.size(), 139u + 3 + 1 + 48);
    // Inside the object the data is plain although the flag is set; the next test shows that the
    // scrambling appears in the saved file.
    EXPECT_EQ(s.Data, expected);
    // A few fields by their offsets in this record.
    EXPECT_EQ(GetLE(s.Data, 22, 2), 8u);          // ChanID kind
    EXPECT_EQ(GetLE(s.Data, 94, 4), 0x00010003u); // Unit
    EXPECT_EQ(s.Data[98], 2);                     // ExceedBehavior
    EXPECT_EQ(GetLE(s.Data, 135, 4), 3u);         // flag word
    EXPECT_EQ(GetLE(s.Data, 139, 4), 48u);        // sample byte count
    EXPECT_EQ(GetLE(s.Data, 143, 8), std::bit_cast<uint64_t>(1.0)) << "oldest sample first";
}

TEST_F(RunFile, ChannelReadsBackNewestFirstThroughTheFile)
{
    {
        KVFileRunFile8 f;
        GenericChannel ch;
        FillSpeedChannel(ch);
        f.WriteChannel(0, ch);
        f.SetChannelCount(1);
        ASSERT_EQ(f.Save(path), 0);
    }
    const std::vector<uint8_t> raw = ReadAll(path);
    const int e = FindEntry(raw, 31, 0);
    ASSERT_GE(e, 0);
    // The last field of a table entry holds the section's offset. There lie four length bytes,
    // then the flag at off + 4, then the data from off + 5.
    const size_t off = GetLE(raw, 12 + 42 * e + 38, 4);
    EXPECT_EQ(raw[off + 4], 1);
    const std::vector<uint8_t> plain = SpeedRecordV2();
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), raw.begin() + off + 5)) << "stored scrambled";

    KVFileRunFile8 f;
    f.FileName = path;
    ASSERT_EQ(f.Load(), 0);
    ASSERT_TRUE(f.IsValidVersion());
    GenericChannel back;
    ASSERT_EQ(f.ReadChannel(0, back), 0);
    EXPECT_EQ(back.Name, "Spd");
    EXPECT_EQ(back.Abbreviation, "S");
    EXPECT_EQ(back.Description, "");
    EXPECT_EQ(back.NameID, 0x0102);
    EXPECT_EQ(back.DescID, 0x0506);
    EXPECT_EQ(back.ChanID.Kind, 8);
    EXPECT_EQ(back.ChanID.Source.GetText(), "01000000020000000300000004000000");
    EXPECT_EQ(back.ChanID.ParamID, 5u);
    EXPECT_EQ(back.Unit, 0x00010003u);
    EXPECT_EQ(back.ExceedBehavior, 2);
    EXPECT_EQ(back.UpdateRate, 10.0f);
    EXPECT_EQ(back.GetMaxAllowed(), 100.0);
    EXPECT_EQ(back.GetMinAllowed(), 0.0);
    EXPECT_EQ(back.GetFlags(), 3u);
    ASSERT_NE(back.LastSample(), nullptr);
    EXPECT_EQ(back.LastSample()->value, 3.0);
    EXPECT_EQ(back.LastSample()->time, 30.0);
    // The file stores the samples oldest first, while the history is walked from the newest, so
    // the order comes out reversed.
    EXPECT_EQ(HistoryValues(back), (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_EQ(back.GetMaxValue(), 3.0);
    EXPECT_EQ(back.GetMinValue(), 1.0);

    GenericChannel other;
    EXPECT_EQ(f.ReadChannel(1, other), 521);
}

TEST_F(RunFile, StoredReceivedExtremesAreIgnored)
{
    KVFileRunFile8 f;
    std::vector<uint8_t> rec = SpeedRecordV2();
    // 103 and 111 are the received maximum and minimum. ReadChannel has to derive both from the
    // samples, 3.0 and 1.0 here, so the 999 and -999 planted in the record must not surface.
    PutLE(rec, 103, std::bit_cast<uint64_t>(999.0), 8);
    PutLE(rec, 111, std::bit_cast<uint64_t>(-999.0), 8);
    PutChannelSection(f, 0, rec);
    GenericChannel back;
    ASSERT_EQ(f.ReadChannel(0, back), 0);
    EXPECT_EQ(back.GetMaxValue(), 3.0);
    EXPECT_EQ(back.GetMinValue(), 1.0);
}

TEST_F(RunFile, Version1RecordTakesFourFlagBytesAndNoFlagWord)
{
    KVFileRunFile8 f;
    f.SetVersion(1);
    std::vector<uint8_t> v;
    AppendText(v, "Spd");
    AppendText(v, "S");
    AppendText(v, "");
    AppendLE(v, 0x0102, 2);
    AppendLE(v, 0x0304, 2);
    AppendLE(v, 0x0506, 2);
    const std::vector<uint8_t> id = StoredSpeedId();
    v.insert(v.end(), id.begin(), id.end());
    AppendLE(v, 0x00010003, 4);
    v.push_back(2);
    // In version 1 these four bytes stand before the update rate, and no 4-byte flag word follows
    // the limits. The two differences cancel out, so the record has the same 191 bytes as in
    // version 2 and its sample byte count is again at 139. The 5 checks that a non-zero byte other
    // than 1 counts as set.
    v.insert(v.end(), {1, 5, 0, 1}); // Enabled, Loggable (non-zero), not Paused, FromFile
    AppendF32(v, 10.0f);
    AppendF64(v, 3.0);
    AppendF64(v, 1.0);
    AppendF64(v, 100.0);
    AppendF64(v, 0.0);
    AppendLE(v, 48, 4);
    for (int i = 1; i <= 3; ++i) {
        AppendF64(v, i);
        AppendF64(v, 10.0 * i);
    }
    ASSERT_EQ(v.size(), 139u + 4 + 48);
    PutChannelSection(f, 2, v);

    GenericChannel back;
    // Frozen is set beforehand, so the 0 in the third flag byte must be seen to clear it and not
    // merely match a default.
    back.SetFrozen(true);
    ASSERT_EQ(f.ReadChannel(2, back), 0);
    EXPECT_TRUE(back.IsActive());
    EXPECT_TRUE(back.IsLongHistory());
    EXPECT_FALSE(back.IsFrozen());
    EXPECT_TRUE(back.IsRecorded());
    EXPECT_EQ(back.Unit, 0x00010003u);
    EXPECT_EQ(back.UpdateRate, 10.0f);
    EXPECT_EQ(back.GetMaxAllowed(), 100.0);
    EXPECT_EQ(HistoryValues(back), (std::vector<double>{3.0, 2.0, 1.0}));
}

TEST_F(RunFile, ChannelWithoutSamplesAndRewrittenPositions)
{
    KVFileRunFile8 f;
    GenericChannel empty;
    empty.Name = "Empty";
    f.WriteChannel(4, empty);
    KVFileSection s;
    ASSERT_EQ(f.FindSection(31, ZeroSectionName(), 4, s), 0);
    // The 5 is the length of the name Empty. With no samples the record ends at its sample byte
    // count, which is why the last four bytes must be 0.
    EXPECT_EQ(s.Length(), 139u + 5);
    EXPECT_EQ(GetLE(s.Data, s.Data.size() - 4, 4), 0u);

    GenericChannel full;
    FillSpeedChannel(full);
    f.WriteChannel(4, full); // replaces
    size_t count = 0;
    // Writing to a used position has to replace the section; a second one with the same type and
    // index would leave it open which of them a read finds.
    for (const KVFileToCEntry &e : f.Entries())
        count += e.Type == 31 && e.Index == 4;
    EXPECT_EQ(count, 1u);

    GenericChannel back;
    ASSERT_EQ(f.ReadChannel(4, back), 0);
    EXPECT_EQ(back.Name, "Spd");
    // The channel read into still holds three samples from the read before. Reading an empty
    // record must clear them instead of leaving them in place.
    f.WriteChannel(4, empty);
    ASSERT_EQ(f.ReadChannel(4, back), 0);
    EXPECT_EQ(back.GetHistory()->Count(), 0);
    EXPECT_EQ(back.LastSample(), nullptr);
}

TEST_F(RunFile, ChannelReadWithoutHeaderOrOfUnknownVersion)
{
    KVFileRunFile8 f;
    GenericChannel ch;
    FillSpeedChannel(ch);
    f.WriteChannel(0, ch);
    // The version in the header decides how a record is decoded, so an intact section is still
    // refused, with 519, under version 3. Once the header is removed the answer is 521, and in
    // neither case is a field of the channel set.
    f.SetVersion(3);
    GenericChannel back;
    EXPECT_EQ(f.ReadChannel(0, back), 519);
    f.RemoveSection(30, ZeroSectionName(), 0);
    EXPECT_EQ(f.ReadChannel(0, back), 521);
    EXPECT_EQ(back.Name, "");
}

// Channel sections that claim more than they hold: refused with 514, the
// channel untouched, nothing read past the section.
TEST_F(RunFile, MalformedChannelSectionGives514AndLeavesTheChannel)
{
    const std::vector<uint8_t> good = SpeedRecordV2();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> v = good;
        PutLE(v, 0, 0xFFFFFFF0u, 4);
        cases.push_back({"name length past the end", v});
    }
    {
        std::vector<uint8_t> v = good;
        // 7 is where the abbreviation's length starts, behind the 4 + 3 bytes of the name.
        PutLE(v, 7, 1000, 4);
        cases.push_back({"abbreviation length past the end", v});
    }
    {
        std::vector<uint8_t> v = good;
        // A sample takes 16 bytes, so 47 would end in the middle of the third one.
        PutLE(v, 139, 47, 4);
        cases.push_back({"sample bytes not a whole sample", v});
    }
    {
        std::vector<uint8_t> v = good;
        // 0xFFFFFFF0 is a multiple of 16, so a check for whole samples lets it through and the
        // length check has to refuse it. Added to 143 in 32 bits it would wrap round to 127, which
        // looks like a place inside the section.
        PutLE(v, 139, 0xFFFFFFF0u, 4);
        cases.push_back({"sample bytes past the end", v});
    }
    // Cuts the record at each length up to 150, which covers every field in front of the samples,
    // and then at 166 and 182. The full 191 bytes are not among the cuts, since that record is
    // valid.
    for (size_t n = 0; n < good.size(); n += (n < 150 ? 1 : 16))
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + n)});

    for (const Case &c : cases) {
        KVFileRunFile8 f;
        PutChannelSection(f, 0, c.bytes);
        GenericChannel back;
        // The preset name and unit show that the whole record is checked before the first field of
        // the channel is set.
        back.Name = "kept";
        back.Unit = 77;
        EXPECT_EQ(f.ReadChannel(0, back), 514) << c.what << " (" << c.bytes.size() << " bytes)";
        EXPECT_EQ(back.Name, "kept");
        EXPECT_EQ(back.Unit, 77u);
        EXPECT_EQ(back.GetHistory()->Count(), 0);
    }
}

TEST_F(RunFile, ModuleRecordsAreScrambledAtTheirFixedLengths)
{
    KVFileRunFile8 f;
    std::array<uint8_t, 252> header{};
    // Offset 56 holds the module's kind, which RecordSectionOfKind turns into the section type of
    // that module's own record: 4 gives 48 further down.
    header[56] = 4; // air/fuel
    f.SetModuleInfo(1, header);
    std::array<uint8_t, 262> afr{};
    afr[0] = 1;   // its position
    // The last byte of this record is the number of raw buffers, which GetAirfuelRawCount reads.
    // The drum record keeps its count in its last byte too, at 661.
    afr[261] = 6; // buffers
    f.SetAirfuelRecord(1, afr);
    f.SetAirfuelRawInfo(1, 5, 0x11223344, 0x55667788);
    std::array<uint8_t, 662> drum{};
    drum[661] = 200; // a damaged count
    f.SetDrumRecord(2, drum);
    std::array<uint8_t, 14> drumInfo{};
    drumInfo[4] = 3;
    f.SetDrumRawInfo(2, 18, drumInfo);
    f.SetDrumRawData(2, 18, std::vector<uint8_t>{1, 2, 3});
    f.SetAtmoRecord(3, std::array<uint8_t, 138>{});
    f.SetComRecord(4, std::array<uint8_t, 201>{});
    f.SetPendantRecord(5, std::array<uint8_t, 130>{});
    f.SetRPMRecord(6, std::array<uint8_t, 259>{});
    f.SetRPMRawInfo(6, 0, 1, 2);
    f.SetRPMRawData(6, 0, std::vector<uint8_t>(1000, 0xAB));

    // index is the module's position, while sub is the sensor or buffer and goes into the
    // section's name. This is how one module can own several sections of the same type.
    struct Expect {
        uint32_t type;
        uint16_t index;
        uint8_t sub;
        uint32_t length;
    };
    const Expect expected[] = {{44, 1, 0, 252}, {48, 1, 0, 262}, {49, 1, 5, 8},  {54, 2, 0, 662},
                               {56, 2, 18, 14}, {57, 2, 18, 3},  {51, 3, 0, 138}, {52, 4, 0, 201},
                               {58, 5, 0, 130}, {59, 6, 0, 259}, {60, 6, 0, 8},   {61, 6, 0, 1000}};
    for (const Expect &x : expected) {
        KVFileSection s;
        ASSERT_EQ(f.FindSection(x.type, SubSectionName(x.sub), x.index, s), 0) << x.type;
        EXPECT_EQ(s.Length(), x.length) << x.type;
        EXPECT_EQ(s.Flag, 1) << x.type;
    }
    ASSERT_EQ(f.Save(path), 0);

    KVFileRunFile8 g;
    g.FileName = path;
    ASSERT_EQ(g.Load(), 0);
    std::array<uint8_t, 252> h{};
    ASSERT_EQ(g.GetModuleInfo(1, h), 0);
    EXPECT_EQ(KVFileRunFile8::RecordSectionOfKind(GetU16LE(h, 56)), 48u);
    std::array<uint8_t, 8> info{};
    ASSERT_EQ(g.GetAirfuelRawInfo(1, 5, info), 0);
    // The two numbers passed to SetAirfuelRawInfo are stored one after the other with the lowest
    // byte first, which makes the 8 bytes of section 49.
    EXPECT_EQ(GetU32LE(info, 0), 0x11223344u);
    EXPECT_EQ(GetU32LE(info, 4), 0x55667788u);
    EXPECT_EQ(g.GetAirfuelRawInfo(1, 4, info), 521);

    uint8_t count = 0;
    EXPECT_EQ(g.GetAirfuelRawCount(1, count), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(g.GetDrumRawCount(2, count), 0);
    EXPECT_EQ(count, 19) << "a damaged count is clamped to the drum's 19 buffers";
    // The count is taken from the module's record, which is all zeros here, and not from the raw
    // data that does exist for buffer 0.
    EXPECT_EQ(g.GetRPMRawCount(6, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g.GetRPMRawCount(7, count), 521);

    // The data getters fill a buffer that must already have the stored length, so the size has to
    // be known before the call.
    std::vector<uint8_t> data(3, 0);
    EXPECT_EQ(g.GetDrumRawData(2, 18, data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
    std::vector<uint8_t> rpm(1000, 0);
    EXPECT_EQ(g.GetRPMRawData(6, 0, rpm), 0);
    EXPECT_EQ(rpm, std::vector<uint8_t>(1000, 0xAB));

    std::array<uint8_t, 130> kind7{};
    EXPECT_EQ(g.GetKind7Record(1, kind7), 521);
    EXPECT_EQ(KVFileRunFile8::RecordSectionOfKind(2), 0u);
    EXPECT_EQ(KVFileRunFile8::RecordSectionOfKind(11), 47u);
}

TEST_F(RunFile, DataGetterWithAWrongLengthAnswers25AndCopiesNothing)
{
    KVFileRunFile8 f;
    f.SetAirfuelRawData(1, 2, std::vector<uint8_t>{9, 8, 7, 6});
    // An empty, a shorter and a longer buffer are tried against the four stored bytes. The fill
    // value 0x55 shows that not even the part that would fit is copied.
    for (size_t expected : {0u, 3u, 5u}) {
        std::vector<uint8_t> buffer(expected, 0x55);
        EXPECT_EQ(f.GetAirfuelRawData(1, 2, buffer), 25) << expected;
        EXPECT_EQ(buffer, std::vector<uint8_t>(expected, 0x55));
    }
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_EQ(f.GetAirfuelRawData(1, 3, buffer), 521) << "another sensor";
    EXPECT_EQ(f.GetAirfuelRawData(2, 2, buffer), 521) << "another module";
    EXPECT_EQ(f.GetAirfuelRawData(1, 2, buffer), 0);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(RunFile, TitleAndNotesAreStoredPlain)
{
    KVFileRunFile8 f;
    f.SetTitle("Baseline pull");
    f.SetNotes("94 octane\r\n3rd gear");
    KVFileSection s;
    ASSERT_EQ(f.FindSection(33, ZeroSectionName(), 0, s), 0);
    // Flag 0 means that the text lies readable in the file, unlike the channel and module sections
    // with flag 1.
    EXPECT_EQ(s.Flag, 0);
    EXPECT_EQ(std::string(s.Data.begin(), s.Data.end()), "Baseline pull");
    std::string text;
    EXPECT_EQ(f.GetNotes(text), 0);
    EXPECT_EQ(text, "94 octane\r\n3rd gear");
}

namespace {

// Everything ReadChannel sets, side by side, samples and all.
void ExpectSameChannel(GenericChannel &a, GenericChannel &b, const std::string &what)
{
    EXPECT_EQ(a.Name, b.Name) << what;
    EXPECT_EQ(a.Abbreviation, b.Abbreviation) << what;
    EXPECT_EQ(a.Description, b.Description) << what;
    EXPECT_EQ(a.NameID, b.NameID) << what;
    EXPECT_EQ(a.AbbrevID, b.AbbrevID) << what;
    EXPECT_EQ(a.DescID, b.DescID) << what;
    EXPECT_EQ(a.ChanID.Kind, b.ChanID.Kind) << what;
    EXPECT_EQ(a.ChanID.TypeID, b.ChanID.TypeID) << what;
    EXPECT_EQ(a.ChanID.Source.GetText(), b.ChanID.Source.GetText()) << what;
    EXPECT_EQ(a.Unit, b.Unit) << what;
    EXPECT_EQ(a.ExceedBehavior, b.ExceedBehavior) << what;
    // Bit for bit: a version-1 reading of version-2 bytes gives NaNs.
    EXPECT_EQ(std::bit_cast<uint32_t>(a.UpdateRate), std::bit_cast<uint32_t>(b.UpdateRate)) << what;
    EXPECT_EQ(a.GetFlags(), b.GetFlags()) << what;
    // Member pointers run one comparison over four getters. The bits are compared because a NaN is
    // never equal to itself, so equal channels could otherwise fail.
    for (auto get : {&GenericChannel::GetMaxAllowed, &GenericChannel::GetMinAllowed, &GenericChannel::GetMaxValue,
                     &GenericChannel::GetMinValue})
        EXPECT_EQ(std::bit_cast<uint64_t>((a.*get)()), std::bit_cast<uint64_t>((b.*get)())) << what;
    EXPECT_EQ(a.GetHistory()->Limit(), b.GetHistory()->Limit()) << what;
    // This has to be an ASSERT: rb gets its size from the history of a, so the records of b fit
    // into it only when both hold the same number.
    ASSERT_EQ(a.GetHistory()->Size(), b.GetHistory()->Size()) << what;
    std::vector<uint8_t> ra(16 * a.GetHistory()->Size()), rb(ra.size());
    a.GetHistory()->WriteRecordsTailFirst(ra.data());
    b.GetHistory()->WriteRecordsTailFirst(rb.data());
    EXPECT_EQ(ra, rb) << what;
}

// A run of channels of 0, 3, 4095, 4097, 20000 and 40000 samples (across the
// history's blocks and the load's 512 KiB pieces, more sections than are
// decoded side by side), one with long texts, beside module records, title
// and notes, saved in the given run version.
void SaveMixedRun(const std::filesystem::path &path, uint32_t version)
{
    KVFileRunFile8 f;
    // At 16 bytes a sample, 40000 samples make 640000 bytes, more than one piece of 524288, while
    // 4095 and 4097 lie on either side of 4096.
    const int sizes[] = {0, 3, 4095, 4097, 20000, 40000};
    uint16_t position = 0;
    for (int n : sizes) {
        GenericChannel ch;
        FillSpeedChannel(ch);
        ch.Name = "Channel " + std::to_string(n);
        if (n == 4097)
            ch.Description = std::string(70000, 'd');
        // Gives each channel an identifier of its own, so one that is built at the wrong position
        // fails the comparison.
        ch.ChanID.TypeID = position;
        // FillSpeedChannel leaves three samples behind; without this each channel would have three
        // more than its size in the list.
        ch.GetHistory()->Clear(true);
        for (int i = 0; i < n; ++i) {
            GenericSample s{std::sin(i * 0.01) * (position + 1), i * 10.0};
            ch.AddSample(&s);
        }
        ch.SetSamples(nullptr);
        // The position moves on here, so the drum records below get positions 1 to 6 beside the
        // channels 0 to 5, and the final value of 6 serves as the count.
        f.WriteChannel(position++, ch);
        std::array<uint8_t, KVFileRunFile8::kDrumRecordSize> drum{};
        drum[0] = static_cast<uint8_t>(position);
        f.SetDrumRecord(position, drum);
    }
    f.SetChannelCount(position);
    f.SetModuleCount(position);
    f.SetTitle("Mixed");
    f.SetNotes("notes");
    // Set after the records are written, so version 1 here means version-2 records under a
    // version-1 header. Both forms have the same length and keep the sample byte count in the same
    // place, so the samples still read correctly while flags, rate and limits come out as other
    // values. For the comparison it matters only that both ways of loading give the same.
    f.SetVersion(version);
    ASSERT_EQ(f.Save(path), 0);
}

} // namespace

// One pass over the file gives the channels that Load and ReadChannel give,
// on one thread and on several, for both run versions; the other sections
// stay readable, the built ones are gone and the object will not save.
TEST_F(RunFile, LoadChannelsGivesWhatLoadAndReadChannelGive)
{
    for (uint32_t version : {2u, 1u}) {
        SaveMixedRun(path, version);
        const std::vector<uint8_t> saved = ReadAll(path);
        KVFileRunFile8 reference;
        reference.FileName = path;
        ASSERT_EQ(reference.Load(), 0);
        for (unsigned threads : {1u, 2u, 4u}) {
            // The number of threads belongs to the class and not to one object, so it outlives the
            // test unless it is put back to 0 at the end.
            KVFileBase::SetWorkerThreads(threads);
            const std::string what = "version " + std::to_string(version) + ", threads " + std::to_string(threads);
            KVFileRunFile8 f;
            f.FileName = path;
            std::vector<std::unique_ptr<GenericChannel>> channels;
            ASSERT_EQ(f.LoadChannels(channels), 0) << what;
            ASSERT_EQ(channels.size(), 6u) << what;
            for (uint16_t p = 0; p < channels.size(); ++p) {
                ASSERT_TRUE(channels[p]) << what << " position " << p;
                GenericChannel expected;
                ASSERT_EQ(reference.ReadChannel(p, expected), 0);
                ExpectSameChannel(*channels[p], expected, what + " position " + std::to_string(p));
                GenericChannel again;
                EXPECT_EQ(f.ReadChannel(p, again), 521) << "the section went into the channel";
            }
            // The checksum gathered while the channels are built has to equal the one from a whole
            // load.
            EXPECT_EQ(f.GetChecksum(), reference.GetChecksum());
            std::string title;
            EXPECT_EQ(f.GetTitle(title), 0);
            EXPECT_EQ(title, "Mixed");
            std::array<uint8_t, KVFileRunFile8::kDrumRecordSize> drum{};
            EXPECT_EQ(f.GetDrumRecord(3, drum), 0);
            EXPECT_EQ(drum[0], 3);
            EXPECT_EQ(f.SaveCurrent(), 515) << "a save would drop the channels";
            EXPECT_EQ(ReadAll(path), saved);
            // Loading the same object again must also lift the refusal to save, since it brings
            // the channel sections back.
            ASSERT_EQ(f.Load(), 0);
            GenericChannel back;
            EXPECT_EQ(f.ReadChannel(4, back), 0) << "a plain Load keeps every section again";
            // This rewrites the file that the next thread count loads. The comparisons with saved
            // and with the reference's checksum hold there only because the save produces the same
            // bytes again, save time included.
            EXPECT_EQ(f.SaveCurrent(), 0);
        }
    }
    KVFileBase::SetWorkerThreads(0);
}

// The samples can come side by side in rows of their own instead of the
// histories: the same samples, the same channel fields and extremes, the same
// answer for a damaged file.
TEST_F(RunFile, LoadChannelsIntoRowsGivesTheSameSamplesSideBySide)
{
    for (uint32_t version : {2u, 1u}) {
        SaveMixedRun(path, version);
        KVFileRunFile8 reference;
        reference.FileName = path;
        ASSERT_EQ(reference.Load(), 0);
        for (unsigned threads : {1u, 4u}) {
            KVFileBase::SetWorkerThreads(threads);
            const std::string what = "version " + std::to_string(version) + ", threads " + std::to_string(threads);
            KVFileRunFile8 f;
            f.FileName = path;
            std::vector<std::unique_ptr<GenericChannel>> channels;
            std::vector<std::vector<GenericSample>> rows;
            ASSERT_EQ(f.LoadChannels(channels, rows), 0) << what;
            ASSERT_EQ(channels.size(), 6u) << what;
            ASSERT_EQ(rows.size(), 6u) << what;
            for (uint16_t p = 0; p < channels.size(); ++p) {
                const std::string at = what + " position " + std::to_string(p);
                ASSERT_TRUE(channels[p]) << at;
                GenericChannel expected;
                ASSERT_EQ(reference.ReadChannel(p, expected), 0);
                // The channel's own history stays empty because the samples went into the row, yet
                // the extremes below are already worked out.
                EXPECT_EQ(channels[p]->GetHistory()->Size(), 0u) << at;
                EXPECT_EQ(channels[p]->GetMaxValue(), expected.GetMaxValue()) << at;
                EXPECT_EQ(channels[p]->GetMinValue(), expected.GetMinValue()) << at;
                // Oldest first, as the history holds them from its tail.
                auto history = std::make_unique<SampleHistory>();
                // Adding from the oldest on makes the last sample added the newest, which gives
                // the order of a history read by ReadChannel.
                for (const GenericSample &s : rows[p])
                    history->AddNewest(s);
                // release gives up ownership, so the history belongs to the channel from here on.
                // With it in place the full comparison can run.
                channels[p]->SetSamples(history.release());
                ExpectSameChannel(*channels[p], expected, at);
            }
        }
    }
    KVFileBase::SetWorkerThreads(0);

    // Damage in a channel's samples: refused as the histories' load refuses it.
    SaveMixedRun(path, 2);
    std::vector<uint8_t> bytes = ReadAll(path);
    const int big = FindEntry(bytes, 31, 4);
    ASSERT_GE(big, 0);
    // The channel at position 4 has 20000 samples or 320000 bytes, so byte 300000 of its data lies
    // among the samples.
    bytes[static_cast<size_t>(GetLE(bytes, 12 + 42 * big + 38, 4)) + 5 + 300000] ^= 0x40;
    WriteAll(path, bytes);
    KVFileRunFile8 histories, rowsToo;
    histories.FileName = rowsToo.FileName = path;
    std::vector<std::unique_ptr<GenericChannel>> a, b;
    std::vector<std::vector<GenericSample>> rows;
    // The two forms are compared with each other, so the test does not depend on which error code
    // the damage leads to.
    const uint16_t expected = histories.LoadChannels(a);
    EXPECT_NE(expected, 0);
    EXPECT_EQ(rowsToo.LoadChannels(b, rows), expected);
}

// A damaged file answers as Load answers it and gives no channel: the
// checksum taken while the channels are built covers every byte, read or not.
TEST_F(RunFile, LoadChannelsAnswersDamageAsLoadDoes)
{
    SaveMixedRun(path, 2);
    const std::vector<uint8_t> good = ReadAll(path);
    const int big = FindEntry(good, 31, 4);
    const int small = FindEntry(good, 31, 1);
    const int drum = FindEntry(good, 54, 2);
    ASSERT_GE(big, 0);
    ASSERT_GE(small, 0);
    ASSERT_GE(drum, 0);
    // Turns a table position into the offset of the section's length prefix; the data starts 5
    // bytes further on.
    const auto at = [&](int entry) { return static_cast<size_t>(GetLE(good, 12 + 42 * entry + 38, 4)); };
    struct Case {
        const char *what;
        size_t offset;
        bool reseal;
    };
    // Without resealing the stored checksum no longer matches the bytes. The two resealed cases
    // have a matching one again, so the section offset and the container version have to be
    // refused on their own account. Offset 40 lies in the first table entry, which spans bytes 12
    // to 53.
    const Case cases[] = {
        {"a sample byte of a large channel", at(big) + 5 + 300000, false},
        {"the last sample byte of a channel", at(small) + 5 + 139 + 3 + 48 + 8 - 1, false},
        {"a text byte of a channel", at(small) + 5 + 4, false},
        {"a channel's length prefix", at(small) + 1, false},
        {"a module record byte", at(drum) + 5 + 10, false},
        {"the table of contents", 12 + 42 * 2 + 5, false},
        {"the first table entry, so that no channel is built", 40, false},
        {"the trailer", good.size() - 1, false},
        {"a section offset, resealed", 12 + 42 * static_cast<size_t>(small) + 38, true},
        {"the container version, resealed", 4, true},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] ^= 0x40;
        if (c.reseal)
            Reseal(bad);
        WriteAll(path, bad);
        KVFileRunFile8 reference;
        reference.FileName = path;
        const uint16_t expected = reference.Load();
        EXPECT_NE(expected, 0) << c.what;
        for (unsigned threads : {1u, 4u}) {
            KVFileBase::SetWorkerThreads(threads);
            KVFileRunFile8 f;
            f.FileName = path;
            // Starting with two empty slots shows that a failing load clears the vector instead of
            // leaving what it held.
            std::vector<std::unique_ptr<GenericChannel>> channels(2);
            EXPECT_EQ(f.LoadChannels(channels), expected) << c.what << ", threads " << threads;
            EXPECT_TRUE(channels.empty()) << c.what;
        }
    }
    KVFileBase::SetWorkerThreads(0);
    // The cuts end before and inside the 12 bytes of file start, inside the first table entry,
    // halfway through and one byte before the end.
    for (size_t n : {size_t{0}, size_t{3}, size_t{40}, good.size() / 2, good.size() - 1}) {
        WriteAll(path, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        KVFileRunFile8 reference, f;
        reference.FileName = f.FileName = path;
        std::vector<std::unique_ptr<GenericChannel>> channels;
        EXPECT_EQ(f.LoadChannels(channels), reference.Load()) << "cut to " << n;
        EXPECT_TRUE(channels.empty());
    }
}

// Positions without a section the builder can use get no channel: a
// malformed section stays in the file object for ReadChannel to refuse, and
// a run of an unknown version builds nothing at all.
TEST_F(RunFile, LoadChannelsLeavesWhatItCannotBuildToReadChannel)
{
    {
        KVFileRunFile8 f;
        GenericChannel ch;
        FillSpeedChannel(ch);
        f.WriteChannel(0, ch);
        std::vector<uint8_t> bad = SpeedRecordV2();
        PutLE(bad, 139, 0xFFFFFFF0u, 4); // samples past the section
        PutChannelSection(f, 1, bad);
        f.WriteChannel(3, ch); // at the count: not a channel of the run
        f.SetChannelCount(3);
        ASSERT_EQ(f.Save(path), 0);
    }
    KVFileRunFile8 f;
    f.FileName = path;
    std::vector<std::unique_ptr<GenericChannel>> channels;
    // The answer is 0 in spite of the malformed section, because the file as a whole is sound. A
    // position that could not be built shows as an empty pointer, so callers have to test each one
    // before using it.
    ASSERT_EQ(f.LoadChannels(channels), 0);
    ASSERT_EQ(channels.size(), 3u);
    ASSERT_TRUE(channels[0]);
    EXPECT_EQ(HistoryValues(*channels[0]), (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_FALSE(channels[1]) << "damaged section";
    EXPECT_FALSE(channels[2]) << "no section";
    GenericChannel back;
    EXPECT_EQ(f.ReadChannel(1, back), 514);
    EXPECT_EQ(f.ReadChannel(3, back), 0) << "the section past the count is kept";

    {
        KVFileRunFile8 g;
        g.FileName = path;
        ASSERT_EQ(g.Load(), 0);
        // Changes the header alone; the channel sections are saved again as they were loaded.
        g.SetVersion(3);
        ASSERT_EQ(g.SaveCurrent(), 0);
    }
    // The vector still holds three entries from the load before, so this also shows that it is
    // emptied when nothing is built.
    ASSERT_EQ(f.LoadChannels(channels), 0);
    EXPECT_TRUE(channels.empty());
    // 519 and not 521: the section is still in the object, and just the version keeps it from
    // being read.
    EXPECT_EQ(f.ReadChannel(0, back), 519);
    EXPECT_EQ(f.SaveCurrent(), 0) << "nothing was built, nothing is missing";
}

// The summary of a run (header, save time, title, notes) is read from those
// sections alone: no byte of a channel or module section is read, however
// long the run, and what is read equals what a whole Load gives.
TEST_F(RunFile, SummaryReadNeverReadsAChannelSection)
{
    SaveMixedRun(path, 2);
    const std::vector<uint8_t> bytes = ReadAll(path);
    KVFileRunFile8 whole;
    whole.FileName = path;
    ASSERT_EQ(whole.Load(), 0);

    // Where every section the summary must not touch lies, prefix included.
    std::vector<std::pair<uint64_t, uint64_t>> forbidden;
    int channelSections = 0;
    // Header, save time, title and notes (30, 32, 33 and 34) may be read. Each other section
    // becomes a half-open range that starts at its length prefix and ends after 5 bytes of prefix
    // and flag plus the data.
    for (const KVFileToCEntry &e : whole.Entries()) {
        if (e.Type == 30 || e.Type == 32 || e.Type == 33 || e.Type == 34)
            continue;
        channelSections += e.Type == 31;
        const uint64_t length = GetLE(bytes, e.Offset, 4);
        forbidden.emplace_back(e.Offset, e.Offset + 5 + length);
    }
    ASSERT_EQ(channelSections, 6);

    std::vector<std::pair<uint64_t, uint64_t>> reads;
    KVByteSource source;
    source.size = bytes.size();
    source.read = [&](uint64_t offset, uint8_t *out, size_t n) {
        // Noted before the range check, so that an attempt to read past the end is recorded as
        // well.
        reads.emplace_back(offset, offset + n);
        if (offset + n > bytes.size())
            return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return true;
    };
    KVFileRunFile8 summary;
    summary.FileName = path;
    ASSERT_EQ(summary.LoadSummary(source), 0);
    uint64_t total = 0;
    for (const auto &[from, to] : reads) {
        total += to - from;
        // Two half-open ranges are apart when one ends no later than the other begins, so a read
        // may touch the edge of a section but not enter it.
        for (const auto &[start, end] : forbidden)
            EXPECT_TRUE(to <= start || from >= end) << "read [" << from << ", " << to << ") inside a section";
    }
    // The table has 16 entries, for six channels, six drum records and the four wanted sections,
    // which gives 12 + 16 * 42 = 684 bytes. The wanted sections add a little over 200, so 2000
    // leaves room to spare, while one of the large channels would go far beyond it.
    EXPECT_LT(total, 2000u) << "of " << bytes.size() << " bytes";

    std::string title, notes;
    EXPECT_EQ(summary.GetTitle(title), 0);
    EXPECT_EQ(summary.GetNotes(notes), 0);
    EXPECT_EQ(title, "Mixed");
    EXPECT_EQ(notes, "notes");
    EXPECT_TRUE(summary.IsValidVersion());
    uint32_t count = 0;
    EXPECT_EQ(summary.GetChannelCount(count), 0);
    EXPECT_EQ(count, 6u);
    std::array<uint8_t, KVFileBase::kWriteTimeSize> stamp{}, expected{};
    EXPECT_EQ(summary.ReadWriteTime(stamp), 0);
    EXPECT_EQ(whole.ReadWriteTime(expected), 0);
    EXPECT_EQ(stamp, expected);
    GenericChannel ch;
    // The table entry of channel 0 exists in the file, but the summary object answers as if the
    // section were absent, so a caller must not take 521 here as proof that the run has no such
    // channel.
    EXPECT_EQ(summary.ReadChannel(0, ch), 521) << "no channel was read";
    EXPECT_EQ(summary.SaveCurrent(), 515) << "a save would drop the channels";
    EXPECT_EQ(ReadAll(path), bytes);

    // From the file itself, and a file cut short inside its table of
    // contents or missing answers as Load would.
    KVFileRunFile8 fromFile;
    fromFile.FileName = path;
    ASSERT_EQ(fromFile.LoadSummary(), 0);
    EXPECT_EQ(fromFile.GetTitle(title), 0);
    EXPECT_EQ(title, "Mixed");
    // 40 bytes hold the file start and only part of the first table entry. The object has already
    // loaded a summary, so the earlier success must not hide the new failure.
    WriteAll(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    EXPECT_NE(fromFile.LoadSummary(), 0);
    fromFile.FileName = dir / "absent.kvl";
    EXPECT_EQ(fromFile.LoadSummary(), KVFileBase::kFileMissing);
}
