// Which names the gauge view saves a layout under: one plain file name in
// the layouts folder, never a path that writes elsewhere.
#include <filesystem>
#include <fstream>
#include <string>

#include <QString>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"
#include "views/GaugeLayoutNames.h"

namespace fs = std::filesystem;
using GaugeLayoutNames::Verdict;

// Checks the rules for layout names in two stages. Check judges the text of a name alone and gives
// one verdict per name, and Explain must have words for each refusal listed here. Resolve takes
// the folder as well, so it can also refuse a name for what already lies on disk, and it hands
// back the full path through its last argument.
TEST(GaugeLayoutNames, AcceptsPlainNamesAndRefusesEveryWayOut)
{
    struct Case {
        QString name;
        Verdict verdict;
    };
    // Some names break two rules, and the verdict listed is the one that must be reported:
    // "../escape" also holds a separator, and "C:\\DynoRuns\\x" holds both a colon and
    // backslashes. The long names bracket the length limit: with the eight characters of
    // ".kvgauge", 240 becomes 248 and passes, while 248 becomes 256 and is refused.
    const Case cases[] = {
        {"Untitled", Verdict::Accepted},
        {"Dyno day 3", Verdict::Accepted},
        {"street_setup-v2.1", Verdict::Accepted},
        {QString::fromUtf8("Prüfstand Öl"), Verdict::Accepted},
        {".hidden", Verdict::Accepted},
        {"a.b", Verdict::Accepted},
        {QString(240, 'x'), Verdict::Accepted},
        {"", Verdict::Empty},
        {"../escape", Verdict::ParentReference},
        {"..", Verdict::ParentReference},
        {".", Verdict::ParentReference},
        {"a..b", Verdict::ParentReference},
        {"sub/name", Verdict::Separator},
        {"/etc/passwd", Verdict::Separator},
        {"C:\\DynoRuns\\x", Verdict::ReservedCharacter},
        {"back\\slash", Verdict::Separator},
        {"tab\there", Verdict::ControlCharacter},
        {"new\nline", Verdict::ControlCharacter},
        {QString("nul") + QChar(0) + "x", Verdict::ControlCharacter},
        {QString("del") + QChar(0x7F), Verdict::ControlCharacter},
        {"what?", Verdict::ReservedCharacter},
        {"star*", Verdict::ReservedCharacter},
        {"a:b", Verdict::ReservedCharacter},
        {"<tag>", Verdict::ReservedCharacter},
        {"pipe|", Verdict::ReservedCharacter},
        {"quote\"", Verdict::ReservedCharacter},
        {QString(248, 'x'), Verdict::TooLong},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GaugeLayoutNames::Check(c.name), c.verdict) << c.name.toStdString();
        if (c.verdict != Verdict::Accepted) {
            EXPECT_FALSE(GaugeLayoutNames::Explain(c.verdict).isEmpty());
        }
    }
}

TEST(GaugeLayoutNames, AnAcceptedNameResolvesToItsFileInTheFolder)
{
    const fs::path folder = hxrtest::MakeTempDir("layouts");
    fs::path path;
    ASSERT_EQ(GaugeLayoutNames::Resolve(folder, "Street", path), Verdict::Accepted);
    EXPECT_EQ(path, folder / "Street.kvgauge");
    // An existing layout of that name may be replaced.
    std::ofstream(folder / "Street.kvgauge") << "<old/>";
    EXPECT_EQ(GaugeLayoutNames::Resolve(folder, "Street", path), Verdict::Accepted);
    // The accepted calls above left a path here; without clearing it, the last check could not
    // show that a refusal fills in nothing.
    path.clear();
    EXPECT_EQ(GaugeLayoutNames::Resolve(folder, "../Street", path), Verdict::ParentReference);
    EXPECT_TRUE(path.empty());
}

TEST(GaugeLayoutNames, ALinkOfThatNameIsRefusedWhereverItPoints)
{
    // A link in the layouts folder used to let a save replace the file it
    // points at, outside the folder.
    const fs::path folder = hxrtest::MakeTempDir("layouts");
    const fs::path outside = hxrtest::MakeTempDir("elsewhere") / "precious.txt";
    std::ofstream(outside) << "keep me";
    fs::create_symlink(outside, folder / "Linked.kvgauge");
    // This target is never created. A test for existence that follows links would report nothing
    // there, so the link itself has to be noticed.
    fs::create_symlink(folder.parent_path() / "nowhere.kvgauge", folder / "Dangling.kvgauge");
    fs::path path;
    EXPECT_EQ(GaugeLayoutNames::Resolve(folder, "Linked", path), Verdict::OutsideFolder);
    EXPECT_EQ(GaugeLayoutNames::Resolve(folder, "Dangling", path), Verdict::OutsideFolder);
    EXPECT_TRUE(path.empty());
}
