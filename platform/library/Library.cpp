#include "platform/library/Library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/library/LibraryImage.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

struct LibraryModule {
    void *handle = nullptr;
    std::unordered_map<uint32_t, std::string> strings;
};

namespace {

// A language library is some hundred kilobytes; far larger files are not read.
constexpr off_t kMaxLibraryFileBytes = off_t{64} << 20;

void Refuse(const std::filesystem::path &path, const std::string &why)
{
    Trace("LoadLibrary: " + path.string() + " refused: " + why);
}

// Opens the file without waiting (a named pipe never blocks the caller) and
// checks the very file opened: a regular file, owned by the user or root,
// not writable by others.
int OpenTrusted(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        Refuse(path, errno == ENOENT ? "not found" : "cannot be read");
        return -1;
    }
    struct stat st {};
    const char *why = nullptr;
    if (::fstat(fd, &st) != 0)
        why = "cannot be read";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        why = "owned by another user";
    else if (st.st_mode & S_IWOTH)
        why = "writable by others";
    else if (st.st_size > kMaxLibraryFileBytes)
        why = "too large for a library";
    if (why) {
        Refuse(path, why);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadWhole(int fd, std::vector<uint8_t> &bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The loader is given the object by its path, as every other library, once
// the bytes read through the trusted descriptor have passed the check.
HMODULE LoadLibrary(const std::filesystem::path &path)
{
    const int fd = OpenTrusted(path);
    if (fd < 0)
        return nullptr;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<uint8_t> bytes;
    if (!ReadWhole(fd, bytes)) {
        Refuse(path, "cannot be read");
        return nullptr;
    }
    LibraryImage image = CheckLibraryImage(bytes);
    if (!image.refusal.empty()) {
        Refuse(path, image.refusal);
        return nullptr;
    }
    ::dlerror();
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        Refuse(path, error ? error : "does not load");
        return nullptr;
    }
    auto module = std::make_unique<LibraryModule>();
    module->handle = handle;
    module->strings.reserve(image.strings.size());
    // The first text of a number wins.
    for (const auto &[id, text] : image.strings)
        module->strings.try_emplace(id, Utf8ToCp1252(text));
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
