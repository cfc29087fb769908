/*
 * Stores samples in one of two layouts: a ring whose capacity is a power of two or, for an
 * unbounded history that outgrows it, a row of equal blocks that grows at both ends without moving
 * samples. Inside, position 0 is the oldest sample (the tail), while First, Next and Get count
 * from the newest. AddNewest and AddOldest make room under a limit, then PushHead or PushTail
 * writes the slot; Relayout changes the layout. Bulk records enter through AddNewestRecords, or
 * through HeadRoom and then CommitHead. Full-size blocks are recycled among histories through
 * KeptBlocks, which has its own mutex.
 */
#include "core/SampleHistory.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Samples are two 64-bit reals with nothing between them; on a little-endian
// machine their memory is their stored record.
constexpr bool kRecordsAreMemory =
    std::endian::native == std::endian::little && sizeof(GenericSample) == GenericSample::kStoredSize;

// Reads a record of value, then time, each with its low byte first. Starting at byte 7 shifts the
// high bytes up: 01 02 followed by six zeros gives 0x0201, whatever the machine's byte order.
GenericSample FromRecord(const uint8_t *r)
{
    uint64_t value = 0, time = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | r[i];
        time = time << 8 | r[8 + i];
    }
    return GenericSample{std::bit_cast<double>(value), std::bit_cast<double>(time)};
}

void ToRecord(const GenericSample &s, uint8_t *r)
{
    const uint64_t value = std::bit_cast<uint64_t>(s.value);
    const uint64_t time = std::bit_cast<uint64_t>(s.time);
    for (int i = 0; i < 8; ++i) {
        r[i] = static_cast<uint8_t>(value >> (8 * i));
        r[8 + i] = static_cast<uint8_t>(time >> (8 * i));
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HXR_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HXR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HXR_POISON(p, n) ((void)(p), (void)(n))
#define HXR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Must match a block of kBlockSamples; KeptBlockBytes checks this at compile time.
constexpr size_t kKeptBlockSize = 4096 * sizeof(GenericSample);

// Freed blocks of the unbounded histories' size, for reuse (any thread).
// A kept block is poisoned for the address sanitizer until it is taken.
class KeptBlocks {
public:
    static KeptBlocks &Get()
    {
        // Never destroyed: histories may be freed during the program's exit.
        static KeptBlocks *kept = new KeptBlocks;
        return *kept;
    }
    void *Take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_blocks.empty())
            return nullptr;
        void *p = m_blocks.back();
        m_blocks.pop_back();
        HXR_UNPOISON(p, kKeptBlockSize);
        return p;
    }
    // False when the store is full: the caller frees the block.
    bool Give(void *p, size_t most)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_blocks.size() >= most)
            return false;
        // Blocks are given back while histories are being destroyed, so a failed push must not
        // throw; the caller then frees the block.
        try {
            m_blocks.push_back(p);
        } catch (const std::bad_alloc &) {
            return false;
        }
        // Done while the mutex is held: otherwise another thread could take the block first and
        // have it poisoned while in use.
        HXR_POISON(p, kKeptBlockSize);
        return true;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_blocks.size();
    }

private:
    std::mutex m_mutex;
    std::vector<void *> m_blocks;
};

} // namespace

size_t KVListT<GenericSample>::KeptBlockBytes()
{
    static_assert(kKeptBlockSize == kBlockSamples * sizeof(GenericSample));
    return KeptBlocks::Get().Count() * kBlockSamples * sizeof(GenericSample);
}

void KVListT<GenericSample>::FreeBlock::operator()(GenericSample *p) const
{
    // The byte budget as a number of whole blocks, rounded down.
    constexpr size_t kMostKept = kKeptBlockBytes / (kBlockSamples * sizeof(GenericSample));
    if (p && samples == kBlockSamples && KeptBlocks::Get().Give(p, kMostKept))
        return;
    ::operator delete(static_cast<void *>(p));
}

