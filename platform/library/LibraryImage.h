#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// A language library checked from its bytes alone, before the dynamic loader
// is given it. The loader trusts what it maps: a damaged header, dynamic
// section, hash table, version table or relocation makes it fault, abort or
// loop inside dlopen, where no error can be caught. The check follows what
// this system's loader reads and writes while it maps, links, relocates and
// initialises a shared object, and refuses the object when any of it lies
// outside the file, is inconsistent, or would make the loader write outside
// the object's writable memory or run code outside its executable segments.
// The string table is read here too, from the bytes with the object's
// relocations applied, so its texts never depend on pointers in a loaded
// library. A shared object's machine code is its own: the check cannot tell
// a damaged instruction from a sound one.
struct LibraryImage {
    // Why the object must not be loaded; empty when it may be.
    std::string refusal;
    // Whether the object defines the exported string table.
    bool hasStringTable = false;
    // The table's texts in the table's order: number and UTF-8 bytes, cut to
    // kMaxLibraryTextBytes. Entries without a text are left out.
    std::vector<std::pair<uint32_t, std::string>> strings;
};

// Longest text taken from a table (bytes of UTF-8); longer ones are cut.
inline constexpr size_t kMaxLibraryTextBytes = 4096;

// Reads nothing outside `bytes`, takes time and memory in proportion to their
// size, and runs nothing of the object.
LibraryImage CheckLibraryImage(std::span<const uint8_t> bytes);
