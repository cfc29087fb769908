/*
 * Checks that IORunFile8 reads run files correctly, both a stored fixture and files generated for
 * one case at a time. Most tests describe channels with the generator, write and load them through
 * Open, and then read either one channel with ReadChannel or the whole run with ReadRun. Load has
 * to succeed before there is anything to read. The two ways of reading report trouble differently:
 * ReadChannel returns false or throws, while ReadRun returns a status and fills its outputs just
 * on success. The last test calls the conversion between blob records and sample lists directly,
 * without a file.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GenericChannel.h"
#include "documents/IORunFile8.h"
#include "documents/XMLErrors.h"
#include "platform/trace/Trace.h"
#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/documents/XmlTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace xmltest;

namespace {

// The history of a channel, head (newest) first.
std::vector<GenericSample> History(GenericChannel &channel)
{
    // The samples are copied, so the result stays valid after the channel is gone or read again.
    // First and Next take no position, which means the walk uses a cursor held by the list; do not
    // nest two walks over one channel.
    std::vector<GenericSample> out;
    KVListT<GenericSample> *list = channel.GetHistory();
    for (GenericSample *s = list->First(); s; s = list->Next())
        out.push_back(*s);
    return out;
}

// The test framework makes a new object of this class for each test, so the directory, the
// recorded message boxes and the reader start fresh and no test sees another's file.
class XmlRunFile : public ::testing::Test {
protected:
    std::filesystem::path dir = hxrtest::MakeTempDir("rf08");
    MessageBoxRecorder boxes;
    IORunFile8 reader;

    // Runs the whole path from channels to text to file to reader and returns the status of Load,
    // where 0 means success. Tests assert on that status first, since the reads that follow need a
    // loaded document.
    uint16_t Open(const std::vector<GenChannel> &channels, const std::string &start = "1000",
                  const std::string &stop = "6000", const std::string &version = "1.0.0.0")
    {
        std::filesystem::path file = dir / "run.rf08";
        WriteRunFile8(file, MakeRunFile8(channels, start, stop, version));
        reader.SetFileName(file);
        return reader.Load();
    }
    // A channel with a complete identity and the generator's default fields. The tests rely on
    // these numbers: kind 8, type id 2, index 1 and parameter id 5.
    static GenChannel Channel(std::vector<GenSample> samples)
    {
        GenChannel c;
        c.chanId = GenPackedId(8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2, 1, 5, 0);
        c.samples = std::move(samples);
        return c;
    }
};

} // namespace

// Covers the fields of a channel against a file that did not come from the generator, so a mistake
// shared by generator and reader would still show here.
TEST_F(XmlRunFile, FixtureIsReadIntoChannelsWithSamplesNewestFirst)
{
    reader.SetFileName(hxrtest::FixturesDir() / "documents" / "TwoChannels.rf08");
    ASSERT_EQ(reader.Load(), 0);
    double start = 0, stop = 0;
    reader.GetLogTimes(start, stop);
    EXPECT_DOUBLE_EQ(start, 12000.5);
    EXPECT_DOUBLE_EQ(stop, 17000.0);
    ASSERT_EQ(reader.GetChannelCount(), 2);

    GenericChannel drum;
    EXPECT_TRUE(reader.ReadChannel(0, &drum));
    EXPECT_EQ(drum.Name, "Drum Speed");
    EXPECT_EQ(drum.Abbreviation, "SPD");
    EXPECT_EQ(drum.Description, "Drum surface speed");
    EXPECT_EQ(drum.NameID, 101);
    EXPECT_EQ(drum.AbbrevID, 102);
    EXPECT_EQ(drum.DescID, 103);
    EXPECT_EQ(drum.Unit, 65537u);
    EXPECT_EQ(drum.ExceedBehavior, 1);
    // The comparison is for the exact set of flags, so a paused flag turned on by mistake would
    // fail as well.
    EXPECT_EQ(drum.GetFlags(), GenericChannel::kFlagEnabled | GenericChannel::kFlagLoggable |
                                   GenericChannel::kFlagFromFile);
    EXPECT_FLOAT_EQ(drum.UpdateRate, 50.0f);
    EXPECT_DOUBLE_EQ(drum.GetMaxAllowed(), 250.0);
    EXPECT_DOUBLE_EQ(drum.GetMinAllowed(), 0.0);
    EXPECT_EQ(drum.ChanID.Kind, 8);
    EXPECT_EQ(drum.ChanID.Source.GetText(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(drum.ChanID.TypeID, 2);
    EXPECT_EQ(drum.ChanID.Index, 1);
    EXPECT_EQ(drum.ChanID.ParamID, 5u);
    EXPECT_EQ(drum.ChanID.FileKey, 0u);
    std::vector<GenericSample> h = History(drum);
    ASSERT_EQ(h.size(), 3u) << "every sample, whatever the capacity Loggable sets";
    // Index 0 is the newest sample and index 2 the oldest, 100 ms earlier, which is the reverse of
    // the order in a blob.
    EXPECT_DOUBLE_EQ(h[0].time, 12100.5);
    EXPECT_DOUBLE_EQ(h[0].value, 30.125);
    EXPECT_DOUBLE_EQ(h[2].time, 12000.5);
    EXPECT_DOUBLE_EQ(h[2].value, 10.5);
    // The extremes must follow from the samples that were read; the allowed limits checked above,
    // 250 and 0, are separate values.
    EXPECT_DOUBLE_EQ(drum.GetMaxValue(), 30.125);
    EXPECT_DOUBLE_EQ(drum.GetMinValue(), 10.5);

    // The second channel differs from the first in kind, history length and a negative limit, so
    // values carried over from channel 0 would be noticed.
    GenericChannel rpm;
    EXPECT_TRUE(reader.ReadChannel(1, &rpm));
    EXPECT_EQ(rpm.Name, "Engine RPM");
    EXPECT_EQ(rpm.ChanID.Kind, 10);
    EXPECT_EQ(rpm.ChanID.ParamID, 7u);
    EXPECT_FALSE(rpm.IsLongHistory());
    EXPECT_DOUBLE_EQ(rpm.GetMinAllowed(), -1.5);
    ASSERT_EQ(History(rpm).size(), 2u);
    EXPECT_DOUBLE_EQ(History(rpm)[0].value, 6500.0);
}

// A refused index must return false before anything is written to the target.
TEST_F(XmlRunFile, IndexOutOfRangeOrNoChannelLeavesItUntouched)
{
    ASSERT_EQ(Open({Channel({{1, 10}})}), 0);
    GenericChannel channel;
    // A marker: any write to the name during the refused calls would replace it.
    channel.Name = "untouched";
    EXPECT_FALSE(reader.ReadChannel(1, &channel));
    EXPECT_FALSE(reader.ReadChannel(-1, &channel));
    EXPECT_EQ(channel.Name, "untouched");
    EXPECT_EQ(channel.GetHistory()->Count(), 0);
    EXPECT_FALSE(reader.ReadChannel(0, nullptr));
}

TEST_F(XmlRunFile, NoChannelsGiveCountZero)
{
    // A file with an empty channel list is a valid one. It loads with status 0, and even index 0
    // is then out of range.
    ASSERT_EQ(Open({}), 0);
    EXPECT_EQ(reader.GetChannelCount(), 0);
    GenericChannel channel;
    EXPECT_FALSE(reader.ReadChannel(0, &channel));
}

// The result of ReadChannel says whether the samples match their checksum, not whether they were
// taken. In the mismatch case it is false and both samples are there all the same.
TEST_F(XmlRunFile, SamplesBlobCases)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> raw;
        std::optional<std::string> checksum;
        bool expected;
        size_t samples;
    } cases[] = {
        {"empty blob, checksum 00000000", {}, std::string("00000000"), true, 0},
        {"empty blob, other checksum", {}, std::string("FFFFFFFF"), false, 0},
        {"40 bytes: two samples, 8 ignored", GenSampleBytes({{1, 10}, {2, 20}, {3, 30}}), std::nullopt, true, 2},
        {"checksum mismatch still loads", GenSampleBytes({{1, 10}, {2, 20}}), std::string("00000000"), false, 2},
    };
    // Three samples make 48 bytes; cutting them to 40 leaves two whole records of 16 and 8 bytes
    // over. The checksum is computed after the cut, over all 40 bytes, so it matches and the
    // expected result is true.
    cases[2].raw.resize(40);
    for (const Case &c : cases) {
        GenChannel g = Channel({});
        // Set even when raw is empty, so that the generator writes the raw bytes and not the
        // channel's sample list.
        g.rawSamples = c.raw;
        g.samplesChecksum = c.checksum;
        ASSERT_EQ(Open({g}), 0) << c.what;
        GenericChannel channel;
        EXPECT_EQ(reader.ReadChannel(0, &channel), c.expected) << c.what;
        EXPECT_EQ(static_cast<size_t>(channel.GetHistory()->Count()), c.samples) << c.what;
        EXPECT_EQ(channel.Name, "Drum Speed") << c.what;
    }
}

// The blob holds the times 10, 20, 30 in that order, and reading must turn them round so that
// LastSample gives the one at 30.
TEST_F(XmlRunFile, ThreeRecordsEndNewestAtTheHead)
{
    ASSERT_EQ(Open({Channel({{5, 10}, {6, 20}, {7, 30}})}), 0);
    GenericChannel channel;
    ASSERT_TRUE(reader.ReadChannel(0, &channel));
    ASSERT_NE(channel.LastSample(), nullptr);
    EXPECT_DOUBLE_EQ(channel.LastSample()->time, 30.0);
    EXPECT_DOUBLE_EQ(channel.LastSample()->value, 7.0);
}

TEST_F(XmlRunFile, ScrambledBlobsAreDeciphered)
{
    GenChannel g = Channel({{1.5, 10}, {2.5, 20}});
    // Scrambles the identity as well as the samples, which is why both are checked below. The true
    // result also shows that the checksum is compared with the bytes as stored, before they are
    // deciphered, because the generator computes it over the scrambled ones.
    g.encrypted = true;
    ASSERT_EQ(Open({g}), 0);
    GenericChannel channel;
    EXPECT_TRUE(reader.ReadChannel(0, &channel));
    std::vector<GenericSample> h = History(channel);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_DOUBLE_EQ(h[0].value, 2.5);
    EXPECT_DOUBLE_EQ(h[1].time, 10.0);
    EXPECT_EQ(channel.ChanID.Kind, 8);
    EXPECT_EQ(channel.ChanID.ParamID, 5u);
}

// A bad identity is passed over silently: the result is still true, the identity keeps the values
// of a new GenericChannel, and the samples are read as usual. Five hex digits do not form whole
// bytes, and four bytes fall short of the 30 needed.
TEST_F(XmlRunFile, MalformedIdentityLeavesTheIdentityAsItWas)
{
    struct Case {
        const char *what;
        std::optional<std::string> hex;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"odd-length hex", std::string("08001"), {}},
        {"shorter than 30 bytes", std::nullopt, {0x08, 0x00, 0x01, 0x02}},
    };
    for (const Case &c : cases) {
        GenChannel g = Channel({{1, 10}});
        g.chanIdHex = c.hex;
        g.chanId = c.bytes;
        ASSERT_EQ(Open({g}), 0);
        GenericChannel channel;
        EXPECT_TRUE(reader.ReadChannel(0, &channel)) << c.what;
        EXPECT_EQ(channel.ChanID.Kind, 0) << c.what;
        EXPECT_TRUE(channel.ChanID.Source.IsNull()) << c.what;
        EXPECT_EQ(channel.GetHistory()->Count(), 1) << c.what;
    }
}

TEST_F(XmlRunFile, BadNumberReachesTheCallerWithWhatWasReadBefore)
{
    GenChannel g = Channel({{1, 10}});
    // An empty text is no number, so the conversion of the unit throws.
    g.unit = "";
    ASSERT_EQ(Open({g}), 0);
    GenericChannel channel;
    EXPECT_THROW(reader.ReadChannel(0, &channel), EXMLConvertError);
    // There is no rollback in ReadChannel: the name and the ids taken before the unit stay in the
    // channel, while the samples, which come later, have not been added. A caller that catches the
    // error holds a half-filled channel.
    EXPECT_EQ(channel.Name, "Drum Speed");
    EXPECT_EQ(channel.DescID, 103);
    EXPECT_EQ(channel.GetHistory()->Count(), 0);
}

TEST_F(XmlRunFile, TimesThatDoNotConvertThrow)
{
    // Loading succeeds with an empty start time because the text is converted no earlier than in
    // GetLogTimes.
    ASSERT_EQ(Open({}, "", "6000"), 0);
    double start = 0, stop = 0;
    EXPECT_THROW(reader.GetLogTimes(start, stop), EXMLConvertError);
}

TEST_F(XmlRunFile, VersionMismatchGives519)
{
    EXPECT_EQ(Open({Channel({{1, 10}})}, "1000", "6000", "1.0.0.1"), 519);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(reader.GetChannelCount(), 0) << "nothing of the refused file is left to read";
}

// A failed checksum does not stop the run. ReadRun returns 0, hands over the channel with its
// sample, clears samplesChecksumOk for it and names it in the trace.
TEST_F(XmlRunFile, WholeRunReadHandsOverEveryChannelAndMarksBadSamples)
{
    GenChannel bad = Channel({{3, 30}});
    bad.name = "Bad";
    bad.samplesChecksum = "12345678";
    ASSERT_EQ(Open({Channel({{1, 10}, {2, 20}}), bad}), 0);
    // Set up before ReadRun so that the message written during the read is caught.
    TraceCapture trace;
    double start = 0, stop = 0;
    std::vector<IORunFile8::RunChannel> channels;
    ASSERT_EQ(reader.ReadRun(start, stop, channels), 0);
    EXPECT_DOUBLE_EQ(start, 1000.0);
    EXPECT_DOUBLE_EQ(stop, 6000.0);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_TRUE(channels[0].samplesChecksumOk);
    EXPECT_EQ(channels[0].channel->GetHistory()->Count(), 2);
    EXPECT_FALSE(channels[1].samplesChecksumOk);
    EXPECT_EQ(channels[1].channel->GetHistory()->Count(), 1);
    EXPECT_TRUE(trace.Contains("Run file channel samples fail their checksum: Bad"));
}

TEST_F(XmlRunFile, WholeRunReadRollsBackOnAReaderError)
{
    // A bad value in the third channel used to leave the first two handed over.
    GenChannel broken = Channel({{3, 30}});
    // No boolean text, so the third channel cannot be converted after two good ones have been
    // read.
    broken.enabled = "perhaps";
    ASSERT_EQ(Open({Channel({{1, 10}}), Channel({{2, 20}}), broken}), 0);
    // Values the file does not contain. Finding -1 again after the call proves that ReadRun left
    // the start time alone and did not write it before failing.
    double start = -1, stop = -1;
    std::vector<IORunFile8::RunChannel> channels;
    EXPECT_EQ(reader.ReadRun(start, stop, channels), 514);
    EXPECT_TRUE(channels.empty());
    EXPECT_DOUBLE_EQ(start, -1.0);
}

// A channel name of megabytes used to open and freeze the window seconds
// later, where the name is measured for the menus and the legends: a name
// longer than 255 bytes is refused as the workspace refuses a window's name,
// and the run opens no channel at all.
TEST_F(XmlRunFile, AChannelNameLongerThanAnyChannelsRefusesTheRun)
{
    const auto repeat = [](const std::string &text, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += text;
        return out;
    };
    // In UTF-8 the euro sign is E2 82 AC, and in the Windows-1252 code page it is the single byte
    // 80. It tells the length of a name in memory apart from its length in the file.
    const std::string euro = "\xE2\x82\xAC"; // one byte of the name, three of the file
    struct Case {
        std::string stored, name;
        uint16_t status;
        size_t reported;
    };
    // The limit applies to the converted name: 255 euro signs take 765 bytes in the file and are
    // accepted. The reported size is that of the file: 256 euro signs are refused and reported as
    // 256 * 3 = 768 bytes.
    const Case cases[] = {
        {std::string(255, 'N'), std::string(255, 'N'), 0, 0},
        {repeat(euro, 255), std::string(255, '\x80'), 0, 0},
        {std::string(256, 'N'), {}, 514, 256},
        {repeat(euro, 256), {}, 514, 768},
        {std::string(1u << 20, 'N'), {}, 514, 1u << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.size());
        GenChannel named = Channel({{2, 20}});
        named.name = c.stored;
        // The good channel comes first, so a refusal also has to withdraw a channel that was
        // already read.
        ASSERT_EQ(Open({Channel({{1, 10}}), named}), 0);
        TraceCapture trace;
        double start = -1, stop = -1;
        std::vector<IORunFile8::RunChannel> channels;
        EXPECT_EQ(reader.ReadRun(start, stop, channels), c.status);
        if (c.status == 0) {
            ASSERT_EQ(channels.size(), 2u);
            EXPECT_EQ(channels[1].channel->Name, c.name);
            continue;
        }
        // As after any refused run here, the list stays empty and the start time keeps its marker.
        EXPECT_TRUE(channels.empty());
        EXPECT_DOUBLE_EQ(start, -1.0);
        EXPECT_TRUE(trace.Contains("Run file not read: " + (dir / "run.rf08").string() +
                                   ": a channel has a name longer than any channel's (" + std::to_string(c.reported) +
                                   " bytes)"));
        GenericChannel one;
        // Reading the one channel applies the same limit but throws where ReadRun returns 514.
        EXPECT_THROW(reader.ReadChannel(1, &one), EXMLError);
        EXPECT_TRUE(one.Name.empty()) << "the name is not taken";
    }
}

TEST_F(XmlRunFile, ManyChannelsAreReadInFileOrder)
{
    // Every channel is handed over, in file order, with its own samples;
    // an element of another name among them is no item. (How the reading
    // time grows with the channel count is measured in bench/.)
    constexpr int kChannels = 1000;
    // With one sample per channel, the ramp gives channel i the single value i, which ties samples
    // to names below.
    std::string text = MakeRunFile8(GenRamps(kChannels, 1));
    const std::string firstEnd = "    </Channel>\n";
    // The foreign element goes right after the first channel. If it were counted as an item, index
    // 1 and those behind it would be off by one.
    text.insert(text.find(firstEnd) + firstEnd.size(), "    <ChannelNote>not an item</ChannelNote>\n");
    WriteRunFile8(dir / "many.rf08", text);
    reader.SetFileName(dir / "many.rf08");
    ASSERT_EQ(reader.Load(), 0);
    double start = 0, stop = 0;
    std::vector<IORunFile8::RunChannel> channels;
    ASSERT_EQ(reader.ReadRun(start, stop, channels), 0);
    ASSERT_EQ(channels.size(), static_cast<size_t>(kChannels));
    // The first channel, the one directly behind the foreign element, one in the middle and the
    // last: an index error that begins anywhere before the end shows up in at least the last.
    for (int i : {0, 1, kChannels / 2, kChannels - 1}) {
        SCOPED_TRACE(i);
        GenericChannel &channel = *channels[static_cast<size_t>(i)].channel;
        EXPECT_TRUE(channels[static_cast<size_t>(i)].samplesChecksumOk);
        EXPECT_EQ(channel.Name, "Channel " + std::to_string(i));
        std::vector<GenericSample> history = History(channel);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_DOUBLE_EQ(history[0].value, i);
    }
}

TEST_F(XmlRunFile, AChannelsFieldsReadTheSameInAnyOrderTheFirstOfANameCountsAndAMissingOneReadsEmpty)
{
    // The fields of an item are found in one walk over it: moving them
    // about, repeating one or leaving one out must read as looking each up
    // by its name does.
    GenChannel c = Channel({{4.0, 1000.0}, {5.0, 1010.0}});
    std::string text = MakeRunFile8({c});
    // Takes an element out of the channel with its indentation and its line end and returns that
    // piece, so it can be put back elsewhere without leaving a blank line. The search starts at
    // the first "<Channel>" to pass over the header, and the piece may span several lines, as
    // Samples does.
    const auto cut = [&](const std::string &element) {
        const size_t at = text.find("<" + element + ">", text.find("<Channel>"));
        const std::string end = "</" + element + ">\n";
        const size_t stop = text.find(end, at) + end.size();
        const size_t lineStart = text.rfind('\n', at) + 1;
        std::string piece = text.substr(lineStart, stop - lineStart);
        text.erase(lineStart, stop - lineStart);
        return piece;
    };
    const std::string name = cut("Name");
    const std::string unit = cut("Unit");
    // The piece is dropped, which makes Description the missing field.
    cut("Description");
    const std::string samples = cut("Samples");
    // Found after the cuts, because each cut shifts the positions behind it.
    const size_t itemEnd = text.find("    </Channel>\n");
    // Samples first, the name last and once more with another text, the
    // unit twice (the first one counts).
    std::string moved = samples + unit;
    std::string second = unit;
    second.replace(second.find("65537"), 5, "65538");
    // The end of the item is filled before its start. The other way round, the insertion at the
    // front would move the text and leave itemEnd pointing into the middle of it.
    text.insert(itemEnd, second + name + "      <Name>Not this one</Name>\n");
    // 14 is the length of the searched line: four blanks, nine characters of "<Channel>" and the
    // line feed. The moved fields thus begin right inside the channel.
    text.insert(text.find("    <Channel>\n") + 14, moved);
    WriteRunFile8(dir / "moved.rf08", text);
    reader.SetFileName(dir / "moved.rf08");
    ASSERT_EQ(reader.Load(), 0);
    double start = 0, stop = 0;
    std::vector<IORunFile8::RunChannel> channels;
    ASSERT_EQ(reader.ReadRun(start, stop, channels), 0);
    ASSERT_EQ(channels.size(), 1u);
    const GenericChannel &channel = *channels[0].channel;
    EXPECT_TRUE(channels[0].samplesChecksumOk);
    // Both Name elements now stand at the end of the item, and the first of the two wins, as the
    // first Unit does below.
    EXPECT_EQ(channel.Name, "Drum Speed");
    EXPECT_EQ(channel.Abbreviation, "SPD");
    EXPECT_EQ(channel.Description, "") << "a missing field reads as an empty one";
    EXPECT_EQ(channel.Unit, 65537u);
    EXPECT_EQ(channel.NameID, 101);
    EXPECT_FLOAT_EQ(channel.UpdateRate, 50.0f);
    EXPECT_EQ(channel.ChanID.Index, 1);
    EXPECT_EQ(channel.ChanID.ParamID, 5u);
    std::vector<GenericSample> history = History(*channels[0].channel);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_DOUBLE_EQ(history[0].value, 5.0);
    EXPECT_DOUBLE_EQ(history[1].value, 4.0);
}

TEST(XmlSampleRecords, RecordsAndSamplesConvertBothWays)
{
    // Two records written out from the layout: value then time, little-endian doubles.
    const uint8_t records[32] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, // 1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x40, // 10.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0, // -2.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x40, // 20.0
    };
    KVListT<GenericSample> list;
    list.AddFirst(new GenericSample); // cleared and deleted first
    // The last argument counts records, not bytes: 2 records for the 32 bytes above. Because the
    // list had one sample before, a count of 2 afterwards shows that the old content was dropped.
    RecordsToSamples(&list, records, 2);
    ASSERT_EQ(list.Count(), 2);
    // The last record of the blob, -2.5 at 20, is now at the head.
    EXPECT_DOUBLE_EQ(list.Get(0)->value, -2.5);
    EXPECT_DOUBLE_EQ(list.Get(0)->time, 20.0);
    EXPECT_DOUBLE_EQ(list.Get(1)->value, 1.5);

    // A list held oldest first gives records oldest first.
    KVListT<GenericSample> oldestFirst;
    oldestFirst.Add(new GenericSample{1.5, 10.0});
    oldestFirst.Add(new GenericSample{-2.5, 20.0});
    uint8_t buffer[32] = {};
    // This direction does not turn the order round: records are written from the head of the list
    // on. The buffer must hold 16 bytes per sample, here 2 * 16 = 32.
    SamplesToRecords(&oldestFirst, buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 32), std::vector<uint8_t>(records, records + 32));
    // The samples were allocated one by one, and passing true has the list delete them along with
    // its entries.
    oldestFirst.Clear(true);
    list.Clear(true);
}
