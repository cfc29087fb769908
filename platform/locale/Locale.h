#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QString>

// Windows language ids (LANGID: primary language in the low 10 bits,
// sub-language above) and the locale facts the language component needs.
using LANGID = uint16_t;

// The user's default language: from LC_ALL, LC_MESSAGES or LANG, the first
// that is set. 0 when none names a known language ("C", "POSIX", unset).
LANGID GetUserDefaultLangID();
// The system's default language: from the LANG of /etc/default/locale or
// /etc/locale.conf; 0 when neither names a known language.
LANGID GetSystemDefaultLangID();

// Replaces the two sources (tests); an empty function restores the real one.
void SetDefaultLangIDSources(std::function<LANGID()> user, std::function<LANGID()> system);

// A POSIX locale name ("de_DE.UTF-8", "pt_BR", "fr") as a LANGID; 0 when the
// language is not known.
LANGID LangIdFromLocaleName(const std::string &name);

// The language's name in itself and in English; empty for an unknown id.
QString NativeLanguageName(LANGID id);
QString EnglishLanguageName(LANGID id);
