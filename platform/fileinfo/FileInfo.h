#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Version information and file times of files, as the Windows version
// functions gave them.
//
// The version record: every executable and shared library this project builds
// carries one in its ELF section ".hxr_version" (added at configure time by
// hxr_embed_version_records in cmake/HxrTargets.cmake). The section holds
// zero-terminated texts: first "HXRVERSION1", then "Key=Value" entries, then
// an empty text. Keys: "FileVersionNumbers" (four numbers "a.b.c.d"),
// "FileFlags" (decimal, the bits of kFileFlag*), and any of the version texts
// ("CompanyName", "FileVersion", "ProductName", "ProductVersion",
// "InternalName", "OriginalFilename", "FileDescription", ...). Files of
// other origin have no record.

// The Windows calendar time record (UTC, no time-zone conversion).
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0; // 0 Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

constexpr uint32_t kFileFlagDebug = 0x1;
constexpr uint32_t kFileFlagPrerelease = 0x2;
constexpr uint32_t kFileFlagPrivateBuild = 0x8;
constexpr uint32_t kFileFlagSpecialBuild = 0x20;

struct VersionRecord {
    // Most significant number first ("0.1.0.0" gives 0, 1, 0, 0).
    uint16_t numbers[4] = {0, 0, 0, 0};
    uint32_t flags = 0;
    // The version texts by name, as 8-bit text.
    std::map<std::string, std::string> texts;
};

// The record embedded in an ELF file; none when the file does not open, is not
// ELF or carries no (well-formed) record. Every offset and size in the file is
// checked before use.
std::optional<VersionRecord> ReadVersionRecord(const std::filesystem::path &file);

struct FileTimes {
    SYSTEMTIME creation;
    SYSTEMTIME lastAccess;
    SYSTEMTIME lastWrite;
};

// Opens the file for reading, reads its times and closes it: -1 when it does
// not open, else the result of closing it (0). Creation is the file system's
// birth time, or the last-write time where the file system keeps none.
int ReadFileTimes(const std::filesystem::path &file, FileTimes &times);

// A time in milliseconds since 1970 (UTC) as a SYSTEMTIME.
SYSTEMTIME ToSystemTime(int64_t msSinceEpoch);
