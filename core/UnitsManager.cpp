/*
 * Turns comma-separated text rows into groups of units and answers lookups, labels and conversions
 * from them. Loading takes the group rows before the unit rows, because a unit is attached through
 * FindGroup and dropped when its group is absent. Later queries split the packed id, find the
 * group by a linear scan of m_groups and ask that group for the unit. Convert relies on
 * GetConversion, so both refuse the same pairs. m_groups owns the groups, so a pointer from
 * FindGroup or GetGroupUnits must not be used after ClearGroups.
 */
#include "core/UnitsManager.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/UnitTable.h"

namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A comma list with blanks around the fields ignored; an empty text has no
// fields.
std::vector<std::string> SplitRow(const char *row)
{
    std::vector<std::string> fields;
    if (!row)
        return fields;
    std::string_view rest(row);
    if (Trim(rest).empty())
        return fields;
    // The text after the last comma is added before the loop ends, so empty fields count: "1, ,3"
    // gives "1", "" and "3", and "1," gives two fields. The exact field counts tested by the
    // loader depend on this. There is no quoting, so a comma inside a name splits it.
    for (;;) {
        size_t comma = rest.find(',');
        fields.emplace_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return fields;
}

// A whole field as a 16-bit integer, in the C locale; nothing on any other text.
std::optional<int16_t> ReadInt16(const std::string &field)
{
    std::string_view s = field;
    // std::from_chars accepts a minus sign but no plus, so one leading plus is dropped first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end pointer must reach the end of the field, which refuses "12a" instead of reading it
    // as 12.
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
        return std::nullopt;
    // Parsing into an int first lets 40000 be refused here; a direct cast would wrap it to -25536.
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(value);
}

} // namespace

UnitsManager::UnitsManager(Language *language) : m_language(language) {}

UnitsManager::~UnitsManager() { ClearGroups(); }

void UnitsManager::LoadUnits() { LoadUnitsFrom(kUnitGroupRows, kUnitRows); }

// Appends to m_groups without clearing it. With two groups of one number, units join the first,
// since that is the one FindGroup returns.
void UnitsManager::LoadUnitsFrom(std::span<const char *const> groupRows, std::span<const char *const> unitRows)
{
    for (const char *row : groupRows) {
        std::vector<std::string> f = SplitRow(row);
        if (f.size() != 5)
            continue;
        auto number = ReadInt16(f[0]);
        auto textId = ReadInt16(f[1]);
        auto second = ReadInt16(f[2]);
        auto mode = ReadInt16(f[4]);
        if (!number || !textId || !second || !mode)
            continue;
        auto group = std::make_unique<UnitGroup>(m_language);
        group->SetGroup(*number);
        group->SetTextIdFlag(*textId != 0);
        group->SetSecondFlag(*second != 0);
        group->SetName(f[3]);
        group->SetConversionMode(static_cast<uint16_t>(*mode));
        m_groups.push_back(std::move(group));
    }

    for (const char *row : unitRows) {
        std::vector<std::string> f = SplitRow(row);
        if (f.size() != 10)
            continue;
        auto number = ReadInt16(f[0]);
        auto index = ReadInt16(f[1]);
        auto first = ReadInt16(f[2]);
        auto second = ReadInt16(f[3]);
        auto textId = ReadInt16(f[4]);
        if (!number || !index || !first || !second || !textId)
            continue;
        // The id is built only to reuse FindGroup, which ignores the index half.
        UnitGroup *group = FindGroup(MakeUnitId(*number, *index));
        if (!group)
            continue;
        auto unit = std::make_unique<UnitType>(m_language);
        unit->SetGroup(*number);
        unit->SetIndex(*index);
        unit->SetFirstFlag(*first != 0);
        unit->SetSecondFlag(*second != 0);
        unit->SetTextIdFlag(*textId != 0);
        unit->SetName(f[5]);
        unit->SetDisplayName(f[6]);
        unit->SetAbbreviation(f[7]);
        // Factor and offset go in as text and are not checked here, so an unreadable factor does
        // not drop the unit; GetConversion refuses it later as a target.
        unit->SetFactorText(f[8]);
        unit->SetOffsetText(f[9]);
        group->AddUnit(std::move(unit));
    }

    // Has to follow the unit rows, since a base unit can only be found once it has been added. A
    // group without one is left as it is.
    for (const auto &group : m_groups)
        if (UnitType *base = group->FindBaseUnit())
            group->SetDisplayUnit(static_cast<uint16_t>(base->GetIndex()));
}

