/*
 * Converts between document texts and booleans, integers and reals through std::from_chars and
 * std::to_chars, which ignore the locale. Each reader trims blanks, requires the whole remaining
 * text to be consumed, checks the caller's limits where there are some, and otherwise leaves
 * through Fail, which throws. The writers keep no state and produce forms that the readers accept.
 */
#include "documents/XMLValues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "documents/XMLErrors.h"

namespace XMLValues {
namespace {

std::string_view Trim(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A blank text is reported as a null value, any other text is quoted untrimmed. Being noreturn, it
// lets ToBool end without a return after the call.
[[noreturn]] void Fail(std::string_view text, const char *type)
{
    if (Trim(text).empty())
        throw EXMLConvertError(std::string("Could not convert variant of type (Null) into type (") + type + ")");
    throw EXMLConvertError("'" + std::string(text) + "' is not a valid " + type + " value");
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool ToBool(std::string_view text)
{
    std::string_view t = Trim(text);
    if (EqualsNoCase(t, "true"))
        return true;
    if (EqualsNoCase(t, "false"))
        return false;
    // The platform's text-to-boolean conversion also takes integers: 0 is false.
    if (!t.empty()) {
        // One sign is stripped because from_chars takes no leading '+'; the sign cannot change the
        // answer, since only zero or non-zero counts. "-5" becomes 5 and gives true, "+0" gives
        // false, and "1.5" stops at the point and fails.
        std::string_view digits = t;
        if (digits.front() == '-' || digits.front() == '+')
            digits.remove_prefix(1);
        int64_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
            return value != 0;
    }
    Fail(text, "boolean");
}

uint64_t ToUnsigned(std::string_view text, uint64_t maximum)
{
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The end pointer must reach the end of the text, so "12abc" fails although from_chars reads
    // 12 from it. A number too large for 64 bits arrives here through ec.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value > maximum)
        Fail(text, "integer");
    return value;
}

int64_t ToSigned(std::string_view text, int64_t minimum, int64_t maximum)
{
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value < minimum || value > maximum)
        Fail(text, "integer");
    return value;
}

double ToDouble(std::string_view text)
{
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        Fail(text, "floating point");
    return value;
}

float ToFloat(std::string_view text)
{
    double value = ToDouble(text);
    // Only finite values are checked against the float range, so an infinity or NaN text passes
    // through the cast, while "1e39" fails.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        Fail(text, "floating point");
    return static_cast<float>(value);
}

std::string FromBool(bool value)
{
    return value ? "true" : "false";
}

std::string FromUnsigned(uint64_t value)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string FromSigned(int64_t value)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string FromDouble(double value)
{
    char buffer[40];
    // With 15 significant digits 0.1 is written as "0.1"; the float 0.1f, widened first, becomes
    // "0.100000001490116".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, end);
}

std::string FromFloat(float value)
{
    return FromDouble(static_cast<double>(value));
}

} // namespace XMLValues
