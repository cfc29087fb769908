#pragma once

#include <cstdint>
#include <memory>

// The byte-stream scrambler of file sections: obfuscation with fixed
// constants (core/ObfuscationConstants.h), not security. Encode and Decode
// work in place and carry an 8-bit running state from one call to the next,
// so consecutive calls on one object form one stream; a stream decodes only
// on a fresh object built with the same key, in the same order. Not shared
// between threads.
class KVEncryption {
public:
    static constexpr uint16_t kNoTable = 260;
    static constexpr uint16_t kNoBuffer = 23;

    // key: 8 bytes. Eight 0xFF bytes leave the object without a table.
    explicit KVEncryption(const uint8_t *key);
    ~KVEncryption();
    KVEncryption(const KVEncryption &) = delete;
    KVEncryption &operator=(const KVEncryption &) = delete;

    // 0; 260 without a table (data untouched); 23 for no buffer with a
    // non-zero length.
    uint16_t Encode(uint8_t *buffer, uint32_t length);
    uint16_t Decode(uint8_t *buffer, uint32_t length);

private:
    uint8_t m_key[8];
    std::unique_ptr<uint8_t[]> m_table;
    uint8_t m_state = 0;
};