// Raw storage: samples are trivially copyable, and every slot is written
// before it is read.
KVListT<GenericSample>::Block KVListT<GenericSample>::NewBlock(size_t samples)
{
    // A ring of exactly kBlockSamples uses the store as well, which matches the size test in
    // FreeBlock.
    void *p = samples == kBlockSamples ? KeptBlocks::Get().Take() : nullptr;
    if (!p)
        p = ::operator new(samples * sizeof(GenericSample));
    return Block(static_cast<GenericSample *>(p), FreeBlock(samples));
}

KVListT<GenericSample>::~KVListT() = default;

int32_t KVListT<GenericSample>::SetLimit(int32_t n)
{
    // A lowered limit removes nothing yet: surplus samples stay until the next AddNewest or
    // AddOldest. Zero or less means unbounded.
    m_limit = n;
    // A bounded history is always a ring; an unbounded one keeps its ring
    // until it outgrows it.
    if (n > 0 && m_blocked)
        Relayout(false);
    return m_limit;
}

bool KVListT<GenericSample>::AddFirst(GenericSample *p)
{
    // The history takes the object over: its sample is copied and the object is deleted on return.
    // Null adds a default sample.
    std::unique_ptr<GenericSample> taken(p);
    AddNewest(p ? *p : GenericSample{});
    return true;
}

bool KVListT<GenericSample>::Add(GenericSample *p)
{
    std::unique_ptr<GenericSample> taken(p);
    AddOldest(p ? *p : GenericSample{});
    return true;
}

void KVListT<GenericSample>::AddNewest(const GenericSample &s)
{
    if (m_limit > 0 && m_count >= static_cast<size_t>(m_limit)) {
        // Leaves one place free: with a limit of 100 and 130 samples, 31 go and the push brings
        // the 99 back to 100.
        DropTail(m_count - static_cast<size_t>(m_limit) + 1);
        ShrinkRing();
    }
    PushHead(s);
}

void KVListT<GenericSample>::AddOldest(const GenericSample &s)
{
    if (m_limit > 0 && m_count >= static_cast<size_t>(m_limit)) {
        DropHead(m_count - static_cast<size_t>(m_limit) + 1);
        ShrinkRing();
    }
    PushTail(s);
}

// Needs a limit above 0. For a limit of 100 the ring's size is 128, so a capacity of 512 returns
// to 128 while 256 stays.
void KVListT<GenericSample>::ShrinkRing()
{
    // A ring left far above a lowered capacity goes back to its size.
    if (!m_blocked && m_capacity > 2 * std::bit_ceil(static_cast<size_t>(m_limit)))
        GrowRing(m_count + 1);
}

void KVListT<GenericSample>::AddNewestRecords(const uint8_t *records, size_t count)
{
    if (!records || count == 0)
        return;
    // Reserve may switch to blocks, so the layout is tested only after it.
    Reserve(m_count + count);
    if (!m_blocked) {
        for (size_t i = 0; i < count; ++i)
            AddNewest(FromRecord(records + i * GenericSample::kStoredSize));
        return;
    }
    size_t done = 0;
    // Each pass fills one block at most. With 4000 slots behind the end and 5000 records, the
    // passes copy 96, 4096 and 808.
    while (done < count) {
        const size_t end = m_front + m_count;
        if (end == m_blocks.size() * kBlockSamples)
            m_blocks.push_back(NewBlock(kBlockSamples));
        GenericSample *dst = m_blocks[end / kBlockSamples].get() + end % kBlockSamples;
        const size_t n = std::min(kBlockSamples - end % kBlockSamples, count - done);
        const uint8_t *src = records + done * GenericSample::kStoredSize;
        if constexpr (kRecordsAreMemory) {
            std::memcpy(static_cast<void *>(dst), src, n * GenericSample::kStoredSize);
        } else {
            for (size_t i = 0; i < n; ++i)
                dst[i] = FromRecord(src + i * GenericSample::kStoredSize);
        }
        m_count += n;
        done += n;
    }
}

bool KVListT<GenericSample>::FillsInPlace() const { return kRecordsAreMemory && m_blocked; }

