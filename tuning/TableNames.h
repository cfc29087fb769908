#pragma once

#include <cstdint>
#include <string>

// The names the map editor's table tree shows.

// The category of a table kind ("Fuel", "Ignition", ...; "Unknown" for a kind
// without one).
std::string TableKindName(uint8_t kind);
// "Cylinder " and the numbers (from 1) of the set bits among bits 0 to 3,
// separated by ", ".
std::string CylinderText(uint32_t mask);
// "Gear " and the numbers of the set bits among bits 0 to 5.
std::string GearText(uint32_t mask);
