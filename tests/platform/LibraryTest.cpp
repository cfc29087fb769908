/*
 * Checks that language libraries are loaded, read and refused as they should be, by running
 * LoadLibrary on sound and on deliberately damaged copies. A damage test reads a built library
 * into memory, changes a few bytes, writes the result under a name of its own and tries to load
 * it. A refused file must give a null module and one trace line that names its path and a reason.
 * The TraceCapture has to exist before the load whose line it counts, and the separate names keep
 * the counts apart. Several tests end by loading the undamaged file, which shows that the damage
 * caused the refusals.
 */
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/library/Library.h"
#include "platform/library/StringTable.h"
#include "platform/trace/Trace.h"
#include "tests/platform/DamagedLibraries.h"
#include "tests/support/LanguageLibraries.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Each caller gets the library in a temporary folder, so that a test can change its mode or owner
// there.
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
    // The umlaut is one byte in code page 1252 and two in UTF-8, so the count of 5 also shows that
    // the text was converted.
    EXPECT_STREQ(buffer, "L\xE4nge");
    // The first text of a number wins.
    EXPECT_EQ(LoadString(module, 5000, buffer, sizeof buffer), 5);
    // The literal is in two pieces because a hex escape takes in all hex digits that follow, and
    // the final e is one.
    EXPECT_STREQ(buffer, "Gr\xF6\xDF"
                         "e");
    // An unknown number gives 0 and still empties the buffer, which held the previous text until
    // now.
    EXPECT_EQ(LoadString(module, 4, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Cut to the buffer, zero-terminated.
    EXPECT_EQ(LoadString(module, 1465, buffer, 5), 4);
    // Five bytes hold four characters and the terminating zero, and the count returned leaves the
    // zero out.
    EXPECT_STREQ(buffer, "Grad");
    // With a size of 0 there is no room even for the terminator.
    EXPECT_EQ(LoadString(module, 1465, buffer, 0), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Library, ProgramModuleHoldsNoTexts)
{
    // The buffer starts with other text, so the empty string below must have been written by
    // LoadString.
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
    // One permission bit is added and later removed, so the mode alone decides between refusal and
    // success.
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
    // The five are the writable copy, the missing file, the folder, the text file and the bad
    // table. The successful load in between must not add a line with this start.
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
    // The copy of the file header below reads this many bytes, so a shorter file has to stop the
    // test here.
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    // The headers are copied out with memcpy, as a pointer into the string's bytes need not be
    // aligned for these structures.
    Elf64_Ehdr eh {};
    std::memcpy(&eh, bytes.data(), sizeof eh);
    Elf64_Phdr ph {};
    std::memcpy(&ph, bytes.data() + eh.e_phoff, sizeof ph);

    // Works on a copy, so each case differs from the whole file in one bit only.
    auto flipped = [&](size_t at, unsigned char bit) {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ bit);
        return b;
    };
    // The numbers are stored with the low byte first, so a bit in a higher byte makes a big jump.
    // Bit 0x40 in byte 3 of the section table offset changes it by 0x40000000, one GiB, and bit
    // 0x20 in byte 1 of the section count changes that by 8192.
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
            // The inner block closes the stream, so the bytes are in the file before LoadLibrary
            // opens it.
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
    // The group id of -1 leaves the group as it is. Without root the chown is not even tried, and
    // the test is skipped rather than failed.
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
        // The first candidate that exists is enough. The skip below is reached only when none of
        // them does.
        return;
    }
    GTEST_SKIP() << "no system library found";
}

