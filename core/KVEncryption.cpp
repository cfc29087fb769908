#include "core/KVEncryption.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/ObfuscationConstants.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    m_freshState = m_state;
}

KVEncryption::~KVEncryption() = default;

namespace {

// The two directions of the scrambler, one byte each. Decoding depends on
// the table entry the state picks; encoding's state is only the running sum
// of the plain bytes.
struct Encoder {
    static uint8_t Step(const uint8_t *table, uint8_t &state, uint8_t in)
    {
        const uint8_t t = table[state];
        state = static_cast<uint8_t>(state + in);
        return static_cast<uint8_t>(t ^ static_cast<uint8_t>(in - t));
    }
};

struct Decoder {
    static uint8_t Step(const uint8_t *table, uint8_t &state, uint8_t in)
    {
        const uint8_t t = table[state];
        const uint8_t p = static_cast<uint8_t>((in ^ t) + t);
        state = static_cast<uint8_t>(state + p);
        return p;
    }
};

// ---------------------------------------------------------------------------
// Decoding 64 lanes wide.
//
// Each decoded byte waits for the state the byte before it left, so one
// stream decodes at one table look-up per byte. With the byte permutes of
// AVX-512 VBMI, 64 lanes take one step together: the 256-byte table sits in
// four registers and two two-table permutes and a blend look all 64 up.
//
// A stream is cut into pieces decoded side by side, each but the first from
// a guessed state. The guess is safe to make because the state's lowest bit
// follows the stored bytes alone (p = (c ^ t) + t has c's lowest bit, and the
// state adds p), so the guess starts on the true state's parity; two states
// of one parity decoding the same bytes meet within a few hundred bytes and
// stay together from there. Once the piece before is finished, the piece is
// walked again from its true state until the two meet, rewriting the bytes
// decoded wrongly on the way. The stored bytes are not kept: each is encoded
// back from the guessed plain byte and the guessed state. Where they never
// meet (long runs of one stored byte can do that), the walk decodes the whole
// piece, as one stream would have cost anyway.
// ---------------------------------------------------------------------------

constexpr size_t kWideLanes = 64;
// Pieces are cut to at most this, and to no less than four times the
// shortest: walking one again until the states meet costs a few per cent of
// it.
constexpr size_t kWidePiece = 64 * 1024;
// Shorter pieces, and groups of fewer lanes, are left to the plain loop.
constexpr size_t kWideShortest = 4 * 1024;
constexpr size_t kWideFewestLanes = 12;

std::atomic<bool> g_wideAllowed{true};

// One lane of a wide decode: length bytes from in to out (the same or
// apart), from `guess`; `end` is the state the lane was left in.
struct WideLane {
    const uint8_t *in = nullptr;
    uint8_t *out = nullptr;
    size_t length = 0;
    uint8_t guess = 0;
    uint8_t end = 0;
    bool wide = false;
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HXR_WIDE_DECODE 1
#define HXR_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool ProcessorRunsWide()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

// GCC's own intrinsics headers start some results from an undefined value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A mask of the first n (< 64) bytes.
inline __mmask64 LowBytes(uint8_t n)
{
    return (uint64_t{1} << n) - 1;
}

// Eight rows of eight 64-bit words turned into their columns, in place.
HXR_WIDE_TARGET inline void Transpose8x8Words(__m512i *r)
{
    const __m512i t0 = _mm512_unpacklo_epi64(r[0], r[1]), t1 = _mm512_unpackhi_epi64(r[0], r[1]);
    const __m512i t2 = _mm512_unpacklo_epi64(r[2], r[3]), t3 = _mm512_unpackhi_epi64(r[2], r[3]);
    const __m512i t4 = _mm512_unpacklo_epi64(r[4], r[5]), t5 = _mm512_unpackhi_epi64(r[4], r[5]);
    const __m512i t6 = _mm512_unpacklo_epi64(r[6], r[7]), t7 = _mm512_unpackhi_epi64(r[6], r[7]);
    const __m512i lo2 = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i hi2 = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i u0 = _mm512_permutex2var_epi64(t0, lo2, t2), u1 = _mm512_permutex2var_epi64(t0, hi2, t2);
    const __m512i u2 = _mm512_permutex2var_epi64(t1, lo2, t3), u3 = _mm512_permutex2var_epi64(t1, hi2, t3);
    const __m512i u4 = _mm512_permutex2var_epi64(t4, lo2, t6), u5 = _mm512_permutex2var_epi64(t4, hi2, t6);
    const __m512i u6 = _mm512_permutex2var_epi64(t5, lo2, t7), u7 = _mm512_permutex2var_epi64(t5, hi2, t7);
    const __m512i lo3 = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i hi3 = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    r[0] = _mm512_permutex2var_epi64(u0, lo3, u4);
    r[4] = _mm512_permutex2var_epi64(u0, hi3, u4);
    r[2] = _mm512_permutex2var_epi64(u1, lo3, u5);
    r[6] = _mm512_permutex2var_epi64(u1, hi3, u5);
    r[1] = _mm512_permutex2var_epi64(u2, lo3, u6);
    r[5] = _mm512_permutex2var_epi64(u2, hi3, u6);
    r[3] = _mm512_permutex2var_epi64(u3, lo3, u7);
    r[7] = _mm512_permutex2var_epi64(u3, hi3, u7);
}

// One step of 64 lanes: the table entry each lane's state picks.
HXR_WIDE_TARGET inline __m512i Pick(__m512i t0, __m512i t1, __m512i t2, __m512i t3, __m512i state)
{
    const __m512i lo = _mm512_permutex2var_epi8(t0, state, t1);
    const __m512i hi = _mm512_permutex2var_epi8(t2, state, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(state), lo, hi);
}

// One step of 64 lanes in either direction: the byte each lane gives for
// byte b, its state moving on by the plain byte.
template <bool kEncode>
HXR_WIDE_TARGET inline __m512i Step64(__m512i t, __m512i b, __m512i &plain)
{
    if constexpr (kEncode) {
        plain = b;
        return _mm512_xor_si512(t, _mm512_sub_epi8(b, t));
    } else {
        plain = _mm512_add_epi8(_mm512_xor_si512(b, t), t);
        return plain;
    }
}

// Up to 64 lanes of any lengths, each from its guess; sets each lane's end.
// A block of 64 bytes of every lane is turned so that one register holds
// byte k of all lanes, worked, and turned back. Past its end a lane reads
// zeros and stores nothing; the lanes of one call should be of like length.
template <bool kEncode>
HXR_WIDE_TARGET void RunLanes64(const uint8_t *table, WideLane *const *lanes, size_t live)
{
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    alignas(64) uint8_t swap[64];
    for (int i = 0; i < 64; ++i)
        swap[i] = static_cast<uint8_t>(8 * (i % 8) + i / 8); // an 8 x 8 byte transpose
    const __m512i byteSwap = _mm512_load_si512(swap);
    alignas(64) static const uint8_t kNothing[64] = {};

    alignas(64) uint8_t states[kWideLanes] = {};
    const uint8_t *in[kWideLanes];
    uint8_t *out[kWideLanes];
    size_t longest = 0, shortest = SIZE_MAX;
    for (size_t l = 0; l < kWideLanes; ++l) {
        if (l < live) {
            states[l] = lanes[l]->guess;
            in[l] = lanes[l]->in;
            out[l] = lanes[l]->out;
            longest = std::max(longest, lanes[l]->length);
            shortest = std::min(shortest, lanes[l]->length);
        } else {
            in[l] = kNothing;
            out[l] = nullptr;
        }
    }
    __m512i state = _mm512_load_si512(states);
    alignas(64) __m512i v[64];

    const auto turnIn = [&](auto &&load) HXR_WIDE_TARGET {
        for (int a = 0; a < 8; ++a) {
            __m512i g[8];
            for (int j = 0; j < 8; ++j)
                g[j] = load(static_cast<size_t>(8 * a + j));
            Transpose8x8Words(g);
            for (int q = 0; q < 8; ++q)
                v[8 * q + a] = _mm512_permutexvar_epi8(byteSwap, g[q]);
        }
        for (int q = 0; q < 8; ++q)
            Transpose8x8Words(v + 8 * q);
    };
    const auto turnOut = [&](auto &&store) HXR_WIDE_TARGET {
        for (int q = 0; q < 8; ++q)
            Transpose8x8Words(v + 8 * q);
        for (int a = 0; a < 8; ++a) {
            __m512i g[8];
            for (int q = 0; q < 8; ++q)
                g[q] = _mm512_permutexvar_epi8(byteSwap, v[8 * q + a]);
            Transpose8x8Words(g);
            for (int j = 0; j < 8; ++j)
                store(static_cast<size_t>(8 * a + j), g[j]);
        }
    };

    // Blocks every lane fills.
    const size_t full = shortest / 64 * 64;
    // 64 streams are more than the processor's own prefetch follows.
    constexpr size_t kAhead = 512;
    for (size_t o = 0; o < full; o += 64) {
        if (o + kAhead < full)
            for (size_t l = 0; l < live; ++l)
                _mm_prefetch(reinterpret_cast<const char *>(in[l] + o + kAhead), _MM_HINT_T0);
        turnIn([&](size_t l) HXR_WIDE_TARGET { return _mm512_loadu_si512(l < live ? in[l] + o : kNothing); });
        for (int k = 0; k < 64; ++k) {
            const __m512i t = Pick(t0, t1, t2, t3, state);
            __m512i p;
            v[k] = Step64<kEncode>(t, v[k], p);
            state = _mm512_add_epi8(state, p);
        }
        turnOut([&](size_t l, __m512i bytes) HXR_WIDE_TARGET {
            if (l < live)
                _mm512_storeu_si512(out[l] + o, bytes);
        });
    }
    _mm512_store_si512(states, state);
    for (size_t l = 0; l < live; ++l)
        if (lanes[l]->length == full)
            lanes[l]->end = states[l];

    // The rest, where lanes end: a lane ending inside a block keeps the
    // state of its end; lanes already past their end run on.
    alignas(64) uint8_t avail[kWideLanes];
    for (size_t o = full; o < longest; o += 64) {
        for (size_t l = 0; l < kWideLanes; ++l) {
            const size_t left = l < live && lanes[l]->length > o ? lanes[l]->length - o : 0;
            avail[l] = static_cast<uint8_t>(std::min<size_t>(left, 64));
        }
        turnIn([&](size_t l) HXR_WIDE_TARGET {
            if (avail[l] == 64)
                return _mm512_loadu_si512(in[l] + o);
            if (avail[l] == 0)
                return _mm512_load_si512(kNothing);
            return _mm512_maskz_loadu_epi8(LowBytes(avail[l]), in[l] + o);
        });
        const __m512i left = _mm512_load_si512(avail);
        for (int k = 0; k < 64; ++k) {
            const __mmask64 on = _mm512_cmpgt_epu8_mask(left, _mm512_set1_epi8(static_cast<char>(k)));
            const __m512i t = Pick(t0, t1, t2, t3, state);
            __m512i p;
            v[k] = Step64<kEncode>(t, v[k], p);
            state = _mm512_mask_add_epi8(state, on, state, p);
        }
        _mm512_store_si512(states, state);
        for (size_t l = 0; l < live; ++l)
            if (avail[l] != 0 && lanes[l]->length - o <= 64)
                lanes[l]->end = states[l];
        turnOut([&](size_t l, __m512i bytes) HXR_WIDE_TARGET {
            if (avail[l] == 64)
                _mm512_storeu_si512(out[l] + o, bytes);
            else if (avail[l] != 0)
                _mm512_mask_storeu_epi8(out[l] + o, LowBytes(avail[l]), bytes);
        });
    }
}

// The lowest bit of the stored bytes, summed: how the state's parity moves
// over them.
HXR_WIDE_TARGET uint8_t ParityOfWide(const uint8_t *bytes, size_t n)
{
    __m512i x = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        const __m512i a = _mm512_xor_si512(_mm512_loadu_si512(bytes + i), _mm512_loadu_si512(bytes + i + 64));
        const __m512i b = _mm512_xor_si512(_mm512_loadu_si512(bytes + i + 128), _mm512_loadu_si512(bytes + i + 192));
        x = _mm512_ternarylogic_epi64(x, a, b, 0x96);
    }
    for (; i + 64 <= n; i += 64)
        x = _mm512_xor_si512(x, _mm512_loadu_si512(bytes + i));
    if (i < n)
        x = _mm512_xor_si512(x, _mm512_maskz_loadu_epi8(LowBytes(static_cast<uint8_t>(n - i)), bytes + i));
    const uint64_t lows = _mm512_test_epi8_mask(x, _mm512_set1_epi8(1));
    return static_cast<uint8_t>(std::popcount(lows) & 1);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
bool ProcessorRunsWide()
{
    return false;
}
#endif

bool WideOn()
{
    return ProcessorRunsWide() && g_wideAllowed.load(std::memory_order_relaxed);
}

// The lowest bit of the stored bytes, summed: how the state's parity moves
// over them. Only wide decoding asks.
uint8_t ParityOf(const uint8_t *bytes, size_t n)
{
#ifdef HXR_WIDE_DECODE
    return ParityOfWide(bytes, n);
#else
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= bytes[i];
    return static_cast<uint8_t>(x & 1);
#endif
}

// Walks a piece decoded from its guess again from `truth`, until the two
// states meet; answers the state after the piece.
uint8_t Mend(const uint8_t *table, uint8_t truth, const WideLane &lane)
{
    uint8_t guess = lane.guess;
    uint8_t *out = lane.out;
    for (size_t i = 0; i < lane.length; ++i) {
        if (truth == guess)
            return lane.end;
        const uint8_t guessed = out[i];
        const uint8_t g = table[guess];
        const uint8_t stored = static_cast<uint8_t>(g ^ static_cast<uint8_t>(guessed - g));
        guess = static_cast<uint8_t>(guess + guessed);
        const uint8_t t = table[truth];
        const uint8_t p = static_cast<uint8_t>((stored ^ t) + t);
        truth = static_cast<uint8_t>(truth + p);
        out[i] = p;
    }
    return truth;
}

// One stream of a wide decode: its stretches in order, in to out (the same
// or apart), and the state it starts from, left as after it.
struct WideStream {
    std::span<const KVEncryptionPiece> stretches;
    const uint8_t *in = nullptr; // with a single stretch: where it is read from
    uint8_t state = 0;
};

uint8_t RunDecodePlain(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, size_t length);
uint8_t RunEncode(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, uint32_t length);

// Decodes the streams whole, as far as they go wide (WideOn()).
void DecodeWide(const uint8_t *table, WideStream *streams, size_t count)
{
    // Every stream cut into pieces, each with its guess; as long as fills
    // the lanes, within bounds.
    uint64_t total = 0;
    for (size_t s = 0; s < count; ++s)
        for (const KVEncryptionPiece &stretch : streams[s].stretches)
            total += stretch.length;
    const size_t piece =
        static_cast<size_t>(std::clamp<uint64_t>((total / kWideLanes + 63) / 64 * 64, kWideShortest * 4, kWidePiece));
    std::vector<std::vector<WideLane>> pieces(count);
    std::vector<WideLane *> wide;
    for (size_t s = 0; s < count; ++s) {
        WideStream &w = streams[s];
        uint8_t parity = w.state & 1;
        bool first = true;
        for (size_t k = 0; k < w.stretches.size(); ++k) {
            const KVEncryptionPiece &stretch = w.stretches[k];
            const uint8_t *from = w.in && w.stretches.size() == 1 ? w.in : stretch.data;
            for (size_t at = 0; at < stretch.length;) {
                const size_t left = stretch.length - at;
                // The last two pieces of a stretch share what is left.
                const size_t n = left <= piece ? left : left < 2 * piece ? (left + 1) / 2 : piece;
                WideLane lane;
                lane.in = from + at;
                lane.out = stretch.data + at;
                lane.length = n;
                lane.guess = first ? w.state : static_cast<uint8_t>(0x5A | parity);
                lane.wide = n >= kWideShortest;
                const bool last = k + 1 == w.stretches.size() && at + n == stretch.length;
                if (!last)
                    parity ^= ParityOf(lane.in, n);
                pieces[s].push_back(lane);
                first = false;
                at += n;
            }
        }
    }
    for (auto &stream : pieces)
        for (WideLane &lane : stream)
            if (lane.wide)
                wide.push_back(&lane);
    std::stable_sort(wide.begin(), wide.end(), [](const WideLane *a, const WideLane *b) { return a->length > b->length; });
#ifdef HXR_WIDE_DECODE
    for (size_t first = 0; first < wide.size(); first += kWideLanes) {
        const size_t n = std::min(kWideLanes, wide.size() - first);
        if (n < kWideFewestLanes) {
            for (size_t k = first; k < first + n; ++k)
                wide[k]->wide = false;
            break;
        }
        RunLanes64<false>(table, wide.data() + first, n);
    }
#else
    for (WideLane *lane : wide)
        lane->wide = false;
#endif
    // Each stream walked in order from its true state.
    for (size_t s = 0; s < count; ++s) {
        uint8_t state = streams[s].state;
        for (const WideLane &lane : pieces[s])
            state = lane.wide ? Mend(table, state, lane) : RunDecodePlain(table, state, lane.in, lane.out, lane.length);
        streams[s].state = state;
    }
}

// One stream with the table and the state in registers.
template <class Direction>
uint8_t Run(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        out[i] = Direction::Step(table, state, in[i]);
    return state;
}

// kLanes streams at once over bytes [0, length): each byte of one stream
// waits for the byte before it, so the streams fill each other's waits.
template <class Direction, int kLanes>
void RunLanes(const uint8_t *table, const KVEncryptionStream *const *lanes, uint32_t length, uint8_t *states)
{
    const uint8_t *in[kLanes];
    uint8_t *out[kLanes];
    uint8_t state[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        in[l] = lanes[l]->in;
        out[l] = lanes[l]->out;
        state[l] = states[l];
    }
    for (uint32_t i = 0; i < length; ++i) {
#pragma GCC unroll 8
        for (int l = 0; l < kLanes; ++l)
            out[l][i] = Direction::Step(table, state[l], in[l][i]);
    }
    for (int l = 0; l < kLanes; ++l)
        states[l] = state[l];
}

// kLanes streams in place, each from its own state (left as after them).
template <class Direction, int kLanes>
void RunLanesInPlace(const uint8_t *table, uint8_t *states, uint8_t *const *data, uint32_t length)
{
    uint8_t *at[kLanes];
    uint8_t state[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        at[l] = data[l];
        state[l] = states[l];
    }
    for (uint32_t i = 0; i < length; ++i) {
#pragma GCC unroll 8
        for (int l = 0; l < kLanes; ++l)
            at[l][i] = Direction::Step(table, state[l], at[l][i]);
    }
    for (int l = 0; l < kLanes; ++l)
        states[l] = state[l];
}

// Streams sorted longest first, each from its own state (states[i] for
// streams[i]); each group of lanes runs together as far as its shortest
// stream, then every stream finishes alone.
template <class Direction>
void RunBatch(const uint8_t *table, const KVEncryptionStream *const *streams, const uint8_t *starts, size_t count)
{
    constexpr int kLanes = 4;
    size_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const uint32_t common = streams[k + kLanes - 1]->length;
        uint8_t states[kLanes];
        std::copy(starts + k, starts + k + kLanes, states);
        RunLanes<Direction, kLanes>(table, streams + k, common, states);
        for (int l = 0; l < kLanes; ++l) {
            const KVEncryptionStream &s = *streams[k + static_cast<size_t>(l)];
            Run<Direction>(table, states[l], s.in + common, s.out + common, s.length - common);
        }
    }
    for (; k + 2 <= count; k += 2) {
        const uint32_t common = streams[k + 1]->length;
        uint8_t states[2] = {starts[k], starts[k + 1]};
        RunLanes<Direction, 2>(table, streams + k, common, states);
        for (int l = 0; l < 2; ++l) {
            const KVEncryptionStream &s = *streams[k + static_cast<size_t>(l)];
            Run<Direction>(table, states[l], s.in + common, s.out + common, s.length - common);
        }
    }
    for (; k < count; ++k)
        Run<Direction>(table, starts[k], streams[k]->in, streams[k]->out, streams[k]->length);
}

// Enough bytes for the wide lanes to beat the plain ones.
constexpr uint64_t kWideWorthBytes = kWideFewestLanes * kWideShortest;

// A share of a batch, every stream from the fresh state; decoding goes 64
// lanes wide where it can.
template <class Direction>
void RunShare(const uint8_t *table, uint8_t fresh, const KVEncryptionStream *const *streams, size_t count)
{
    if constexpr (std::is_same_v<Direction, Decoder>) {
        uint64_t total = 0;
        for (size_t i = 0; i < count; ++i)
            total += streams[i]->length;
        if (WideOn() && total >= kWideWorthBytes) {
            std::vector<KVEncryptionPiece> stretches(count);
            std::vector<WideStream> wide(count);
            for (size_t i = 0; i < count; ++i) {
                stretches[i] = KVEncryptionPiece{streams[i]->out, streams[i]->length};
                wide[i] = WideStream{std::span<const KVEncryptionPiece>(&stretches[i], 1), streams[i]->in, fresh};
            }
            DecodeWide(table, wide.data(), count);
            return;
        }
    }
    if constexpr (std::is_same_v<Direction, Encoder>) {
        if (WideOn()) {
            // Streams come longest first: the long ones each go wide, the
            // rest side by side as below.
            size_t longOnes = 0;
            while (longOnes < count && streams[longOnes]->length >= kWideWorthBytes) {
                const KVEncryptionStream &s = *streams[longOnes];
                RunEncode(table, fresh, s.in, s.out, s.length);
                ++longOnes;
            }
            streams += longOnes;
            count -= longOnes;
        }
    }
    const std::vector<uint8_t> starts(count, fresh);
    RunBatch<Direction>(table, streams, starts.data(), count);
}

uint8_t RunDecodePlain(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, size_t length)
{
    return Run<Decoder>(table, state, in, out, static_cast<uint32_t>(length));
}

// One stream decoded, 64 lanes wide where it is long enough.
uint8_t RunDecode(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, uint32_t length)
{
    if (!WideOn() || length < kWideWorthBytes)
        return Run<Decoder>(table, state, in, out, length);
    const KVEncryptionPiece stretch{out, length};
    WideStream wide{std::span<const KVEncryptionPiece>(&stretch, 1), in, state};
    DecodeWide(table, &wide, 1);
    return wide.state;
}

// One stream encoded, 64 lanes wide where it is long enough: the encoder's
// state before each lane's first byte is known in advance, the state plus
// the plain bytes before it.
uint8_t RunEncode(const uint8_t *table, uint8_t state, const uint8_t *in, uint8_t *out, uint32_t length)
{
#ifdef HXR_WIDE_DECODE
    if (WideOn() && length >= kWideWorthBytes) {
        const size_t lanes = std::min<size_t>(kWideLanes, length / kWideShortest);
        // Lanes of a whole number of blocks, enough of them to cover it.
        const size_t n = ((length + lanes - 1) / lanes + 63) / 64 * 64;
        WideLane lane[kWideLanes];
        WideLane *at[kWideLanes];
        size_t used = 0;
        for (size_t from = 0; from < length && used < kWideLanes; from += n, ++used) {
            WideLane &l = lane[used];
            l.in = in + from;
            l.out = out + from;
            l.length = std::min<size_t>(n, length - from);
            l.guess = state;
            state = KVEncryption::EncodeStateAfter(state, l.in, l.length);
            at[used] = &l;
        }
        RunLanes64<true>(table, at, used);
        return state;
    }
#endif
    return Run<Encoder>(table, state, in, out, length);
}

template <class Direction>
void RunSeparately(const uint8_t *table, uint8_t fresh, std::span<const KVEncryptionStream> streams,
                   unsigned threads)
{
    std::vector<const KVEncryptionStream *> order;
    order.reserve(streams.size());
    uint64_t total = 0;
    for (const KVEncryptionStream &s : streams)
        if (s.length) {
            order.push_back(&s);
            total += s.length;
        }
    std::stable_sort(order.begin(), order.end(),
                     [](const KVEncryptionStream *a, const KVEncryptionStream *b) { return a->length > b->length; });

    // A thread is worth its start only for a few hundred kilobytes of work.
    constexpr uint64_t kBytesPerThread = 512 * 1024;
    const uint64_t useful = std::max<uint64_t>(1, total / kBytesPerThread);
    const size_t workers =
        static_cast<size_t>(std::min<uint64_t>({std::max(threads, 1u), useful, std::max<size_t>(order.size(), 1)}));
    if (workers <= 1) {
        RunShare<Direction>(table, fresh, order.data(), order.size());
        return;
    }

    // Longest first to the least loaded worker; each share stays longest first.
    std::vector<std::vector<const KVEncryptionStream *>> shares(workers);
    std::vector<uint64_t> load(workers, 0);
    for (const KVEncryptionStream *s : order) {
        const size_t w = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        shares[w].push_back(s);
        load[w] += s->length;
    }
    // A share whose thread cannot be started runs here: the batch is always
    // worked whole once a byte of it was touched.
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    std::vector<size_t> here{0};
    for (size_t w = 1; w < workers; ++w) {
        try {
            pool.emplace_back([&, w] { RunShare<Direction>(table, fresh, shares[w].data(), shares[w].size()); });
        } catch (const std::system_error &) {
            here.push_back(w);
        }
    }
    for (size_t w : here)
        RunShare<Direction>(table, fresh, shares[w].data(), shares[w].size());
    for (std::thread &t : pool)
        t.join();
}

} // namespace

