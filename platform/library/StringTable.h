#pragma once

#include <cstdint>

// The binary contract between the program and a language library: a shared
// object exporting "PostAttach", "PreDetach" and the data symbol
// "StringTable". Plain C types only; a library built from any compiler that
// follows the platform's C ABI can serve.
extern "C" {

// One text: its number and its zero-terminated UTF-8 text.
struct LanguageString {
    uint32_t id;
    const char *text;
};

// The exported table. `version` must be kStringTableVersion.
struct LanguageStringTable {
    uint32_t version;
    uint32_t count;
    const LanguageString *entries;
};

// PostAttach receives the program's information block for the library.
using PostAttachFn = void (*)(uint8_t *informationBlock);
using PreDetachFn = void (*)();
}

inline constexpr const char *kStringTableExport = "StringTable";
inline constexpr uint32_t kStringTableVersion = 1;
// More entries than this mark a table as corrupt.
inline constexpr uint32_t kStringTableMaxCount = 65536;

#define HXR_LANGUAGE_EXPORT extern "C" __attribute__((visibility("default")))
