/*
 * Runs Language against a temporary folder of real fixture libraries, and KVLibraryDynamic
 * directly on single files. A typical test installs libraries under names that carry a language
 * id, scans the folder, selects an id, then checks the answer, the looked-up texts and the
 * broadcasts. Broadcasts are queued, so a listener sees them only after Drain has run the event
 * loop. The sources of the user's and system's default language are set outside any Language
 * object, so the fixture sets them before a test and clears them afterwards.
 */
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/KVLibraryDynamic.h"
#include "core/Language.h"
#include "platform/locale/Locale.h"
#include "tests/support/FakeCore.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Records the language changes broadcast to registered windows.
class LanguageListener : public MessageReceiver {
public:
    // The handler captures this, so a listener must stay at one address for as long as messages
    // can reach it.
    LanguageListener()
    {
        OnMessage(WM_LANGUAGE_CHANGED, [this](WindowMessage &m) {
            ids.push_back(static_cast<uint16_t>(m.wParam));
            return 0;
        });
    }
    std::vector<uint16_t> ids;
};

// Runs a fixed number of rounds, so that events posted by a handler in one round are picked up by
// a later one. It does not wait, so it suits only posts that are already queued.
void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A program folder with a "Languages" folder; defaults of user and system
// chosen per test (0: no default).
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = hxrtest::MakeTempDir("lang") / "Languages";
        fs::create_directories(folder);
        // With both ids at 0 the locale of the machine running the tests cannot decide a
        // selection.
        SetDefaults(0, 0);
        // A Language built without a broadcaster posts to this core's message handler, which is
        // how the fixture's listener hears it.
        core.messages.RegisterWindow(listener.Handle());
    }
    // The sources outlive the fixture object, so they are reset here or the next test would
    // inherit them.
    void TearDown() override { SetDefaultLangIDSources({}, {}); }

    // The lambdas capture the ids by value, since they are called long after this function has
    // returned.
    static void SetDefaults(LANGID user, LANGID system)
    {
        SetDefaultLangIDSources([user] { return user; }, [system] { return system; });
    }
    void InstallEnglish() { hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), folder, "ENUENG_0409.so"); }
    void InstallGerman() { hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), folder, "DEUGER_0407.so"); }

    // Declared before the listener and so destroyed after it.
    FakeCore core;
    LanguageListener listener;
    fs::path folder;
};

} // namespace

TEST(LanguageFileName, LanguageIdIsCharactersEightToElevenInHex)
{
    // In "DEUGER_0407.so" characters 8 to 11, counted from 1, are "0407", which is 4 * 256 + 7 =
    // 1031. The seventh character may be anything ('_', '-', 'G') and so may what follows. "+409"
    // and " 409" are there because common number parsers accept a sign or a leading blank; here
    // all four characters must be hex digits. "ABCDEF_040" is one character too short.
    const struct {
        const char *name;
        int id; // -1: skipped
    } cases[] = {
        {"DEUGER_0407.so", 1031},  {"ENUENG_0409.so", 0x0409}, {"ESPSPA-0C0A.so", 0x0C0A},
        {"espspa_0c0a.so", 0x0C0A}, {"ABCDEFG0416x", 0x0416},  {"ABCDEF_04.so", -1},
        {"ABCDEF_04G7.so", -1},    {"ABCDEF_+409.so", -1},    {"ABCDEF_ 409.so", -1},
        {"ABCDEF_0409", 0x0409},   {"ABCDEF_040", -1},        {"", -1},
    };
    for (const auto &c : cases) {
        auto id = Language::LanguageIdOfFileName(c.name);
        // For the other rows a missing id turns into 0, which no row expects, so it fails the
        // comparison and does not throw.
        if (c.id < 0)
            EXPECT_FALSE(id.has_value()) << c.name;
        else
            EXPECT_EQ(id.value_or(0), c.id) << c.name;
    }
}

