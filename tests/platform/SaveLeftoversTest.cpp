// The temporary files a save leaves when the program is killed at the
// moment of its rename, and the files that only look like them.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fileinfo/SaveLeftovers.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

TEST(SaveLeftovers, OnlyTheTargetsOwnTemporaryFilesAreRemoved)
{
    const fs::path dir = hxrtest::MakeTempDir("leftovers");
    const struct {
        const char *name;
        bool removed;
    } cases[] = {
        {"s.usr.sWnGYX", true},    // a save's temporary file
        {"s.usr.0aB9zQ", true},
        {"s.usr", false},          // the target itself
        {"s.usr.backup", false},   // a user's copy: no capitals
        {"s.usr.BACKUP", false},   // nor small letters
        {"s.usr.sWnGY", false},    // five characters
        {"s.usr.sWnGYXa", false},  // seven
        {"s.usr.sW-GYX", false},   // not a letter or digit
        {"t.usr.sWnGYX", false},   // another file's
        {"xs.usr.sWnGYX", false},
    };
    for (const auto &c : cases)
        std::ofstream(dir / c.name) << "x";
    fs::create_directory(dir / "s.usr.DirAbc"); // a folder is never touched
    EXPECT_EQ(RemoveSaveLeftovers(dir / "s.usr"), 2);
    for (const auto &c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "s.usr.DirAbc"));
    EXPECT_EQ(RemoveSaveLeftovers(dir / "no such folder" / "s.usr"), 0);
}
