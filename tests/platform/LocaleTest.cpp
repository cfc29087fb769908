/*
 * Checks how locale names become Windows language ids, how languages are named, and which folder
 * counts as the program's. Two of the tests change environment variables of the whole process and
 * put them back before they end, as later tests in the same process read them too.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/locale/Locale.h"
#include "platform/paths/AppPaths.h"
#include "tests/support/TestEnvironment.h"

TEST(Locale, LocaleNamesMapToLanguageIds)
{
    // The low ten bits of an id are the language and the rest the country variant: 0x0C07 is
    // variant 3 of language 7, German for Austria. Encoding and modifier are ignored, and names
    // without a known language give 0.
    const struct {
        const char *name;
        LANGID id;
    } cases[] = {
        {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"en", 0x0409},     {"de_DE.UTF-8@euro", 0x0407},
        {"de_AT", 0x0C07},       {"de", 0x0407},          {"pt_BR.utf8", 0x0416}, {"fr_LU", 0x040C},
        {"es_ES", 0x0C0A},       {"no_NO", 0x0414},       {"C", 0},           {"POSIX", 0},
        {"C.UTF-8", 0},          {"", 0},                 {"xx_YY", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LangIdFromLocaleName(c.name), c.id) << c.name;
}

TEST(Locale, LanguageNamesInThemselvesAndInEnglish)
{
    EXPECT_EQ(NativeLanguageName(0x0407), QStringLiteral("Deutsch"));
    EXPECT_EQ(EnglishLanguageName(0x0407), QStringLiteral("German"));
    EXPECT_EQ(EnglishLanguageName(0x040C), QStringLiteral("French"));
    EXPECT_EQ(NativeLanguageName(0x040C), QStringLiteral("fran\u00e7ais"));
    EXPECT_EQ(EnglishLanguageName(0x0409), QStringLiteral("English"));
    EXPECT_TRUE(NativeLanguageName(0x0000).isEmpty());
    EXPECT_TRUE(EnglishLanguageName(0x03FF).isEmpty());
}

TEST(Locale, UserDefaultFollowsTheMessagesLocaleUnlessReplaced)
{
    const char *saved[3];
    const char *names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(names[i]);
        // The text is copied because setenv and unsetenv may invalidate the pointer from getenv.
        // The pointer later serves only to tell unset from set.
        copies[i] = saved[i] ? saved[i] : "";
    }
    // LC_ALL outranks the other two, so it has to go first.
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "de_CH.UTF-8", 1);
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(GetUserDefaultLangID(), 0x040C);

    SetDefaultLangIDSources([] { return LANGID{0x0416}; }, [] { return LANGID{0x0410}; });
    EXPECT_EQ(GetUserDefaultLangID(), 0x0416);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0410);
    // Empty functions bring the environment back as the source.
    SetDefaultLangIDSources({}, {});
    EXPECT_EQ(GetUserDefaultLangID(), 0x040C);

    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], copies[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(AppPaths, ProgramFolderIsTheOneTheProcessWasGiven)
{
    EXPECT_EQ(AppPath(), hxrtest::AppDir());
    const std::string saved = std::getenv("HXR_APP_DIR");
    unsetenv("HXR_APP_DIR");
    const auto exeFolder = AppPath();
    // Restored before the check, so a failure leaves the variable as it was.
    setenv("HXR_APP_DIR", saved.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(exeFolder / "hxr_platform_tests")) << exeFolder;
}
