#include "platform/text/Text.h"

#include <algorithm>

#include <QList>

namespace {

// Code page 1252 at 0x80..0x9F; the rest of the page equals Latin-1.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

} // namespace

char16_t Cp1252ToUnicode(unsigned char c)
{
    if (c >= 0x80 && c < 0xA0)
        return kHighTable[c - 0x80];
    return c;
}

char UnicodeToCp1252(char32_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (int i = 0; i < 32; ++i)
        if (kHighTable[i] == u)
            return static_cast<char>(0x80 + i);
    return '?';
}

QString FromCp1252(std::string_view text)
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text)
        out.append(QChar(Cp1252ToUnicode(c)));
    return out;
}

std::string ToCp1252(const QString &text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (char32_t u : text.toUcs4())
        out.push_back(UnicodeToCp1252(u));
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) { return FromCp1252(text).toStdString(); }

std::string Utf8ToCp1252(std::string_view text)
{
    // Plain ASCII is the same bytes in both: most names and units are, and
    // the conversion through UTF-16 costs more than the rest of their read.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    return ToCp1252(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
