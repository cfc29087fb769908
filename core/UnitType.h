#pragma once

#include <cstdint>
#include <string>

class Language;

// One unit of measure of a group. Its factor turns a value of this unit into
// the group's base unit after its offset is subtracted. Both are kept as the
// texts of the unit table and read in single precision, so conversions use
// the single-precision values of the constants. Immutable after loading.
class UnitType {
public:
    explicit UnitType(Language *language = nullptr);

    int16_t GetGroup() const { return m_group; }
    void SetGroup(int16_t group) { m_group = group; }
    int16_t GetIndex() const { return m_index; }
    void SetIndex(int16_t index) { m_index = index; }

    // Stored and copied only.
    bool GetFirstFlag() const { return m_firstFlag; }
    void SetFirstFlag(bool flag) { m_firstFlag = flag; }
    bool GetSecondFlag() const { return m_secondFlag; }
    void SetSecondFlag(bool flag) { m_secondFlag = flag; }

    // When set and a language is attached, the three names are decimal text ids.
    bool GetTextIdFlag() const { return m_textIdFlag; }
    void SetTextIdFlag(bool flag) { m_textIdFlag = flag; }

    const std::string &GetFactorText() const { return m_factorText; }
    void SetFactorText(std::string text);
    const std::string &GetOffsetText() const { return m_offsetText; }
    void SetOffsetText(std::string text);
    // The texts read as single-precision numbers (0 when a text does not read).
    float GetFactor() const { return m_factor; }
    float GetOffset() const { return m_offset; }

    void SetName(std::string text) { m_name = std::move(text); }
    void SetDisplayName(std::string text) { m_displayName = std::move(text); }
    void SetAbbreviation(std::string text) { m_abbreviation = std::move(text); }

    // The stored texts, and the texts resolved through the language.
    const std::string &GetNameText() const { return m_name; }
    const std::string &GetDisplayNameText() const { return m_displayName; }
    const std::string &GetAbbreviationText() const { return m_abbreviation; }
    std::string GetName() const;
    std::string GetDisplayName() const;
    std::string GetAbbreviation() const;

    Language *GetLanguage() const { return m_language; }

private:
    int16_t m_group = 0;
    int16_t m_index = 0;
    bool m_firstFlag = false;
    bool m_secondFlag = false;
    bool m_textIdFlag = false;
    std::string m_factorText;
    std::string m_offsetText;
    float m_factor = 0.0f;
    float m_offset = 0.0f;
    std::string m_name;
    std::string m_displayName;
    std::string m_abbreviation;
    Language *m_language;
};

// Number texts of the unit table, read as the C library's "%f" and "%lu" do
// (leading blanks skipped, the longest number prefix taken, 0 when nothing
// reads), always in the C locale.
float ReadUnitFloat(const std::string &text);
uint32_t ReadUnitTextId(const std::string &text);

// A stored name resolved through a language: the text of the id when the
// text-id flag is set and a language is attached, else the stored text.
std::string ResolveUnitText(Language *language, bool textIdFlag, const std::string &stored);
