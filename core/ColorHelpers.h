#pragma once

#include <cstdint>

// Colour helpers of the display code. Colours are 32-bit with byte 0 red,
// byte 1 green, byte 2 blue and byte 3 alpha (or the system-colour mark).

// Exchanges bytes 0 and 2 (red and blue), keeping bytes 1 and 3.
constexpr uint32_t SwapRedBlue(uint32_t colour)
{
    return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

// Sets byte 3 (alpha) to 0xFF, keeping the other three.
constexpr uint32_t MakeOpaqueColor(uint32_t colour)
{
    return colour | 0xFF000000u;
}
