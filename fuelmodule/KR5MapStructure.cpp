/*
 * Empties a map, or moves a loaded map's lists into another one, and turns file names into map
 * text.
 */
#include "fuelmodule/KR5MapStructure.h"

#include <iterator>

#include "fuelmodule/KR5Map.h"
#include "platform/text/Text.h"

void ClearMapStructure(KR5Map &map)
{
    // Nodes first: tables point into them.
    map.FreePositionNodes();
    map.userTables.clear();
    map.tables.clear();
    map.dataBlocks.clear();
    map.axes.clear();
}

void AdoptMapStructure(KR5Map &map, KR5Map &from)
{
    from.FreePositionNodes();
    // The default axis is a member of the map itself, not an entry of its axes, so moving the
    // lists alone would leave these tables pointing into `from`.
    for (auto &t : from.tables) {
        if (t->xAxis == &from.defaultAxis)
            t->xAxis = &map.defaultAxis;
        if (t->yAxis == &from.defaultAxis)
            t->yAxis = &map.defaultAxis;
    }
    map.tables = std::move(from.tables);
    map.userTables = std::move(from.userTables);
    map.axes = std::move(from.axes);
    map.dataBlocks = std::move(from.dataBlocks);
    from.tables.clear();
    from.userTables.clear();
    from.axes.clear();
    from.dataBlocks.clear();
}

std::string PathToMapText(const std::filesystem::path &name)
{
    // Going through UTF-8 gives the conversion the same input whatever the system's narrow
    // encoding is.
    const std::u8string utf8 = name.u8string();
    return Utf8ToCp1252(std::string_view(reinterpret_cast<const char *>(utf8.data()), utf8.size()));
}
