#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/library/Library.h"
#include "platform/trace/Trace.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

fs::path InstallGerman(const char *prefix)
{
    return hxrtest::InstallLibrary(hxrtest::FixtureLibrary("DEUGER_0407.so"), hxrtest::MakeTempDir(prefix),
                                   "DEUGER_0407.so");
}

} // namespace

TEST(Library, LoadsExportsAndCopiesTheStringTable)
{
    HMODULE module = LoadLibrary(InstallGerman("lib-load"));
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "PostAttach"), nullptr);
    EXPECT_NE(GetProcAddress(module, "PreDetach"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);

    char buffer[64];
    // UTF-8 in the library, code page 1252 for the program.
    EXPECT_EQ(LoadString(module, 1000, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "L\xE4nge");
    // The first text of a number wins.
    EXPECT_EQ(LoadString(module, 5000, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Gr\xF6\xDF"
                         "e");
    EXPECT_EQ(LoadString(module, 4, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Cut to the buffer, zero-terminated.
    EXPECT_EQ(LoadString(module, 1465, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Grad");
    EXPECT_EQ(LoadString(module, 1465, buffer, 0), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Library, ProgramModuleHoldsNoTexts)
{
    char buffer[16] = "junk";
    EXPECT_EQ(LoadString(nullptr, 1100, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetProcAddress(nullptr, "PostAttach"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Library, UntrustedOrBrokenFilesAreRefusedWithAReason)
{
    TraceCapture trace;
    const fs::path folder = hxrtest::MakeTempDir("lib-refuse");

    const fs::path writable = InstallGerman("lib-writable");
    fs::permissions(writable, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(LoadLibrary(writable), nullptr);
    EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + writable.string() + " refused: writable by others"), 1);
    // The same file once only its owner may write it.
    fs::permissions(writable, fs::perms::others_write, fs::perm_options::remove);
    HMODULE module = LoadLibrary(writable);
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);

    EXPECT_EQ(LoadLibrary(folder / "missing.so"), nullptr);
    EXPECT_EQ(LoadLibrary(folder), nullptr);
    const fs::path text = folder / "text.so";
    { std::FILE *f = std::fopen(text.c_str(), "w"); std::fputs("not a library", f); std::fclose(f); }
    EXPECT_EQ(LoadLibrary(text), nullptr);
    const fs::path bad = hxrtest::InstallLibrary(hxrtest::FixtureLibrary("BadTable.so"), folder, "BadTable.so");
    EXPECT_EQ(LoadLibrary(bad), nullptr);
    EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + bad.string() + " refused: string table"), 1);
    EXPECT_EQ(trace.CountStartingWith("LoadLibrary: "), 5);
}

// A truncated or bit-flipped language library used to kill every start with
// SIGBUS inside the loader. Its headers, segments and sections are checked
// against the file before the loader sees it.
TEST(Library, TruncatedOrDamagedSharedObjectsAreRefusedBeforeTheLoaderMapsThem)
{
    TraceCapture trace;
    const fs::path whole = InstallGerman("lib-damaged");
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh {};
    std::memcpy(&eh, bytes.data(), sizeof eh);
    Elf64_Phdr ph {};
    std::memcpy(&ph, bytes.data() + eh.e_phoff, sizeof ph);

    auto flipped = [&](size_t at, unsigned char bit) {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ bit);
        return b;
    };
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"header only", bytes.substr(0, sizeof(Elf64_Ehdr))},
        {"half", bytes.substr(0, bytes.size() / 2)},
        {"last byte missing", bytes.substr(0, bytes.size() - 1)},
        {"a few bytes", bytes.substr(0, 10)},
        {"section table offset flipped", flipped(offsetof(Elf64_Ehdr, e_shoff) + 3, 0x40)},
        {"program header offset flipped", flipped(offsetof(Elf64_Ehdr, e_phoff) + 2, 0x10)},
        {"segment size flipped", flipped(eh.e_phoff + offsetof(Elf64_Phdr, p_filesz) + 3, 0x08)},
        {"section count flipped", flipped(offsetof(Elf64_Ehdr, e_shnum) + 1, 0x20)},
    };
    const fs::path folder = hxrtest::MakeTempDir("lib-damaged-copies");
    int n = 0;
    for (const auto &c : cases) {
        const fs::path path = folder / ("DEUGER_0407_" + std::to_string(n++) + ".so");
        {
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        EXPECT_EQ(LoadLibrary(path), nullptr) << c.what;
        EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + path.string() + " refused: "), 1) << c.what;
    }
    HMODULE module = LoadLibrary(whole);
    EXPECT_NE(module, nullptr) << "the whole file still loads";
    FreeLibrary(module);
}

TEST(Library, FileOfAnotherOwnerIsRefused)
{
    const fs::path foreign = InstallGerman("lib-foreign");
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0 || ::chown(foreign.c_str(), kNobody, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    TraceCapture trace;
    EXPECT_EQ(LoadLibrary(foreign), nullptr);
    EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + foreign.string() + " refused: owned by another user"), 1);
}

TEST(Library, LibraryWithoutTableLoadsWithNoTexts)
{
    // The English library's copy keeps its table; the table-less case is a
    // shared object of the system, owned by root.
    const char *candidates[] = {"/lib/x86_64-linux-gnu/libdl.so.2", "/usr/lib/x86_64-linux-gnu/libdl.so.2",
                                "/lib/aarch64-linux-gnu/libdl.so.2", "/usr/lib/aarch64-linux-gnu/libdl.so.2"};
    for (const char *path : candidates) {
        if (!fs::exists(path))
            continue;
        HMODULE module = LoadLibrary(path);
        ASSERT_NE(module, nullptr) << path;
        char buffer[8];
        EXPECT_EQ(LoadString(module, 1, buffer, sizeof buffer), 0);
        FreeLibrary(module);
        return;
    }
    GTEST_SKIP() << "no system library found";
}
