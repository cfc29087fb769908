/*
 * Keeps strings in a vector and converts the whole list to and from two text forms, one
 * comma-separated and one line by line. Writing quotes or terminates items so that the matching
 * setter can split them again. Both setters empty the list before they parse, so they replace its
 * contents rather than add to them.
 */
#include "platform/vcl/StringList.h"

#include <algorithm>
#include <cctype>

const std::string &TStringList::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError(index);
    return m_items[static_cast<size_t>(index)];
}

std::string &TStringList::operator[](int index)
{
    if (index < 0 || index >= Count())
        throw EStringListError(index);
    return m_items[static_cast<size_t>(index)];
}

int TStringList::Add(const std::string &s)
{
    m_items.push_back(s);
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string &s)
{
    // An index outside the list is pulled to the nearer end instead of raising an error: a
    // negative one inserts first, one past the end appends.
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, s);
}

void TStringList::Delete(int index)
{
    // An index out of range is silently ignored, unlike in the subscript operators.
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

int TStringList::IndexOf(const std::string &s) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string &item = m_items[static_cast<size_t>(i)];
        // Comparing sizes first also keeps std::equal from reading past the end of s.
        if (item.size() == s.size() &&
            std::equal(item.begin(), item.end(), s.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return i;
    }
    return -1;
}

std::string TStringList::GetCommaText() const
{
    std::string out;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i)
            out += ',';
        const std::string &item = m_items[i];
        // An empty item needs quotes to remain visible: a list holding one empty string is written
        // as a pair of quotes, while an empty list gives no text at all.
        const bool quote = item.empty() || std::any_of(item.begin(), item.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= ' ' || c == ',' || c == '"';
        });
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TStringList::SetCommaText(const std::string &text)
{
    m_items.clear();
    size_t i = 0;
    const size_t n = text.size();
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // Two quotes in a row stand for one quote inside the item; a single one closes
                    // it.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything after the closing quote up to the separator belongs to the item.
            while (i < n && !isBlank(text[i]) && text[i] != ',')
                item += text[i++];
        } else {
            while (i < n && !isBlank(text[i]) && text[i] != ',')
                item += text[i++];
        }
        m_items.push_back(item);
        // Blanks alone also end an item, and blanks around a comma count as part of one separator,
        // so "a b , c" gives three items.
        while (i < n && isBlank(text[i]))
            ++i;
        // Only one comma is consumed per item. In "a,,b" the next pass therefore starts on the
        // second comma and stores an empty item between a and b.
        if (i < n && text[i] == ',') {
            ++i;
            while (i < n && isBlank(text[i]))
                ++i;
            if (i == n)
                m_items.emplace_back(); // a trailing comma leaves an empty last item
        }
    }
}

std::string TStringList::GetText() const
{
    std::string out;
    for (const std::string &item : m_items) {
        out += item;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string &text)
{
    m_items.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            m_items.push_back(text.substr(start, i - start));
            // CR LF is taken as one break; otherwise it would add an empty item between lines.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Only text after the last break forms a further item, so the final CR LF written by GetText
    // does not grow the list when read back.
    if (start < text.size())
        m_items.push_back(text.substr(start));
}
