/*
 * Checks the container format of KVFileBase byte by byte, by saving through the class and by
 * loading images that were built or damaged by hand. A file is a 12-byte header, a table of
 * 42-byte entries, the sections, each led by a 4-byte length and a flag byte, and a CRC-32 trailer
 * over all of it. Where the table or version is under test, the edited image is sealed again,
 * since Load would otherwise stop at the checksum. The ContainerFile fixture supplies the folder,
 * the path and the fixed clock that makes saved bytes repeatable.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ObfuscationConstants.h"
#include "documents/KVFileBase.h"
#include "tests/documents/DocumentsTestUtil.h"
#include "tests/support/TestEnvironment.h"

using namespace doctest;

namespace {

// A bare container kind for the format tests: kind 1 with a 32-byte header
// section 7 holding the code 203, as a map container is made.
class MapLikeFile : public KVFileBase {
public:
    // A new object already holds section 7, so the section counts in the tests below include it.
    // The code 203 is given as four little-endian bytes at offset 0 of the 32-byte field; the rest
    // stays zero.
    MapLikeFile()
    {
        SetKind(1);
        SetKey(obfuscation::kObfuscationKeyMapFile);
        const uint8_t code[4] = {203, 0, 0, 0};
        SetHeaderField(7, 32, 0, code);
    }
    using KVFileBase::ReplaceSection;
    using KVFileBase::SetHeaderField;
};

KVFileSection MakeSection(std::vector<uint8_t> data, uint8_t flag = 0)
{
    KVFileSection s;
    s.Flag = flag;
    s.Data = std::move(data);
    return s;
}

// The step 7 is odd, so the values repeat after 256 bytes, and sections made with different seeds
// differ from the first byte on.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Gives each test its own folder name and a clock that stands still. The clock member resets the
// time source when the test ends, which also undoes a source that the test itself has set. The
// path is just a name until a test saves to it.
class ContainerFile : public ::testing::Test {
protected:
    std::filesystem::path dir = hxrtest::MakeTempDir("container");
    std::filesystem::path path = dir / "test.k5m";
    FixedClock clock;
};

} // namespace

TEST_F(ContainerFile, EmptyMapContainerSavedAtOnceHasGoldenBytes)
{
    MapLikeFile file;
    // The object holds one section here; Save adds the write time as section 32, which makes the
    // two entries expected below.
    ASSERT_EQ(file.Save(path), 0);

    std::vector<uint8_t> expected;
    AppendLE(expected, 1, 4); // kind: map
    AppendLE(expected, 1, 4); // format version
    AppendLE(expected, 2, 4); // two entries
    // entry 0: map header, section at 12 + 2 * 42 = 96
    AppendLE(expected, 7, 4);
    // The entry goes on with 32 name bytes, a 2-byte index and the 4-byte file offset of its
    // section: 4 + 32 + 2 + 4 = 42 bytes.
    expected.insert(expected.end(), 32, 0);
    AppendLE(expected, 0, 2);
    AppendLE(expected, 96, 4);
    // entry 1: write time, section at 96 + 5 + 32 = 133
    AppendLE(expected, 32, 4);
    expected.insert(expected.end(), 32, 0);
    AppendLE(expected, 0, 2);
    AppendLE(expected, 133, 4);
    // section 7: length 32, plain, code 203, the rest zero
    AppendLE(expected, 32, 4);
    expected.push_back(0);
    AppendLE(expected, 203, 4);
    expected.insert(expected.end(), 28, 0);
    // section 32: length 128, plain, eight u16 of the local time, then zeros
    AppendLE(expected, 128, 4);
    expected.push_back(0);
    const std::vector<uint8_t> time = FixedClockBytes();
    expected.insert(expected.end(), time.begin(), time.end());
    expected.insert(expected.end(), 112, 0);
    SealWithCrc(expected);

    // Header 12, table 84, sections 37 and 133, trailer 4: together 270.
    ASSERT_EQ(expected.size(), 270u);
    EXPECT_EQ(ReadAll(path), expected);
    // The trailer starts at 270 - 4 = 266, and after a save the object reports that same checksum.
    EXPECT_EQ(file.GetChecksum(), GetLE(expected, 266, 4));
}

TEST_F(ContainerFile, WriteTimeRecordHoldsEightLocalTimeWordsAndKeepsItsTail)
{
    MapLikeFile file;
    std::array<uint8_t, 128> buffer{};
    // Section 32 does not exist yet: the constructor makes just the header section.
    EXPECT_EQ(file.ReadWriteTime(buffer), 521) << "never saved nor loaded";

    // An earlier stamp whose bytes 16..127 carry information of their own.
    std::vector<uint8_t> earlier = Pattern(128, 0x40);
    ASSERT_EQ(file.AddSection(32, ZeroSectionName(), 0, MakeSection(earlier)), 0);
    ASSERT_EQ(file.Save(path), 0);

    ASSERT_EQ(file.ReadWriteTime(buffer), 0);
    const std::vector<uint8_t> time = FixedClockBytes();
    EXPECT_TRUE(std::equal(time.begin(), time.end(), buffer.begin()));
    // Save overwrites the first 16 bytes of an existing record and carries the other 112 over.
    EXPECT_TRUE(std::equal(earlier.begin() + 16, earlier.end(), buffer.begin() + 16));
    // The stamp moved behind the header section.
    ASSERT_EQ(file.Entries().size(), 2u);
    EXPECT_EQ(file.Entries().back().Type, 32u);

    // A clock that cannot be read gives an all-zero record.
    KVFileBase::SetLocalTimeSource([](KVLocalTime &) { return false; });
    // Unlike the save before, this one does not keep bytes 16 to 127 of the old record: the whole
    // section becomes zero.
    ASSERT_EQ(file.Save(path), 0);
    ASSERT_EQ(file.ReadWriteTime(buffer), 0);
    EXPECT_EQ(buffer, (std::array<uint8_t, 128>{}));

    MapLikeFile loaded;
    loaded.FileName = path;
    ASSERT_EQ(loaded.Load(), 0);
    std::array<uint8_t, 128> fromFile{};
    // Filled with a value other than zero, so that the zeros compared below must have been written
    // by ReadWriteTime.
    fromFile.fill(0x55);
    ASSERT_EQ(loaded.ReadWriteTime(fromFile), 0);
    EXPECT_EQ(fromFile, buffer);
}

TEST_F(ContainerFile, SectionsRoundTripWithFlagsAndLengths)
{
    MapLikeFile file;
    // The sub-number 3 goes into the name and 2 is the index, two separate parts of the key by
    // which a section is found.
    ASSERT_EQ(file.AddSection(50, SubSectionName(3), 2, MakeSection(Pattern(1000, 1), 1)), 0);
    // Two empty sections that differ in their flag: with no data to scramble, the flag byte is all
    // that tells them apart besides the type.
    ASSERT_EQ(file.AddSection(11, ZeroSectionName(), 0, MakeSection({})), 0);
    ASSERT_EQ(file.AddSection(12, ZeroSectionName(), 0, MakeSection({}, 1)), 0);
    ASSERT_EQ(file.Save(path), 0);

    const std::vector<uint8_t> raw = ReadAll(path);
    // 12 + 5 * 42 + (5 + 32) + (5 + 1000) + 5 + 5 + (5 + 128) + 4
    EXPECT_EQ(raw.size(), 12u + 5 * 42 + 37 + 1005 + 5 + 5 + 133 + 4);
    // The scrambled section is not stored as its plain bytes; its flag byte is 1.
    const int e = FindEntry(raw, 50, 2);
    // FindEntry compares type and index but not the name, which is enough here because type 50
    // occurs once.
    ASSERT_GE(e, 0);
    EXPECT_EQ(raw[12 + 42 * e + 4], 3) << "sub-number in name byte 0";
    // Within an entry the type is at 0, the name at 4, the index at 36 and the section offset at
    // 38.
    const size_t off = GetLE(raw, 12 + 42 * e + 38, 4);
    EXPECT_EQ(GetLE(raw, off, 4), 1000u);
    EXPECT_EQ(raw[off + 4], 1);
    const std::vector<uint8_t> plain = Pattern(1000, 1);
    // The data starts 5 bytes after the section offset, behind the length and the flag.
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), raw.begin() + off + 5));

    MapLikeFile loaded;
    loaded.FileName = path;
    ASSERT_EQ(loaded.Load(), 0);
    KVFileSection s;
    ASSERT_EQ(loaded.FindSection(50, SubSectionName(3), 2, s), 0);
    EXPECT_EQ(s.Flag, 1);
    EXPECT_EQ(s.Data, plain) << "plain in memory after loading";
    EXPECT_EQ(loaded.FindSection(50, ZeroSectionName(), 2, s), 521) << "name bytes are part of the identity";
    ASSERT_EQ(loaded.FindSection(12, ZeroSectionName(), 0, s), 0);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Flag, 1) << "empty section keeps its flag";

    // Saved again, the scrambled section is scrambled again: the same bytes.
    ASSERT_EQ(loaded.Save(dir / "again.k5m"), 0);
    // The equality also needs the fixed clock, as a new write time would change section 32 and the
    // trailer.
    EXPECT_EQ(ReadAll(dir / "again.k5m"), raw);
}

TEST_F(ContainerFile, DuplicateAddGives522AndKeepsTheFirst)
{
    MapLikeFile file;
    ASSERT_EQ(file.AddSection(9, ZeroSectionName(), 4, MakeSection({1, 2, 3})), 0);
    // The second section has other data and another length, so the lookup below can tell which of
    // the two was kept.
    EXPECT_EQ(file.AddSection(9, ZeroSectionName(), 4, MakeSection({9, 9})), 522);
    KVFileSection s;
    ASSERT_EQ(file.FindSection(9, ZeroSectionName(), 4, s), 0);
    EXPECT_EQ(s.Data, (std::vector<uint8_t>{1, 2, 3}));
    // Section 9 and the header section; the refused one adds nothing.
    EXPECT_EQ(file.SectionCount(), 2u);
    EXPECT_EQ(file.FindSection(9, ZeroSectionName(), 5, s), 521);
    EXPECT_EQ(file.RemoveSection(9, ZeroSectionName(), 5), 521);
    EXPECT_EQ(file.RemoveSection(9, ZeroSectionName(), 4), 0);
    EXPECT_EQ(file.SectionCount(), 1u);
}

TEST_F(ContainerFile, RewritingASectionMovesItToTheEnd)
{
    MapLikeFile file;
    // Takes out the header section so that the table starts with the sections replaced here.
    file.RemoveSection(7, ZeroSectionName(), 0);
    file.ReplaceSection(40, ZeroSectionName(), 0, 0, std::vector<uint8_t>{'A'});
    file.ReplaceSection(41, ZeroSectionName(), 0, 0, std::vector<uint8_t>{'B'});
    // Section 40 is removed and appended again, which turns the order 40, 41 into 41, 40. Save
    // then puts the write time 32 last.
    file.ReplaceSection(40, ZeroSectionName(), 0, 0, std::vector<uint8_t>{'C'});
    ASSERT_EQ(file.Save(path), 0);
    const std::vector<uint8_t> raw = ReadAll(path);
    ASSERT_EQ(GetLE(raw, 8, 4), 3u);
    // The type fields of the three entries are at 12, 12 + 42 = 54 and 12 + 84 = 96.
    EXPECT_EQ(GetLE(raw, 12, 4), 41u);
    EXPECT_EQ(GetLE(raw, 54, 4), 40u);
    EXPECT_EQ(GetLE(raw, 96, 4), 32u);
}

TEST_F(ContainerFile, FlippedByteAnywhereGivesChecksumErrorAndChangesNothing)
{
    MapLikeFile file;
    file.AddSection(31, ZeroSectionName(), 0, MakeSection(Pattern(40, 9), 1));
    ASSERT_EQ(file.Save(path), 0);
    const std::vector<uint8_t> good = ReadAll(path);

    MapLikeFile victim;
    // A marker section that is not in the file: if it is still found after a failed Load, the old
    // contents were not replaced.
    victim.AddSection(99, ZeroSectionName(), 0, MakeSection({7}));
    victim.FileName = dir / "flipped.k5m";
    // Goes through the header, table, sections and trailer alike. The checksum has to be tested
    // before any field is read: a flipped bit in byte 4 changes the version, yet the answer must
    // be 518 and not 519.
    for (size_t pos = 0; pos < good.size(); ++pos) {
        std::vector<uint8_t> bad = good;
        bad[pos] ^= 0x01;
        WriteAll(victim.FileName, bad);
        ASSERT_EQ(victim.Load(), 518) << "byte " << pos;
    }
    EXPECT_EQ(victim.SectionCount(), 2u) << "sections untouched";
    KVFileSection s;
    EXPECT_EQ(victim.FindSection(99, ZeroSectionName(), 0, s), 0);
}

TEST_F(ContainerFile, LoadStatusCodes)
{
    MapLikeFile file;
    file.FileName = dir / "absent.k5m";
    EXPECT_EQ(file.Load(), 520);
    file.FileName = dir; // a folder is no file
    EXPECT_EQ(file.Load(), 520);
    file.FileName.clear();
    EXPECT_EQ(file.Load(), 520);
    EXPECT_EQ(file.SaveCurrent(), 520);
    // The missing parent folder is an error for Save, which must not create it.
    EXPECT_EQ(file.Save(dir / "no-such-folder" / "x.k5m"), 520);
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

    ASSERT_EQ(file.Save(path), 0);
    std::vector<uint8_t> v2 = ReadAll(path);
    // The version is the 4-byte field at offset 4. With the trailer recomputed the checksum
    // matches, so the version is what Load refuses.
    PutLE(v2, 4, 2, 4);
    Reseal(v2);
    WriteAll(dir / "v2.k5m", v2);
    MapLikeFile other;
    other.FileName = dir / "v2.k5m";
    EXPECT_EQ(other.Load(), 519);
    EXPECT_EQ(other.SectionCount(), 1u) << "left with its own header section";
    EXPECT_EQ(other.GetFormatVersion(), 1u);
}

// Files whose checksum matches but whose table does not fit the bytes there:
// each is refused with 514, nothing is allocated for the claimed sizes, and a
// previously loaded object keeps its sections.
TEST_F(ContainerFile, CorruptTableGives514AndLeavesNothingHalfLoaded)
{
    MapLikeFile good;
    good.AddSection(31, ZeroSectionName(), 1, MakeSection(Pattern(64, 3), 1));
    ASSERT_EQ(good.Save(path), 0);
    const std::vector<uint8_t> base = ReadAll(path); // entries: 7, 31, 32

    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> edit;
        uint16_t expected;
    };
    // The entry starts at 54, and its offset field is at 54 + 38 = 92.
    const size_t e1 = 12 + 42; // second entry (section 31)
    // The base image has 12 + 3 * 42 + 37 + 69 + 133 + 4 = 381 bytes, so its body ends at 377. The
    // count reaching into the trailer comes out as 365 / 42 + 1 = 9, whose table would need 390
    // bytes, while 8 entries would end at 348 and still fit.
    const Case cases[] = {
        {"entry count beyond the file", [](auto &v) { PutLE(v, 8, 1000, 4); }, 514},
        {"entry count 0xFFFFFFFF", [](auto &v) { PutLE(v, 8, 0xFFFFFFFFu, 4); }, 514},
        {"entry count reaching into the trailer",
         [](auto &v) { PutLE(v, 8, static_cast<uint32_t>((v.size() - 12 - 4) / 42 + 1), 4); }, 514},
        {"section offset beyond the file", [&](auto &v) { PutLE(v, e1 + 38, 0x7FFFFFF0u, 4); }, 514},
        {"section offset at the trailer", [&](auto &v) { PutLE(v, e1 + 38, v.size() - 4, 4); }, 514},
        {"section length beyond the file",
         [&](auto &v) { PutLE(v, GetLE(v, e1 + 38, 4), 0xFFFFFFF0u, 4); }, 514},
        {"section length one past the trailer",
         [&](auto &v) {
             // Section 31 starts at 138 + 37 = 175 and its data at 180. The length becomes 381 - 4
             // - 175 - 5 + 1 = 198, so the data would end at 378, one byte past the body.
             const size_t off = GetLE(v, e1 + 38, 4);
             PutLE(v, off, v.size() - 4 - off - 5 + 1, 4);
         },
         514},
        {"header cut short", [](auto &v) { v.resize(10); }, 514},
        {"table cut short", [](auto &v) { v.resize(60); }, 514},
        {"sections cut off", [](auto &v) { v.resize(12 + 3 * 42); }, 514},
        {"empty body", [](auto &v) { v.clear(); }, 514},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = base;
        c.edit(bad);
        // Reseal drops the last four bytes first. On a cut image those are not a trailer, and on
        // the cleared one the subtraction would wrap below zero, so the size decides which helper
        // is used.
        if (bad.size() != base.size())
            SealWithCrc(bad); // a cut image gets a trailer of its own
        else
            Reseal(bad);
        WriteAll(dir / "bad.k5m", bad);

        MapLikeFile victim;
        victim.AddSection(99, ZeroSectionName(), 0, MakeSection({7}));
        victim.FileName = dir / "bad.k5m";
        EXPECT_EQ(victim.Load(), c.expected) << c.what;
        KVFileSection s;
        EXPECT_EQ(victim.FindSection(99, ZeroSectionName(), 0, s), 0) << c.what;
        // The header section and the marker, the same two as before the refused load.
        EXPECT_EQ(victim.SectionCount(), 2u) << c.what;
    }

    // Shorter than its trailer: a checksum error, not a parse.
    for (size_t n : {0u, 1u, 3u}) {
        // The empty body above is the border case: with its four trailer bytes it passes the
        // checksum and fails as a table with 514, whereas these are too short to hold a checksum
        // at all.
        WriteAll(dir / "tiny.k5m", std::vector<uint8_t>(n, 0));
        MapLikeFile victim;
        victim.FileName = dir / "tiny.k5m";
        EXPECT_EQ(victim.Load(), 518) << n << " bytes";
    }
}

namespace {

// A container image from the field tables: kind 4, version 1, one table
// entry (type, zero name, index 0, offset) per given offset, then the section
// area as given, then the CRC-32 trailer.
std::vector<uint8_t> HandBuiltContainer(const std::vector<std::pair<uint32_t, uint32_t>> &typeAndOffset,
                                        const std::vector<uint8_t> &sectionArea)
{
    // Offsets are written as given, so the caller has to add up 12 + 42 per entry itself and can
    // point entries anywhere, even at the same bytes. The CRC is right in each case, which leaves
    // the table as the reason for a refusal.
    std::vector<uint8_t> v;
    AppendLE(v, 4, 4);
    AppendLE(v, 1, 4);
    AppendLE(v, typeAndOffset.size(), 4);
    for (const auto &[type, offset] : typeAndOffset) {
        AppendLE(v, type, 4);
        v.insert(v.end(), 32, 0);
        AppendLE(v, 0, 2);
        AppendLE(v, offset, 4);
    }
    v.insert(v.end(), sectionArea.begin(), sectionArea.end());
    SealWithCrc(v);
    return v;
}

} // namespace

TEST_F(ContainerFile, OverlappingSectionsAreRefusedBeforeAnythingIsCopied)
{
    // Two plain sections after a two-entry table (first at 12 + 2 x 42 = 96):
    // "abc" (5 + 3 bytes, 96..103) and "de" (5 + 2 bytes, 104..110).
    const std::vector<uint8_t> area = {3, 0, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 0, 'd', 'e'};
    std::vector<uint8_t> hostileArea = {200, 3, 0, 0, 1}; // one 1000-byte scrambled section
    hostileArea.resize(5 + 1000, 0x5A);
    // The types run from 40 to 2039, so no two entries share a key and the refusal cannot come
    // from duplicates. All of them point to 12 + 42 * 2000 = 84012, the first byte after the
    // table.
    std::vector<std::pair<uint32_t, uint32_t>> sameBytes;
    for (uint32_t i = 0; i < 2000; ++i)
        sameBytes.emplace_back(40 + i, 12 + 42 * 2000);
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        uint16_t expected;
    } cases[] = {
        {"laid end to end", HandBuiltContainer({{40, 96}, {41, 104}}, area), 0},
        {"listed out of file order", HandBuiltContainer({{41, 104}, {40, 96}}, area), 0},
        {"both entries name the same section", HandBuiltContainer({{40, 96}, {41, 96}}, area), 514},
        {"second starts inside the first's data", HandBuiltContainer({{40, 96}, {41, 101}}, area), 514},
        {"2000 entries name one section", HandBuiltContainer(sameBytes, hostileArea), 514},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir / "hand.k5m", c.image);
        MapLikeFile victim;
        victim.AddSection(99, ZeroSectionName(), 0, MakeSection({7}));
        victim.FileName = dir / "hand.k5m";
        ASSERT_EQ(victim.Load(), c.expected);
        KVFileSection s;
        if (c.expected != 0) {
            EXPECT_EQ(victim.FindSection(99, ZeroSectionName(), 0, s), 0);
            EXPECT_EQ(victim.SectionCount(), 2u);
            continue;
        }
        // A successful load replaces everything the object held: the marker 99 and its own header
        // section are gone, and 40 and 41 remain.
        ASSERT_EQ(victim.SectionCount(), 2u);
        ASSERT_EQ(victim.FindSection(40, ZeroSectionName(), 0, s), 0);
        EXPECT_EQ(s.Data, (std::vector<uint8_t>{'a', 'b', 'c'}));
        ASSERT_EQ(victim.FindSection(41, ZeroSectionName(), 0, s), 0);
        EXPECT_EQ(s.Data, (std::vector<uint8_t>{'d', 'e'}));
    }
}

TEST_F(ContainerFile, SaveReplacesTheTargetByRenameLeavingTheOldFileWhole)
{
    MapLikeFile first;
    first.AddSection(11, ZeroSectionName(), 0, MakeSection({'o', 'l', 'd'}));
    ASSERT_EQ(first.Save(path), 0);
    const std::vector<uint8_t> old = ReadAll(path);
    // A second name for the old file's bytes: an in-place rewrite would change it.
    std::filesystem::create_hard_link(path, dir / "old-link");

    MapLikeFile second;
    second.AddSection(11, ZeroSectionName(), 0, MakeSection({'n', 'e', 'w', '!'}));
    // The rename gives the path a new file while the link keeps the old one. Writing into the
    // existing file would show through the link as well.
    ASSERT_EQ(second.Save(path), 0);
    EXPECT_EQ(ReadAll(dir / "old-link"), old);
    EXPECT_NE(ReadAll(path), old);
    // No temporary file is left behind.
    size_t files = 0;
    // Expected are the saved file and the hard link, so a leftover temporary file would make it
    // three.
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(ContainerFile, ForeignKindLoadsAtContainerLevel)
{
    MapLikeFile file;
    ASSERT_EQ(file.Save(path), 0);
    std::vector<uint8_t> raw = ReadAll(path);
    // The kind is the first 4-byte field of the file. Load does not compare it with the object's
    // own kind 1, so code that relies on the kind has to check it after loading.
    PutLE(raw, 0, 5, 4);
    Reseal(raw);
    WriteAll(path, raw);
    MapLikeFile loaded;
    loaded.FileName = path;
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.GetKind(), 5u) << "the stored kind replaces the object's";
}

TEST_F(ContainerFile, ALargeFileSavesTheSameBytesOnAnyNumberOfThreads)
{
    // Several megabytes in sections longer and shorter than a save's pieces,
    // scrambled and plain, one empty: the bytes, the checksum and what loads
    // back do not depend on the threads.
    MapLikeFile file;
    // The lengths 524288 and 524289 lie on and just above a power of two, where an error in
    // splitting the data into pieces would show.
    const size_t lengths[] = {3u << 20, 1000, 0, (1u << 20) + 17, 524288, 524289, 77};
    // Sections 1 and 4 are plain and the other five scrambled, the empty one among them. The index
    // serves as sub-number and as pattern seed, so a section stored under another's name would be
    // noticed.
    for (size_t i = 0; i < std::size(lengths); ++i)
        ASSERT_EQ(file.AddSection(60, SubSectionName(static_cast<uint8_t>(i)), 0,
                                  MakeSection(Pattern(lengths[i], static_cast<uint8_t>(i)), i % 3 == 1 ? 0 : 1)),
                  0);
    std::vector<uint8_t> first;
    // The save on one thread comes first and sets the bytes that the saves on four and two threads
    // must reproduce. The fixed clock keeps the write time equal across all three.
    for (unsigned threads : {1u, 4u, 2u}) {
        KVFileBase::SetWorkerThreads(threads);
        const std::filesystem::path target = dir / ("large-" + std::to_string(threads) + ".k5m");
        ASSERT_EQ(file.Save(target), 0);
        const std::vector<uint8_t> raw = ReadAll(target);
        if (first.empty())
            first = raw;
        else
            EXPECT_EQ(raw, first) << threads << " threads";
        MapLikeFile loaded;
        loaded.FileName = target;
        ASSERT_EQ(loaded.Load(), 0);
        EXPECT_EQ(loaded.GetChecksum(), file.GetChecksum());
        for (size_t i = 0; i < std::size(lengths); ++i) {
            KVFileSection s;
            ASSERT_EQ(loaded.FindSection(60, SubSectionName(static_cast<uint8_t>(i)), 0, s), 0);
            EXPECT_EQ(s.Data, Pattern(lengths[i], static_cast<uint8_t>(i))) << "section " << i;
        }
    }
    // The thread count belongs to the class and not to one file, so it would otherwise carry over
    // into later tests.
    KVFileBase::SetWorkerThreads(0);
    // The bytes of the saved sections are left as they were.
    KVFileSection s;
    // Section 0 is scrambled on disk, so scrambling it in place during a save would have changed
    // the data compared here.
    ASSERT_EQ(file.FindSection(60, SubSectionName(0), 0, s), 0);
    EXPECT_EQ(s.Data, Pattern(lengths[0], 0));
}