const UnitGroup::UnitList *UnitsManager::GetGroupUnits(int32_t unitId) const
{
    UnitGroup *group = FindGroup(unitId);
    return group ? &group->GetUnits() : nullptr;
}

UnitGroup *UnitsManager::FindGroup(int32_t unitId) const
{
    int16_t number = 0;
    int16_t index = 0;
    SplitUnitId(unitId, number, index);
    for (const auto &group : m_groups)
        if (group->GetGroup() == number)
            return group.get();
    return nullptr;
}

int32_t UnitsManager::MakeUnitId(int16_t group, int16_t index)
{
    // Going through uint16_t prevents sign extension: an index of -1 would otherwise fill the high
    // half and overwrite the group. Group 2 with index 5 gives 0x00020005, or 131077.
    const uint32_t id = (static_cast<uint32_t>(static_cast<uint16_t>(group)) << 16) | static_cast<uint16_t>(index);
    return static_cast<int32_t>(id);
}

void UnitsManager::SplitUnitId(int32_t unitId, int16_t &group, int16_t &index)
{
    // The signed shift brings a negative group back: 0xFFFF0003 splits into group -1 and index 3.
    group = static_cast<int16_t>(unitId >> 16);
    index = static_cast<int16_t>(static_cast<uint32_t>(unitId) & 0xFFFFu);
}

std::string UnitsManager::UnitLabel(int32_t unitId) const
{
    // Tested before any lookup, so a unit with group 0 and index 0 can never show its
    // abbreviation.
    if (unitId == 0)
        return {};
    int16_t number = 0;
    int16_t index = 0;
    SplitUnitId(unitId, number, index);
    if (UnitGroup *group = FindGroup(unitId))
        if (UnitType *unit = group->FindUnit(index))
            return unit->GetAbbreviation();
    return "Unit: " + std::to_string(unitId);
}

bool UnitsManager::Convert(double value, int32_t sourceUnit, double &result, int32_t targetUnit) const
{
    const Conversion conversion = GetConversion(sourceUnit, targetUnit);
    if (!conversion.valid)
        return false;
    result = conversion.Apply(value);
    return true;
}

UnitsManager::Conversion UnitsManager::GetConversion(int32_t sourceUnit, int32_t targetUnit) const
{
    Conversion conversion;
    int16_t sourceGroup = 0;
    int16_t sourceIndex = 0;
    int16_t targetGroup = 0;
    int16_t targetIndex = 0;
    SplitUnitId(sourceUnit, sourceGroup, sourceIndex);
    SplitUnitId(targetUnit, targetGroup, targetIndex);
    // Past this point both ids share a group, so one FindGroup call serves both units.
    if (sourceGroup != targetGroup)
        return conversion;
    UnitGroup *group = FindGroup(sourceUnit);
    if (!group)
        return conversion;
    UnitType *source = group->FindUnit(sourceIndex);
    UnitType *target = group->FindUnit(targetIndex);
    if (!source || !target || group->GetConversionMode() != 1)
        return conversion;
    // A factor that did not read is 0; dividing by it would give infinity.
    if (target->GetFactor() == 0.0)
        return conversion;
    // The numbers are copied, so a Conversion stays usable without the groups. With source offset
    // 10 and factor 0.5, target factor 2 and offset 1, Apply(30) gives (30 - 10) * 0.5 = 10 in the
    // base unit, then 10 / 2 + 1 = 6.
    conversion.valid = true;
    conversion.sourceOffset = source->GetOffset();
    conversion.sourceFactor = source->GetFactor();
    conversion.targetFactor = target->GetFactor();
    conversion.targetOffset = target->GetOffset();
    return conversion;
}

void UnitsManager::ClearGroups() { m_groups.clear(); }
