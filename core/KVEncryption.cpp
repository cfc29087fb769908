#include "core/KVEncryption.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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
void RunLanes(const uint8_t *table, uint8_t fresh, const KVEncryptionStream *const *lanes, uint32_t length,
              uint8_t *states)
{
    const uint8_t *in[kLanes];
    uint8_t *out[kLanes];
    uint8_t state[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        in[l] = lanes[l]->in;
        out[l] = lanes[l]->out;
        state[l] = fresh;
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

// Streams sorted longest first; each group of lanes runs together as far as
// its shortest stream, then every stream finishes alone.
template <class Direction>
void RunBatch(const uint8_t *table, uint8_t fresh, const KVEncryptionStream *const *streams, size_t count)
{
    constexpr int kLanes = 4;
    size_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const uint32_t common = streams[k + kLanes - 1]->length;
        uint8_t states[kLanes];
        RunLanes<Direction, kLanes>(table, fresh, streams + k, common, states);
        for (int l = 0; l < kLanes; ++l) {
            const KVEncryptionStream &s = *streams[k + static_cast<size_t>(l)];
            Run<Direction>(table, states[l], s.in + common, s.out + common, s.length - common);
        }
    }
    for (; k + 2 <= count; k += 2) {
        const uint32_t common = streams[k + 1]->length;
        uint8_t states[2];
        RunLanes<Direction, 2>(table, fresh, streams + k, common, states);
        for (int l = 0; l < 2; ++l) {
            const KVEncryptionStream &s = *streams[k + static_cast<size_t>(l)];
            Run<Direction>(table, states[l], s.in + common, s.out + common, s.length - common);
        }
    }
    for (; k < count; ++k)
        Run<Direction>(table, fresh, streams[k]->in, streams[k]->out, streams[k]->length);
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
        RunBatch<Direction>(table, fresh, order.data(), order.size());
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
            pool.emplace_back([&, w] { RunBatch<Direction>(table, fresh, shares[w].data(), shares[w].size()); });
        } catch (const std::system_error &) {
            here.push_back(w);
        }
    }
    for (size_t w : here)
        RunBatch<Direction>(table, fresh, shares[w].data(), shares[w].size());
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
    m_state = Run<Encoder>(m_table.get(), m_state, in, out, length);
    return 0;
}

uint16_t KVEncryption::Decode(const uint8_t *in, uint8_t *out, uint32_t length)
{
    if (!m_table)
        return kNoTable;
    if (length && (!in || !out))
        return kNoBuffer;
    m_state = Run<Decoder>(m_table.get(), m_state, in, out, length);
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
    state = Run<Encoder>(m_table.get(), state, in, out, length);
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
