/*
 * Translates between POSIX locale names, numeric language ids and Qt locales by searching two
 * constant tables. The user and system defaults each come from an installed source function if
 * there is one, otherwise from the environment or the locale files, whose text goes through
 * LangIdFromLocaleName. The display names run the other way, from id through LocaleOf to Qt. An id
 * of 0 means no known language throughout.
 */
#include "platform/locale/Locale.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>

#include <QLocale>

namespace {

struct PrimaryLanguage {
    uint16_t primary;
    const char *code; // ISO 639-1
};

// Windows primary language ids of the languages a dyno program is likely to
// be translated into.
constexpr PrimaryLanguage kPrimaries[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"},
    {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"},
    {0x0F, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"},
    {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"},
    {0x1E, "th"}, {0x1F, "tr"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"},
    {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x36, "af"}, {0x39, "hi"}, {0x3E, "ms"},
};

struct FullLanguage {
    uint16_t id;
    const char *name; // language_TERRITORY
};

// Language ids whose sub-language is not the default one (1), and the default
// ones whose territory is not the one Qt assumes for the language.
constexpr FullLanguage kFull[] = {
    {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"}, {0x1409, "en_NZ"},
    {0x1809, "en_IE"}, {0x1C09, "en_ZA"}, {0x0407, "de_DE"}, {0x0807, "de_CH"}, {0x0C07, "de_AT"},
    {0x040C, "fr_FR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"}, {0x100C, "fr_CH"}, {0x0410, "it_IT"},
    {0x0810, "it_CH"}, {0x0C0A, "es_ES"}, {0x040A, "es_ES"}, {0x080A, "es_MX"}, {0x2C0A, "es_AR"},
    {0x0416, "pt_BR"}, {0x0816, "pt_PT"}, {0x0413, "nl_NL"}, {0x0813, "nl_BE"}, {0x041D, "sv_SE"},
    {0x081D, "sv_FI"}, {0x0804, "zh_CN"}, {0x0404, "zh_TW"}, {0x0C04, "zh_HK"}, {0x1004, "zh_SG"},
    {0x0414, "nb_NO"}, {0x0814, "nn_NO"},
};

const char *PrimaryCode(uint16_t primary)
{
    for (const auto &p : kPrimaries)
        if (p.primary == primary)
            return p.code;
    return nullptr;
}

// An exact id wins, so 0x0814 becomes nn_NO although its low 10 bits (0x14) alone would give "nb".
// An unlisted 0x1007 falls back to 0x07, plain "de".
QLocale LocaleOf(LANGID id)
{
    for (const auto &f : kFull)
        if (f.id == id)
            return QLocale(QString::fromLatin1(f.name));
    const char *code = PrimaryCode(id & 0x3FF);
    return code ? QLocale(QString::fromLatin1(code)) : QLocale::c();
}

std::mutex g_sourceMutex;
std::function<LANGID()> g_userSource;
std::function<LANGID()> g_systemSource;

// The first non-empty variable decides even if its language is unknown: LC_ALL=C with LANG=de_DE
// yields 0.
LANGID FromEnvironment()
{
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char *value = std::getenv(var); value && *value)
            return LangIdFromLocaleName(value);
    return 0;
}

LANGID FromLocaleFile()
{
    // A file that can't be opened yields no lines, so the next one is tried; the first LANG= line
    // found ends the search, even with result 0.
    for (const char *file : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            // Matches only at the start of the line, which passes over "#LANG=" and "LANGUAGE=".
            if (line.rfind("LANG=", 0) != 0)
                continue;
            std::string value = line.substr(5);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return LangIdFromLocaleName(value);
        }
    }
    return 0;
}

} // namespace

LANGID GetUserDefaultLangID()
{
    // Copied under the lock but called after its release, so a source may itself call
    // SetDefaultLangIDSources without deadlock, and a concurrent replacement can't destroy the
    // function while it runs.
    std::function<LANGID()> source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_userSource;
    }
    return source ? source() : FromEnvironment();
}

LANGID GetSystemDefaultLangID()
{
    std::function<LANGID()> source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_systemSource;
    }
    return source ? source() : FromLocaleFile();
}

void SetDefaultLangIDSources(std::function<LANGID()> user, std::function<LANGID()> system)
{
    std::lock_guard lock(g_sourceMutex);
    g_userSource = std::move(user);
    g_systemSource = std::move(system);
}

LANGID LangIdFromLocaleName(const std::string &name)
{
    // language[_TERRITORY][.codeset][@modifier]
    std::string_view s = name;
    s = s.substr(0, s.find_first_of(".@"));
    std::string_view language = s.substr(0, s.find('_'));
    std::string_view territory = s.find('_') == std::string_view::npos ? std::string_view() : s.substr(s.find('_') + 1);
    // The tables list only "nb", so "no_NO" resolves to 0x0414 like "nb_NO".
    if (language == "no")
        language = "nb";
    uint16_t primary = 0;
    for (const auto &p : kPrimaries)
        if (language == p.code)
            primary = p.primary;
    if (primary == 0)
        return 0;
    for (const auto &f : kFull) {
        std::string_view full = f.name;
        // The language text is compared too because nb and nn share primary 0x14. The first match
        // wins: "es_ES" gives 0x0C0A, not 0x040A.
        if ((f.id & 0x3FF) == primary && full.substr(0, full.find('_')) == language &&
            full.substr(full.find('_') + 1) == territory)
            return f.id;
    }
    // Without a listed territory the sub-language is 1: "fi_FI" gives 0x040B, and both "de" and
    // "de_LU" give 0x0407.
    return static_cast<LANGID>((1u << 10) | primary);
}

QString NativeLanguageName(LANGID id)
{
    if (!PrimaryCode(id & 0x3FF))
        return {};
    return LocaleOf(id).nativeLanguageName();
}

QString EnglishLanguageName(LANGID id)
{
    // LocaleOf turns an unknown language into the C locale, whose name would otherwise be returned
    // here instead of an empty string.
    if (!PrimaryCode(id & 0x3FF))
        return {};
    return QLocale::languageToString(LocaleOf(id).language());
}
