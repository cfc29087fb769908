/*
 * Converts numbers to text and text to numbers. Floating-point output first turns the value into a
 * rounded string of decimal digits with an exponent, and both the general form and the
 * pattern-driven form are laid out from that record. A pattern is split into sections, the chosen
 * one is analysed into tokens, and the digits are then poured into its placeholders. Parsing is
 * built on two functions that report failure by their result; the throwing and fallback variants
 * only wrap them.
 */
#include "platform/vcl/SysUtils.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/bytes/HexDigits.h"

namespace {

// A decimal image of |value|: value = 0.digits x 10^exponent; digits carry no
// trailing zeros; empty digits mean zero.
struct DecimalRec {
    // Taken from the sign bit, so it is also set for -0.0. FloatToStr returns "0" for empty digits
    // before it looks at this.
    bool negative = false;
    // 123.45 is held as digits "12345" with exponent 3, and 0.05 as "5" with exponent -1.
    int exponent = 0;
    std::string digits;
};

// Rounds |value| to `precision` significant digits and to at most `decimals`
// digits after the point, halves away from zero on the decimal image.
DecimalRec FloatToDecimal(double value, int precision, int decimals)
{
    DecimalRec rec;
    rec.negative = std::signbit(value);
    const double a = std::fabs(value);
    // Infinity and NaN also come back with empty digits, which reads as zero, so callers must deal
    // with them beforehand.
    if (a == 0.0 || !std::isfinite(a))
        return rec;
    char buf[64];
    // Rounding later works on these 15 decimal digits, not on the binary value: 2.675 to two
    // decimals gives 2.68 although the stored double lies slightly below 2.675.
    std::snprintf(buf, sizeof buf, "%.14e", a); // 15 significant digits
    std::string digits;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p)))
            digits += *p;
    int exp10 = std::atoi(p + 1);
    // printf writes d.ddd while the record means 0.dddd, hence one more.
    int exponent = exp10 + 1;
    int keep = std::min(precision, static_cast<int>(digits.size()));
    // A decimals value of 9999 or more means no limit after the point. Otherwise the digits before
    // the point and the allowed decimals together cap what is kept.
    if (decimals < 9999)
        keep = std::min(keep, exponent + decimals);
    // Below zero, even the first digit lies beyond the rounding position, so the value is zero.
    // Exactly 0 must go on, because that digit can still round up: 0.06 to one decimal becomes
    // 0.1.
    if (keep < 0) {
        return rec;
    }
    if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<size_t>(i)] == '9') {
                    digits[static_cast<size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<size_t>(i)];
                    break;
                }
            }
            // The carry ran through all kept digits, so a new leading 1 is needed: 9.99 to one
            // decimal turns "99" into "100" with exponent 2, which is 10.
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    // Stripping zeros makes empty digits the single test for zero, which the formatting code
    // relies on.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    rec.exponent = digits.empty() ? 0 : exponent;
    rec.digits = digits;
    return rec;
}

// Splits at semicolons outside quotes. Quotes stay in the section text because Analyse interprets
// them later, and the result always holds at least one section.
std::vector<std::string> SplitSections(const std::string &format)
{
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : format) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            // A third semicolon ends the scan, so whatever follows it is dropped.
            if (sections.size() == 3)
                break;
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

enum class TokKind { Literal, IntDigit, Point, FracDigit, Exponent };

struct Token {
    TokKind kind;
    std::string text; // literal text; for a digit its placeholder; for the exponent "E+" etc.
    int expDigits = 0;
};

// The min counts say how many digits must appear even if they are zeros; the other two count all
// placeholders on each side of the point.
struct Section {
    std::vector<Token> tokens;
    int intCount = 0;
    int minInt = 0;
    int fracCount = 0;
    int minFrac = 0;
    bool thousands = false;
    bool scientific = false;
};

