/*
 * Saves firmware containers with hand-made headers, loads them through a new object and checks the
 * level, update flag, image and level decision read from them. Section 20 holds the header and
 * section 21 the image. FirmwareFixture owns the temporary path; its Write must run before its
 * Load. The getters answer 514 for a header or kind that does not fit and 521 for an absent
 * section, and outputs are preset so that a write on failure would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileKR5Map.h"
#include "tests/documents/DocumentsTestUtil.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace doctest;
namespace fs = std::filesystem;
using Decision = KVFileKR5Firmware::LevelDecision;

// A firmware header written out from its layout: level at 8, update flag at 12.
std::vector<uint8_t> FirmwareHeader(uint32_t level, uint8_t flag, size_t size = 32)
{
    // All 32 bytes are laid out first and cut afterwards, so a short size loses fields from the
    // end: 12 keeps the level in bytes 8 to 11 and drops the flag, 10 keeps just two bytes of the
    // level.
    std::vector<uint8_t> h(32, 0);
    for (size_t i = 0; i < 8; ++i)
        h[i] = static_cast<uint8_t>(0xC0 + i); // bytes the program does not read
    PutLE(h, 8, level, 4);
    h[12] = flag;
    h.resize(size);
    return h;
}

void Add(KVFileBase &file, uint32_t type, std::vector<uint8_t> data, uint8_t flag)
{
    KVFileSection s;
    s.Flag = flag;
    s.Data = std::move(data);
    ASSERT_EQ(file.AddSection(type, ZeroSectionName(), 0, s), 0);
}

// A firmware file as the maker ships it, read back through a new object.
struct FirmwareFixture {
    fs::path path = hxrtest::MakeTempDir("fw") / "update.k5f";

    // A null pointer leaves the section out of the file altogether, which is not the same as
    // adding an empty one.
    void Write(const std::vector<uint8_t> *header, const std::vector<uint8_t> *image, uint8_t flag = 1)
    {
        KVFileKR5Firmware file;
        if (header)
            Add(file, 20, *header, flag);
        if (image)
            Add(file, 21, *image, flag);
        ASSERT_EQ(file.Save(path), 0);
    }
    void Load(KVFileKR5Firmware &file) const
    {
        // Load takes its path from FileName, so this has to be set first.
        file.FileName = path;
        ASSERT_EQ(file.Load(), 0);
    }
};

TEST(FirmwareFile, ReadsLevelFlagAndImageOfPlainAndScrambledFiles)
{
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 31);
    for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
        FirmwareFixture fx;
        // Four different level bytes, so that a wrong byte order would change the value.
        const auto header = FirmwareHeader(0x01020304, 1);
        fx.Write(&header, &image, flag);
        const auto disk = ReadAll(fx.path);
        // Looks for the first 64 image bytes in the raw file. They are there with flag 0 and
        // absent with flag 1, while GetImage returns the plain bytes in both cases.
        const bool plainOnDisk = std::search(disk.begin(), disk.end(), image.begin(), image.begin() + 64) != disk.end();
        EXPECT_EQ(plainOnDisk, flag == 0);
        KVFileKR5Firmware file;
        fx.Load(file);
        EXPECT_EQ(file.GetKind(), 2u);
        uint32_t level = 0, size = 0;
        bool update = false;
        EXPECT_EQ(file.GetCompatLevel(level), 0);
        EXPECT_EQ(level, 0x01020304u);
        EXPECT_EQ(file.GetUpdateFlag(update), 0);
        EXPECT_TRUE(update);
        EXPECT_EQ(file.GetImageSize(size), 0);
        ASSERT_EQ(size, image.size());
        std::vector<uint8_t> buffer(size);
        EXPECT_EQ(file.GetImage(buffer), 0);
        EXPECT_EQ(buffer, image) << "flag " << int(flag);
    }
}

TEST(FirmwareFile, TwelveByteHeaderGivesTheLevelAndNoUpdateFlag)
{
    FirmwareFixture fx;
    const auto header = FirmwareHeader(3, 1, 12);
    const std::vector<uint8_t> image = {1, 2, 3};
    fx.Write(&header, &image);
    KVFileKR5Firmware file;
    fx.Load(file);
    uint32_t level = 0;
    // Starts as true, so the false below must have been written by the getter: a header without
    // byte 12 means no update and is no error.
    bool update = true;
    EXPECT_EQ(file.GetCompatLevel(level), 0);
    EXPECT_EQ(level, 3u);
    EXPECT_EQ(file.GetUpdateFlag(update), 0);
    EXPECT_FALSE(update);
}

TEST(FirmwareFile, HeaderEndingInsideTheLevelGivesNoLevel)
{
    // Used to read the missing level bytes as zero: a made-up level that the
    // update compared with the device's.
    FirmwareFixture fx;
    // Bytes 8 and 9 are both 1, so filling the missing two with zeros would give the believable
    // level 257.
    const auto header = FirmwareHeader(0x00000101, 0, 10);
    fx.Write(&header, nullptr);
    KVFileKR5Firmware file;
    fx.Load(file);
    uint32_t level = 77;
    EXPECT_EQ(file.GetCompatLevel(level), 514);
    EXPECT_EQ(level, 77u);
    EXPECT_EQ(file.DecideLevel(0), Decision::Unreadable);
}

TEST(FirmwareFile, MissingSectionsAnswer521WithOutputsUnchanged)
{
    FirmwareFixture fx;
    const auto header = FirmwareHeader(1, 0);
    fx.Write(&header, nullptr);
    KVFileKR5Firmware file;
    fx.Load(file);
    uint32_t size = 42;
    std::vector<uint8_t> buffer(4, 0xAB);
    EXPECT_EQ(file.GetImageSize(size), 521);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(file.GetImage(buffer), 521);
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xAB));

    KVFileKR5Firmware empty; // never loaded
    uint32_t level = 9;
    bool flag = true;
    EXPECT_EQ(empty.GetCompatLevel(level), 521);
    EXPECT_EQ(empty.GetUpdateFlag(flag), 521);
    EXPECT_EQ(level, 9u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(empty.DecideLevel(0), Decision::Unreadable);
}

TEST(FirmwareFile, ImageNeedsABufferThatHoldsIt)
{
    FirmwareFixture fx;
    const auto header = FirmwareHeader(1, 0);
    const std::vector<uint8_t> image(100, 0x42);
    fx.Write(&header, &image);
    KVFileKR5Firmware file;
    fx.Load(file);
    std::vector<uint8_t> small(99, 0);
    // One byte too few is enough for the refusal, and no part of the image is copied.
    EXPECT_EQ(file.GetImage(small), KVFileKR5Firmware::kBufferTooSmall);
    EXPECT_EQ(small, std::vector<uint8_t>(99, 0));
}

TEST(FirmwareFile, FileOfAnotherKindNeverGivesALevelOrImage)
{
    // A map container holding sections numbered like the firmware's.
    const fs::path path = hxrtest::MakeTempDir("fw") / "renamed.k5f";
    {
        KVFileKR5Map map;
        Add(map, 20, FirmwareHeader(1, 1), 0);
        Add(map, 21, std::vector<uint8_t>(16, 0x55), 0);
        ASSERT_EQ(map.Save(path), 0);
    }
    KVFileKR5Firmware file;
    file.FileName = path;
    // Load accepts the map's kind; the getters compare it and answer 514 even though sections 20
    // and 21 exist.
    ASSERT_EQ(file.Load(), 0);
    uint32_t level = 5, size = 5;
    std::vector<uint8_t> buffer(16, 0);
    EXPECT_EQ(file.GetCompatLevel(level), 514);
    EXPECT_EQ(file.GetImageSize(size), 514);
    EXPECT_EQ(file.GetImage(buffer), 514);
    EXPECT_EQ(level, 5u);
    EXPECT_EQ(file.DecideLevel(0), Decision::Unreadable);
}

TEST(FirmwareFile, LevelDecisionRefusesDowngradesAndAsksAboveLevelOne)
{
    struct Case {
        uint32_t file;
        uint32_t device;
        Decision expected;
    };
    // A file level below the device's is a downgrade. Otherwise levels 0 and 1 are accepted and
    // levels from 2 up ask the user, even when both are equal: 2 on 2 asks, while 1 on 2 is a
    // downgrade.
    const Case cases[] = {
        {1, 1, Decision::Accept},   {0, 0, Decision::Accept},   {1, 0, Decision::Accept},
        {0, 1, Decision::Downgrade}, {1, 2, Decision::Downgrade}, {2, 1, Decision::AskUser},
        {2, 2, Decision::AskUser},  {7, 3, Decision::AskUser},  {3, 7, Decision::Downgrade},
    };
    for (const Case &c : cases) {
        // This form is given both levels. The member form below reads the file's level from the
        // loaded header, and the two must agree.
        EXPECT_EQ(KVFileKR5Firmware::DecideLevel(c.file, c.device), c.expected)
            << "file " << c.file << " device " << c.device;
        FirmwareFixture fx;
        const auto header = FirmwareHeader(c.file, 0);
        fx.Write(&header, nullptr);
        KVFileKR5Firmware file;
        fx.Load(file);
        EXPECT_EQ(file.DecideLevel(c.device), c.expected);
    }
}

} // namespace
