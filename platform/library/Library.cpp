#include "platform/library/Library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <type_traits>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

// Reads `length` bytes at `offset`; false when the file holds fewer.
bool ReadAt(int fd, uint64_t offset, void *into, size_t length)
{
    auto *bytes = static_cast<char *>(into);
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes + got, length - got, static_cast<off_t>(offset + got));
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// True when [offset, offset + length) lies inside a file of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The loader maps a shared object's segments straight from the file, so a
// truncated or damaged file makes it fault (SIGBUS) rather than fail: its ELF
// header, program headers, segments, section table and sections must all lie
// inside the file before it is handed to the loader.
bool WholeSharedObject(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Refuse(path, "cannot be read");
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Refuse(path, "cannot be read");
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    using Ehdr = std::conditional_t<sizeof(void *) == 8, Elf64_Ehdr, Elf32_Ehdr>;
    using Phdr = std::conditional_t<sizeof(void *) == 8, Elf64_Phdr, Elf32_Phdr>;
    using Shdr = std::conditional_t<sizeof(void *) == 8, Elf64_Shdr, Elf32_Shdr>;
    constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char kData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

    Ehdr eh {};
    if (!ReadAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
        Refuse(path, "not a shared object");
        return false;
    }
    if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kData || eh.e_ident[EI_VERSION] != EV_CURRENT ||
        eh.e_type != ET_DYN || eh.e_ehsize < sizeof eh) {
        Refuse(path, "not a shared object of this system");
        return false;
    }
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr) ||
        !Inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Phdr), size) || eh.e_shnum == 0 ||
        eh.e_shentsize != sizeof(Shdr) || !Inside(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Shdr), size) ||
        eh.e_shstrndx >= eh.e_shnum) {
        Refuse(path, "damaged: its headers or section table lie outside the file");
        return false;
    }
    std::vector<Phdr> ph(eh.e_phnum);
    std::vector<Shdr> sh(eh.e_shnum);
    if (!ReadAt(fd, eh.e_phoff, ph.data(), ph.size() * sizeof(Phdr)) ||
        !ReadAt(fd, eh.e_shoff, sh.data(), sh.size() * sizeof(Shdr))) {
        Refuse(path, "cannot be read");
        return false;
    }
    for (const Phdr &p : ph)
        if (!Inside(p.p_offset, p.p_filesz, size) || (p.p_type == PT_LOAD && p.p_filesz > p.p_memsz)) {
            Refuse(path, "damaged: a segment lies outside the file");
            return false;
        }
    for (const Shdr &s : sh)
        if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !Inside(s.sh_offset, s.sh_size, size)) {
            Refuse(path, "damaged: a section lies outside the file");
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
    if (!TrustedFile(path) || !WholeSharedObject(path))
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
