/*
 * Keeps the units of one quantity and searches them in the order they were added, so the earlier
 * of two matches wins. The group's own name is resolved at each request, while CopyTo resolves the
 * unit names once, at the time of copying.
 */
#include "core/UnitGroup.h"

UnitGroup::UnitGroup(Language *language) : m_language(language) {}

UnitGroup::~UnitGroup() { ClearUnits(); }

std::string UnitGroup::DisplayName() const { return ResolveUnitText(m_language, m_textIdFlag, m_name); }

void UnitGroup::AddUnit(std::unique_ptr<UnitType> unit)
{
    if (unit)
        m_units.push_back(std::move(unit));
}

UnitType *UnitGroup::FindUnit(int16_t index) const
{
    for (const auto &unit : m_units)
        if (unit->GetIndex() == index)
            return unit.get();
    return nullptr;
}

UnitType *UnitGroup::FindBaseUnit() const
{
    // An exact comparison is enough for a factor text such as "1" or "1.0", which reads as exactly
    // 1.0f. The offset plays no part.
    for (const auto &unit : m_units)
        if (unit->GetFactor() == 1.0f)
            return unit.get();
    return nullptr;
}

void UnitGroup::CopyTo(UnitGroup &other) const
{
    // `other` must be a different group: AddUnit below grows its list while this one is walked.
    other.m_group = m_group;
    other.m_textIdFlag = m_textIdFlag;
    other.m_secondFlag = m_secondFlag;
    other.m_conversionMode = m_conversionMode;
    // Goes through the accessors because one std::atomic cannot be assigned to another.
    other.SetDisplayUnit(GetDisplayUnit());
    other.m_name = m_name;
    other.m_language = m_language;
    for (const auto &unit : m_units) {
        // No language: the copy's names are already resolved texts, which
        // must not be read as text ids again.
        auto copy = std::make_unique<UnitType>(nullptr);
        copy->SetGroup(unit->GetGroup());
        copy->SetIndex(unit->GetIndex());
        copy->SetFirstFlag(unit->GetFirstFlag());
        copy->SetSecondFlag(unit->GetSecondFlag());
        copy->SetTextIdFlag(unit->GetTextIdFlag());
        // Setting the text also sets the parsed number, so the factor and offset values need no
        // copying of their own.
        copy->SetFactorText(unit->GetFactorText());
        copy->SetOffsetText(unit->GetOffsetText());
        copy->SetName(unit->GetName());
        copy->SetDisplayName(unit->GetDisplayName());
        copy->SetAbbreviation(unit->GetAbbreviation());
        other.AddUnit(std::move(copy));
    }
}

void UnitGroup::ClearUnits() { m_units.clear(); }
