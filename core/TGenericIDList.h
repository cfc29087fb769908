#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// Hands out stable 16-bit identifiers for names, from 0x8000 up, in order of
// first request. Not thread-safe.
class TGenericIDList {
public:
    static constexpr uint16_t kFirstID = 0x8000;

    // The identifier of the name (compared byte for byte); a new name gets one
    // above the largest given so far. 0 when all 32768 identifiers are taken
    // (the name is then not added).
    uint16_t GetID(std::string_view name);

private:
    std::unordered_map<std::string, uint16_t> m_ids;
    uint32_t m_largest = 0;
};
