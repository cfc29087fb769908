#include "platform/library/LibraryImage.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/bytes/Bytes.h"
#include "platform/library/StringTable.h"

// The checks follow the GNU C library's loader: what it reads from the
// mapped object (dynamic section, string and symbol tables, hash tables,
// version tables, relocations, notes, program headers), what it asserts,
// what it writes (relocations, and the dynamic section of an object that
// marks it writable), what it protects after relocating (RELRO) and what it
// calls (initialisers and finalisers; the caller then calls the exports).

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
constexpr uint32_t kRelNone = R_X86_64_NONE;
constexpr uint32_t kRelRelative = R_X86_64_RELATIVE;
constexpr uint32_t kRelAbsolute = R_X86_64_64;
constexpr uint32_t kRelGlobDat = R_X86_64_GLOB_DAT;
constexpr uint32_t kRelJumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t kRelTls[] = {R_X86_64_DTPMOD64, R_X86_64_DTPOFF64, R_X86_64_TPOFF64};
constexpr uint32_t kRelTlsDesc = R_X86_64_TLSDESC;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
constexpr uint32_t kRelNone = R_AARCH64_NONE;
constexpr uint32_t kRelRelative = R_AARCH64_RELATIVE;
constexpr uint32_t kRelAbsolute = R_AARCH64_ABS64;
constexpr uint32_t kRelGlobDat = R_AARCH64_GLOB_DAT;
constexpr uint32_t kRelJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t kRelTls[] = {R_AARCH64_TLS_DTPMOD, R_AARCH64_TLS_DTPREL, R_AARCH64_TLS_TPREL};
constexpr uint32_t kRelTlsDesc = R_AARCH64_TLSDESC;
#else
// No loader of this system is known to the check: nothing is loaded, and the
// program keeps its own texts.
constexpr uint16_t kMachine = EM_NONE;
constexpr uint32_t kRelNone = 0, kRelRelative = 0, kRelAbsolute = 0, kRelGlobDat = 0, kRelJumpSlot = 0;
constexpr uint32_t kRelTls[] = {0};
constexpr uint32_t kRelTlsDesc = 0;
#endif
constexpr bool kNativeLayout = sizeof(void *) == 8 && std::endian::native == std::endian::little;

constexpr uint64_t kEhdrSize = 64;
constexpr uint64_t kPhdrSize = 56;
constexpr uint64_t kShdrSize = 64;
constexpr uint64_t kDynSize = 16;
constexpr uint64_t kSymSize = 24;
constexpr uint64_t kRelaSize = 24;
constexpr uint64_t kWord = 8;
constexpr uint32_t kMaxProgramHeaders = 256;
// The loader reserves the whole span of the loadable segments at once.
constexpr uint64_t kMaxSpanBytes = uint64_t{256} << 20;
// Above any address a user-space object is linked at.
constexpr uint64_t kMaxAddress = uint64_t{1} << 47;
// Thread-local data is allocated for every thread; the loader ends the
// process when it cannot.
constexpr uint64_t kMaxTlsBytes = 64 * 1024;
constexpr uint64_t kEntrySize = 16; // LanguageString: id, padding, text pointer
constexpr uint64_t kTableSize = 16; // LanguageStringTable: version, count, entries pointer
// The place recorded for a symbol the full symbol table names twice.
constexpr uint64_t kAnyPlace = ~uint64_t{0};

struct Segment {
    uint64_t vaddr = 0;
    uint64_t memsz = 0;
    uint64_t offset = 0;
    uint64_t filesz = 0;
    uint32_t flags = 0;
};

struct Region {
    uint64_t begin = 0;
    uint64_t size = 0;
};

struct Symbol {
    uint32_t name = 0;
    uint8_t info = 0;
    uint16_t shndx = 0;
    uint64_t value = 0;
    uint64_t size = 0;
    uint8_t Type() const { return info & 0xF; }
};

// What a pointer-sized word holds once the loader has relocated the object,
// as an address of the object (its load address taken as zero).
struct Word {
    enum Kind { Null, Inside, Outside } kind = Null;
    uint64_t address = 0;
};

// [at, at + length) inside [begin, begin + size), without overflow.
bool Within(uint64_t at, uint64_t length, uint64_t begin, uint64_t size)
{
    return at >= begin && length <= size && at - begin <= size - length;
}

bool Overlap(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength)
{
    return a < b + bLength && b < a + aLength;
}

uint64_t AlignDown(uint64_t v, uint64_t page) { return v & ~(page - 1); }
uint64_t AlignUp(uint64_t v, uint64_t page) { return (v + page - 1) & ~(page - 1); }

class Checker {
public:
    explicit Checker(std::span<const uint8_t> bytes)
        : m_bytes(bytes), m_page(static_cast<uint64_t>(std::max(4096L, ::sysconf(_SC_PAGESIZE))))
    {
    }

    LibraryImage Run()
    {
        LibraryImage image;
        if (Header() && ProgramHeaders() && Sections() && Dynamic() && RelocationTables() && Symbols() &&
            Versions() && Relocations() && Initialisers() && Table(image))
            return image;
        image = LibraryImage{};
        image.refusal = m_refusal;
        return image;
    }

private:
    bool Fail(std::string why)
    {
        m_refusal = std::move(why);
        return false;
    }

    ByteReader At(uint64_t offset) const
    {
        ByteReader r(m_bytes);
        if (offset > m_bytes.size() || !r.Seek(static_cast<size_t>(offset)))
            r.Skip(m_bytes.size() + 1); // marks it failed
        return r;
    }