// Answers where the next records may be written and sets n to how many fit, which can be fewer
// than wanted, so a longer run takes several rounds. The history must not change before the
// matching CommitHead.
uint8_t *KVListT<GenericSample>::HeadRoom(size_t want, size_t &n)
{
    if (kRecordsAreMemory && m_blocked) {
        const size_t end = m_front + m_count;
        if (end == m_blocks.size() * kBlockSamples)
            m_blocks.push_back(NewBlock(kBlockSamples));
        n = std::min(kBlockSamples - end % kBlockSamples, want);
        return reinterpret_cast<uint8_t *>(m_blocks[end / kBlockSamples].get() + end % kBlockSamples);
    }
    n = std::min(kBlockSamples, want);
    m_staging.resize(n * GenericSample::kStoredSize);
    return m_staging.data();
}

void KVListT<GenericSample>::CommitHead(const uint8_t *records, size_t n)
{
    // The records already lie in their slots, so counting them is enough.
    if (kRecordsAreMemory && m_blocked) {
        m_count += n;
        return;
    }
    AddNewestRecords(records, n);
}

// The buffer must hold kStoredSize bytes for every sample; the oldest is written first.
void KVListT<GenericSample>::WriteRecordsTailFirst(uint8_t *out) const
{
    ForEachRun([&out](const GenericSample *s, size_t n) {
        if constexpr (kRecordsAreMemory) {
            std::memcpy(out, static_cast<const void *>(s), n * GenericSample::kStoredSize);
            out += n * GenericSample::kStoredSize;
        } else {
            for (size_t i = 0; i < n; ++i, out += GenericSample::kStoredSize)
                ToRecord(s[i], out);
        }
    });
}

void KVListT<GenericSample>::Reserve(size_t n)
{
    // Room for more than the small ring: the block row now, so that a long
    // run read from a file is never moved on its way in.
    if (!m_blocked && m_limit <= 0 && n > kSmallSamples)
        Relayout(true);
    // Sizes only the row of pointers; the blocks are made as samples arrive. The unused slots
    // before m_front count too: 10 of them and 8192 samples need 3 blocks.
    if (m_blocked)
        m_blocks.reserve((m_front + n + kBlockSamples - 1) / kBlockSamples);
}

GenericSample *KVListT<GenericSample>::First()
{
    m_cursor = m_count ? 0 : -1;
    return Current();
}

GenericSample *KVListT<GenericSample>::Next()
{
    // At the oldest sample the cursor stays put, so Current still answers that sample after Next
    // has answered null.
    if (m_cursor < 0 || static_cast<size_t>(m_cursor) + 1 >= m_count)
        return nullptr;
    ++m_cursor;
    return Current();
}

GenericSample *KVListT<GenericSample>::Current() const
{
    if (m_cursor < 0 || static_cast<size_t>(m_cursor) >= m_count)
        return nullptr;
    // The cursor counts from the newest: with 5 samples, cursor 0 is At(4). A newest sample added
    // during a walk therefore shifts what the cursor stands for.
    return &At(m_count - 1 - static_cast<size_t>(m_cursor));
}

GenericSample *KVListT<GenericSample>::Get(int32_t i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_count)
        return nullptr;
    return &At(m_count - 1 - static_cast<size_t>(i));
}

// The flag has no effect, since samples are held by value. The limit is kept, and the next sample
// starts a small ring again.
void KVListT<GenericSample>::Clear(bool)
{
    m_ring.reset();
    m_capacity = 0;
    m_start = 0;
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_front = 0;
    m_blocked = false;
    m_count = 0;
    m_cursor = -1;
}

// True when the history went over to blocks: the caller's ring position is then void and it must
// start its push again.
bool KVListT<GenericSample>::MakeRoomInRing()
{
    if (m_limit <= 0 && m_count >= kSmallSamples) {
        Relayout(true);
        return true;
    }
    GrowRing(m_count + 1);
    return false;
}

