#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KR5Map;

// How a tuning module's position tables are divided. Each split has bit 0 set
// when the tables of its kind are divided by cylinder and bit 1 when divided
// by gear.
struct TableCoverage {
    uint32_t fuelSplit = 0;     // kind 64
    uint32_t ignitionSplit = 0; // kind 65
    uint32_t targetSplit = 0;   // kind 74
    uint32_t reserved = 0;
    uint32_t rpmStep = 500; // engine-speed axis spacing: 250, 500, or 0 for another
};

// The gear masks of the gear groups (bit n = gear n + 1). One and two groups
// cover 5 or 6 gears; more groups give one gear each (at most 8). No groups: empty.
std::vector<uint32_t> GearMaskList(uint32_t groups, uint32_t gears);

// Lays position n of the map in the holder out anew for the coverage, with or
// without the Looptrim tables, and leaves the new map in the holder. Cells
// that the new division can keep are copied from the old tables. The holder
// is left as it was when the map lacks the two axes or the first table that
// the new tables take their layout from.
void RebuildMapPosition(std::unique_ptr<KR5Map> &holder, int32_t n, const TableCoverage &coverage,
                        bool withLooptrim);
// Rebuilds position n with its own coverage; the other position of a
// two-position map stays as it was.
void RebuildMap(std::unique_ptr<KR5Map> &holder, int32_t n, bool withLooptrim);
// Lays a single map out as the base of its Looptrim mode, with the Looptrim tables.
void ConvertMapToLooptrimBase(std::unique_ptr<KR5Map> &holder);

// What RemoveMapPosition asks the user; the windows implement it.
class IMapPositionPrompt {
public:
    virtual ~IMapPositionPrompt() = default;
    // A Yes/No question with the warning icon; true for Yes.
    virtual bool AskYesNo(const std::string &text, const std::string &caption) = 0;
    // A save dialog; the chosen path, or none when the user cancels.
    virtual std::optional<std::filesystem::path> ChooseSavePath(const std::string &fileName,
                                                                const std::string &filter) = 0;
};

inline constexpr const char *kRemoveMapCaption = "Warning - Remove Map";

// Removes position n (1 or 2) of a two-position map: the holder keeps the
// other position, and the user may save the removed one as a map file first.
// Answers the save's status, 0 when nothing was saved. Without a prompt
// nothing is removed: the user must be asked.
uint16_t RemoveMapPosition(std::unique_ptr<KR5Map> &holder, int32_t n, IMapPositionPrompt *prompt);
