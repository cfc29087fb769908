#pragma once

#include <cstdint>
#include <string>

#include "core/FileInfoEX.h"

// The identification header that every XML document kind carries under its
// root element ("FileRoot"/"Header"). Texts are 8-bit code page 1252.
struct KVFileHeader {
    std::string Title;
    std::string Notes;
    uint16_t FileType = 0;
    FileInfoEX Info;
};