Section Analyse(const std::string &s)
{
    Section sec;
    bool afterPoint = false;
    int firstZero = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            const size_t end = s.find(c, i + 1);
            const size_t stop = end == std::string::npos ? s.size() : end;
            sec.tokens.push_back({TokKind::Literal, s.substr(i + 1, stop - i - 1)});
            // Leaves i on the closing quote, and the loop's increment steps past it.
            i = stop;
        } else if (c == '0' || c == '#') {
            if (sec.scientific) {
                sec.tokens.push_back({TokKind::Literal, std::string(1, c)});
            } else if (afterPoint) {
                // The required fraction length reaches to the last '0', so "0.0#0#" has four
                // places of which three are always filled.
                sec.tokens.push_back({TokKind::FracDigit, std::string(1, c)});
                if (c == '0')
                    sec.minFrac = sec.fracCount + 1;
                ++sec.fracCount;
            } else {
                sec.tokens.push_back({TokKind::IntDigit, std::string(1, c)});
                if (c == '0' && firstZero < 0)
                    firstZero = sec.intCount;
                ++sec.intCount;
            }
        } else if (c == '.' && !afterPoint && !sec.scientific) {
            afterPoint = true;
            sec.tokens.push_back({TokKind::Point, "."});
        } else if (c == ',' && !afterPoint && !sec.scientific) {
            // The comma produces no token. Wherever it stands before the point, it switches on
            // grouping for the whole integer part.
            sec.thousands = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') &&
                   !sec.scientific) {
            // The token keeps the letter and sign, and up to four zeros set the minimum exponent
            // width: "E+00" gives "E+" and 2.
            Token t{TokKind::Exponent, s.substr(i, 2)};
            i += 2;
            while (i < s.size() && s[i] == '0' && t.expDigits < 4) {
                ++t.expDigits;
                ++i;
            }
            --i;
            sec.scientific = true;
            sec.tokens.push_back(t);
        } else {
            sec.tokens.push_back({TokKind::Literal, std::string(1, c)});
        }
    }
    // Every place from the first '0' to the point must be filled, even those written as '#':
    // "#0##" requires three digits.
    sec.minInt = firstZero < 0 ? 0 : sec.intCount - firstZero;
    return sec;
}

std::string Group(const std::string &digits)
{
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A separator goes wherever the digits still to come are a multiple of three, so 1234567
        // breaks before the 2 and before the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += kThousandSeparator;
        out += digits[static_cast<size_t>(i)];
    }
    return out;
}

// Text of a literal, decimal point or exponent token. `leading` is the
// integer text of a format without integer placeholders (put before the point).
std::string EmitOther(const Token &t, const std::string &leading, const std::string &fracDigits, int exponent)
{
    std::string out;
    switch (t.kind) {
    case TokKind::Literal:
        out = t.text;
        break;
    case TokKind::Point:
        out = leading;
        // The point disappears when no fraction digits remain, so 5 in "0.##" is just "5".
        if (!fracDigits.empty())
            out += kDecimalSeparator;
        break;
    case TokKind::Exponent: {
        out += t.text[0];
        // A negative exponent shows its sign with either form; a positive one shows '+' only for
        // "E+".
        if (exponent < 0)
            out += '-';
        else if (t.text[1] == '+')
            out += '+';
        std::string e = std::to_string(std::abs(exponent));
        // Pads short exponents but never cuts long ones.
        while (static_cast<int>(e.size()) < std::max(1, t.expDigits))
            e.insert(e.begin(), '0');
        out += e;
        break;
    }
    default:
        break;
    }
    return out;
}

