#pragma once

#include <cstdint>
#include <memory>
#include <span>

// One independent stream of a batch call: length bytes from `in` to `out`
// (the same buffer for work in place), started from the key's fresh state.
struct KVEncryptionStream {
    const uint8_t *in = nullptr;
    uint8_t *out = nullptr;
    uint32_t length = 0;
};

// One stretch of a stream decoded in place, in a batch of pieces.
struct KVEncryptionPiece {
    uint8_t *data = nullptr;
    size_t length = 0;
};

// The byte-stream scrambler of file sections: obfuscation with fixed
// constants (core/ObfuscationConstants.h), not security. Encode and Decode
// carry an 8-bit running state from one call to the next, so consecutive
// calls on one object form one stream; a stream decodes only on a fresh
// object built with the same key, in the same order. Not shared between
// threads, except for the batch calls, which leave the object as it is.
class KVEncryption {
public:
    static constexpr uint16_t kNoTable = 260;
    static constexpr uint16_t kNoBuffer = 23;

    // key: 8 bytes. Eight 0xFF bytes leave the object without a table.
    explicit KVEncryption(const uint8_t *key);
    ~KVEncryption();
    KVEncryption(const KVEncryption &) = delete;
    KVEncryption &operator=(const KVEncryption &) = delete;

    // In place. 0; 260 without a table (data untouched); 23 for no buffer
    // with a non-zero length.
    uint16_t Encode(uint8_t *buffer, uint32_t length);
    uint16_t Decode(uint8_t *buffer, uint32_t length);
    // From one buffer into another (they may be the same, not otherwise
    // overlap); the same answers, 23 when either is missing.
    uint16_t Encode(const uint8_t *in, uint8_t *out, uint32_t length);
    uint16_t Decode(const uint8_t *in, uint8_t *out, uint32_t length);

    // Each stream as if by its own fresh object of this key: the batch is
    // worked interleaved, and on up to `threads` threads when it is large
    // enough to gain from them. 0; 260 without a table (nothing touched);
    // 23 when a stream with a non-zero length lacks a buffer (nothing
    // touched).
    uint16_t EncodeSeparately(std::span<const KVEncryptionStream> streams, unsigned threads = 1) const;
    uint16_t DecodeSeparately(std::span<const KVEncryptionStream> streams, unsigned threads = 1) const;

    // Encoding in pieces: the encoder's state before a byte is the fresh
    // state plus the sum of the plain bytes before it, so a long stream can
    // be encoded piece by piece, in any order, from states known in advance.
    // False without a table.
    bool HasTable() const { return m_table != nullptr; }
    uint8_t FreshState() const { return m_freshState; }
    // The encoder's state after `length` more plain bytes from `state`.
    static uint8_t EncodeStateAfter(uint8_t state, const uint8_t *plain, size_t length);
    // One piece of a stream, encoded from `state` (left as after the piece),
    // from one buffer into another; the object is not changed. The answers
    // of Encode.
    uint16_t EncodePiece(uint8_t &state, const uint8_t *in, uint8_t *out, uint32_t length) const;

    // Streams that go on from where each object's own stream stands,
    // decoded side by side in place: length bytes at data[i] through
    // lanes[i], which carries its state on, as count calls of Decode would.
    // The objects are made from one key; up to kMostLanes at once. Objects
    // without a table leave their bytes as they are.
    static constexpr size_t kMostLanes = 8;
    static void DecodeTogether(KVEncryption *const *lanes, uint8_t *const *data, uint32_t length, size_t count);

    // As DecodeTogether, each stream given as its stretches in order (none
    // of them empty), of any lengths and any number of streams.
    static void DecodeInPieces(KVEncryption *const *objects, const std::span<const KVEncryptionPiece> *pieces,
                               size_t count);

    // Long encodes and decodes run 64 lanes wide where the processor has the
    // byte permutes for it (AVX-512 VBMI), with the same answers. True when
    // they do; tests turn it off to compare with the plain loops.
    static bool RunsWide();
    static void AllowWide(bool allowed);

private:
    uint16_t Check(std::span<const KVEncryptionStream> streams) const;

    uint8_t m_key[8];
    std::unique_ptr<uint8_t[]> m_table;
    uint8_t m_state = 0;
    uint8_t m_freshState = 0;
};
