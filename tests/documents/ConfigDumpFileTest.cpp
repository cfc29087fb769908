/*
 * Saves containers with chosen section sizes to a temporary file, loads them through a second
 * object and checks whether the image getters answer 0, 514 or 521. Sections 23, 24 and 25 carry
 * the page, memory and config images. Load accepts sections of a wrong size and a foreign kind;
 * the refusal comes later, from the getters. Images calls these in order, and its 0xEE fill shows
 * whether a refused call wrote anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileRLXConfigDump.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Dump = KVFileRLXConfigDump;

// The step 13 is odd, so byte values recur after 256 positions, and each seed gives different
// bytes: seed 1 starts 1, 14, 27. Swapped images therefore show up in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

// A failing ASSERT ends this helper but not the test that called it. Flag 1 has the data scrambled
// on disk.
void Add(KVFileBase &file, uint32_t type, std::vector<uint8_t> data, uint8_t flag = 1)
{
    KVFileSection s;
    s.Flag = flag;
    s.Data = std::move(data);
    ASSERT_EQ(file.AddSection(type, ZeroSectionName(), 0, s), 0);
}

struct Images {
    std::vector<uint8_t> page = std::vector<uint8_t>(Dump::kPageImageSize, 0xEE);
    std::vector<uint8_t> memory = std::vector<uint8_t>(Dump::kMemoryImageSize, 0xEE);
    std::vector<uint8_t> config = std::vector<uint8_t>(Dump::kConfigImageSize, 0xEE);

    // The recovery's order: it stops at the first non-zero result.
    uint16_t ReadAll(const Dump &dump)
    {
        // The span has a fixed extent, so the vector's size must equal it; the buffers must not be
        // resized.
        uint16_t rc = dump.GetPageImage(std::span<uint8_t, Dump::kPageImageSize>(page.data(), page.size()));
        if (rc == 0)
            rc = dump.GetMemoryImage(std::span<uint8_t, Dump::kMemoryImageSize>(memory.data(), memory.size()));
        if (rc == 0)
            rc = dump.GetConfigImage(std::span<uint8_t, Dump::kConfigImageSize>(config.data(), config.size()));
        return rc;
    }
};

TEST(ConfigDumpFile, ImagesOfTheirExactSizesReadBack)
{
    const fs::path path = hxrtest::MakeTempDir("rrf") / "saved.rrf";
    const auto page = Pattern(4096, 1), memory = Pattern(61440, 2), config = Pattern(32768, 3);
    {
        Dump dump(path);
        Add(dump, 23, page);
        Add(dump, 24, memory, 0);
        Add(dump, 25, config);
        ASSERT_EQ(dump.SaveCurrent(), 0);
    }
    // A new object, so that the compared bytes come from the file and not from the object that
    // saved it.
    Dump dump(path);
    EXPECT_EQ(dump.FileName, path);
    ASSERT_EQ(dump.Load(), 0);
    EXPECT_EQ(dump.GetKind(), 3u);
    Images images;
    EXPECT_EQ(images.ReadAll(dump), 0);
    EXPECT_EQ(images.page, page);
    EXPECT_EQ(images.memory, memory);
    EXPECT_EQ(images.config, config);
}

TEST(ConfigDumpFile, SectionOfAnotherSizeFailsBeforeAnyImageIsGiven)
{
    // Used to copy whatever length the section had into the image buffers.
    struct Case {
        size_t page, memory, config;
        uint16_t expected;
    };
    // Each row spoils one section and leaves the other two right. The empty config section is
    // still present, so it gives 514 and not the 521 of an absent one.
    const Case cases[] = {
        {4095, 61440, 32768, 514},
        {4097, 61440, 32768, 514},
        {4096, 61439, 32768, 514},
        {4096, 61440, 32769, 514},
        {4096, 61440, 0, 514},
    };
    for (const Case &c : cases) {
        const fs::path path = hxrtest::MakeTempDir("rrf") / "bad.rrf";
        {
            Dump dump(path);
            Add(dump, 23, Pattern(c.page, 1));
            Add(dump, 24, Pattern(c.memory, 2));
            Add(dump, 25, Pattern(c.config, 3));
            ASSERT_EQ(dump.SaveCurrent(), 0);
        }
        Dump dump(path);
        ASSERT_EQ(dump.Load(), 0);
        Images images;
        EXPECT_EQ(images.ReadAll(dump), c.expected) << c.page << " " << c.memory << " " << c.config;
        // The failing image's buffer is untouched.
        const auto &failed = c.page != 4096 ? images.page : c.memory != 61440 ? images.memory : images.config;
        EXPECT_TRUE(std::all_of(failed.begin(), failed.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(ConfigDumpFile, MissingPageImageStopsTheRecoveryWith521)
{
    const fs::path path = hxrtest::MakeTempDir("rrf") / "nopage.rrf";
    {
        Dump dump(path);
        Add(dump, 24, Pattern(61440, 2));
        Add(dump, 25, Pattern(32768, 3));
        ASSERT_EQ(dump.SaveCurrent(), 0);
    }
    Dump dump(path);
    ASSERT_EQ(dump.Load(), 0);
    Images images;
    // Sections 24 and 25 are present with the right sizes, so their untouched buffers show that
    // ReadAll stopped at the page image.
    EXPECT_EQ(images.ReadAll(dump), 521);
    EXPECT_TRUE(std::all_of(images.memory.begin(), images.memory.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(images.config.begin(), images.config.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(ConfigDumpFile, FileOfAnotherKindGivesNoImage)
{
    // A firmware container renamed ".rrf", holding sections of the right sizes.
    const fs::path path = hxrtest::MakeTempDir("rrf") / "firmware.rrf";
    {
        KVFileKR5Firmware firmware;
        Add(firmware, 23, Pattern(4096, 1));
        Add(firmware, 24, Pattern(61440, 2));
        Add(firmware, 25, Pattern(32768, 3));
        ASSERT_EQ(firmware.Save(path), 0);
    }
    Dump dump(path);
    // Load takes over the stored kind 2 without complaint; the getter then refuses it, as a dump
    // is kind 3.
    ASSERT_EQ(dump.Load(), 0);
    Images images;
    EXPECT_EQ(images.ReadAll(dump), 514);
    EXPECT_TRUE(std::all_of(images.page.begin(), images.page.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(ConfigDumpFile, LoadFailuresAreTheContainers)
{
    const fs::path dir = hxrtest::MakeTempDir("rrf");
    Dump missing(dir / "none.rrf");
    EXPECT_EQ(missing.Load(), 520);
    Images images;
    // The failed load left no page section behind, hence the code for an absent section.
    EXPECT_EQ(images.ReadAll(missing), 521);
}

} // namespace