TEST_F(LanguageTest, ScanListsLanguageLibrariesAndSkipsOtherFiles)
{
    InstallGerman();
    InstallEnglish();
    // The content is a working German library each time, so the name alone causes the skip: too
    // short, a non-hex digit, another extension, or the ids 0 and 0xFFFF. 0 is what GetLanguage
    // answers when there is no language, and 0xFFFF is asked for below to reach the defaults.
    for (const char *other : {"short.so", "ABCDEF_04G7.so", "ABCDEF_0410.dll", "ABCDEF_0000.so", "ABCDEF_FFFF.so"})
        hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), folder, other);
    // A directory with a well-formed library name: the scan has to check the kind of entry as well
    // as its name.
    fs::create_directory(folder / "FRAFRE_040C.so");

    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.GetLanguages().Count(), 2);
    std::set<uint16_t> ids;
    // First and Next share a cursor kept in the list, so only one such walk can run at a time.
    for (LangObj *l = language.GetLanguages().First(); l; l = language.GetLanguages().Next()) {
        ids.insert(l->languageId);
        if (l->languageId == 1031) {
            EXPECT_EQ(l->firstCode, "DEU");
            EXPECT_EQ(l->secondCode, "GER");
            EXPECT_EQ(l->nativeName, "Deutsch");
            EXPECT_EQ(l->englishName, "German");
            EXPECT_EQ(l->path, folder / "DEUGER_0407.so");
        }
    }
    // Compared as a set because a directory is listed in no particular order. 1033 is 0x0409.
    EXPECT_EQ(ids, (std::set<uint16_t>{1031, 1033}));

    // A second scan replaces the list.
    fs::remove(folder / "DEUGER_0407.so");
    language.ScanLanguages(folder);
    EXPECT_EQ(language.GetLanguages().Count(), 1);
    // A folder that does not exist gives an empty list; it neither throws nor keeps the earlier
    // entries.
    language.ScanLanguages(folder / "missing");
    EXPECT_EQ(language.GetLanguages().Count(), 0);
}

TEST_F(LanguageTest, SelectionFallsBackToUserThenSystemThenEnglish)
{
    InstallGerman();
    InstallEnglish();
    // The same German library under a second id. The id comes from the file name, so the list now
    // holds 0x0407, 0x0409 and 0x0807.
    hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), folder, "DEUSWI_0807.so");
    // In the third row 0xFFFF is not listed, nor is the user's 0x040C, so the system's 0x0807 is
    // taken. In the fourth row the asked 0x0416 and both defaults are unlisted, which leaves 1033.
    // The first row has a listed user default too, to show that the asked language goes first.
    const struct {
        const char *what;
        LANGID user, system;
        uint16_t asked, expected;
    } cases[] = {
        {"the asked language when listed", 0x0409, 0x0409, 0x0807, 0x0807},
        {"the user's default", 0x0407, 0x0409, 0xFFFF, 0x0407},
        {"the system's default when the user's is not listed", 0x040C, 0x0807, 0xFFFF, 0x0807},
        {"1033 when neither is listed", 0x040C, 0x0410, 0x0416, 1033},
        {"1033 when no default is known", 0, 0, 0xFFFF, 1033},
    };
    for (const auto &c : cases) {
        SetDefaults(c.user, c.system);
        // A new object for each row, so that a language selected by the row before cannot
        // influence the result.
        Language language;
        language.ScanLanguages(folder);
        EXPECT_EQ(language.SelectLanguage(c.asked), c.expected) << c.what;
        EXPECT_EQ(language.GetLanguage(), c.expected) << c.what;
    }
}

TEST_F(LanguageTest, TextsFallBackToDefaultThenNumber)
{
    InstallGerman();
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1031), 1031);
    // The text comes back in a single-byte encoding: F6 and DF are the two letters before the "e".
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    EXPECT_EQ(language.GetString(5000, "Size"), "Gr\xF6\xDF"
                                                "e");
    EXPECT_EQ(language.GetString(1000, ""), "L\xE4nge");
    // The library has no text 1102, so the caller's default is returned; only an empty default
    // leads to the "STR: " form.
    EXPECT_EQ(language.GetString(1102, "m"), "m");
    EXPECT_EQ(language.GetString(5001, ""), "STR: 5001");
    // The largest 32-bit id must be printed as unsigned, not as -1.
    EXPECT_EQ(language.GetString(4294967295u, ""), "STR: 4294967295");
}

TEST_F(LanguageTest, EmptyFolderLeavesNoLanguageAndDefaultTexts)
{
    Language language;
    language.ScanLanguages(folder);
    EXPECT_EQ(language.GetLanguage(), 0);
    // The last fallback, 1033, also needs a listed library, so an empty list ends in kNoLanguage.
    EXPECT_EQ(language.SelectLanguage(Language::kDefaultChoice), Language::kNoLanguage);
    EXPECT_EQ(language.GetString(1100, "metre"), "metre");
    EXPECT_EQ(language.GetString(1100, ""), "STR: 1100");
    Drain();
    EXPECT_TRUE(listener.ids.empty());
}