void KVListT<GenericSample>::PushHead(const GenericSample &s)
{
    if (m_blocked) {
        const size_t end = m_front + m_count;
        if (end == m_blocks.size() * kBlockSamples)
            m_blocks.push_back(NewBlock(kBlockSamples));
        m_blocks[end / kBlockSamples].get()[end % kBlockSamples] = s;
    } else {
        if (m_count == m_capacity && MakeRoomInRing())
            return PushHead(s);
        // The mask wraps the position because the capacity is a power of two: start 6 plus 3
        // samples in a ring of 8 gives slot 1.
        m_ring.get()[(m_start + m_count) & (m_capacity - 1)] = s;
    }
    ++m_count;
}

void KVListT<GenericSample>::PushTail(const GenericSample &s)
{
    if (m_blocked) {
        if (m_front == 0) {
            m_blocks.insert(m_blocks.begin(), NewBlock(kBlockSamples));
            // The new block is filled from its last slot downwards, so the following 4095 older
            // samples need no further block.
            m_front = kBlockSamples;
        }
        --m_front;
        m_blocks.front().get()[m_front] = s;
    } else {
        if (m_count == m_capacity && MakeRoomInRing())
            return PushTail(s);
        m_start = (m_start + m_capacity - 1) & (m_capacity - 1);
        m_ring.get()[m_start] = s;
    }
    ++m_count;
}

void KVListT<GenericSample>::DropTail(size_t n)
{
    n = std::min(n, m_count);
    m_count -= n;
    if (m_blocked) {
        m_front += n;
        // Blocks wholly before the first sample are released: a front of 4200 frees one block and
        // becomes 104.
        const size_t emptied = m_front / kBlockSamples;
        if (emptied) {
            m_blocks.erase(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(emptied));
            m_front %= kBlockSamples;
        }
    } else {
        m_start = (m_start + n) & (m_capacity - 1);
    }
    if (m_count == 0 && m_blocked)
        Clear(true);
}

void KVListT<GenericSample>::DropHead(size_t n)
{
    n = std::min(n, m_count);
    m_count -= n;
    if (m_blocked) {
        // Counts the blocks still reached, rounded up: a front of 100 and 4000 samples keep 2. A
        // ring needs no such step, as its head follows from m_start and m_count.
        const size_t used = (m_front + m_count + kBlockSamples - 1) / kBlockSamples;
        m_blocks.resize(std::max<size_t>(used, m_count ? 1 : 0));
        if (m_count == 0)
            Clear(true);
    }
}

void KVListT<GenericSample>::GrowRing(size_t atLeast)
{
    // Doubling up to the capacity: a bounded history reaches its size in a
    // few steps and then never allocates again.
    size_t capacity = std::max<size_t>(m_capacity * 2, 8);
    const size_t limit = m_limit > 0 ? std::bit_ceil(static_cast<size_t>(m_limit)) : kSmallSamples;
    capacity = std::min(capacity, limit);
    // The samples present outweigh the limit, so a history still above a lowered limit fits whole.
    capacity = std::max(capacity, std::bit_ceil(atLeast));
    Block ring = NewBlock(capacity);
    // Copying in order from the oldest unwinds the ring, which is why m_start returns to 0.
    for (size_t k = 0; k < m_count; ++k)
        ring.get()[k] = At(k);
    m_ring = std::move(ring);
    m_capacity = capacity;
    m_start = 0;
}

void KVListT<GenericSample>::Relayout(bool blocked)
{
    // Built apart and moved in at the end, so an allocation that throws leaves this history as it
    // was.
    KVListT<GenericSample> fresh;
    fresh.m_limit = blocked ? 0 : m_limit;
    fresh.m_blocked = blocked;
    if (blocked) {
        fresh.Reserve(m_count);
    } else if (m_count) {
        fresh.GrowRing(m_count);
    }
    ForEachRun([&fresh](const GenericSample *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            fresh.PushHead(s[i]);
    });
    m_ring = std::move(fresh.m_ring);
    m_capacity = fresh.m_capacity;
    m_start = fresh.m_start;
    m_blocks = std::move(fresh.m_blocks);
    m_front = fresh.m_front;
    m_blocked = blocked;
    // A walk in progress ends here: Current and Next answer null until First is called.
    m_cursor = -1;
}
