/*
 * Decodes and encodes UTF-8 by hand so that a name survives the way to QString and back unchanged.
 * PathText asks SequenceLength at each position and takes either a whole code point or one escaped
 * byte; PathBytes joins surrogate pairs, turns escapes back into single bytes and leaves the rest
 * to AppendUtf8. Both directions must agree on the escape range, or the round trip breaks.
 */
#include "shell/PathText.h"

#include <cstdint>

namespace {

// Byte b (0x80..0xFF) travels as kEscapeBase + b.
constexpr char32_t kEscapeBase = 0x10FF00;
// Bytes below 0x80 are valid by themselves and need no escape, so the range starts at 0x80.
constexpr char32_t kEscapeFirst = kEscapeBase + 0x80;
constexpr char32_t kEscapeLast = kEscapeBase + 0xFF;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when the
// byte there starts none: a stray continuation, an overlong form, an encoded
// surrogate, a code point past U+10FFFF or a sequence cut short; and an
// escape's own character, which travels byte by byte.
size_t SequenceLength(std::string_view s, size_t at, char32_t &code)
{
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // fail the comparisons below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char c = byte(0);
    if (c < 0x80) {
        code = c;
        return 1;
    }
    size_t length = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        code = c & 0x1F;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        code = c & 0x0F;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        code = c & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to the last byte of the sequence.
    if (at + length > s.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
        // Adds six bits per byte: C3 A9 gives 0x03, then 0xC0 | 0x29 = 0xE9.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // C0 AF would decode to 0x2F, below the least value 0x80 for two bytes; accepted, it would be
    // written back as one byte. On a 0 result code may hold a partial value.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code >= kEscapeFirst)
        return 0;
    return length;
}

// Checks nothing itself: the caller must pass no surrogate and nothing above 0x10FFFF.
void AppendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

QString PathText(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        size_t length = SequenceLength(bytes, at, code);
        if (length == 0) {
            // Escapes one byte only and tries again at the next: E2 82 41 becomes U+10FFE2,
            // U+10FF82 and "A".
            code = kEscapeBase + static_cast<unsigned char>(bytes[at]);
            length = 1;
        }
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        at += length;
    }
    return text;
}

std::string PathBytes(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        char32_t code = unit;
        // Escapes lie above U+FFFF and so arrive as two units; they must be joined before the
        // range test below can recognise them.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            code = QChar::surrogateToUcs4(unit, text[++i].unicode());
        else if (QChar::isSurrogate(unit))
            code = 0xFFFD; // a lone surrogate, which no name was read into
        if (code >= kEscapeFirst && code <= kEscapeLast)
            bytes += static_cast<char>(code - kEscapeBase);
        else
            AppendUtf8(bytes, code);
    }
    return bytes;
}

// Skips the program name and null entries, so the list can be shorter than argc - 1.
QStringList ArgumentPathTexts(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        if (argv && argv[i])
            arguments.append(PathText(argv[i]));
    return arguments;
}