// Lays one value out in one section. isZero reports that no digits survived rounding, which lets
// FormatFloat choose another section. No minus sign is written here.
std::string FormatSection(const Section &sec, const DecimalRec &rec, bool &isZero)
{
    std::string intDigits, fracDigits;
    int exponent = 0;
    isZero = rec.digits.empty();
    const std::string &d = rec.digits;
    if (sec.scientific) {
        const int ni = std::max(1, sec.intCount);
        if (!isZero) {
            // The exponent makes up for the digits placed before the point. For 12345 in
            // "0.00E+00" the record is "123" with exponent 5, so "1" goes before the point, "23"
            // after it, and the exponent is 4.
            exponent = rec.exponent - ni;
            intDigits = d.substr(0, std::min<size_t>(d.size(), static_cast<size_t>(ni)));
            while (static_cast<int>(intDigits.size()) < ni)
                intDigits += '0';
            if (d.size() > static_cast<size_t>(ni))
                fracDigits = d.substr(static_cast<size_t>(ni));
        }
        // Leading zeros of the integer part stay only where '0' placeholders ask for them.
        size_t lead = 0;
        while (lead < intDigits.size() && intDigits[lead] == '0' &&
               static_cast<int>(intDigits.size() - lead) > sec.minInt)
            ++lead;
        intDigits.erase(0, lead);
    } else if (!isZero) {
        const int e = rec.exponent;
        if (e > 0) {
            intDigits = d.substr(0, std::min<size_t>(d.size(), static_cast<size_t>(e)));
            // Restores zeros stripped from the record: 1200 is held as "12" with exponent 4.
            while (static_cast<int>(intDigits.size()) < e)
                intDigits += '0';
            if (d.size() > static_cast<size_t>(e))
                fracDigits = d.substr(static_cast<size_t>(e));
        } else {
            // For 0.05 the exponent -1 puts one zero in front of the digit, giving the fraction
            // "05".
            fracDigits = std::string(static_cast<size_t>(-e), '0') + d;
        }
    }
    // Without any '0' placeholder nothing is added, so zero in the format "#" yields an empty
    // text.
    while (static_cast<int>(intDigits.size()) < sec.minInt)
        intDigits.insert(intDigits.begin(), '0');
    while (static_cast<int>(fracDigits.size()) < sec.minFrac)
        fracDigits += '0';
    if (static_cast<int>(fracDigits.size()) > sec.fracCount)
        fracDigits.resize(static_cast<size_t>(sec.fracCount));

    // Walk the tokens: integer digits right-aligned into their placeholders,
    // surplus digits at the first one; fraction digits left-aligned.
    std::string out;
    const int ni = sec.intCount;
    const int len = static_cast<int>(intDigits.size());
    const std::string intText = sec.thousands ? Group(intDigits) : intDigits;
    int k = 0, j = 0;
    for (const Token &t : sec.tokens) {
        if (t.kind == TokKind::IntDigit) {
            // Grouped text is written whole at the first placeholder, and the remaining ones print
            // nothing.
            if (sec.thousands) {
                if (k == 0)
                    out += intText;
            } else {
                // Surplus leading digits go out before the first placeholder so that none are
                // lost: 12345 in "00-00" becomes "123-45".
                if (k == 0 && len > ni)
                    out += intDigits.substr(0, static_cast<size_t>(len - ni));
                // With fewer digits than placeholders the index is negative at first, and those
                // leading places stay empty.
                const int idx = len > ni ? k + (len - ni) : k - (ni - len);
                if (idx >= 0 && idx < len)
                    out += intDigits[static_cast<size_t>(idx)];
            }
            ++k;
        } else if (t.kind == TokKind::FracDigit) {
            if (j < static_cast<int>(fracDigits.size()))
                out += fracDigits[static_cast<size_t>(j)];
            ++j;
        } else {
            // Without integer placeholders the integer part is handed over to be written at the
            // point, so 12.5 in ".00" keeps its 12.
            out += EmitOther(t, ni == 0 ? intText : std::string(), fracDigits, exponent);
        }
    }
    return out;
}

std::string Trim(const std::string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

} // namespace

std::string FloatToStr(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Fifteen digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    const DecimalRec rec = FloatToDecimal(value, 15, 9999);
    if (rec.digits.empty())
        return "0";
    std::string out = rec.negative ? "-" : "";
    const std::string &d = rec.digits;
    const int e = rec.exponent;
    // Fixed notation covers up to 15 integer digits and down to 0.0001. Beyond that 0.00001
    // becomes "1E-5", where e - 1 converts the record's exponent to one with a single digit before
    // the point.
    if (e > 15 || e < -3) {
        out += d[0];
        if (d.size() > 1) {
            out += kDecimalSeparator;
            out += d.substr(1);
        }
        out += 'E';
        out += std::to_string(e - 1);
        return out;
    }
    if (e <= 0) {
        out += "0";
        out += kDecimalSeparator;
        out += std::string(static_cast<size_t>(-e), '0');
        out += d;
        return out;
    }
    std::string intPart = d.substr(0, std::min<size_t>(d.size(), static_cast<size_t>(e)));
    while (static_cast<int>(intPart.size()) < e)
        intPart += '0';
    out += intPart;
    if (d.size() > static_cast<size_t>(e)) {
        out += kDecimalSeparator;
        out += d.substr(static_cast<size_t>(e));
    }
    return out;
}

