/*
 * Turns the texts of the unit table into numbers and names. The setters parse factor and offset
 * once, through ReadUnitFloat, so the getters only return stored values. Names take the other way:
 * they stay as stored and go through ResolveUnitText at every request.
 */
#include "core/UnitType.h"

#include <cctype>
#include <charconv>
#include <exception>

#include "core/Language.h"

namespace {

size_t SkipBlanks(const std::string &text)
{
    size_t i = 0;
    // The cast matters: std::isspace is undefined for a negative char.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

} // namespace

float ReadUnitFloat(const std::string &text)
{
    size_t i = SkipBlanks(text);
    // from_chars takes no '+' sign; "%f" does.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars accepts a minus itself, so without this test "+-5" would read as -5 instead of 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return 0.0f;
    float value = 0.0f;
    const char *first = text.data() + i;
    const char *last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // On this error from_chars leaves value untouched, so the text is read again as a double: 1e39
    // is too large for a float but fits there.
    if (ec == std::errc::result_out_of_range) {
        // Keep what "%f" gives: an overflow is infinite, an underflow zero.
        double wide = 0.0;
        std::from_chars(first, last, wide, std::chars_format::general);
        value = static_cast<float>(wide);
    } else if (ec != std::errc()) {
        return 0.0f;
    }
    return negative ? -value : value;
}

uint32_t ReadUnitTextId(const std::string &text)
{
    size_t i = SkipBlanks(text);
    if (i < text.size() && text[i] == '+')
        ++i;
    uint32_t value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // "12 kg" gives 1, then 12, and stops at the blank. Values past 32 bits wrap around.
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
        any = true;
        ++i;
    }
    return any ? value : 0;
}

std::string ResolveUnitText(Language *language, bool textIdFlag, const std::string &stored)
{
    // Without a language, a text id comes back as its own digits.
    if (!textIdFlag || !language)
        return stored;
    try {
        return language->GetString(ReadUnitTextId(stored), "");
    } catch (const std::exception &) {
        // A failed lookup shows up in the text returned, with the stored id, instead of reaching
        // the caller as an exception.
        return "Error: " + stored;
    }
}

UnitType::UnitType(Language *language) : m_language(language) {}

void UnitType::SetFactorText(std::string text)
{
    m_factorText = std::move(text);
    // Parses the member, since `text` has just been moved from.
    m_factor = ReadUnitFloat(m_factorText);
}

void UnitType::SetOffsetText(std::string text)
{
    m_offsetText = std::move(text);
    m_offset = ReadUnitFloat(m_offsetText);
}

std::string UnitType::GetName() const { return ResolveUnitText(m_language, m_textIdFlag, m_name); }

std::string UnitType::GetDisplayName() const
{
    return ResolveUnitText(m_language, m_textIdFlag, m_displayName);
}

std::string UnitType::GetAbbreviation() const
{
    return ResolveUnitText(m_language, m_textIdFlag, m_abbreviation);
}
