/*
 * Checks version records and file times against files whose contents are known. The record tests
 * build small ELF images with the fixture helpers, write them to a temporary folder and parse them
 * back, except the first, which reads the running test binary itself. The time tests stamp a file,
 * or pass milliseconds since 1970, and compare the calendar fields that come out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/fileinfo/FileInfo.h"
#include "tests/platform/ElfFixture.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

TEST(FileInfo, OwnTestBinaryCarriesTheProjectRecord)
{
    // The link resolves to the real path of the running binary, so its file name can be compared
    // with the recorded one below.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    auto record = ReadVersionRecord(self);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->texts["ProductName"], "HXR");
    EXPECT_EQ(record->texts["CompanyName"], "Velmora Research Inc.");
    EXPECT_EQ(record->texts["InternalName"], "hxr_platform_tests");
    EXPECT_EQ(record->texts["OriginalFilename"], self.filename().string());
    const std::string numbers = std::to_string(record->numbers[0]) + "." + std::to_string(record->numbers[1]) +
                                "." + std::to_string(record->numbers[2]) + "." + std::to_string(record->numbers[3]);
    EXPECT_EQ(record->texts["FileVersion"], numbers);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // just the first number has to agree.
    EXPECT_EQ(record->texts["ProductVersion"].rfind(std::to_string(record->numbers[0]) + ".", 0), 0u);
}

TEST(FileInfo, RecordParsedFromSection)
{
    const fs::path file = hxrtest::MakeTempDir() / "lib.so";
    // 65535 is the largest value a 16-bit part can hold, and the text with two equals signs shows
    // that an entry is split at the first one only.
    hxrtest::WriteFileBytes(file, hxrtest::MakeElf64(".hxr_version",
                                                     hxrtest::Record({"FileVersionNumbers=2.7.65535.4",
                                                                      "FileFlags=35", "Comments=a=b"})));
    auto record = ReadVersionRecord(file);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->numbers[0], 2);
    EXPECT_EQ(record->numbers[1], 7);
    EXPECT_EQ(record->numbers[2], 65535);
    EXPECT_EQ(record->numbers[3], 4);
    EXPECT_EQ(record->flags, 35u);
    EXPECT_EQ(record->texts["Comments"], "a=b");
}

TEST(FileInfo, FilesWithoutWellFormedRecordHaveNone)
{
    const fs::path dir = hxrtest::MakeTempDir();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    // The record ends with two zero bytes, one closing the last entry and one closing the list.
    // The "unterminated" case drops the second, so the section ends without the list's end mark.
    const std::string good = hxrtest::Record({"FileVersionNumbers=1.2.3.4"});
    std::vector<Case> cases = {
        {"text.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
        {"othersection", hxrtest::MakeElf64(".data", good)},
        {"badmagic", hxrtest::MakeElf64(".hxr_version", std::string("HXRVERSION2\0\0", 13))},
        {"unterminated", hxrtest::MakeElf64(".hxr_version", good.substr(0, good.size() - 1))},
        {"badnumbers", hxrtest::MakeElf64(".hxr_version", hxrtest::Record({"FileVersionNumbers=1.2.3"}))},
        {"bignumber", hxrtest::MakeElf64(".hxr_version", hxrtest::Record({"FileVersionNumbers=1.2.3.70000"}))},
    };
    // Section table pointing past the end of the file.
    std::vector<uint8_t> cut = hxrtest::MakeElf64(".hxr_version", good);
    // The three 64-byte section headers come last in the image, so losing 10 bytes cuts into the
    // third, the one for the section names.
    cut.resize(cut.size() - 10);
    cases.push_back({"truncated", cut});
    // Section offset beyond the file.
    std::vector<uint8_t> wild = hxrtest::MakeElf64(".hxr_version", good);
    // The ELF64 header keeps the section table's offset at byte 40; its low 32 bits are enough for
    // so small a file.
    const size_t shoff = GetU32LE(wild, 40);
    // Skipping 64 bytes passes the empty first header, and 24 more pass the name, type, flags and
    // address, which leads to the low half of the content section's file offset.
    PutU32LE(wild, shoff + 64 + 24, 0x7FFFFFF0u);
    cases.push_back({"wildoffset", wild});
    for (const Case &c : cases) {
        hxrtest::WriteFileBytes(dir / c.name, c.bytes);
        EXPECT_FALSE(ReadVersionRecord(dir / c.name).has_value()) << c.name;
    }
    EXPECT_FALSE(ReadVersionRecord(dir / "missing").has_value());
}

TEST(FileInfo, FileTimesAreUtcCalendarTimes)
{
    const fs::path file = hxrtest::MakeTempDir() / "t.bin";
    hxrtest::WriteFileBytes(file, {1, 2, 3});
    // 2021-03-04 05:06:07 UTC, a Thursday.
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1614834367)));
    fs::last_write_time(file, when);
    FileTimes times;
    EXPECT_EQ(ReadFileTimes(file, times), 0);
    EXPECT_EQ(times.lastWrite.wYear, 2021);
    EXPECT_EQ(times.lastWrite.wMonth, 3);
    EXPECT_EQ(times.lastWrite.wDay, 4);
    EXPECT_EQ(times.lastWrite.wDayOfWeek, 4);
    EXPECT_EQ(times.lastWrite.wHour, 5);
    EXPECT_EQ(times.lastWrite.wMinute, 6);
    EXPECT_EQ(times.lastWrite.wSecond, 7);
    // Only the write time was set above, so the other two times depend on the run and get lower
    // bounds only.
    EXPECT_GE(times.creation.wYear, 2021);
    EXPECT_GE(times.lastAccess.wYear, 1970);
}

TEST(FileInfo, MissingFileDoesNotOpen)
{
    FileTimes times;
    EXPECT_EQ(ReadFileTimes(hxrtest::MakeTempDir() / "none", times), -1);
    EXPECT_EQ(times.lastWrite.wYear, 0);
}

TEST(FileInfo, ToSystemTimeHandlesMillisecondsAndTimesBefore1970)
{
    const SYSTEMTIME a = ToSystemTime(1614834367123);
    EXPECT_EQ(a.wSecond, 7);
    EXPECT_EQ(a.wMilliseconds, 123);
    // One millisecond before 1970 must round down to second 59 of the previous minute plus 999 ms;
    // rounding towards zero would leave a negative millisecond part.
    const SYSTEMTIME b = ToSystemTime(-1);
    EXPECT_EQ(b.wYear, 1969);
    EXPECT_EQ(b.wMonth, 12);
    EXPECT_EQ(b.wDay, 31);
    EXPECT_EQ(b.wSecond, 59);
    EXPECT_EQ(b.wMilliseconds, 999);
}
