#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/KVList.h"
#include "core/LangObj.h"
#include "platform/library/Library.h"

class KVLibraryDynamic;
class MessageHandler;

// The font in which translated texts are shown.
struct LanguageFont {
    std::string name = "MS Sans Serif";
    int pointSize = 8;
    uint8_t charset = 1; // the default character set
};

// The language component: lists the language libraries of a folder, loads
// the chosen one and answers texts by number. Scanning and selecting run on
// the user-interface thread; GetString may be called on any thread and is
// never torn by a switch of the loaded library.
class Language {
public:
    // No library matched the selection: texts come from the program itself.
    static constexpr uint16_t kNoLanguage = 0xFFFF;
    // Asks for the user's default language (no library has this id).
    static constexpr uint16_t kDefaultChoice = 0xFFFF;
    static constexpr uint16_t kFallback = 1033;
    // GetString's buffer, in characters with the terminating zero.
    static constexpr int kStringBufferSize = 1024;

    // `broadcaster` receives WM_LANGUAGE_CHANGED; when null, the core's
    // MessageHandler at the time of the switch. `module` holds the program's
    // own texts (null: none).
    explicit Language(MessageHandler *broadcaster = nullptr, HMODULE module = nullptr);
    ~Language();
    Language(const Language &) = delete;
    Language &operator=(const Language &) = delete;

    // Lists every "*.so" file of the folder whose name carries a language id
    // at characters 8 to 11 (four hexadecimal digits); other files are
    // skipped. The most recently found is first.
    void ScanLanguages(const std::filesystem::path &folder);

    // Loads the library of the id, else of the user's default language, else
    // of the system's, else of 1033, and posts WM_LANGUAGE_CHANGED (wParam:
    // the id) once it is loaded. When the found library does not load, the
    // previous one stays loaded and current (none loaded: the built-in
    // texts), it is kept as the refused library, and nothing is posted. When
    // no library matches, the current language becomes kNoLanguage. Answers
    // the current language id.
    uint16_t SelectLanguage(uint16_t id);
    uint16_t GetLanguage() const;
    // The language the last selection settled on: the current one, or the
    // one whose library it found but could not load. This is the user's
    // choice to keep: a damaged library leaves the built-in (or previous)
    // texts, not a choice of no language.
    uint16_t GetChosenLanguage() const { return m_chosen; }
    // The library file the last selection found but could not load (damaged,
    // untrusted or without its entry points); empty when it loaded.
    const std::filesystem::path &GetRefusedLibrary() const { return m_refused; }

    // The text of the number in the current language; else `defaultText` when
    // it is not empty; else "STR: " and the number.
    std::string GetString(uint32_t id, std::string_view defaultText) const;

    KVListT<LangObj> &GetLanguages() { return m_languages; }
    const LanguageFont &GetFont() const { return *m_font; }
    uint16_t GetUserDefault() const { return m_userDefault; }
    uint16_t GetSystemDefault() const { return m_systemDefault; }

    // A file name's language id, or nothing when the name is too short or
    // its characters 8 to 11 are not four hexadecimal digits.
    static std::optional<uint16_t> LanguageIdOfFileName(std::string_view fileName);

private:
    LangObj *FindLanguage(uint16_t id);
    void ClearLanguages();

    KVListT<LangObj> m_languages;
    uint16_t m_current = 0;
    uint16_t m_chosen = 0;
    uint16_t m_userDefault;
    uint16_t m_systemDefault;
    uint16_t m_fallback = kFallback;
    MessageHandler *m_broadcaster;
    HMODULE m_module;
    std::unique_ptr<KVLibraryDynamic> m_library;
    std::filesystem::path m_refused;
    std::unique_ptr<LanguageFont> m_font;
    // Readers: GetString, GetLanguage. Writer: the switch of library and id.
    mutable std::shared_mutex m_switchLock;
};