uint16_t KVEncryption::Encode(uint8_t *buffer, uint32_t length)
{
    return Encode(buffer, buffer, length);
}

uint16_t KVEncryption::Decode(uint8_t *buffer, uint32_t length)
{
    return Decode(buffer, buffer, length);
}

uint16_t KVEncryption::Encode(const uint8_t *in, uint8_t *out, uint32_t length)
{
    if (!m_table)
        return kNoTable;
    if (length && (!in || !out))
        return kNoBuffer;
    m_state = RunEncode(m_table.get(), m_state, in, out, length);
    return 0;
}

uint16_t KVEncryption::Decode(const uint8_t *in, uint8_t *out, uint32_t length)
{
    if (!m_table)
        return kNoTable;
    if (length && (!in || !out))
        return kNoBuffer;
    m_state = RunDecode(m_table.get(), m_state, in, out, length);
    return 0;
}

uint8_t KVEncryption::EncodeStateAfter(uint8_t state, const uint8_t *plain, size_t length)
{
    // Summed in wide lanes: a byte sum wraps the same in any order.
    uint64_t lanes[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        uint64_t w[4];
        std::memcpy(w, plain + i, sizeof w);
        for (int k = 0; k < 4; ++k) {
            // Bytes summed pairwise into 16-bit fields: 128 rounds fit.
            lanes[k] += (w[k] & 0x00FF00FF00FF00FFull) + ((w[k] >> 8) & 0x00FF00FF00FF00FFull);
        }
        if ((i & 0xFFF) == 0xFE0) {
            for (uint64_t &l : lanes) {
                state = static_cast<uint8_t>(state + (l & 0xFF) + ((l >> 16) & 0xFF) + ((l >> 32) & 0xFF) +
                                             ((l >> 48) & 0xFF));
                l = 0;
            }
        }
    }
    for (uint64_t l : lanes)
        state = static_cast<uint8_t>(state + (l & 0xFF) + ((l >> 16) & 0xFF) + ((l >> 32) & 0xFF) + ((l >> 48) & 0xFF));
    for (; i < length; ++i)
        state = static_cast<uint8_t>(state + plain[i]);
    return state;
}