    // A record of the object in this system's own layout (objects of any
    // other are refused before anything else is read): nothing past the end.
    template <class Record> std::optional<Record> Get(uint64_t offset) const
    {
        Record record{};
        ByteReader r = At(offset);
        if (!r.Bytes(&record, sizeof record))
            return std::nullopt;
        return record;
    }

    bool InFile(uint64_t offset, uint64_t length) const { return Within(offset, length, 0, m_bytes.size()); }

    // The file offset of [vaddr, vaddr + length) when it lies in the file
    // part of one loadable segment that has all of `flags`: by default a
    // readable one, as the loader's own tables must be.
    std::optional<uint64_t> FileOffset(uint64_t vaddr, uint64_t length, uint32_t flags = PF_R) const
    {
        for (const Segment &s : m_loads)
            if ((s.flags & flags) == flags && Within(vaddr, length, s.vaddr, s.filesz))
                return s.offset + (vaddr - s.vaddr);
        return std::nullopt;
    }

    // The bytes of the file part from vaddr to the end of its segment.
    std::span<const uint8_t> FileRest(uint64_t vaddr) const
    {
        for (const Segment &s : m_loads)
            if (Within(vaddr, 1, s.vaddr, s.filesz))
                return m_bytes.subspan(static_cast<size_t>(s.offset + (vaddr - s.vaddr)),
                                       static_cast<size_t>(s.filesz - (vaddr - s.vaddr)));
        return {};
    }

    bool InMemory(uint64_t vaddr, uint64_t length, uint32_t flags = 0) const
    {
        for (const Segment &s : m_loads)
            if ((s.flags & flags) == flags && Within(vaddr, length, s.vaddr, s.memsz))
                return true;
        return false;
    }

    bool Executable(uint64_t vaddr) const { return FileOffset(vaddr, 1, PF_X).has_value(); }

