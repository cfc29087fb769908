#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/UnitType.h"

class Language;

// One physical quantity: its units in the order they were added (owned) and
// the unit in which views show its values. Only the selected display unit
// changes after loading; it may be read on any thread while the user-interface
// thread writes it.
class UnitGroup {
public:
    using UnitList = std::vector<std::unique_ptr<UnitType>>;

    explicit UnitGroup(Language *language = nullptr);
    ~UnitGroup();
    UnitGroup(const UnitGroup &) = delete;
    UnitGroup &operator=(const UnitGroup &) = delete;

    int16_t GetGroup() const { return m_group; }
    void SetGroup(int16_t group) { m_group = group; }
    bool GetTextIdFlag() const { return m_textIdFlag; }
    void SetTextIdFlag(bool flag) { m_textIdFlag = flag; }
    // Stored and copied only.
    bool GetSecondFlag() const { return m_secondFlag; }
    void SetSecondFlag(bool flag) { m_secondFlag = flag; }
    // 1: conversion by factor and offset; conversion refuses any other mode.
    uint16_t GetConversionMode() const { return m_conversionMode; }
    void SetConversionMode(uint16_t mode) { m_conversionMode = mode; }
    // The index of the unit in which values of this group are shown.
    uint16_t GetDisplayUnit() const { return m_displayUnit.load(std::memory_order_relaxed); }
    void SetDisplayUnit(uint16_t index) { m_displayUnit.store(index, std::memory_order_relaxed); }

    void SetName(std::string text) { m_name = std::move(text); }
    const std::string &GetNameText() const { return m_name; }
    // The name resolved through the language.
    std::string DisplayName() const;

    const UnitList &GetUnits() const { return m_units; }
    // Takes ownership; null is ignored.
    void AddUnit(std::unique_ptr<UnitType> unit);
    // The first unit with that index, or null.
    UnitType *FindUnit(int16_t index) const;
    // The first unit whose factor reads as exactly 1.0, or null.
    UnitType *FindBaseUnit() const;

    // Copies number, flags, mode, display unit, name text and language into
    // `other`, then appends to it a copy of every unit with its names as
    // currently resolved (those copies hold plain texts).
    void CopyTo(UnitGroup &other) const;

    void ClearUnits();

    Language *GetLanguage() const { return m_language; }

private:
    int16_t m_group = 0;
    bool m_textIdFlag = false;
    bool m_secondFlag = false;
    uint16_t m_conversionMode = 0;
    std::atomic<uint16_t> m_displayUnit{0};
    UnitList m_units;
    Language *m_language;
    std::string m_name;
};