uint16_t KVEncryption::EncodePiece(uint8_t &state, const uint8_t *in, uint8_t *out, uint32_t length) const
{
    if (!m_table)
        return kNoTable;
    if (length && (!in || !out))
        return kNoBuffer;
    state = RunEncode(m_table.get(), state, in, out, length);
    return 0;
}

uint16_t KVEncryption::Check(std::span<const KVEncryptionStream> streams) const
{
    if (!m_table)
        return kNoTable;
    for (const KVEncryptionStream &s : streams)
        if (s.length && (!s.in || !s.out))
            return kNoBuffer;
    return 0;
}

uint16_t KVEncryption::EncodeSeparately(std::span<const KVEncryptionStream> streams, unsigned threads) const
{
    if (const uint16_t rc = Check(streams))
        return rc;
    RunSeparately<Encoder>(m_table.get(), m_freshState, streams, threads);
    return 0;
}

uint16_t KVEncryption::DecodeSeparately(std::span<const KVEncryptionStream> streams, unsigned threads) const
{
    if (const uint16_t rc = Check(streams))
        return rc;
    RunSeparately<Decoder>(m_table.get(), m_freshState, streams, threads);
    return 0;
}

void KVEncryption::DecodeTogether(KVEncryption *const *lanes, uint8_t *const *data, uint32_t length, size_t count)
{
    KVEncryption *with[kMostLanes];
    uint8_t *at[kMostLanes];
    uint8_t states[kMostLanes];
    size_t n = 0;
    for (size_t i = 0; i < count && i < kMostLanes; ++i) {
        if (!lanes[i]->m_table || length == 0)
            continue;
        with[n] = lanes[i];
        at[n] = data[i];
        states[n] = lanes[i]->m_state;
        ++n;
    }
    if (n == 0)
        return;
    const uint8_t *table = with[0]->m_table.get();
    if (WideOn() && uint64_t{length} * n >= kWideWorthBytes) {
        KVEncryptionPiece stretches[kMostLanes];
        WideStream wide[kMostLanes];
        for (size_t i = 0; i < n; ++i) {
            stretches[i] = KVEncryptionPiece{at[i], length};
            wide[i] = WideStream{std::span<const KVEncryptionPiece>(&stretches[i], 1), nullptr, states[i]};
        }
        DecodeWide(table, wide, n);
        for (size_t i = 0; i < n; ++i)
            with[i]->m_state = wide[i].state;
        return;
    }
    switch (n) {
    case 1: states[0] = Run<Decoder>(table, states[0], at[0], at[0], length); break;
    case 2: RunLanesInPlace<Decoder, 2>(table, states, at, length); break;
    case 3: RunLanesInPlace<Decoder, 3>(table, states, at, length); break;
    case 4: RunLanesInPlace<Decoder, 4>(table, states, at, length); break;
    case 5: RunLanesInPlace<Decoder, 5>(table, states, at, length); break;
    case 6: RunLanesInPlace<Decoder, 6>(table, states, at, length); break;
    case 7: RunLanesInPlace<Decoder, 7>(table, states, at, length); break;
    default: RunLanesInPlace<Decoder, 8>(table, states, at, length); break;
    }
    for (size_t i = 0; i < n; ++i)
        with[i]->m_state = states[i];
}