namespace {

// Where the dynamic loader reads a library: every byte of the headers and
// the dynamic section, a third of its symbol, hash and version tables, a
// sample of its relocations and of the rest.
// The machine code is left out: a damaged instruction is the library's own.
std::vector<uint64_t> LoaderBytes(const hxrtest::ElfBytes &library)
{
    std::vector<uint64_t> offsets;
    // The range starts at 0 and ends after the last program header, so it takes in the file header
    // too.
    const uint64_t headers = library.header.e_phoff + library.header.e_phnum * sizeof(Elf64_Phdr);
    for (uint64_t at = 0; at < headers; ++at)
        offsets.push_back(at);
    const Elf64_Shdr *symbols = library.Section(SHT_DYNSYM);
    const auto table = library.DynamicSymbol("StringTable");
    // This is the index of the section that holds the string table's data. Without the symbol it
    // is 0, the index of the reserved null section.
    const uint16_t tableSection = table ? library.Get<Elf64_Sym>(*table).st_shndx : 0;
    for (size_t i = 0; i < library.sections.size(); ++i) {
        const Elf64_Shdr &s = library.sections[i];
        // A SHT_NOBITS section has a size but no bytes in the file, so its range would cover
        // offsets that belong to something else.
        if (s.sh_type == SHT_NOBITS || (s.sh_flags & SHF_EXECINSTR))
            continue;
        uint64_t step = 211;
        switch (s.sh_type) {
        case SHT_DYNAMIC:
        case SHT_INIT_ARRAY:
        case SHT_FINI_ARRAY:
            step = 1;
            break;
        case SHT_DYNSYM:
        case SHT_GNU_HASH:
        case SHT_HASH:
        case SHT_GNU_versym:
        case SHT_GNU_verneed:
        case SHT_GNU_verdef:
            step = 3;
            break;
        case SHT_RELA:
            // A record is 24 bytes long, so a step of 29 moves 5 bytes on within it: samples 0, 29
            // and 58 hit bytes 0, 5 and 10 of their records. After 24 samples each byte position
            // has had its turn.
            step = 29; // every field of the records, over the table
            break;
        default:
            // The sh_link of the dynamic symbol table is the index of the section with its names.
            // The null check must come first, as a library may lack the symbol table.
            if (symbols && i == symbols->sh_link)
                step = 3; // the dynamic string table
            else if (i == tableSection)
                step = 47;
            break;
        }
        // The first byte of a section is always sampled, so one shorter than its step still gives
        // one offset, and an empty one gives none.
        for (uint64_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += step)
            offsets.push_back(at);
    }
    return offsets;
}

} // namespace

// One bit flipped where the loader reads used to crash the start in the
// loader or in the reading of the string table (a fault, an assertion, a
// lookup that never ended). Each damaged copy of the English library is now
// refused with a reason, or it loads, is attached and detached, and gives its
// texts without a fault.
TEST(Library, EveryOneBitFlipWhereTheLoaderReadsIsRefusedOrLoadsWhole)
{
    const hxrtest::ElfBytes library(hxrtest::FixtureLibrary("plain/ENUENG_0409.so"));
    ASSERT_FALSE(library.sections.empty());
    const fs::path folder = hxrtest::MakeTempDir("lib-sweep");
    TraceCapture trace;
    int refused = 0, loaded = 0, n = 0;
    for (const uint64_t at : LoaderBytes(library)) {
        // A fresh copy for each offset keeps the flips from adding up.
        hxrtest::ElfBytes damaged = library;
        // The bit depends on the offset alone, so a failure can be repeated. Offsets 0, 1, 2 and 3
        // flip bits 3, 0, 5 and 2, and eight neighbouring offsets use each of the eight bits once.
        damaged.bytes[at] = static_cast<char>(damaged.bytes[at] ^ (1 << ((at * 5 + 3) % 8)));
        const fs::path path = folder / ("ENUENG_0409_" + std::to_string(n++) + ".so");
        damaged.Write(path);
        HMODULE module = LoadLibrary(path);
        if (!module) {
            ++refused;
            // The offset is printed on failure, which is enough to build the same damaged copy
            // again.
            EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + path.string() + " refused: "), 1) << at;
        } else {
            ++loaded;
            const auto attach = reinterpret_cast<PostAttachFn>(GetProcAddress(module, "PostAttach"));
            const auto detach = reinterpret_cast<PreDetachFn>(GetProcAddress(module, "PreDetach"));
            uint8_t block[1216] = {};
            // A flip in a symbol's name can make a lookup return null although the library loaded,
            // so the two are called only when both were found.
            if (attach && detach) {
                attach(block);
                detach();
            }
            char text[64];
            // The result is not checked, since the flip may have changed the text or its number.
            // The call only has to come back without a fault.
            LoadString(module, 1114, text, sizeof text);
            EXPECT_TRUE(FreeLibrary(module)) << at;
        }
        // The sweep makes a great many copies, so each one is deleted before the next is written.
        fs::remove(path);
    }
    // Both limits guard the sweep itself: a loader that refused everything, or one that let nearly
    // everything through, would fail here.
    EXPECT_GT(refused, 500);
    EXPECT_GT(loaded, 100);
}

