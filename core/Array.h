#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

// The minimal growable array of the message broadcaster: elements by value,
// one element added at a time.
template <class T> class Array {
public:
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }

    // Index of the new last element, or -1 when it could not grow (unchanged).
    int32_t Add(const T &v)
    {
        try {
            m_items.push_back(v);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        return Count() - 1;
    }

    T Get(int32_t i) const
    {
        if (i < 0 || i >= Count())
            throw std::out_of_range("Invalid Index");
        return m_items[static_cast<size_t>(i)];
    }

    // Replaces a valid element; an index at or past the end appends.
    void Set(int32_t i, const T &v)
    {
        if (i < 0)
            throw std::out_of_range("Invalid Index");
        if (i >= Count())
            m_items.push_back(v);
        else
            m_items[static_cast<size_t>(i)] = v;
    }

    void RemoveAt(int32_t i)
    {
        if (i >= 0 && i < Count())
            m_items.erase(m_items.begin() + i);
    }

private:
    std::vector<T> m_items;
};
