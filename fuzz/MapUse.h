#pragma once

// Everything the map editor and the transfers do with a map that was just
// opened: its tables and their records, the map positions and the copies
// they are made from, then a save as a map file and a reload.

#include <cstdint>
#include <memory>
#include <string>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/MapFileReport.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

inline void SilenceMapReports()
{
    static const bool once = [] {
        // HXR_FUZZ_VERBOSE=1 shows what the user would be told.
        static const bool verbose = std::getenv("HXR_FUZZ_VERBOSE") != nullptr;
        SetMapFileReport([](const std::string &text, const std::string &caption) {
            if (verbose)
                std::fprintf(stderr, "map file report: %s: %s\n", caption.c_str(), text.c_str());
        });
        return true;
    }();
    (void)once;
}

inline uint64_t UseMapTables(const KR5Map &map)
{
    uint64_t sum = 0;
    for (const auto &table : map.tables) {
        for (uint8_t b : table->header.ToBytes())
            sum += b;
        sum += table->linkState + table->header.PositionNumber() + table->header.HasYAxis();
        sum += map.TableFitsBlocks(*table);
        if (table->xAxis)
            sum += table->xAxis->ToBytes()[0];
        if (table->yAxis)
            sum += table->yAxis->ToBytes()[0];
        if (table->data)
            sum += table->data->cells[0] + table->data->cells[tableData_t::kSize - 1];
    }
    for (const KR5Table *table : map.userTables)
        sum += table->header.PositionNumber();
    if (map.channelList)
        sum += static_cast<uint64_t>(map.channelList->Count());
    for (const auto &note : map.notes)
        sum += note.size();
    return sum;
}

inline void UseMap(KR5Map &map)
{
    volatile uint64_t sink = UseMapTables(map);
    map.BuildPositionNodes("0");
    for (int32_t i = 0; i < map.PosNodeCount(); ++i)
        sink = sink + static_cast<uint64_t>(map.GetPositionNumber(i));
    sink = sink + map.HasLooptrimTables() + map.HasRLXLooptrimTables();
    for (uint32_t code : {0u, 1u, 156u, 157u})
        sink = sink + (map.FindAxisByChannel(code) != nullptr);
    if (std::unique_ptr<TableCoverage> coverage = map.GetTableCoverage())
        sink = sink + map.MustResetFuelData(coverage.get()) + map.MustResetIgnitionData(coverage.get()) +
               map.MustResetTargetData(coverage.get());
    std::unique_ptr<KR5Map> copy;
    map.CopyMap(copy);
    if (copy)
        sink = sink + UseMapTables(*copy);
    std::unique_ptr<KR5Map> first, second;
    map.SplitPositions(first, second);
    if (first)
        sink = sink + UseMapTables(*first);
    if (second)
        sink = sink + UseMapTables(*second);
}

// Saves the map as a map file and opens it again: what was saved must open.
inline void SaveAndReloadMap(const KR5Map &map)
{
    const auto path = ScratchFile("saved.k5m");
    if (map.SaveMapFile(path) != 0)
        return;
    KR5Map again;
    fuzz::Require(again.LoadMapFile(path) == 0, "a saved map file does not load");
    fuzz::Require(again.TableCount() == map.TableCount(), "a saved map file lost tables");
    UseMap(again);
}

} // namespace fuzz
