#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/UnitGroup.h"

class Language;

// The units of measure: groups of units built once from the built-in table,
// conversion between two units of one group through the group's base unit,
// and unit labels. A unit id joins the group number (high 16 bits) and the
// unit's index (low 16 bits); 0 means no unit. No lock of its own: the table
// is built before the core's lock first succeeds, and afterwards only the
// groups' selected display units change.
class UnitsManager {
public:
    using GroupList = std::vector<std::unique_ptr<UnitGroup>>;

    explicit UnitsManager(Language *language = nullptr);
    ~UnitsManager();
    UnitsManager(const UnitsManager &) = delete;
    UnitsManager &operator=(const UnitsManager &) = delete;

    // Builds the groups and units from the built-in table. Malformed rows are
    // skipped; loading never fails as a whole.
    void LoadUnits();
    // The same from given rows (the built-in table is one such pair).
    void LoadUnitsFrom(std::span<const char *const> groupRows, std::span<const char *const> unitRows);

    const GroupList &GetGroupList() const { return m_groups; }
    // The unit list of the id's group, or null when there is no such group.
    const UnitGroup::UnitList *GetGroupUnits(int32_t unitId) const;
    // The first group whose number is the id's group part, or null.
    UnitGroup *FindGroup(int32_t unitId) const;

    static int32_t MakeUnitId(int16_t group, int16_t index);
    static void SplitUnitId(int32_t unitId, int16_t &group, int16_t &index);

    // The unit's abbreviation; "" for id 0; "Unit: " and the id for a unit
    // that does not exist.
    std::string UnitLabel(int32_t unitId) const;

    // Converts within one group: base = (value - source offset) * source
    // factor, result = base / target factor + target offset. False, with
    // `result` untouched, for units of two groups, a group or unit that does
    // not exist, a conversion mode other than 1 or a target factor of 0.
    bool Convert(double value, int32_t sourceUnit, double &result, int32_t targetUnit) const;
    // One such conversion looked up once, for converting many values: Apply
    // gives what Convert gives, or the value itself where Convert fails.
    struct Conversion {
        bool valid = false;
        double sourceOffset = 0.0, sourceFactor = 1.0, targetFactor = 1.0, targetOffset = 0.0;
        double Apply(double value) const
        {
            return valid ? (value - sourceOffset) * sourceFactor / targetFactor + targetOffset : value;
        }
    };
    Conversion GetConversion(int32_t sourceUnit, int32_t targetUnit) const;

    void ClearGroups();

    Language *GetLanguage() const { return m_language; }

private:
    Language *m_language;
    GroupList m_groups;
};
