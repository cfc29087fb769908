/*
 * Exercises the helpers that propose, recognise and place run files, using real files in temporary
 * folders. RunFolder creates the files with rising write times, because the proposed name follows
 * the newest run; the helpers then get plain path strings and their answers are compared as text.
 * Most tests go through a table of cases and name the failing one in the message. The last test
 * points HOME at a temporary folder while it runs and puts the previous value back at the end.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runs/RunFileNames.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A run folder built file by file; each file is written a second later than
// the one before, so the last one made is the newest.
class RunFolder {
public:
    RunFolder() : m_dir(hxrtest::MakeTempDir("names")) {}

    std::string Path() const { return m_dir.string(); }
    std::string File(const std::string &name) const { return (m_dir / name).string(); }

    void Add(const std::string &name, const std::string &content = "x")
    {
        // The stream is a temporary and closes at the end of its statement, before the time is
        // set; a later flush would change the time again. Times are set by hand because files made
        // in quick succession could share one.
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << content;
        fs::last_write_time(p, m_time);
        m_time += std::chrono::seconds(1);
    }

private:
    fs::path m_dir;
    // Starts an hour back, so files added here are older than something created directly during
    // the test.
    fs::file_time_type m_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

} // namespace

// A folder that does not exist is no error; its path is simply joined with the first name of the
// default series.
TEST(RunFileNames, EmptyOrMissingFolderProposesTheFirstRun)
{
    RunFolder folder;
    EXPECT_EQ(NextRunFileName(folder.Path()), folder.File("RunFile_001.drf"));
    const std::string missing = folder.Path() + "/no/such/folder";
    EXPECT_EQ(NextRunFileName(missing), missing + "/RunFile_001.drf");
}

TEST(RunFileNames, ProposedNamesContinueTheNewestSeries)
{
    struct Case {
        std::vector<std::string> files; // oldest first
        std::string expected;
    };
    // The newest run file picks the series, and the highest number in that series is raised by
    // one. In the third case Baseline_Pull_009 is newest, but 012 exists, so 013 follows. A name
    // without a number starts at 001, and numbers are padded to three digits but may grow past
    // them, as 999 to 1000 shows.
    const std::vector<Case> cases = {
        {{"RunFile_007.txt"}, "RunFile_008.drf"},
        {{"RunFile_020.kvl", "Baseline_Pull_009.kvl"}, "Baseline_Pull_010.drf"},
        {{"Baseline_Pull_012.kvl", "RunFile_020.kvl", "Baseline_Pull_009.kvl"}, "Baseline_Pull_013.drf"},
        {{"Baseline.kvl"}, "Baseline_001.drf"},
        {{"Baseline_004.kvl", "Baseline.kvl"}, "Baseline_005.drf"},
        {{"Run_abc.kvl"}, "Run_001.drf"},
        {{"A_009.kvl"}, "A_010.drf"},
        {{"A_099.kvl"}, "A_100.drf"},
        {{"A_999.kvl"}, "A_1000.drf"},
        // A folder only of other files: the default series.
        {{"notes.txt", "picture.png"}, "RunFile_001.drf"},
    };
    for (const Case &c : cases) {
        RunFolder folder;
        for (const std::string &f : c.files)
            folder.Add(f);
        EXPECT_EQ(NextRunFileName(folder.Path()), folder.File(c.expected)) << c.files.back();
    }
}

// 2147483647 is the largest signed 32-bit number; the next name must count on from it and not wrap
// to a negative one.
TEST(RunFileNames, CounterAtItsMaximumStillGivesANewName)
{
    RunFolder folder;
    folder.Add("Run_2147483647.kvl");
    const std::string next = NextRunFileName(folder.Path());
    EXPECT_NE(next, folder.File("Run_2147483647.drf"));
    EXPECT_EQ(next, folder.File("Run_2147483648.drf"));
    EXPECT_FALSE(fs::exists(fs::path(next).replace_extension(".kvl")));
}

// The codes are 0 for a run file, 1 for nothing that can be read as a file, and 2 for a file that
// is not a run.
TEST(RunFileNames, RunFilesAreRecognisedByContentWhenTheExtensionLies)
{
    RunFolder folder;
    struct Case {
        const char *name;
        std::string content;
        uint16_t code;
    };
    const std::vector<Case> cases = {
        {"empty.kvl", "", 0},               // ".kvl" is taken without reading
        {"a.kvl.bak", "M301\r\nrest", 0},   // an older run under a foreign extension
        {"b.txt", "MH100\r\nrest", 0},
        {"c.dat", "MH703\r\nrest", 0},
        {"d.dat", "MH70x\r\nrest", 0},      // only the prefix counts
        {"e.rf08", "<?xml version=\"1.0\"?>\r\n", 2},
        {"f.drf", "M301 \r\nrest", 2},      // a blank before the line end
        {"g.drf", "M301", 2},               // one line without a line end
        {"h.KVL", "", 2},                   // the extension is compared exactly
    };
    for (const Case &c : cases) {
        folder.Add(c.name, c.content);
        EXPECT_EQ(CheckRunFile(folder.File(c.name).c_str()), c.code) << c.name;
    }
    EXPECT_EQ(CheckRunFile(nullptr), 1);
    EXPECT_EQ(CheckRunFile(folder.File("missing.kvl").c_str()), 1);
    EXPECT_EQ(CheckRunFile(folder.Path().c_str()), 1); // a folder is no file
}

TEST(RunFileNames, NewestRunFileSkipsOtherFilesAndFolders)
{
    RunFolder folder;
    folder.Add("old.kvl");
    folder.Add("legacy.001", "MH100\r\n");
    folder.Add("newer.txt", "not a run\r\n");
    // Created now, so it is newer than the files, which date from an hour ago, and it has a run
    // extension. It is passed over only for being a folder.
    fs::create_directory(folder.File("sub.kvl"));
    EXPECT_EQ(NewestRunFile(folder.Path()), folder.File("legacy.001"));
    EXPECT_EQ(NewestRunFile(folder.Path() + "/missing"), "");
}

// The name given chooses the series and need not exist: RunFile_002.kvl is not in the folder, yet
// 007 is found and 008 proposed. RunFile_x has no number, and Other_050 belongs to another series.
TEST(RunFileNames, HighestNumberedFileIgnoresTheExtension)
{
    RunFolder folder;
    folder.Add("RunFile_001.drf");
    folder.Add("RunFile_007.txt");
    folder.Add("RunFile_x.kvl");
    folder.Add("Other_050.kvl");
    EXPECT_EQ(HighestNumberedFile(folder.File("RunFile_001.drf")), folder.File("RunFile_007.txt"));
    EXPECT_EQ(NextNumberedName(folder.File("RunFile_002.kvl")), folder.File("RunFile_008.drf"));
    EXPECT_EQ(HighestNumberedFile(""), "");
}

TEST(RunFileNames, TrailingSeparatorAndRunExtensions)
{
    // Empty stays empty, as a lone separator would mean the root folder. In spite of the name, the
    // separator here is a slash.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("/runs"), "/runs/");
    EXPECT_EQ(AddTrailingBackslash("/runs/"), "/runs/");
    // Besides the named extensions, four characters ending in three digits are enough: "x123"
    // passes without a dot, while ".0001" is too long and ".01" too short.
    for (const char *yes : {".rf08", ".001", ".999", "x123", ".kvf", ".drf", ".dlf", ".kvl"})
        EXPECT_TRUE(IsRunFileExtension(yes)) << yes;
    for (const char *no : {".01", ".0001", ".01a", ".KVL", "", ".txt"})
        EXPECT_FALSE(IsRunFileExtension(no)) << no;
}

TEST(RunFileNames, ARunNameKeepsItsDotsAndGetsTheRunExtensionAppended)
{
    // A dot in a run name used to start the part replaced by ".kvl", so
    // "Pull 2.1" and "Pull 2.2" both became "Pull 2.kvl".
    const std::pair<const char *, const char *> cases[] = {
        {"Pull 2.1", "Pull 2.1.kvl"}, {"Pull 2.2", "Pull 2.2.kvl"}, {"RunFile_004", "RunFile_004.kvl"},
        {"base.kvl", "base.kvl"},     {"a.drf", "a.drf.kvl"},       {".kvl", ".kvl.kvl"},
    };
    // Only a name that already ends in ".kvl" after some other text is left as it is; ".kvl" alone
    // counts as a name and gets the extension too.
    for (const auto &[name, file] : cases)
        EXPECT_EQ(RunFileNameOf(name), file) << name;
}

TEST(RunFileNames, APathPartIsOneNameAndAFileStaysInsideItsFolder)
{
    const std::pair<const char *, bool> parts[] = {
        {"Acme", true},       {"2024 model", true}, {"Pull 2.1", true}, {"", false},   {".", false},
        {"..", false},        {"a/b", false},       {"a\\b", false},    {"C:x", false}, {"...", true},
    };
    for (const auto &[text, single] : parts)
        EXPECT_EQ(IsSinglePathComponent(text), single) << text;
    // The explicit length keeps the zero byte and the "b" in the view; taken as a C string, the
    // text would end after "a" and pass.
    EXPECT_FALSE(IsSinglePathComponent(std::string_view("a\0b", 3)));

    // The path is judged after ".." is resolved and by whole folder names: "a/../r.kvl" stays
    // inside, "../r.kvl" leaves, and "cellar" does not count as "cell". The folder is not inside
    // itself.
    const fs::path base = "/runs/cell";
    EXPECT_TRUE(IsInsideFolder(base / "Acme" / "r.kvl", base));
    EXPECT_TRUE(IsInsideFolder(base / "Acme" / "r.kvl", "/runs/cell/"));
    EXPECT_TRUE(IsInsideFolder(base / "a" / ".." / "r.kvl", base));
    EXPECT_FALSE(IsInsideFolder(base / ".." / "r.kvl", base));
    EXPECT_FALSE(IsInsideFolder("/runs/cellar/r.kvl", base));
    EXPECT_FALSE(IsInsideFolder(base, base));
    EXPECT_FALSE(IsInsideFolder("/elsewhere/r.kvl", base));
}

// The stored default "C:\DynoRuns" used to be taken literally by the run
// configuration while runs were saved under ~/DynoRuns.
TEST(RunFileNames, TheRunBaseFolderIsTheStoredOneOnlyWhereItIsAUsableFolderHere)
{
    const fs::path home = hxrtest::MakeTempDir("runhome");
    const char *savedHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::string previousHome = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string own = (home / "DynoRuns").string();
    const fs::path runs = hxrtest::MakeTempDir("runbase");
    std::ofstream(runs / "plain") << "x";
    // An empty, drive-letter or relative setting, or one that names a plain file, falls back to
    // DynoRuns under HOME. An absolute path is kept even if the folder is not yet made, without
    // its trailing slash.
    const struct {
        std::string stored, expected;
    } cases[] = {
        {"", own},
        {"C:\\DynoRuns", own},
        {"D:\\Runs\\Acme", own},
        {"DynoRuns/relative", own},
        {(runs / "plain").string(), own}, // a file, not a folder
        {runs.string(), runs.string()},
        {runs.string() + "/", runs.string()},
        {(runs / "not yet made").string(), (runs / "not yet made").string()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunBaseFolderFor(c.stored), c.expected) << c.stored;
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the temporary home.
    setenv("HOME", previousHome.c_str(), 1);
}
