#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The class library's error for an index outside a list.
class EStringListError : public std::out_of_range {
public:
    explicit EStringListError(int index)
        : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")")
    {
    }
};

// The class library's string list: 8-bit (code page 1252) strings in order,
// with the comma text and the line text of the class library.
class TStringList {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(m_items.size()); }
    // An index outside 0..Count-1 raises EStringListError.
    const std::string &operator[](int index) const;
    std::string &operator[](int index);
    const std::string &Strings(int index) const { return (*this)[index]; }

    int Add(const std::string &s);
    void Insert(int index, const std::string &s);
    void Delete(int index);
    void Clear() { m_items.clear(); }
    int IndexOf(const std::string &s) const; // case-insensitive (ASCII), -1 when absent
    void Assign(const TStringList &source) { m_items = source.m_items; }

    // Items joined by commas; an item that is empty or holds a space, comma,
    // quote or control character is written in double quotes with inner quotes doubled.
    std::string GetCommaText() const;
    // Splits at commas and at unquoted spaces and control characters; quoted
    // items keep them and lose the quotes (doubled quotes become one).
    void SetCommaText(const std::string &text);

    // Items each followed by CR LF; setting splits at CR LF, LF or CR.
    std::string GetText() const;
    void SetText(const std::string &text);

    const std::vector<std::string> &Items() const { return m_items; }

private:
    std::vector<std::string> m_items;
};
