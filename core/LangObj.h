#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// One language library found in the languages folder. The two codes are the
// file name's characters 1 to 3 and 4 to 6; the language id its characters
// 8 to 11 read as four hexadecimal digits. The names are code page 1252 text.
struct LangObj {
    uint16_t languageId = 0;
    std::string firstCode;
    std::string secondCode;
    std::string nativeName;
    std::string englishName;
    std::filesystem::path path;
};
