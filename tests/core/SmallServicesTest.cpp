/*
 * Checks four unrelated helpers: numbering of names, folder listing, colour arithmetic and token
 * creation. Each test builds its own objects, and the listing tests work in temporary folders. In
 * the threaded test each worker fills a list of its own, and the lists are merged into one set
 * once the threads have ended, so a repeated token makes the set too small.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/ColorHelpers.h"
#include "core/IdentityToken.h"
#include "core/ListDirectory.h"
#include "core/TGenericIDList.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

TEST(TGenericIDList, SameNameSameIdFromHexEightThousand)
{
    TGenericIDList list;
    EXPECT_EQ(list.GetID("a"), 0x8000);
    EXPECT_EQ(list.GetID("b"), 0x8001);
    EXPECT_EQ(list.GetID("a"), 0x8000);
    EXPECT_EQ(list.GetID("A"), 0x8002);
    EXPECT_EQ(list.GetID(""), 0x8003);
}

TEST(TGenericIDList, FullListAnswersZeroInsteadOfRepeatingAnId)
{
    // Past 0xFFFF the next identifier used to wrap to 0x8000 again, giving a
    // second name the first name's identifier.
    TGenericIDList list;
    // These 0x8000 names use up 0x8000 to 0xFFFF. A full list refuses new names with 0 but still
    // finds the old ones.
    for (uint32_t i = 0; i < 0x8000; ++i)
        ASSERT_EQ(list.GetID(std::to_string(i)), 0x8000 + i);
    EXPECT_EQ(list.GetID("one more"), 0);
    EXPECT_EQ(list.GetID("0"), 0x8000);
    EXPECT_EQ(list.GetID("32767"), 0xFFFF);
}

TEST(ListDirectory, EntriesGoToTheirLists)
{
    const fs::path dir = hxrtest::MakeTempDir();
    fs::create_directory(dir / "sub1");
    fs::create_directory(dir / "sub2");
    std::ofstream(dir / "a.kvwksp") << "x";
    std::ofstream(dir / "b.txt") << "y";
    // Directory iteration has no fixed order, so names are compared sorted.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };

    std::vector<std::string> folders, files;
    EXPECT_EQ(ListDirectory(dir, &folders, &files), 0);
    EXPECT_EQ(sorted(folders), (std::vector<std::string>{"sub1", "sub2"}));
    EXPECT_EQ(sorted(files), (std::vector<std::string>{"a.kvwksp", "b.txt"}));

    std::vector<std::string> all;
    // Without a folder list, subfolders land in the file list; without a file list, files are
    // dropped.
    EXPECT_EQ(ListDirectory(dir, nullptr, &all), 0);
    EXPECT_EQ(sorted(all), (std::vector<std::string>{"a.kvwksp", "b.txt", "sub1", "sub2"}));

    std::vector<std::string> onlyFolders;
    EXPECT_EQ(ListDirectory(dir, &onlyFolders, nullptr), 0);
    EXPECT_EQ(sorted(onlyFolders), (std::vector<std::string>{"sub1", "sub2"}));
}

TEST(ListDirectory, MissingFolderAddsNothing)
{
    std::vector<std::string> files;
    EXPECT_EQ(ListDirectory(hxrtest::MakeTempDir() / "none", nullptr, &files), 0);
    EXPECT_TRUE(files.empty());
}

TEST(ColorHelpers, SwapAndOpaque)
{
    // 0x11 and 0x33 trade places while the top byte 0x80 and 0x22 stay.
    EXPECT_EQ(SwapRedBlue(0x80112233u), 0x80332211u);
    EXPECT_EQ(MakeOpaqueColor(0x00112233u), 0xFF112233u);
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x12345678u)), 0x12345678u);
}

TEST(IdentityToken, UniqueAndNeverZeroAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            // No lock is needed: each thread appends to its own element, and the outer vector
            // already has its full size.
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(NewIdentityToken());
        });
    for (auto &t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto &v : got)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);
}