TEST_F(LanguageTest, EachSuccessfulSwitchPostsOneLanguageChanged)
{
    InstallEnglish();
    InstallGerman();
    Language language;
    language.ScanLanguages(folder);
    EXPECT_EQ(language.SelectLanguage(1033), 1033);
    EXPECT_EQ(language.GetString(1114, ""), "ft");
    EXPECT_EQ(language.SelectLanguage(1031), 1031);
    EXPECT_EQ(language.GetString(1100, ""), "Meter");
    EXPECT_EQ(language.SelectLanguage(1031), 1031); // the current one: nothing happens
    EXPECT_EQ(language.SelectLanguage(1033), 1033);
    EXPECT_EQ(language.GetString(1100, ""), "meter");
    // Selecting only queues the message; the ids arrive here in the order of the switches. Four
    // calls follow one another with 1033, 1031, 1031, 1033, and the repeated one adds nothing,
    // which leaves three.
    Drain();
    EXPECT_EQ(listener.ids, (std::vector<uint16_t>{1033, 1031, 1033}));
}

TEST_F(LanguageTest, ExplicitBroadcasterReceivesTheChange)
{
    InstallGerman();
    // Declared before the language, which is given its address, so that it is destroyed after it.
    MessageHandler own;
    LanguageListener other;
    own.RegisterWindow(other.Handle());
    Language language(&own);
    language.ScanLanguages(folder);
    language.SelectLanguage(1031);
    Drain();
    EXPECT_EQ(other.ids, (std::vector<uint16_t>{1031}));
    // A broadcaster passed in replaces the core's handler; the change is not sent to both.
    EXPECT_TRUE(listener.ids.empty());
}

TEST_F(LanguageTest, FailedSwitchKeepsThePreviousLanguageLoaded)
{
    InstallEnglish();
    // A valid German name on a library that KVLibraryDynamic refuses, as
    // LibraryWithoutEntryPointsIsRefused shows.
    hxrtest::InstallLibrary(hxrtest::FixtureLibrary("NoExports.so"), folder, "DEUGER_0407.so");
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1033), 1033);
    // The message for 1033 is still queued at this point. It must be delivered and forgotten
    // first, or the check for silence at the end would find it.
    Drain();
    listener.ids.clear();

    // The answer is the language in use after the call, not the one asked for.
    EXPECT_EQ(language.SelectLanguage(1031), 1033);
    EXPECT_EQ(language.GetLanguage(), 1033);
    // The previous library used to be unloaded before the new one failed,
    // leaving every text at its default while English was still "current".
    EXPECT_EQ(language.GetString(1114, "x"), "ft");
    Drain();
    EXPECT_TRUE(listener.ids.empty());
}

// A library refused at the start used to leave no language chosen, and the
// next save of the settings stored none: the user's choice was lost to one
// damaged file. The choice stays while the built-in or the previous texts
// show, and goes only when the user chooses another language.
TEST_F(LanguageTest, ARefusedLibraryKeepsItsLanguageChosen)
{
    const fs::path english = hxrtest::InstallLibrary(hxrtest::EnglishLibrary(), folder, "ENUENG_0409.so");
    // Half a file keeps its name and is still listed by the scan, but it cannot be loaded.
    fs::resize_file(english, fs::file_size(english) / 2);
    InstallGerman();
    Language language;
    language.ScanLanguages(folder);

    // Nothing was loaded before, so the language in use is 0, while the chosen one is tracked
    // separately.
    EXPECT_EQ(language.SelectLanguage(1033), 0);
    EXPECT_EQ(language.GetChosenLanguage(), 1033);
    EXPECT_EQ(language.GetRefusedLibrary(), english);
    EXPECT_EQ(language.GetString(1100, "metre"), "metre") << "the built-in text";

    EXPECT_EQ(language.SelectLanguage(1031), 1031);
    EXPECT_EQ(language.GetChosenLanguage(), 1031);
    // English again: still refused, German stays loaded, English chosen.
    EXPECT_EQ(language.SelectLanguage(1033), 1031);
    EXPECT_EQ(language.GetChosenLanguage(), 1033);
    EXPECT_EQ(language.GetString(1100, ""), "Meter");
    // Choosing the language that shows is a choice too.
    EXPECT_EQ(language.SelectLanguage(1031), 1031);
    EXPECT_EQ(language.GetChosenLanguage(), 1031);

    // A choice survives a library that is listed but refused. Here no library is listed at all, so
    // the choice is dropped as well.
    language.ScanLanguages(folder / "missing");
    EXPECT_EQ(language.SelectLanguage(1033), Language::kNoLanguage);
    EXPECT_EQ(language.GetChosenLanguage(), Language::kNoLanguage);
}

