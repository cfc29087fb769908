#pragma once

#include <cstdint>

// The value of one hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any
// other character.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The upper-case digit of a nibble (its low four bits).
constexpr char HexDigitChar(uint8_t nibble) { return "0123456789ABCDEF"[nibble & 0x0F]; }
