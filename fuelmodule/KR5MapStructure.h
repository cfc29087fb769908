#pragma once

#include <filesystem>
#include <string>

class KR5Map;

// Helpers of the map-file loaders, which build a map apart and take it over
// only once all of it was read and checked.

// Frees the position nodes, tables, user tables, data blocks and axes; the
// device records, notes and channel list stay.
void ClearMapStructure(KR5Map &map);
// Moves the tables, user tables, axes and data blocks of `from` into an
// emptied `map`; tables on `from`'s default axis get `map`'s.
void AdoptMapStructure(KR5Map &map, KR5Map &from);
// A file name as an 8-bit map text (code page 1252).
std::string PathToMapText(const std::filesystem::path &name);