TEST_F(LanguageTest, WorldWritableLibraryIsNotLoaded)
{
    const fs::path german = hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), folder, "DEUGER_0407.so");
    // The bit is added to a library that loads in the other tests, so the permission alone makes
    // the selection answer 0.
    fs::permissions(german, fs::perms::others_write, fs::perm_options::add);
    Language language;
    language.ScanLanguages(folder);
    EXPECT_EQ(language.SelectLanguage(1031), 0);
    EXPECT_EQ(language.GetString(1100, "metre"), "metre");
}

TEST_F(LanguageTest, NoLanguageThenRescanSelectsAgain)
{
    InstallGerman();
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1031), 1031);
    // A scan that lists nothing: the selection finds no library.
    language.ScanLanguages(folder / "missing");
    // German was loaded until now. This selection lets it go, so the next lookup gives the
    // caller's default.
    EXPECT_EQ(language.SelectLanguage(1033), Language::kNoLanguage);
    EXPECT_EQ(language.GetString(1100, "metre"), "metre");
    language.ScanLanguages(folder);
    EXPECT_EQ(language.SelectLanguage(1031), 1031);
    EXPECT_EQ(language.GetString(1100, ""), "Meter");
    Drain();
    // Changing to no language posts nothing. The second 1031 is posted because the current
    // language was none by then, so it counts as a change.
    EXPECT_EQ(listener.ids, (std::vector<uint16_t>{1031, 1031}));
}

TEST_F(LanguageTest, LookupsOnWorkerThreadsSurviveSwitches)
{
    InstallEnglish();
    InstallGerman();
    Language language;
    language.ScanLanguages(folder);
    ASSERT_EQ(language.SelectLanguage(1033), 1033);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            ++started;
            while (!stop.load()) {
                const std::string text = language.GetString(1100, "?");
                // Either language is a valid answer during a switch. The default "?" is not: it
                // would mean that a lookup ran while no library was loaded.
                if (text != "meter" && text != "Meter")
                    ++bad;
            }
        });
    // Without this wait the switches could be finished before a worker has made its first lookup.
    while (started.load() < 3)
        std::this_thread::yield();
    // English is current, so starting with 1031 at i = 0 makes each of the 200 calls a real
    // switch.
    for (int i = 0; i < 200; ++i)
        language.SelectLanguage(i % 2 ? 1033 : 1031);
    stop = true;
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(KVLibraryDynamic, AttachesWithTheInformationBlockAndDetaches)
{
    const fs::path folder = hxrtest::MakeTempDir("kvlib");
    const fs::path german = hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), folder, "DEUGER_0407.so");
    KVLibraryDynamic library;
    // Held by reference, so what the library writes into the block later is visible through this
    // name.
    const auto &block = library.GetInformationBlock();
    ASSERT_EQ(block.size(), 1216u);
    for (uint8_t b : block)
        ASSERT_EQ(b, 0);

    EXPECT_FALSE(library.Unload());
    ASSERT_TRUE(library.Load(german));
    EXPECT_TRUE(library.IsLoaded());
    // The library writes its first 8 bytes on attaching and the next 8 on detaching, which proves
    // that it was given this very block both times.
    EXPECT_EQ(std::string(block.begin(), block.begin() + 8), "ATTACHED");
    // A second load while loaded is refused at once.
    EXPECT_FALSE(library.Load(german));
    EXPECT_TRUE(library.Unload());
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 16), "DETACHED");
    EXPECT_FALSE(library.Unload());
}

TEST(KVLibraryDynamic, LibraryWithoutEntryPointsIsRefused)
{
    const fs::path folder = hxrtest::MakeTempDir("kvlib-noexp");
    const struct {
        const char *fixture;
    } cases[] = {{"NoExports.so"}, {"BadTable.so"}, {"missing.so"}};
    for (const auto &c : cases) {
        const fs::path path = folder / c.fixture;
        // There is no fixture called "missing.so", so that case hands Load a path without a file.
        if (fs::exists(hxrtest::FixtureLibrary(c.fixture)))
            hxrtest::InstallLibrary(hxrtest::FixtureLibrary(c.fixture), folder, c.fixture);
        KVLibraryDynamic library;
        EXPECT_FALSE(library.Load(path)) << c.fixture;
        EXPECT_FALSE(library.IsLoaded()) << c.fixture;
        // A refused load must not leave a module handle behind, even where the file itself could
        // be opened.
        EXPECT_EQ(library.GetModule(), nullptr) << c.fixture;
    }
}
