#include "core/KVEncryption.h"

#include <algorithm>
#include <cstring>

#include "core/ObfuscationConstants.h"

using namespace obfuscation;

KVEncryption::KVEncryption(const uint8_t *key)
{
    if (key)
        std::memcpy(m_key, key, sizeof m_key);
    else
        std::memset(m_key, 0, sizeof m_key);

    if (std::all_of(m_key, m_key + 8, [](uint8_t b) { return b == 0xFF; }))
        return;

    m_table = std::make_unique<uint8_t[]>(256);
    std::copy(kObfuscationBaseTable.begin(), kObfuscationBaseTable.end(), m_table.get());
    // Only the all-zero key is mixed into the table, and adding zeros leaves it
    // as it is: every usable key scrambles with the base table.
    if (std::all_of(m_key, m_key + 8, [](uint8_t b) { return b == 0; }))
        for (int i = 0; i < 256; ++i)
            m_table[i] = static_cast<uint8_t>(m_table[i] + m_key[i % 8]);

    uint8_t sum = 0;
    for (uint8_t entry : kObfuscationStateEntries)
        sum = static_cast<uint8_t>(sum + m_table[entry]);
    m_state = static_cast<uint8_t>(~sum);
}

KVEncryption::~KVEncryption() = default;

uint16_t KVEncryption::Encode(uint8_t *buffer, uint32_t length)
{
    if (!m_table)
        return kNoTable;
    if (length && !buffer)
        return kNoBuffer;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t t = m_table[m_state];
        const uint8_t p = buffer[i];
        buffer[i] = static_cast<uint8_t>(t ^ static_cast<uint8_t>(p - t));
        m_state = static_cast<uint8_t>(m_state + p);
    }
    return 0;
}

uint16_t KVEncryption::Decode(uint8_t *buffer, uint32_t length)
{
    if (!m_table)
        return kNoTable;
    if (length && !buffer)
        return kNoBuffer;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t t = m_table[m_state];
        const uint8_t p = static_cast<uint8_t>((buffer[i] ^ t) + t);
        buffer[i] = p;
        m_state = static_cast<uint8_t>(m_state + p);
    }
    return 0;
}