void KVEncryption::DecodeInPieces(KVEncryption *const *objects, const std::span<const KVEncryptionPiece> *pieces,
                                  size_t count)
{
    std::vector<WideStream> wide;
    std::vector<KVEncryption *> with;
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!objects[i]->m_table || pieces[i].empty())
            continue;
        wide.push_back(WideStream{pieces[i], nullptr, objects[i]->m_state});
        with.push_back(objects[i]);
        for (const KVEncryptionPiece &piece : pieces[i])
            total += piece.length;
    }
    if (wide.empty())
        return;
    const uint8_t *table = with[0]->m_table.get();
    if (WideOn() && total >= kWideWorthBytes) {
        DecodeWide(table, wide.data(), wide.size());
        for (size_t i = 0; i < wide.size(); ++i)
            with[i]->m_state = wide[i].state;
        return;
    }
    // Side by side as far as the shortest piece left in any lane, then on.
    struct Lane {
        size_t stream;
        size_t piece = 0;
        size_t at = 0;
    };
    std::vector<Lane> lanes;
    for (size_t i = 0; i < wide.size(); ++i)
        lanes.push_back(Lane{i});
    while (!lanes.empty()) {
        size_t n = SIZE_MAX;
        for (const Lane &l : lanes)
            n = std::min(n, wide[l.stream].stretches[l.piece].length - l.at);
        n = std::min<size_t>(n, UINT32_MAX);
        const size_t together = std::min(lanes.size(), kMostLanes);
        KVEncryption *decoders[kMostLanes];
        uint8_t *data[kMostLanes];
        for (size_t k = 0; k < together; ++k) {
            decoders[k] = with[lanes[k].stream];
            data[k] = wide[lanes[k].stream].stretches[lanes[k].piece].data + lanes[k].at;
        }
        DecodeTogether(decoders, data, static_cast<uint32_t>(n), together);
        for (size_t k = 0; k < together; ++k) {
            Lane &l = lanes[k];
            l.at += n;
            if (l.at == wide[l.stream].stretches[l.piece].length) {
                ++l.piece;
                l.at = 0;
            }
        }
        lanes.erase(std::remove_if(lanes.begin(), lanes.end(),
                                   [&](const Lane &l) { return l.piece == wide[l.stream].stretches.size(); }),
                    lanes.end());
    }
}

bool KVEncryption::RunsWide()
{
    return WideOn();
}

void KVEncryption::AllowWide(bool allowed)
{
    g_wideAllowed.store(allowed, std::memory_order_relaxed);
}