// The start that a one-byte damage of the English library used to kill:
// its first text's relocation pointed far outside the library, and reading
// the text faulted. The library is refused and names the text.
TEST(Library, ATextPointingOutsideTheLibraryIsRefused)
{
    for (const fs::path &built : {hxrtest::EnglishLibrary(), hxrtest::FixtureLibrary("plain/ENUENG_0409.so")}) {
        const auto damaged = hxrtest::WithFirstTextPointerFlipped(built);
        ASSERT_TRUE(damaged) << built;
        const fs::path path = hxrtest::MakeTempDir("lib-text") / "ENUENG_0409.so";
        damaged->Write(path);
        TraceCapture trace;
        EXPECT_EQ(LoadLibrary(path), nullptr) << built;
        // The expected start stops before the number of the text, which may differ between the two
        // builds.
        EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + path.string() + " refused: string table text "), 1)
            << built;
    }
}

#if defined(__aarch64__)
// A relocation of this type adds the load address to its addend and looks up no symbol. The case
// that damages a symbol index must therefore pass over it.
constexpr uint32_t kRelative = R_AARCH64_RELATIVE;
#else
constexpr uint32_t kRelative = R_X86_64_RELATIVE;
#endif

// Damage of each kind the loader cannot survive: it would assert, divide by
// zero, loop, write outside the object or call outside its code.
TEST(Library, EachDamageTheLoaderCannotSurviveIsRefusedBeforeItSeesTheFile)
{
    // The offsets below are taken once from the undamaged library. They hold for each copy as
    // well, because the cases overwrite bytes in place and never move any.
    const hxrtest::ElfBytes library(hxrtest::FixtureLibrary("plain/ENUENG_0409.so"));
    const Elf64_Shdr *gnuHash = library.Section(SHT_GNU_HASH);
    const Elf64_Shdr *sysvHash = library.Section(SHT_HASH);
    // Four bytes into a version need is the name offset of the library it refers to. Its case puts
    // the name of PostAttach there, which is no library's name.
    const Elf64_Shdr *needs = library.Section(SHT_GNU_verneed);
    // The table has two bytes for each symbol, so offset 2 is the entry of symbol 1, the first
    // after the reserved one.
    const Elf64_Shdr *versions = library.Section(SHT_GNU_versym);
    const Elf64_Shdr *initialisers = library.Section(SHT_INIT_ARRAY);
    const auto attach = library.DynamicSymbol("PostAttach");
    const auto detach = library.DynamicSymbol("PreDetach");
    const auto table = library.DynamicSymbol("StringTable");
    const auto text = hxrtest::FirstTextRelocation(library);
    // A dynamic entry is an 8-byte tag followed by an 8-byte value, so its case writes at offset
    // 8. It gives 16 as the record size where Elf64_Rela has 24 bytes.
    const auto entrySize = library.DynamicEntry(DT_RELAENT);
    // The cases use these pointers and offsets without further checks, so the test has to stop
    // here if one is missing.
    ASSERT_TRUE(gnuHash && sysvHash && needs && versions && initialisers);
    ASSERT_TRUE(attach && detach && table && text && entrySize);
    // The slot in the initialiser array is filled in at load time. Changing where it points means
    // changing the relocation that writes to its address.
    const auto initialiser = library.RelocationAt(initialisers->sh_addr);
    ASSERT_TRUE(initialiser);

    using Change = std::function<void(hxrtest::ElfBytes &)>;
    // Each change gets a copy of the library to edit. In the GNU hash table the first word is the
    // number of buckets and the word at offset 8 the size of the bloom filter. The loader uses
    // that size less one as a bit mask, so it has to be a power of two, which 3 is not. A bucket
    // count of 0 would be a divisor.
    const std::pair<const char *, Change> cases[] = {
        {"a bloom filter of three words", [&](auto &b) { b.template Put<uint32_t>(gnuHash->sh_offset + 8, 3); }},
        {"no hash buckets", [&](auto &b) { b.template Put<uint32_t>(gnuHash->sh_offset, 0); }},
        {"a hash chain that loops",
         [&](auto &b) {
             const uint32_t buckets = b.template Get<uint32_t>(sysvHash->sh_offset);
             // The table begins with two counts of four bytes each, then come the buckets, then
             // the chains. With 3 buckets the chains start at 8 + 12 = 20.
             const uint64_t chains = sysvHash->sh_offset + 8 + buckets * 4;
             for (uint32_t i = 0; i < buckets; ++i)
                 if (const uint32_t first = b.template Get<uint32_t>(sysvHash->sh_offset + 8 + i * 4)) {
                     // The chain entry of a symbol holds the next symbol to try, and 0 ends the
                     // chain. An entry naming itself would keep a search for an absent name going
                     // for ever.
                     b.template Put<uint32_t>(chains + first * 4, first);
                     return;
                 }
         }},
        {"a version need for a library it does not need",
         [&](auto &b) { b.template Put<uint32_t>(needs->sh_offset + 4, b.template Get<Elf64_Sym>(*attach).st_name); }},
        {"a symbol version it neither needs nor defines",
         [&](auto &b) { b.template Put<uint16_t>(versions->sh_offset + 2, 0x7FFF); }},
        {"a relocation entry size the loader does not know",
         [&](auto &b) { b.template Put<uint64_t>(*entrySize + 8, 16); }},
        {"a relocation writing into the file header",
         [&](auto &b) { b.template Put<uint64_t>(*text + offsetof(Elf64_Rela, r_offset), 8); }},
        {"a relocation naming a symbol far beyond its symbol table",
         [&](auto &b) {
             const Elf64_Shdr *relocations = b.Section(SHT_RELA);
             for (uint64_t at = relocations->sh_offset; at < relocations->sh_offset + relocations->sh_size;
                  at += sizeof(Elf64_Rela)) {
                 const auto r = b.template Get<Elf64_Rela>(at);
                 // Takes the first relocation that names a symbol by its type. Its type is kept,
                 // so nothing but the symbol index is wrong.
                 if (ELF64_R_TYPE(r.r_info) != kRelative) {
                     b.template Put<uint64_t>(at + offsetof(Elf64_Rela, r_info),
                                              ELF64_R_INFO(0xFFFFFF, ELF64_R_TYPE(r.r_info)));
                     return;
                 }
             }
         }},
        {"an initialiser pointing into its data",
         [&](auto &b) {
             // The addend is the address, relative to the library, that ends up in the slot. With
             // the address of StringTable the loader would call into data.
             b.template Put<int64_t>(*initialiser + offsetof(Elf64_Rela, r_addend),
                                     static_cast<int64_t>(b.template Get<Elf64_Sym>(*table).st_value));
         }},
        {"an undefined symbol made local, bound to the library's address 0",
         [&](auto &b) {
             const Elf64_Shdr *symbols = b.Section(SHT_DYNSYM);
             // Starts at the second symbol, as the first is the reserved null entry, which is
             // undefined too and would be picked by mistake.
             for (uint64_t at = symbols->sh_offset + sizeof(Elf64_Sym); at < symbols->sh_offset + symbols->sh_size;
                  at += sizeof(Elf64_Sym)) {
                 auto sym = b.template Get<Elf64_Sym>(at);
                 if (sym.st_shndx == SHN_UNDEF) {
                     // A local symbol is not looked up in other libraries, so its own value would
                     // be used. Only the binding changes, the type is carried over.
                     sym.st_info = ELF64_ST_INFO(STB_LOCAL, ELF64_ST_TYPE(sym.st_info));
                     b.template Put(at, sym);
                     return;
                 }
             }
         }},
        {"its code segment moved in the file",
         [&](auto &b) {
             for (uint32_t i = 0; i < b.header.e_phnum; ++i) {
                 const uint64_t at = b.header.e_phoff + i * sizeof(Elf64_Phdr);
                 auto ph = b.template Get<Elf64_Phdr>(at);
                 if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
                     // A shift by 0x1000 leaves the low 12 bits of the offset alone, so the offset
                     // still agrees with the address within a 4 KiB page.
                     ph.p_offset -= 0x1000; // the same address, other bytes
                     b.template Put(at, ph);
                     return;
                 }
             }
         }},
        {"its first segment not readable",
         [&](auto &b) {
             auto ph = b.template Get<Elf64_Phdr>(b.header.e_phoff);
             ph.p_flags &= ~PF_R;
             b.template Put(b.header.e_phoff, ph);
         }},
        {"a dynamic entry given twice",
         [&](auto &b) {
             const auto symbolSize = b.DynamicEntry(DT_SYMENT);
             const auto stringSize = b.DynamicEntry(DT_STRSZ);
             // The entry for the symbol size is overwritten with the one for the string table's
             // size, so the second now appears twice and the first is gone. If either is missing,
             // nothing changes and the check after the call reports it.
             if (symbolSize && stringSize)
                 b.template Put(*symbolSize, b.template Get<Elf64_Dyn>(*stringSize));
         }},
        {"an entry point moved into the other one",
         [&](auto &b) {
             auto s = b.template Get<Elf64_Sym>(*attach);
             // The address is one byte past the start of PreDetach: still inside code, but not
             // where a function begins.
             s.st_value = b.template Get<Elf64_Sym>(*detach).st_value + 1;
             b.template Put(*attach, s);
         }},
    };
    const fs::path folder = hxrtest::MakeTempDir("lib-hazards");
    TraceCapture trace;
    int n = 0;
    for (const auto &[what, change] : cases) {
        hxrtest::ElfBytes damaged = library;
        change(damaged);
        // Some cases search for a place to damage and return quietly if there is none. An
        // unchanged copy would load, so the test stops here and names the case.
        ASSERT_NE(damaged.bytes, library.bytes) << what;
        const fs::path path = folder / ("ENUENG_0409_" + std::to_string(n++) + ".so");
        damaged.Write(path);
        EXPECT_EQ(LoadLibrary(path), nullptr) << what;
        EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + path.string() + " refused: damaged: "), 1) << what;
    }
    // The sanitizers' calls of the built library go through its procedure
    // linkage table: its relocations gone, they would jump to nothing.
    hxrtest::ElfBytes english(hxrtest::EnglishLibrary());
    // A library without such a table has no entry of this kind, and the check is left out for it.
    if (const auto plt = english.DynamicEntry(DT_JMPREL)) {
        // Only the tag is replaced. The address after it stays, but no reader looking for
        // DT_JMPREL will find it.
        english.Put<int64_t>(*plt, 0x6FFFFF00); // a tag nobody knows
        const fs::path path = folder / "ENUENG_0409_plt.so";
        english.Write(path);
        EXPECT_EQ(LoadLibrary(path), nullptr);
        EXPECT_EQ(trace.CountStartingWith("LoadLibrary: " + path.string() + " refused: damaged: "), 1);
    }
    HMODULE whole = LoadLibrary(hxrtest::FixtureLibrary("plain/ENUENG_0409.so"));
    ASSERT_NE(whole, nullptr);
    char buffer[16];
    // The undamaged library must still load and give its text, or the refusals above would prove
    // nothing.
    EXPECT_EQ(LoadString(whole, 1114, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "ft");
    FreeLibrary(whole);
}
