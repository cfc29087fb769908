#include "platform/library/Library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/library/StringTable.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

struct LibraryModule {
    void *handle = nullptr;
    std::unordered_map<uint32_t, std::string> strings;
};

namespace {

// Longest text taken from a table (bytes of UTF-8); longer ones are cut.
constexpr size_t kMaxTextBytes = 4096;

void Refuse(const std::filesystem::path &path, const std::string &why)
{
    Trace("LoadLibrary: " + path.string() + " refused: " + why);
}

bool TrustedFile(const std::filesystem::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        Refuse(path, "not found");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Refuse(path, "not a regular file");
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        Refuse(path, "owned by another user");
        return false;
    }
    if (st.st_mode & S_IWOTH) {
        Refuse(path, "writable by others");
        return false;
    }
    return true;
}

// Copies the exported table; false when it is malformed.
bool CopyStrings(const std::filesystem::path &path, void *handle, LibraryModule &module)
{
    auto *table = static_cast<const LanguageStringTable *>(::dlsym(handle, kStringTableExport));
    if (!table)
        return true;
    if (table->version != kStringTableVersion) {
        Refuse(path, "string table version " + std::to_string(table->version));
        return false;
    }
    if (table->count > kStringTableMaxCount || (table->count > 0 && !table->entries)) {
        Refuse(path, "string table size " + std::to_string(table->count));
        return false;
    }
    module.strings.reserve(table->count);
    for (uint32_t i = 0; i < table->count; ++i) {
        const LanguageString &entry = table->entries[i];
        if (!entry.text)
            continue;
        // The first text of a number wins.
        if (module.strings.count(entry.id))
            continue;
        module.strings.emplace(entry.id, Utf8ToCp1252(std::string_view(entry.text, ::strnlen(entry.text, kMaxTextBytes))));
    }
    return true;
}

} // namespace

HMODULE LoadLibrary(const std::filesystem::path &path)
{
    if (!TrustedFile(path))
        return nullptr;
    ::dlerror();
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        Refuse(path, error ? error : "does not load");
        return nullptr;
    }
    auto module = std::make_unique<LibraryModule>();
    module->handle = handle;
    if (!CopyStrings(path, handle, *module)) {
        ::dlclose(handle);
        return nullptr;
    }
    // Owned by the caller until FreeLibrary.
    return module.release();
}

void *GetProcAddress(HMODULE module, const char *name)
{
    if (!module || !module->handle || !name)
        return nullptr;
    return ::dlsym(module->handle, name);
}

bool FreeLibrary(HMODULE module)
{
    if (!module || !module->handle)
        return false;
    if (::dlclose(module->handle) != 0)
        return false;
    delete module;
    return true;
}

int LoadString(HMODULE module, uint32_t id, char *buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0)
        return 0;
    buffer[0] = '\0';
    if (!module)
        return 0;
    auto it = module->strings.find(id);
    if (it == module->strings.end())
        return 0;
    const size_t n = std::min(it->second.size(), static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