std::string FormatFloat(const std::string &format, double value)
{
    if (format.empty() || !std::isfinite(value))
        return FloatToStr(value);
    const std::vector<std::string> sections = SplitSections(format);
    const bool negative = value < 0;
    size_t chosen = 0;
    // An empty second section falls back to the first.
    if (negative && sections.size() >= 2 && !sections[1].empty())
        chosen = 1;
    const Section sec = Analyse(sections[chosen]);
    // Scientific patterns limit significant digits by their placeholders; fixed patterns allow 15
    // and limit the decimals instead.
    const int precision = sec.scientific ? std::max(1, sec.intCount + sec.fracCount) : 15;
    const int decimals = sec.scientific ? 9999 : sec.fracCount;
    const DecimalRec rec = FloatToDecimal(value, precision, decimals);
    bool isZero = false;
    std::string text = FormatSection(sec, rec, isZero);
    // Zero is judged after rounding, so 0.001 with the pattern "0.00;;-" uses the third section
    // and prints "-".
    if (isZero) {
        if (sections.size() >= 3 && !sections[2].empty()) {
            const Section zero = Analyse(sections[2]);
            bool z = false;
            return FormatSection(zero, DecimalRec{}, z);
        }
        if (chosen == 1) {
            // A negative value that rounds to zero is formatted as zero.
            return FormatSection(Analyse(sections[0]), DecimalRec{}, isZero);
        }
        return text;
    }
    // A section meant for negatives supplies its own marking, so the minus is added only when the
    // first one is used: -5 is "-5.00" in "0.00" but "(5.00)" in "0.00;(0.00)". Values rounded to
    // zero have already returned without a sign.
    if (negative && chosen == 0)
        text.insert(text.begin(), '-');
    return text;
}

std::string IntToStr(int64_t value)
{
    return std::to_string(value);
}

bool TryStrToFloat(const std::string &text, double &value)
{
    const std::string t = Trim(text);
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    // The sign is kept out of the text given to from_chars, which does not accept a leading plus,
    // and is applied at the end.
    const size_t mantStart = i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == kDecimalSeparator) {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass while a lone point
    // fails.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // The grammar check above must consume the whole text, which keeps words that from_chars would
    // accept, such as "inf", from getting through.
    if (i != n)
        return false;
    std::string plain = t.substr(mantStart);
    double parsed = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    // An exponent too large for a double, as in "1e999", fails here, and value is left untouched.
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(parsed))
        return false;
    value = (mantStart > 0 && t[0] == '-') ? -parsed : parsed;
    return true;
}

bool TryStrToInt(const std::string &text, int &value)
{
    // Leading blanks are skipped, trailing ones are not (as the class library's Val).
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    int64_t acc = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        const int d = HexDigitValue(c);
        // HexDigitValue serves both bases, so letters must be refused here when the base is 10.
        if (d < 0 || d >= base)
            return false;
        acc = acc * base + d;
        // Stops long input before the 64-bit accumulator can overflow. The exact 32-bit limits are
        // checked after the sign is applied.
        if (acc > (int64_t{1} << 32))
            return false;
    }
    if (negative)
        acc = -acc;
    // "$FFFFFFFF" therefore gives -1, while the same number in decimal, 4294967295, is rejected
    // below.
    if (base == 16 && acc > INT32_MAX && acc <= UINT32_MAX)
        acc = static_cast<int32_t>(static_cast<uint32_t>(acc)); // hex wraps to the signed value
    if (acc < INT32_MIN || acc > INT32_MAX)
        return false;
    value = static_cast<int>(acc);
    return true;
}

double StrToFloat(const std::string &text)
{
    double v = 0;
    // The message quotes the text as the caller passed it, before trimming.
    if (!TryStrToFloat(text, v))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

int StrToInt(const std::string &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

double StrToFloatDef(const std::string &text, double fallback)
{
    double v = 0;
    // Parsing goes into a local, so a failure returns the fallback and no partial result.
    return TryStrToFloat(text, v) ? v : fallback;
}

int StrToIntDef(const std::string &text, int fallback)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : fallback;
}
