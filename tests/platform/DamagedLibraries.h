#pragma once

// A built shared object's bytes with its section table, for tests that
// damage a language library where the dynamic loader reads it. Places are
// found through the section table and the ELF records of <elf.h>, not
// through the program's own check.

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hxrtest {

class ElfBytes {
public:
    explicit ElfBytes(const std::filesystem::path &file)
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < sizeof(Elf64_Ehdr))
            return;
        header = Get<Elf64_Ehdr>(0);
        for (uint32_t i = 0; i < header.e_shnum; ++i)
            sections.push_back(Get<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr)));
    }

    template <class T> T Get(uint64_t offset) const
    {
        T value{};
        if (offset + sizeof value <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    template <class T> void Put(uint64_t offset, const T &value)
    {
        if (offset + sizeof value <= bytes.size())
            std::memcpy(bytes.data() + offset, &value, sizeof value);
    }

    // The first section of that type.
    const Elf64_Shdr *Section(uint32_t type) const
    {
        for (const Elf64_Shdr &s : sections)
            if (s.sh_type == type)
                return &s;
        return nullptr;
    }

    // The file offset of the record of a dynamic symbol.
    std::optional<uint64_t> DynamicSymbol(std::string_view name) const
    {
        const Elf64_Shdr *symbols = Section(SHT_DYNSYM);
        if (!symbols || symbols->sh_link >= sections.size())
            return std::nullopt;
        const Elf64_Shdr &names = sections[symbols->sh_link];
        for (uint64_t at = symbols->sh_offset; at + sizeof(Elf64_Sym) <= symbols->sh_offset + symbols->sh_size;
             at += sizeof(Elf64_Sym)) {
            const auto s = Get<Elf64_Sym>(at);
            if (s.st_name < names.sh_size && std::string_view(bytes.data() + names.sh_offset + s.st_name) == name)
                return at;
        }
        return std::nullopt;
    }

    // The file offset of the relocation (of any RELA table) that writes `address`.
    std::optional<uint64_t> RelocationAt(uint64_t address) const
    {
        for (const Elf64_Shdr &s : sections) {
            if (s.sh_type != SHT_RELA)
                continue;
            const uint64_t end = s.sh_offset + s.sh_size;
            for (uint64_t at = s.sh_offset; at + sizeof(Elf64_Rela) <= end; at += sizeof(Elf64_Rela))
                if (Get<Elf64_Rela>(at).r_offset == address)
                    return at;
        }
        return std::nullopt;
    }

    // The file offset of the dynamic entry with that tag.
    std::optional<uint64_t> DynamicEntry(int64_t tag) const
    {
        const Elf64_Shdr *dynamic = Section(SHT_DYNAMIC);
        if (!dynamic)
            return std::nullopt;
        for (uint64_t at = dynamic->sh_offset; at + sizeof(Elf64_Dyn) <= dynamic->sh_offset + dynamic->sh_size;
             at += sizeof(Elf64_Dyn))
            if (Get<Elf64_Dyn>(at).d_tag == tag)
                return at;
        return std::nullopt;
    }

    void Write(const std::filesystem::path &file) const
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string bytes;
    Elf64_Ehdr header{};
    std::vector<Elf64_Shdr> sections;
};

// The one-byte damage that used to kill every start inside the loader's
// caller (a fault in strnlen): in the relocation that gives the string
// table's first text its address, the seventh byte of the addend turned from
// 0x00 to 0x10, so the text pointed far outside the library. Nothing when the
// library has no such relocation.
inline std::optional<uint64_t> FirstTextRelocation(const ElfBytes &library)
{
    const auto table = library.DynamicSymbol("StringTable");
    if (!table)
        return std::nullopt;
    const auto entries = library.RelocationAt(library.Get<Elf64_Sym>(*table).st_value + 8);
    if (!entries)
        return std::nullopt;
    return library.RelocationAt(library.Get<Elf64_Rela>(*entries).r_addend + 8);
}

inline std::optional<ElfBytes> WithFirstTextPointerFlipped(const std::filesystem::path &file)
{
    ElfBytes library(file);
    const auto relocation = FirstTextRelocation(library);
    if (!relocation)
        return std::nullopt;
    library.bytes[*relocation + offsetof(Elf64_Rela, r_addend) + 6] ^= 0x10;
    return library;
}

} // namespace hxrtest
