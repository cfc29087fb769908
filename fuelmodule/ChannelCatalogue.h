#pragma once

#include <cstdint>
#include <string>

// The catalogue of fuel-device channel codes. A code holds the channel kind
// in bits 0-23, an instance number in bits 24-30 (0: none) and in bit 31 the
// mark of a channel that is neither Loggable nor switched on at connect. The
// controller's kinds are 1 to 34, the tuning module's 0xF00001 and up.
// Lookups by code use the kind only; bit 31 never changes a name or a unit.

constexpr uint32_t kChannelKindMask = 0x00FFFFFFu;
constexpr uint32_t kChannelCodeNoLogFlag = 0x80000000u;

constexpr uint32_t GetChannelKind(uint32_t code) { return code & kChannelKindMask; }
constexpr uint32_t GetChannelInstance(uint32_t code) { return (code >> 24) & 0x7Fu; }
constexpr bool IsChannelCodeNoLog(uint32_t code) { return (code & kChannelCodeNoLogFlag) != 0; }

// One row of the catalogue. Names are the texts the channels carry; the unit
// id is group << 16 | index of the units table (0: no unit). The type id,
// allowed range and value factor are what the module hosts give their live
// channels (the factor applies to the controller's streamed values).
struct ChannelCatalogueEntry {
    uint32_t kind;
    const char *longName;
    const char *shortName;
    uint32_t unitId;
    uint16_t typeId;
    bool hasRange;
    double minAllowed;
    double maxAllowed;
    double factor;
};

// The row of the code's kind; the "Invalid Channel" row for a kind not listed.
const ChannelCatalogueEntry &FindChannelCatalogueEntry(uint32_t code);

// Catalogue names; with a non-zero instance field followed by a blank and the
// instance number in decimal.
std::string GetChannelLongName(uint32_t code);
std::string GetChannelShortName(uint32_t code);
uint32_t GetChannelUnitId(uint32_t code);

uint16_t GetChannelTypeId(uint32_t code);
// The nominal range of the code's channel; false (outputs untouched) when the
// catalogue sets none.
bool GetChannelAllowedRange(uint32_t code, double &minAllowed, double &maxAllowed);
double GetChannelValueFactor(uint32_t code);
