#include "core/CCrc32Dynamic.h"

#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

inline uint32_t LoadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

CCrc32Dynamic::~CCrc32Dynamic() = default;

void CCrc32Dynamic::BuildTable()
{
    auto table = std::make_unique<uint32_t[]>(256 * kSlices);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    for (int s = 1; s < kSlices; ++s)
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = table[(s - 1) * 256 + i];
            table[s * 256 + i] = (prev >> 8) ^ table[prev & 0xFF];
        }
    m_table = std::move(table);
}

void CCrc32Dynamic::FreeTable()
{
    m_table.reset();
}

uint16_t CCrc32Dynamic::Calculate(const void *buffer, uint32_t length, uint32_t &value) const
{
    value = 0;
    if (!m_table)
        return kNoTable;
    if (length == 0)
        return 0;
    if (!buffer)
        return kNoTable;

    const uint32_t *t = m_table.get();
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    uint32_t crc = 0xFFFFFFFFu;
    size_t n = length;
    while (n >= kSlices) {
        const uint32_t a = LoadLE32(p) ^ crc;
        const uint32_t b = LoadLE32(p + 4);
        const uint32_t c = LoadLE32(p + 8);
        const uint32_t d = LoadLE32(p + 12);
        crc = t[15 * 256 + (a & 0xFF)] ^ t[14 * 256 + ((a >> 8) & 0xFF)] ^ t[13 * 256 + ((a >> 16) & 0xFF)] ^
              t[12 * 256 + (a >> 24)] ^ t[11 * 256 + (b & 0xFF)] ^ t[10 * 256 + ((b >> 8) & 0xFF)] ^
              t[9 * 256 + ((b >> 16) & 0xFF)] ^ t[8 * 256 + (b >> 24)] ^ t[7 * 256 + (c & 0xFF)] ^
              t[6 * 256 + ((c >> 8) & 0xFF)] ^ t[5 * 256 + ((c >> 16) & 0xFF)] ^ t[4 * 256 + (c >> 24)] ^
              t[3 * 256 + (d & 0xFF)] ^ t[2 * 256 + ((d >> 8) & 0xFF)] ^ t[1 * 256 + ((d >> 16) & 0xFF)] ^
              t[d >> 24];
        p += kSlices;
        n -= kSlices;
    }
    while (n--)
        crc = (crc >> 8) ^ t[(crc ^ *p++) & 0xFF];
    value = ~crc;
    return 0;
}
