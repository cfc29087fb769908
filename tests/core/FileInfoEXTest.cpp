/*
 * Checks the fixed 768-byte version record of a file: its byte layout, and how Read fills it. Read
 * takes the file times from the file system and the version numbers, flags and texts from a
 * section inside an ELF file. It answers 0 even when there is no such section, and -1 when the
 * file does not exist. The texts sit in fixed-length fields that may be full to the last byte, so
 * they cannot be treated as ordinary C strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/FileInfoEX.h"
#include "platform/bytes/Bytes.h"
#include "tests/platform/ElfFixture.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Takes exactly n bytes, zeros included, so the comparison covers the whole field and not just the
// text up to its first zero.
std::string Field(const char *f, size_t n)
{
    return std::string(f, n);
}

} // namespace

TEST(FileInfoEX, FreshRecordIsAllZeroAndStores768ZeroBytes)
{
    FileInfoEX info;
    ByteWriter w;
    info.WriteStored(w);
    EXPECT_EQ(w.Data(), std::vector<uint8_t>(768, 0));
}

TEST(FileInfoEX, StoredFieldsAtTheirOffsets)
{
    FileInfoEX info;
    info.Version = 0x0102;
    info.Major = 0x0304;
    info.Minor = 0x0506;
    info.Build = 0x0708;
    info.Prerelease = 1;
    info.Special = 2;
    info.Private = 3;
    info.Debug = 4;
    std::memcpy(info.CompanyName, "Co", 2);
    std::memcpy(info.ProductVersion, "PV", 2);
    // Filling the field to its last byte lets both ends, 588 and 715, be checked.
    std::memset(info.Comments, 'c', sizeof info.Comments);
    info.CreationTime.wYear = 2020;
    info.LastAccessTime.wMonth = 7;
    info.LastWriteTime.wMilliseconds = 999;

    ByteWriter w;
    info.WriteStored(w);
    const auto &d = w.Data();
    ASSERT_EQ(d.size(), 768u);
    // Four 16-bit numbers with the low byte first, then four single-byte flags: 4 * 2 + 4 = 12
    // bytes, after which the texts begin.
    const std::vector<uint8_t> head = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 12), head);
    EXPECT_EQ(d[12], 'C');              // CompanyName at 12
    EXPECT_EQ(d[13], 'o');
    // Eight texts of 64 bytes come before this one: 12 + 512 = 524. Its own 64 bytes lead to
    // Comments at 588, and the 128 bytes of that to the first time at 716.
    EXPECT_EQ(d[12 + 8 * 64], 'P');     // ProductVersion at 524
    EXPECT_EQ(d[588], 'c');             // Comments at 588..715
    EXPECT_EQ(d[715], 'c');
    EXPECT_EQ(GetU16LE(d, 716), 2020);  // CreationTime.wYear
    EXPECT_EQ(GetU16LE(d, 732 + 2), 7); // LastAccessTime.wMonth
    // Each time is eight 16-bit numbers with milliseconds last, hence 14 bytes in. Three times of
    // 16 bytes end at 764, where the last 4 bytes of the record start.
    EXPECT_EQ(GetU16LE(d, 748 + 14), 999);
    EXPECT_EQ(GetU32LE(d, 764), 0u);    // the buffer pointer, as zeros

    FileInfoEX back;
    ByteReader r(d.data(), d.size());
    ASSERT_TRUE(back.ReadStored(r));
    // Reading and storing again must give the same 768 bytes, which covers the fields not checked
    // one by one above.
    ByteWriter again;
    back.WriteStored(again);
    EXPECT_EQ(again.Data(), d);
}

TEST(FileInfoEX, ShortStoredFormIsRefused)
{
    // One byte short, and filled with a nonzero value so that a partly completed read would show
    // in Version.
    std::vector<uint8_t> bytes(767, 0x11);
    FileInfoEX info;
    ByteReader r(bytes.data(), bytes.size());
    EXPECT_FALSE(info.ReadStored(r));
    EXPECT_EQ(info.Version, 0);
}

TEST(FileInfoEX, FileWithoutRecordGetsOnlyItsTimes)
{
    const fs::path file = hxrtest::MakeTempDir() / "plain.txt";
    hxrtest::WriteFileBytes(file, {'x'});
    // The number stands for 2021-03-04 05:06:07 UTC. Only year and seconds are checked below,
    // which usual time zone shifts leave alone.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1614834367))));
    FileInfoEX info;
    EXPECT_EQ(info.Read(file.string()), 0);
    EXPECT_EQ(info.LastWriteTime.wYear, 2021);
    EXPECT_EQ(info.LastWriteTime.wSecond, 7);
    ByteWriter w;
    info.WriteStored(w);
    // The first 716 bytes are the numbers, flags and texts in front of the times; without a
    // version section they must stay zero.
    EXPECT_EQ(std::vector<uint8_t>(w.Data().begin(), w.Data().begin() + 716), std::vector<uint8_t>(716, 0));
}

TEST(FileInfoEX, MissingFileAnswersMinusOne)
{
    FileInfoEX info;
    EXPECT_EQ(info.Read((hxrtest::MakeTempDir() / "none").string()), -1);
}

TEST(FileInfoEX, TextsAreCutToTheirFieldLength)
{
    const fs::path dir = hxrtest::MakeTempDir();
    // 70 and 200 characters exceed their fields of 64 and 128 bytes, while 100 fits with room to
    // spare.
    const std::string company(70, 'k');
    const std::string comments200(200, 'm');
    const std::string comments100(100, 'n');
    hxrtest::WriteFileBytes(dir / "a.so", hxrtest::MakeElf64(".hxr_version",
                                                             hxrtest::Record({"FileVersionNumbers=1.2.3.4",
                                                                              "FileFlags=43",
                                                                              "CompanyName=" + company,
                                                                              "Comments=" + comments200})));
    hxrtest::WriteFileBytes(dir / "b.so", hxrtest::MakeElf64(".hxr_version",
                                                             hxrtest::Record({"FileVersionNumbers=1.2.3.4",
                                                                              "Comments=" + comments100,
                                                                              "ProductVersion=9"})));
    FileInfoEX a;
    ASSERT_EQ(a.Read((dir / "a.so").string()), 0);
    EXPECT_EQ(a.Version, 1);
    EXPECT_EQ(a.Major, 2);
    EXPECT_EQ(a.Minor, 3);
    EXPECT_EQ(a.Build, 4);
    // 43 = debug | prerelease | private | special
    EXPECT_EQ(a.Debug, 1);
    EXPECT_EQ(a.Prerelease, 1);
    EXPECT_EQ(a.Private, 1);
    EXPECT_EQ(a.Special, 1);
    EXPECT_EQ(Field(a.CompanyName, 64), std::string(64, 'k'));
    // The cut text fills its field and leaves no terminator, so Text has to stop at the size it is
    // given.
    EXPECT_EQ(FileInfoEX::Text(a.CompanyName, sizeof a.CompanyName), std::string(64, 'k'));
    EXPECT_EQ(Field(a.Comments, 128), std::string(128, 'm'));
    // Keys missing from the section leave their fields zero.
    EXPECT_EQ(Field(a.ProductVersion, 64), std::string(64, '\0'));
    EXPECT_EQ(Field(a.LegalCopyright, 64), std::string(64, '\0'));

    FileInfoEX b;
    ASSERT_EQ(b.Read((dir / "b.so").string()), 0);
    // Here the text is shorter than its field, and Text must end at the first zero byte instead of
    // returning all 128.
    EXPECT_EQ(FileInfoEX::Text(b.Comments, sizeof b.Comments), comments100);
    EXPECT_EQ(FileInfoEX::Text(b.ProductVersion, sizeof b.ProductVersion), "9");
    EXPECT_EQ(b.Debug, 0);
}
