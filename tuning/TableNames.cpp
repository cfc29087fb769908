/*
 * Turns table kind codes and bit masks into display text; the cylinder and gear texts share one
 * formatter and differ only in prefix and bit count.
 */
#include "tuning/TableNames.h"

namespace {

// Bits at or above the count are ignored: mask 0x15 with 4 bits lists "1, 3". A zero mask gives
// the prefix alone.
std::string MaskText(const char *prefix, uint32_t mask, int bits)
{
    std::string text = prefix;
    bool first = true;
    for (int i = 0; i < bits; ++i) {
        if ((mask & (1u << i)) == 0)
            continue;
        if (!first)
            text += ", ";
        text += std::to_string(i + 1);
        first = false;
    }
    return text;
}

} // namespace

std::string TableKindName(uint8_t kind)
{
    switch (kind) {
    case 0: return "Invalid";
    case 1:
    case 64: return "Fuel";
    case 2:
    case 65: return "Ignition";
    case 3: return "Clamp";
    case 4: return "Scale";
    case 6: return "Boost";
    case 8:
    case 9:
    case 74:
    case 76: return "Looptrim";
    case 10: return "Transform";
    default: return "Unknown";
    }
}

std::string CylinderText(uint32_t mask)
{
    return MaskText("Cylinder ", mask, 4);
}

std::string GearText(uint32_t mask)
{
    return MaskText("Gear ", mask, 6);
}
