/*
 * Computes a CRC-32 in up to three stages that pass one running register along: carry-less folding
 * for long input, then sixteen table lookups per 16 bytes, then single bytes. The register starts
 * as all ones and is complemented only at the very end, so one stage can take over where another
 * stops. BuildTable must come before Calculate even when folding is in use, because Calculate
 * refuses to run without a table and the last bytes may need it. Combine needs no object state and
 * joins finished CRCs by polynomial arithmetic.
 */
#include "core/CCrc32Dynamic.h"

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HXR_CRC32_CLMUL 1
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
// Also the number of bytes taken per turn in Calculate, whose lookup expression is written out for
// exactly sixteen tables.
constexpr int kSlices = 16;

// Builds the word from single bytes, so the result does not depend on the host's byte order and p
// needs no alignment.
inline uint32_t LoadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef HXR_CRC32_CLMUL
// Folds 16-byte blocks with carry-less multiplication and reduces the result
// to 32 bits (Barrett), after the method Intel published for CRC-32 over
// PCLMULQDQ. Works on the running register (not complemented); length is at
// least 64 and a multiple of 16.
#define HXR_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

HXR_CLMUL_TARGET inline __m128i Load128(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One 128-bit fold of the accumulator onto the next block.
HXR_CLMUL_TARGET inline __m128i Fold128(__m128i acc, __m128i next, __m128i k)
{
    // The two halves of the accumulator lie 64 bits apart and so need different constants:
    // selector 0x00 multiplies the low halves, 0x11 the high halves.
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

HXR_CLMUL_TARGET uint32_t FoldClmul(const uint8_t *buf, size_t len, uint32_t crc)
{
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = Load128(buf);
    __m128i x2 = Load128(buf + 16);
    __m128i x3 = Load128(buf + 32);
    __m128i x4 = Load128(buf + 48);
    // XORing the register into the first four bytes carries the CRC of earlier data into this run.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k1k2));
    buf += 64;
    len -= 64;

    // Four lanes each advance 64 bytes per turn. With len 208, 64 bytes are already loaded, two
    // turns use 128, and the last 16 are left to the single-block loop.
    while (len >= 64) {
        // The low products are taken first because the high products below overwrite x1 to x4.
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load128(buf));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load128(buf + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load128(buf + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load128(buf + 48));
        buf += 64;
        len -= 64;
    }

    // These constants move data by 16 bytes instead of 64. The lanes are merged in buffer order,
    // x1 holding the earliest data.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(k3k4));
    x1 = Fold128(x1, x2, x0);
    x1 = Fold128(x1, x3, x0);
    x1 = Fold128(x1, x4, x0);
    while (len >= 16) {
        x1 = Fold128(x1, Load128(buf), x0);
        buf += 16;
        len -= 16;
    }

    // 128 to 64 bits.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Mask that keeps the low 32 bits of each 64-bit half.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(poly));
    // The first product gives the quotient, the second multiplies it by the polynomial. The XOR
    // then leaves the remainder in the second 32-bit lane, which is why lane 1 is extracted.
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Both features are required: FoldClmul is compiled for both, and running it on a processor that
// lacks either could stop the program with an illegal instruction.
bool CpuHasClmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

std::atomic<bool> g_accelerated{CpuHasClmul()};
#else
std::atomic<bool> g_accelerated{false};
#endif

} // namespace

CCrc32Dynamic::~CCrc32Dynamic() = default;

bool CCrc32Dynamic::SetAccelerated(bool on)
{
#ifdef HXR_CRC32_CLMUL
    static const bool available = CpuHasClmul();
    // A request for true is cut down to what the processor offers, so Calculate never enters
    // FoldClmul without the instructions.
    return g_accelerated.exchange(on && available);
#else
    return g_accelerated.exchange(false);
#endif
}

void CCrc32Dynamic::BuildTable()
{
    // One table for the whole program, built on first use: a reader of many
    // small blobs builds a calculator for each, and the table costs far more
    // than checking a short blob.
    static const std::array<uint32_t, 256 * kSlices> table = [] {
        std::array<uint32_t, 256 * kSlices> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            // Remainder of the single byte i. For i = 128, seven plain shifts leave 1 and the
            // eighth gives the polynomial itself, so t[128] is 0xEDB88320.
            t[i] = c;
        }
        // Slice s is derived from slice s - 1, so the slices must be filled in ascending order.
        for (int s = 1; s < kSlices; ++s)
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t prev = t[(s - 1) * 256 + i];
                t[s * 256 + i] = (prev >> 8) ^ t[prev & 0xFF];
            }
        return t;
    }();
    m_table = table.data();
}

void CCrc32Dynamic::FreeTable()
{
    // Drops only this object's pointer; the shared table and other calculators are unaffected.
    // Calculate answers kNoTable until BuildTable is called again.
    m_table = nullptr;
}

uint16_t CCrc32Dynamic::Calculate(const void *buffer, uint32_t length, uint32_t &value) const
{
    // Set first, so that each early return leaves 0. The table is checked before the length, so
    // even an empty buffer answers kNoTable without one.
    value = 0;
    if (!m_table)
        return kNoTable;
    if (length == 0)
        return 0;
    if (!buffer)
        return kNoTable;

    const uint32_t *t = m_table;
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    uint32_t crc = 0xFFFFFFFFu;
    size_t n = length;
#ifdef HXR_CRC32_CLMUL
    if (n >= 64 && g_accelerated.load(std::memory_order_relaxed)) {
        // Whole 16-byte blocks only: a length of 100 folds 96 bytes and leaves 4 for the byte
        // loop.
        const size_t blocks = n & ~size_t(15);
        crc = FoldClmul(p, blocks, crc);
        p += blocks;
        n -= blocks;
    }
#endif
    while (n >= kSlices) {
        // The register overlaps only the first four bytes of the block. The first byte uses table
        // 15 because 15 more bytes follow it in the block; the last uses table 0.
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
    // At most 15 bytes remain here. The nine characters "123456789" pass through this loop alone
    // and give 0xCBF43926.
    while (n--)
        crc = (crc >> 8) ^ t[(crc ^ *p++) & 0xFF];
    value = ~crc;
    return 0;
}

namespace {

// Product of two polynomials modulo the CRC polynomial, both in the CRC's
// reflected bit order (bit 31 is x^0).
uint32_t MultiplyModP(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m)
            product ^= b;
        // Multiplies b by x, a right shift in this bit order. When a bit drops out at the low end,
        // the polynomial is XORed in to keep the value reduced.
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

} // namespace

uint32_t CCrc32Dynamic::Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB)
{
    // Appending lengthB bytes multiplies A's remainder by x^(8 * lengthB);
    // the power is built from the squares x^(2^k).
    uint32_t power = 1u << 31;      // x^0
    uint32_t square = 1u << 23;     // x^8: one byte
    // Uses the binary digits of lengthB: for 5 (binary 101) the factors x^8 and x^32 are taken,
    // giving x^40. For 0 the power stays 1 and crcA is unchanged.
    for (uint64_t n = lengthB; n; n >>= 1) {
        if (n & 1)
            power = MultiplyModP(power, square);
        square = MultiplyModP(square, square);
    }
    // The initial and final complements of the parts cancel out, so finished CRC values go in and
    // a finished one comes out.
    return MultiplyModP(power, crcA) ^ crcB;
}
