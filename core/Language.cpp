/*
 * Finds language libraries in a folder, switches between them and serves their texts.
 * ScanLanguages fills the list that SelectLanguage searches, so it has to run first; a successful
 * switch is then broadcast. m_switchLock guards the current id and library: GetString reads under
 * a shared lock, a switch takes it exclusively. The language list is not covered by that lock.
 */
#include "core/Language.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/KVLibraryDynamic.h"
#include "core/MessageHandler.h"
#include "platform/bytes/HexDigits.h"
#include "platform/locale/Locale.h"
#include "platform/text/Text.h"

Language::Language(MessageHandler *broadcaster, HMODULE module)
    : m_userDefault(GetUserDefaultLangID()), m_systemDefault(GetSystemDefaultLangID()), m_broadcaster(broadcaster),
      m_module(module), m_library(std::make_unique<KVLibraryDynamic>()), m_font(std::make_unique<LanguageFont>())
{
}

Language::~Language()
{
    ClearLanguages();
    std::unique_lock lock(m_switchLock);
    if (m_library && m_library->IsLoaded())
        m_library->Unload();
}

std::optional<uint16_t> Language::LanguageIdOfFileName(std::string_view fileName)
{
    if (fileName.size() < 11)
        return std::nullopt;
    uint32_t id = 0;
    // For "enuusa_0409.so" the digits 0, 4, 0, 9 build up 0, 4, 64, 1033, which is 0x0409.
    for (size_t i = 7; i < 11; ++i) {
        const int digit = HexDigitValue(fileName[i]);
        if (digit < 0)
            return std::nullopt;
        id = id * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<uint16_t>(id);
}

void Language::ClearLanguages() { m_languages.Clear(true); }

void Language::ScanLanguages(const std::filesystem::path &folder)
{
    ClearLanguages();
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error-code overloads make a missing or unreadable folder end the loop instead of
    // throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path &p = it->path();
        if (p.extension() != ".so" || !it->is_regular_file(ec))
            continue;
        files.push_back(p);
    }
    // A stable order whatever the file system gives; each find goes first.
    std::sort(files.begin(), files.end());
    for (const auto &p : files) {
        const std::string name = p.filename().string();
        auto id = LanguageIdOfFileName(name);
        // 0 and 0xFFFF are the ids of "nothing selected yet" and "no match".
        if (!id || *id == 0 || *id == kNoLanguage)
            continue;
        auto lang = std::make_unique<LangObj>();
        lang->languageId = *id;
        lang->firstCode = name.substr(0, 3);
        lang->secondCode = name.substr(3, 3);
        lang->nativeName = ToCp1252(NativeLanguageName(*id));
        lang->englishName = ToCp1252(EnglishLanguageName(*id));
        lang->path = p;
        // Adding at the head reverses the sorted order, so of two files with the same id
        // FindLanguage returns the one sorted last.
        m_languages.AddFirst(lang.release());
    }
}

LangObj *Language::FindLanguage(uint16_t id)
{
    for (LangObj *lang = m_languages.First(); lang; lang = m_languages.Next())
        if (lang->languageId == id)
            return lang;
    return nullptr;
}

uint16_t Language::SelectLanguage(uint16_t id)
{
    // Nothing is loaded or broadcast, but m_chosen is set, as it may still name a language whose
    // library failed to load.
    if (id == GetLanguage()) {
        m_chosen = id;
        return id;
    }

    // Tried in turn: the requested id, the user's default, the system's default, then m_fallback.
    // The result can therefore differ from the id asked for.
    LangObj *found = FindLanguage(id);
    if (!found)
        found = FindLanguage(m_userDefault);
    if (!found)
        found = FindLanguage(m_systemDefault);
    if (!found)
        found = FindLanguage(m_fallback);

    if (!found) {
        std::unique_lock lock(m_switchLock);
        // The loaded library is kept, but with kNoLanguage GetString reads from m_module instead.
        // No message is posted on this path.
        m_current = kNoLanguage;
        m_chosen = kNoLanguage;
        return m_current;
    }

    const uint16_t newId = found->languageId;
    m_chosen = newId;
    if (m_library->IsLoaded() && m_library->GetPath() == found->path) {
        // Already loaded (kept while no library matched): attaching the same
        // library a second time would detach it again right after.
        std::unique_lock lock(m_switchLock);
        m_current = newId;
    } else {
        // The new library is loaded beside the old one, so that a library
        // that fails to load leaves the previous language in place.
        auto next = std::make_unique<KVLibraryDynamic>();
        // Loading happens outside the lock, so readers go on using the old library meanwhile. On
        // failure m_chosen keeps the new id while the current language is returned.
        if (!next->Load(found->path)) {
            m_refused = found->path;
            return GetLanguage();
        }
        m_refused.clear();
        {
            std::unique_lock lock(m_switchLock);
            m_library.swap(next);
            m_current = newId;
        }
        // After the swap, next holds the old library. Readers use a module only under the shared
        // lock, so none is still reading from it, and it can be unloaded without blocking them.
        if (next->IsLoaded())
            next->Unload();
    }

    MessageHandler *broadcaster = m_broadcaster;
    if (!broadcaster)
        if (ICore *core = GetCore())
            broadcaster = core->GetMessageHandler();
    // Posted after the lock is released, so a receiver can call GetString or GetLanguage.
    if (broadcaster)
        broadcaster->PostMessageNow(WM_LANGUAGE_CHANGED, newId, 0);
    return newId;
}

uint16_t Language::GetLanguage() const
{
    std::shared_lock lock(m_switchLock);
    return m_current;
}

std::string Language::GetString(uint32_t id, std::string_view defaultText) const
{
    char buffer[kStringBufferSize];
    int length = 0;
    {
        // Held until LoadString has filled the buffer, so that a switch cannot unload the module
        // during the read.
        std::shared_lock lock(m_switchLock);
        HMODULE source = m_current == kNoLanguage ? m_module : (m_library ? m_library->GetModule() : nullptr);
        length = LoadString(source, id, buffer, kStringBufferSize);
    }
    // A missing or empty string falls through to the default text; without one, id 1200 gives
    // "STR: 1200".
    if (length > 0)
        return std::string(buffer, static_cast<size_t>(length));
    if (!defaultText.empty())
        return std::string(defaultText);
    return "STR: " + std::to_string(id);
}
