#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bytes/Bytes.h"

namespace hxrtest {

// Writes a minimal little-endian ELF64 file with one named section holding
// `content` (plus the section-name table), as a linker would lay it out.
inline std::vector<uint8_t> MakeElf64(const std::string &sectionName, const std::string &content)
{
    const std::string names = std::string("\0", 1) + sectionName + std::string("\0.shstrtab\0", 11);
    const uint64_t contentOffset = 64;
    const uint64_t namesOffset = contentOffset + content.size();
    const uint64_t shoff = (namesOffset + names.size() + 7) & ~uint64_t(7);

    ByteWriter w;
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    w.Bytes(ident, 16);
    w.U16(2);      // e_type ET_EXEC
    w.U16(62);     // e_machine x86-64
    w.U32(1);      // e_version
    w.U64(0);      // e_entry
    w.U64(0);      // e_phoff
    w.U64(shoff);  // e_shoff
    w.U32(0);      // e_flags
    w.U16(64);     // e_ehsize
    w.U16(56);     // e_phentsize
    w.U16(0);      // e_phnum
    w.U16(64);     // e_shentsize
    w.U16(3);      // e_shnum
    w.U16(2);      // e_shstrndx
    w.String(content);
    w.String(names);
    w.Zeros(shoff - w.Size());
    auto section = [&w](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        w.U32(name);
        w.U32(type);
        w.U64(0); // flags
        w.U64(0); // addr
        w.U64(offset);
        w.U64(size);
        w.U32(0); // link
        w.U32(0); // info
        w.U64(1); // addralign
        w.U64(0); // entsize
    };
    section(0, 0, 0, 0);
    section(1, 1, contentOffset, content.size());
    section(static_cast<uint32_t>(1 + sectionName.size() + 1), 3, namesOffset, names.size());
    return w.Take();
}

inline std::string Record(const std::vector<std::string> &entries)
{
    std::string s = std::string("HXRVERSION1") + '\0';
    for (const auto &e : entries)
        s += e + '\0';
    s += '\0';
    return s;
}

inline void WriteFileBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace hxrtest