    // A zero-terminated text of the dynamic string table.
    std::optional<std::string_view> DynString(uint64_t offset) const
    {
        if (offset >= m_strSize)
            return std::nullopt;
        const auto *begin = m_bytes.data() + m_strOffset + offset;
        const void *end = std::memchr(begin, 0, static_cast<size_t>(m_strSize - offset));
        if (!end)
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char *>(begin),
                                static_cast<size_t>(static_cast<const uint8_t *>(end) - begin));
    }

    // ---- the file header and the program headers ----

    bool Header()
    {
        ByteReader r = At(0);
        uint8_t ident[EI_NIDENT] = {};
        if (!r.Bytes(ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            return Fail("not a shared object");
        const uint16_t type = r.U16();
        const uint16_t machine = r.U16();
        const uint32_t version = r.U32();
        r.U64(); // entry
        m_phoff = r.U64();
        m_shoff = r.U64();
        r.U32(); // flags
        const uint16_t ehsize = r.U16();
        const uint16_t phentsize = r.U16();
        m_phnum = r.U16();
        const uint16_t shentsize = r.U16();
        m_shnum = r.U16();
        const uint16_t shstrndx = r.U16();
        if (!kNativeLayout || !r.Ok() || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB ||
            ident[EI_VERSION] != EV_CURRENT || (ident[EI_OSABI] != ELFOSABI_SYSV && ident[EI_OSABI] != ELFOSABI_GNU) ||
            type != ET_DYN || machine != kMachine || version != EV_CURRENT || ehsize < kEhdrSize)
            return Fail("not a shared object of this system");
        if (m_phnum == 0 || m_phnum > kMaxProgramHeaders || phentsize != kPhdrSize ||
            !InFile(m_phoff, m_phnum * kPhdrSize) || m_shnum == 0 || shentsize != kShdrSize ||
            !InFile(m_shoff, m_shnum * kShdrSize) || shstrndx >= m_shnum)
            return Fail("damaged: its headers or section table lie outside the file");
        return true;
    }

    bool ProgramHeaders()
    {
        std::vector<std::pair<uint32_t, Segment>> others;
        ByteReader r = At(m_phoff);
        for (uint32_t i = 0; i < m_phnum; ++i) {
            const uint32_t type = r.U32();
            Segment s;
            s.flags = r.U32();
            s.offset = r.U64();
            s.vaddr = r.U64();
            r.U64(); // physical address
            s.filesz = r.U64();
            s.memsz = r.U64();
            const uint64_t align = r.U64();
            if (!r.Ok() || !InFile(s.offset, s.filesz))
                return Fail("damaged: a segment lies outside the file");
            if (s.vaddr >= kMaxAddress || s.memsz >= kMaxSpanBytes)
                return Fail("damaged: a segment lies outside the address space");
            if (type == PT_LOAD) {
                if (s.filesz > s.memsz)
                    return Fail("damaged: a segment lies outside the file");
                if (align < m_page || !std::has_single_bit(align) || (s.vaddr - s.offset) % align != 0)
                    return Fail("damaged: a segment is not aligned");
                if (!m_loads.empty()) {
                    const Segment &last = m_loads.back();
                    if (AlignUp(last.vaddr + last.memsz, m_page) > AlignDown(s.vaddr, m_page))
                        return Fail("damaged: segments overlap or are out of order");
                }
                m_loads.push_back(s);
            } else if (type == PT_TLS) {
                if (m_tls || s.filesz > s.memsz || (align > 1 && !std::has_single_bit(align)) || align > m_page)
                    return Fail("damaged: its thread-local data");
                if (s.memsz > kMaxTlsBytes)
                    return Fail("its thread-local data is too large");
                m_tls = s;
            } else if (type == PT_GNU_STACK) {
                if (s.flags & PF_X)
                    return Fail("asks for an executable stack");
            } else {
                if (type == PT_DYNAMIC && m_dynamic)
                    return Fail("damaged: two dynamic sections");
                if (type == PT_DYNAMIC)
                    m_dynamic = s;
                if (type == PT_GNU_RELRO && m_relro)
                    return Fail("damaged: two read-only-after-relocation segments");
                if (type == PT_GNU_RELRO)
                    m_relro = s;
                others.emplace_back(type, s);
                m_noteAlign.push_back(align);
            }
        }
        if (m_loads.empty())
            return Fail("damaged: no loadable segment");
        const Segment &first = m_loads.front(), &last = m_loads.back();
        if (AlignUp(last.vaddr + last.memsz, m_page) - AlignDown(first.vaddr, m_page) > kMaxSpanBytes)
            return Fail("damaged: its segments span too much memory");
        if (m_tls && !FileOffset(m_tls->vaddr, m_tls->filesz))
            return Fail("damaged: its thread-local data");

        // The loader reads these through the mapped segments.
        for (size_t i = 0; i < others.size(); ++i) {
            const auto &[type, s] = others[i];
            switch (type) {
            case PT_DYNAMIC: {
                const auto at = FileOffset(s.vaddr, s.filesz);
                if (!at || s.filesz < kDynSize)
                    return Fail("damaged: its dynamic section lies outside its segments");
                // The loader relocates the entries in place unless the
                // segment header says they are read-only.
                if ((s.flags & PF_W) && !FileOffset(s.vaddr, s.filesz, PF_W))
                    return Fail("damaged: its dynamic section is not writable");
                m_dynOffset = *at;
                break;
            }
            case PT_GNU_RELRO:
                if (!InMemory(s.vaddr, s.memsz, PF_W))
                    return Fail("damaged: its read-only-after-relocation segment");
                break;
            case PT_PHDR: {
                // Handed to the unwinder and the sanitizers as the object's
                // program headers.
                const auto at = FileOffset(s.vaddr, m_phnum * kPhdrSize);
                if (!at || std::memcmp(m_bytes.data() + *at, m_bytes.data() + m_phoff, m_phnum * kPhdrSize) != 0)
                    return Fail("damaged: its program headers");
                break;
            }
            case PT_NOTE:
            case PT_GNU_PROPERTY:
                if (!Notes(s, m_noteAlign[i]))
                    return false;
                break;
            case PT_GNU_EH_FRAME:
                if (!FileOffset(s.vaddr, s.memsz))
                    return Fail("damaged: its unwind table lies outside its segments");
                break;
            default:
                break;
            }
        }
        if (!m_dynamic)
            return Fail("damaged: no dynamic section");
        return true;
    }

    bool Notes(const Segment &s, uint64_t align)
    {
        const auto at = FileOffset(s.vaddr, s.memsz);
        if (!at)
            return Fail("damaged: a note lies outside its segments");
        const uint64_t a = align == 8 ? 8 : 4;
        uint64_t pos = 0;
        while (s.memsz - pos >= 12) {
            ByteReader r = At(*at + pos);
            const uint64_t nameSize = r.U32();
            const uint64_t descSize = r.U32();
            r.U32();
            const uint64_t next = AlignUp(AlignUp(12 + nameSize, a) + descSize, a);
            if (!r.Ok() || next > s.memsz - pos)
                return Fail("damaged: a note lies outside its segments");
            pos += next;
        }
        return true;
    }

    // Sections are not read by the loader; a damaged section table still
    // marks a damaged file.
    bool Sections()
    {
        struct Section {
            uint32_t type;
            uint64_t offset, size;
            uint32_t link;
        };
        std::vector<Section> sections;
        ByteReader r = At(m_shoff);
        for (uint32_t i = 0; i < m_shnum; ++i) {
            r.U32(); // name
            const uint32_t type = r.U32();
            const uint64_t flags = r.U64();
            const uint64_t addr = r.U64();
            const uint64_t offset = r.U64();
            const uint64_t size = r.U64();
            const uint32_t link = r.U32();
            r.Skip(20); // info, alignment, entry size
            if (!r.Ok() || (type != SHT_NOBITS && type != SHT_NULL && !InFile(offset, size)))
                return Fail("damaged: a section lies outside the file");
            // What the loader maps at a section's address is that section's
            // bytes: a segment or section moved by the damage is not.
            if ((flags & SHF_ALLOC) && type != SHT_NOBITS && type != SHT_NULL && size > 0 &&
                FileOffset(addr, size, 0) != offset)
                return Fail("damaged: its segments and sections disagree");
            sections.push_back({type, offset, size, link});
        }
        // The linker's full symbol table, when the file keeps it, is a second
        // record of where the functions begin and the data lie.
        for (const auto &table : sections) {
            if (table.type != SHT_SYMTAB || table.link >= sections.size() || sections[table.link].type != SHT_STRTAB)
                continue;
            const auto &names = sections[table.link];
            for (uint64_t i = 0; i < table.size / kSymSize; ++i) {
                const Elf64_Sym sym = *Get<Elf64_Sym>(table.offset + i * kSymSize);
                const uint32_t name = sym.st_name;
                const uint8_t info = sym.st_info;
                const uint64_t value = sym.st_value;
                const uint8_t type = info & 0xF;
                if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_shndx == SHN_UNDEF || name >= names.size)
                    continue;
                const auto *text = m_bytes.data() + names.offset + name;
                const void *end = std::memchr(text, 0, static_cast<size_t>(names.size - name));
                if (!end)
                    return Fail("damaged: its symbol table");
                if (type == STT_FUNC)
                    m_functionStarts.emplace(value);
                if ((info >> 4) != STB_GLOBAL && (info >> 4) != STB_WEAK)
                    continue;
                // A name given twice (versions of one symbol) records no place.
                const auto [it, added] = m_linkedSymbols.emplace(
                    std::string(reinterpret_cast<const char *>(text), static_cast<const uint8_t *>(end) - text), value);
                if (!added && it->second != value)
                    it->second = kAnyPlace;
            }
        }
        return true;
    }

    // Where a function or data the dynamic symbol table names lies, as the
    // full symbol table records it; any place when the file keeps none.
    bool LinkedAt(std::string_view name, uint64_t value) const
    {
        const auto it = m_linkedSymbols.find(std::string(name));
        return it == m_linkedSymbols.end() || it->second == value || it->second == kAnyPlace;
    }

    // Whether an address the loader calls begins a function, when the file
    // records where its functions begin.
    bool FunctionStart(uint64_t value) const { return m_functionStarts.empty() || m_functionStarts.count(value) > 0; }

    // ---- the dynamic section ----

    bool Dynamic()
    {
        const uint64_t count = m_dynamic->filesz / kDynSize;
        bool ended = false;
        std::vector<uint64_t> needed;
        for (uint64_t i = 0; i < count && !ended; ++i) {
            const Elf64_Dyn entry = *Get<Elf64_Dyn>(m_dynOffset + i * kDynSize);
            const int64_t tag = entry.d_tag;
            const uint64_t value = entry.d_un.d_val;
            switch (tag) {
            case DT_NULL:
                ended = true;
                break;
            case DT_NEEDED:
                needed.push_back(value);
                break;
            case DT_SONAME:
            case DT_RPATH:
            case DT_RUNPATH:
                m_names.push_back(value);
                break;
            case DT_REL:
            case DT_RELSZ:
            case DT_RELENT:
            case DT_TEXTREL:
            case DT_PREINIT_ARRAY:
            case DT_PREINIT_ARRAYSZ:
            case DT_AUDIT:
            case DT_DEPAUDIT:
            case DT_FILTER:
            case DT_AUXILIARY:
                return Fail("damaged: dynamic entry " + std::to_string(tag) + " is not for a library of this system");
            case DT_FLAGS:
                if (value & DF_TEXTREL)
                    return Fail("damaged: it asks to relocate its code");
                break;
            default: {
                std::optional<size_t> slot = OsTag(tag);
                if (tag >= 0 && tag < static_cast<int64_t>(kKnownTags))
                    slot = static_cast<size_t>(tag);
                // The loader takes the last of two; a linker writes one.
                if (slot && m_tags[*slot])
                    return Fail("damaged: dynamic entry " + std::to_string(tag) + " given twice");
                if (slot)
                    m_tags[*slot] = value;
                break;
            }
            }
        }
        if (!ended)
            return Fail("damaged: its dynamic section has no end");

        const auto strtab = Tag(DT_STRTAB), strsz = Tag(DT_STRSZ), symtab = Tag(DT_SYMTAB);
        if (!strtab || !strsz || !symtab || (!Tag(DT_HASH) && !Tag(kGnuHash)))
            return Fail("damaged: its dynamic section lacks its symbol tables");
        const auto strAt = FileOffset(*strtab, *strsz);
        if (!strAt || *strsz == 0)
            return Fail("damaged: its string table lies outside its segments");
        m_strOffset = *strAt;
        m_strSize = *strsz;
        Protect(*strtab, *strsz);
        if (Tag(DT_SYMENT) && *Tag(DT_SYMENT) != kSymSize)
            return Fail("damaged: its symbol size");
        for (const uint64_t n : needed) {
            const auto name = DynString(n);
            if (!name || name->empty())
                return Fail("damaged: the name of a library it needs");
            m_needed.push_back(*name);
        }
        for (const uint64_t n : m_names)
            if (!DynString(n))
                return Fail("damaged: a name in its dynamic section");
        return true;
    }

    // ---- hash tables and symbols ----

    bool Symbols()
    {
        uint64_t count = 0;
        if (const auto gnu = Tag(kGnuHash)) {
            const auto at = FileOffset(*gnu, 16);
            if (!at)
                return Fail("damaged: its hash table lies outside its segments");
            ByteReader r = At(*at);
            const uint64_t buckets = r.U32(), bias = r.U32(), bloomWords = r.U32();
            // The loader asserts a power of two and divides by the bucket count.
            if (!r.Ok() || buckets == 0 || bloomWords == 0 || !std::has_single_bit(bloomWords))
                return Fail("damaged: its hash table");
            const uint64_t head = 16 + bloomWords * kWord + buckets * 4;
            const auto whole = FileOffset(*gnu, head);
            if (!whole)
                return Fail("damaged: its hash table lies outside its segments");
            r = At(*whole + 16 + bloomWords * kWord);
            uint64_t highest = 0;
            for (uint64_t b = 0; b < buckets; ++b) {
                const uint64_t first = r.U32();
                if (first != 0 && first < bias)
                    return Fail("damaged: its hash table");
                highest = std::max(highest, first);
            }
            count = bias;
            if (highest != 0) {
                // Every chain ends at or before the end of the chain that
                // starts last, so one walk finds the table's length.
                const uint64_t chains = *gnu + head;
                uint64_t i = highest;
                for (;; ++i) {
                    const auto word = FileOffset(chains + (i - bias) * 4, 4);
                    if (!word)
                        return Fail("damaged: its hash table lies outside its segments");
                    if (At(*word).U32() & 1)
                        break;
                }
                count = i + 1;
                Protect(*gnu, head + (count - bias) * 4);
            } else {
                Protect(*gnu, head);
            }
        }
        if (const auto sysv = Tag(DT_HASH)) {
            const auto at = FileOffset(*sysv, 8);
            if (!at)
                return Fail("damaged: its hash table lies outside its segments");
            ByteReader r = At(*at);
            const uint64_t buckets = r.U32(), chains = r.U32();
            const auto whole = FileOffset(*sysv, 8 + (buckets + chains) * 4);
            if (!r.Ok() || buckets == 0 || !whole)
                return Fail("damaged: its hash table");
            Protect(*sysv, 8 + (buckets + chains) * 4);
            std::vector<uint32_t> link(static_cast<size_t>(buckets + chains));
            r = At(*whole + 8);
            for (uint32_t &v : link)
                if ((v = r.U32()) >= chains)
                    return Fail("damaged: its hash table");
            // The loader walks a chain until it meets symbol 0: a loop would
            // never end.
            std::vector<uint8_t> state(static_cast<size_t>(chains)); // 0 new, 1 on the walk, 2 ends
            std::vector<uint32_t> walk;
            for (uint64_t b = 0; b < buckets; ++b) {
                walk.clear();
                for (uint32_t i = link[b]; i != 0 && state[i] != 2; i = link[buckets + i]) {
                    if (state[i] == 1)
                        return Fail("damaged: its hash table");
                    state[i] = 1;
                    walk.push_back(i);
                }
                for (const uint32_t i : walk)
                    state[i] = 2;
            }
            count = std::max(count, chains);
        }
        count = std::max(count, m_symbolsNamed);
        const auto symAt = FileOffset(*Tag(DT_SYMTAB), count * kSymSize);
        if (!symAt)
            return Fail("damaged: its symbol table lies outside its segments");
        Protect(*Tag(DT_SYMTAB), count * kSymSize);
        m_symbols.resize(static_cast<size_t>(count));
        std::vector<std::pair<uint64_t, uint64_t>> functions;
        for (size_t i = 0; i < m_symbols.size(); ++i) {
            const Elf64_Sym sym = *Get<Elf64_Sym>(*symAt + i * kSymSize);
            Symbol &s = m_symbols[i];
            s.name = sym.st_name;
            s.info = sym.st_info;
            s.shndx = sym.st_shndx;
            s.value = sym.st_value;
            s.size = sym.st_size;
            if (!DynString(s.name))
                return Fail("damaged: its symbol table");
            // A symbol of another object is bound in the others: a local or
            // hidden one would bind to this object's address 0.
            if (s.shndx == SHN_UNDEF && i > 0 &&
                ((s.info >> 4 != STB_GLOBAL && s.info >> 4 != STB_WEAK) || (sym.st_other & 3) != STV_DEFAULT))
                return Fail("damaged: its symbol table");
            if (s.shndx == SHN_UNDEF || s.shndx == SHN_ABS)
                continue;
            switch (s.Type()) {
            case STT_GNU_IFUNC:
                // The loader would call it to find the symbol's address.
                return Fail("defines an indirect function");
            case STT_FUNC:
                if (!FileOffset(s.value, std::max<uint64_t>(s.size, 1), PF_X) || !LinkedAt(*DynString(s.name), s.value))
                    return Fail("damaged: a function lies outside its code");
                functions.emplace_back(s.value, s.size);
                break;
            case STT_OBJECT:
            case STT_COMMON:
                if (!InMemory(s.value, s.size) || !LinkedAt(*DynString(s.name), s.value))
                    return Fail("damaged: a symbol lies outside its segments");
                break;
            case STT_TLS:
                if (!m_tls || !Within(s.value, s.size, 0, m_tls->memsz))
                    return Fail("damaged: a symbol lies outside its thread-local data");
                break;
            default:
                break;
            }
        }
        // The caller calls the two entry points: one moved into another
        // function (its aliases aside) is a damaged address.
        for (const Symbol &entry : m_symbols) {
            const std::string_view name = *DynString(entry.name);
            if (entry.Type() != STT_FUNC || entry.shndx == SHN_UNDEF || (name != "PostAttach" && name != "PreDetach"))
                continue;
            for (const auto &[value, size] : functions)
                if ((value != entry.value || size != entry.size) &&
                    Overlap(value, std::max<uint64_t>(size, 1), entry.value, std::max<uint64_t>(entry.size, 1)))
                    return Fail("damaged: its entry point " + std::string(name) + " lies inside another function");
        }
        return true;
    }

    // ---- symbol versions ----

    bool Versions()
    {
        uint64_t highest = 0;
        if (const auto needs = Tag(kVerNeed)) {
            for (uint64_t entry = *needs;;) {
                const auto at = FileOffset(entry, 16);
                if (!at)
                    return Fail("damaged: its version needs lie outside its segments");
                ByteReader r = At(*at);
                const uint16_t version = r.U16();
                r.U16(); // count
                const auto file = DynString(r.U32());
                const uint64_t aux = r.U32(), next = r.U32();
                // The loader asserts that the library named is one it loaded
                // for this object.
                if (version != 1 || !file || std::find(m_needed.begin(), m_needed.end(), *file) == m_needed.end())
                    return Fail("damaged: its version needs");
                for (uint64_t item = entry + aux;;) {
                    const auto itemAt = FileOffset(item, 16);
                    if (!itemAt)
                        return Fail("damaged: its version needs lie outside its segments");
                    ByteReader a = At(*itemAt);
                    a.U32(); // hash
                    a.U16(); // flags
                    const uint64_t index = a.U16() & 0x7FFF;
                    const bool named = DynString(a.U32()).has_value();
                    const uint64_t itemNext = a.U32();
                    if (!named || (itemNext != 0 && itemNext < 16))
                        return Fail("damaged: its version needs");
                    highest = std::max(highest, index);
                    if (itemNext == 0)
                        break;
                    item += itemNext;
                }
                if (next == 0)
                    break;
                if (next < 16)
                    return Fail("damaged: its version needs");
                entry += next;
            }
        }
        if (const auto defs = Tag(kVerDef)) {
            for (uint64_t entry = *defs;;) {
                const auto at = FileOffset(entry, 20);
                if (!at)
                    return Fail("damaged: its version definitions lie outside its segments");
                ByteReader r = At(*at);
                const uint16_t version = r.U16();
                r.U16(); // flags
                const uint64_t index = r.U16() & 0x7FFF;
                r.U16(); // count
                r.U32(); // hash
                const uint64_t aux = r.U32(), next = r.U32();
                const auto auxAt = FileOffset(entry + aux, 8);
                if (version != 1 || !auxAt || !DynString(At(*auxAt).U32()) || (next != 0 && next < 20))
                    return Fail("damaged: its version definitions");
                highest = std::max(highest, index);
                if (next == 0)
                    break;
                entry += next;
            }
        }
        // The loader takes the version of each symbol from that table as
        // soon as the object needs or defines a version.
        if (highest > 0 && !Tag(kVerSym))
            return Fail("damaged: its symbol versions");
        if (const auto versym = Tag(kVerSym)) {
            // The loader indexes its table of versions, made only for an
            // object that needs or defines versions, with every entry.
            const auto at = FileOffset(*versym, m_symbols.size() * 2);
            if (!at || highest == 0)
                return Fail("damaged: its symbol versions");
            Protect(*versym, m_symbols.size() * 2);
            ByteReader r = At(*at);
            for (size_t i = 0; i < m_symbols.size(); ++i)
                if ((r.U16() & 0x7FFF) > highest)
                    return Fail("damaged: its symbol versions");
        }
        return true;
    }

    // ---- relocations ----

    // The tables' places and sizes, and the highest symbol they name: the
    // loader reads that symbol and its version, hashed or not.
    bool RelocationTables()
    {
        const auto rela = Tag(DT_RELA), jmprel = Tag(DT_JMPREL), relr = Tag(kRelr);
        if (rela) {
            const auto size = Tag(DT_RELASZ);
            // The loader asserts the entry size of a table it has.
            if (!size || Tag(DT_RELAENT) != kRelaSize || *size % kRelaSize != 0 || !FileOffset(*rela, *size))
                return Fail("damaged: its relocations");
            m_relaTable = Region{*rela, *size};
            // The loader takes the first entries counted here as relative
            // without looking at their type or symbol.
            m_relative = Tag(kRelaCount).value_or(0);
            if (m_relative > *size / kRelaSize)
                return Fail("damaged: its relocations");
        }
        // Without its table the calls through the procedure linkage table
        // would jump to where nothing was bound.
        if (!jmprel && (Tag(DT_PLTRELSZ) || Tag(DT_PLTREL)))
            return Fail("damaged: its relocations");
        if (jmprel) {
            const auto size = Tag(DT_PLTRELSZ);
            if (!size || *size == 0 || Tag(DT_PLTREL) != static_cast<uint64_t>(DT_RELA) || *size % kRelaSize != 0 ||
                !FileOffset(*jmprel, *size))
                return Fail("damaged: its relocations");
            if (!Tag(DT_PLTGOT) || !InMemory(*Tag(DT_PLTGOT), 3 * kWord, PF_W))
                return Fail("damaged: its relocations");
            m_pltTable = Region{*jmprel, *size};
        }
        if (relr) {
            const auto size = Tag(kRelrSize);
            if (!size || Tag(kRelrEnt) != kWord || *size % kWord != 0 || !FileOffset(*relr, *size))
                return Fail("damaged: its relocations");
            m_relrTable = Region{*relr, *size};
        }
        for (const auto &[table, skip] : {std::pair{m_relaTable, m_relative}, {m_pltTable, uint64_t{0}}}) {
            if (!table)
                continue;
            const uint64_t at = *FileOffset(table->begin, table->size);
            for (uint64_t i = skip; i < table->size / kRelaSize; ++i)
                m_symbolsNamed =
                    std::max(m_symbolsNamed, ELF64_R_SYM(Get<Elf64_Rela>(at + i * kRelaSize)->r_info) + uint64_t{1});
        }
        return true;
    }

    bool Relocations()
    {
        uint64_t words = 0;
        for (const auto &table : {m_relaTable, m_pltTable, m_relrTable})
            if (table) {
                Protect(table->begin, table->size);
                words += table->size / kWord;
            }
        Protect(m_dynamic->vaddr, m_dynamic->filesz);
        m_words.reserve(static_cast<size_t>(std::min<uint64_t>(words, m_bytes.size() / kWord)));
        if (!ApplyRelocations())
            return false;
        // The loader's last write of a word is what the word holds.
        const auto byAddress = [](const auto &a, const auto &b) { return a.first < b.first; };
        if (!std::is_sorted(m_words.begin(), m_words.end(), byAddress))
            std::stable_sort(m_words.begin(), m_words.end(), byAddress);
        return true;
    }

    bool ApplyRelocations()
    {
        const auto &relaTable = m_relaTable, &pltTable = m_pltTable, &relrTable = m_relrTable;
        // In the loader's order: the packed relative ones, then the others.
        if (relrTable) {
            const uint64_t at = *FileOffset(relrTable->begin, relrTable->size);
            std::optional<uint64_t> where;
            for (uint64_t i = 0; i < relrTable->size / kWord; ++i) {
                uint64_t entry = *Get<uint64_t>(at + i * kWord);
                if ((entry & 1) == 0) {
                    if (!Relative(entry))
                        return false;
                    where = entry + kWord;
                } else {
                    if (!where)
                        return Fail("damaged: its relocations");
                    for (uint64_t bit = 0; (entry >>= 1) != 0; ++bit)
                        if ((entry & 1) && !Relative(*where + bit * kWord))
                            return false;
                    *where += 63 * kWord;
                }
            }
        }
        if (relaTable && !RelocationTable(*relaTable, m_relative))
            return false;
        if (pltTable && !RelocationTable(*pltTable, 0))
            return false;
        return true;
    }

    void Write(uint64_t vaddr, Word word) { m_words.emplace_back(vaddr, word); }

    // Where the loader writes must lie in writable memory, away from what it
    // reads while it relocates.
    bool Target(uint64_t vaddr, uint64_t length)
    {
        if (!InMemory(vaddr, length, PF_W))
            return Fail("damaged: a relocation lies outside its writable memory");
        for (const Region &p : m_protected)
            if (Overlap(vaddr, length, p.begin, p.size))
                return Fail("damaged: a relocation overwrites its own tables");
        return true;
    }

    // A packed relative relocation adds the load address to the word there.
    bool Relative(uint64_t vaddr)
    {
        if (!Target(vaddr, kWord))
            return false;
        const auto at = FileOffset(vaddr, kWord, 0);
        Write(vaddr, Word{Word::Inside, at ? *Get<uint64_t>(*at) : 0});
        return true;
    }

    bool RelocationTable(const Region &table, uint64_t relative)
    {
        const uint64_t at = *FileOffset(table.begin, table.size);
        const uint64_t count = table.size / kRelaSize;
        for (uint64_t i = 0; i < count; ++i) {
            const Elf64_Rela rela = *Get<Elf64_Rela>(at + i * kRelaSize);
            const uint64_t offset = rela.r_offset, addend = static_cast<uint64_t>(rela.r_addend);
            const uint32_t type = static_cast<uint32_t>(ELF64_R_TYPE(rela.r_info));
            const uint64_t symbol = ELF64_R_SYM(rela.r_info);
            if (i < relative) {
                if (type != kRelRelative)
                    return Fail("damaged: its relocations");
                if (!Target(offset, kWord))
                    return false;
                Write(offset, Word{Word::Inside, addend});
                continue;
            }
            const Symbol &s = m_symbols[static_cast<size_t>(symbol)];
            const bool own = s.shndx != SHN_UNDEF && s.shndx != SHN_ABS;
            if (type == kRelNone)
                continue;
            if (type == kRelTlsDesc) {
                if (!Target(offset, 2 * kWord))
                    return false;
                Write(offset, Word{Word::Outside, 0});
                continue;
            }
            if (!Target(offset, kWord))
                return false;
            if (type == kRelRelative)
                Write(offset, Word{Word::Inside, addend});
            else if (type == kRelAbsolute)
                Write(offset, own ? Word{Word::Inside, s.value + addend} : Word{Word::Outside, 0});
            else if (type == kRelGlobDat || type == kRelJumpSlot)
                Write(offset, own ? Word{Word::Inside, s.value} : Word{Word::Outside, 0});
            else if (std::find(std::begin(kRelTls), std::end(kRelTls), type) != std::end(kRelTls))
                Write(offset, Word{Word::Outside, 0});
            else
                return Fail("damaged: relocation type " + std::to_string(type));
        }
        return true;
    }

    // The word the loader leaves at vaddr.
    Word Pointer(uint64_t vaddr) const
    {
        const auto after = std::upper_bound(m_words.begin(), m_words.end(), vaddr,
                                            [](uint64_t v, const auto &w) { return v < w.first; });
        if (after != m_words.begin() && std::prev(after)->first == vaddr)
            return std::prev(after)->second;
        const auto at = FileOffset(vaddr, kWord, 0);
        // An address nobody relocates is no address of the loaded object.
        if (at && *Get<uint64_t>(*at) != 0)
            return Word{Word::Outside, 0};
        return Word{};
    }

    // ---- initialisers and finalisers: the loader calls them ----

    bool Initialisers()
    {
        for (const int tag : {DT_INIT, DT_FINI})
            if (const auto entry = Tag(tag); entry && (!Executable(*entry) || !FunctionStart(*entry)))
                return Fail("damaged: an initialiser lies outside its code");
        const std::pair<int, int> arrays[] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};
        for (const auto &[array, size] : arrays) {
            const auto at = Tag(array);
            if (!at)
                continue;
            const auto bytes = Tag(size);
            if (!bytes || *bytes % kWord != 0 || !InMemory(*at, *bytes))
                return Fail("damaged: its initialisers");
            for (uint64_t i = 0; i < *bytes / kWord; ++i) {
                const Word w = Pointer(*at + i * kWord);
                if (w.kind != Word::Inside || !Executable(w.address) || !FunctionStart(w.address))
                    return Fail("damaged: an initialiser lies outside its code");
            }
        }
        return true;
    }

    // ---- the exported string table ----

    bool Table(LibraryImage &image)
    {
        const Symbol *table = nullptr;
        for (const Symbol &s : m_symbols) {
            if (s.shndx == SHN_UNDEF || *DynString(s.name) != kStringTableExport)
                continue;
            if (table)
                return Fail("damaged: two string tables");
            table = &s;
        }
        if (!table)
            return true;
        image.hasStringTable = true;
        const auto at = table->shndx == SHN_ABS ? std::nullopt : FileOffset(table->value, kTableSize, 0);
        if (table->Type() != STT_OBJECT && table->Type() != STT_NOTYPE)
            return Fail("string table is no data");
        if (!at)
            return Fail("string table lies outside the library");
        ByteReader r = At(*at);
        const uint32_t version = r.U32();
        const uint32_t count = r.U32();
        if (version != kStringTableVersion)
            return Fail("string table version " + std::to_string(version));
        const Word entries = Pointer(table->value + 8);
        if (count > kStringTableMaxCount || (count > 0 && entries.kind == Word::Null))
            return Fail("string table size " + std::to_string(count));
        if (count == 0)
            return true;
        const auto entriesAt =
            entries.kind == Word::Inside ? FileOffset(entries.address, count * kEntrySize, 0) : std::nullopt;
        if (!entriesAt)
            return Fail("string table lies outside the library");
        image.strings.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = *Get<uint32_t>(*entriesAt + i * kEntrySize);
            const Word text = Pointer(entries.address + i * kEntrySize + 8);
            if (text.kind == Word::Null)
                continue;
            const std::span<const uint8_t> rest =
                text.kind == Word::Inside ? FileRest(text.address) : std::span<const uint8_t>{};
            if (rest.empty())
                return Fail("string table text " + std::to_string(id) + " lies outside the library");
            const size_t window = std::min(rest.size(), kMaxLibraryTextBytes);
            const void *end = std::memchr(rest.data(), 0, window);
            if (!end && window < kMaxLibraryTextBytes)
                return Fail("string table text " + std::to_string(id) + " has no end");
            const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - rest.data()) : window;
            image.strings.emplace_back(id, std::string(reinterpret_cast<const char *>(rest.data()), length));
        }
        return true;
    }

    // ---- dynamic tags ----

    // The tags below DT_NUM by number; the operating system's that the
    // checks use after them.
    static constexpr size_t kKnownTags = 38;
    static constexpr size_t kGnuHash = kKnownTags, kVerSym = kKnownTags + 1, kVerNeed = kKnownTags + 2,
                            kVerDef = kKnownTags + 3, kRelaCount = kKnownTags + 4, kTagSlots = kKnownTags + 5;
    static constexpr size_t kRelr = DT_RELR, kRelrSize = DT_RELRSZ, kRelrEnt = DT_RELRENT;

    static std::optional<size_t> OsTag(int64_t tag)
    {
        switch (tag) {
        case DT_GNU_HASH:
            return kGnuHash;
        case DT_VERSYM:
            return kVerSym;
        case DT_VERNEED:
            return kVerNeed;
        case DT_VERDEF:
            return kVerDef;
        case DT_RELACOUNT:
            return kRelaCount;
        default:
            return std::nullopt;
        }
    }

    std::optional<uint64_t> Tag(size_t slot) const { return m_tags[slot]; }

    void Protect(uint64_t vaddr, uint64_t size) { m_protected.push_back(Region{vaddr, size}); }

    std::span<const uint8_t> m_bytes;
    uint64_t m_page;
    std::string m_refusal;
    uint64_t m_phoff = 0, m_shoff = 0;
    uint32_t m_phnum = 0, m_shnum = 0;
    std::vector<Segment> m_loads;
    std::vector<uint64_t> m_noteAlign;
    std::optional<Segment> m_dynamic, m_relro, m_tls;
    uint64_t m_dynOffset = 0;
    std::optional<uint64_t> m_tags[kTagSlots];
    std::vector<uint64_t> m_names;
    std::vector<std::string_view> m_needed;
    uint64_t m_strOffset = 0, m_strSize = 0;
    std::vector<Symbol> m_symbols;
    std::vector<Region> m_protected;
    std::optional<Region> m_relaTable, m_pltTable, m_relrTable;
    uint64_t m_relative = 0;     // leading relative entries of the RELA table
    uint64_t m_symbolsNamed = 0; // one above the highest symbol a relocation names
    // What the loader writes, in its order until the relocations are done,
    // then by address.
    std::vector<std::pair<uint64_t, Word>> m_words;
    std::unordered_set<uint64_t> m_functionStarts;
    std::unordered_map<std::string, uint64_t> m_linkedSymbols;
};

} // namespace

LibraryImage CheckLibraryImage(std::span<const uint8_t> bytes) { return Checker(bytes).Run(); }
