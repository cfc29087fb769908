#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GenericSample.h"
#include "core/KVList.h"

// The sample history of a channel: the list interface every reader and
// writer of histories already uses (head first, AddFirst, Add, capacity,
// First/Next, Get), over samples held by value and side by side in memory
// instead of one heap object and one node per sample.
//
// A bounded history (capacity above 0) is a ring that grows to the capacity
// and never allocates once there; an unbounded one (a whole recorded run, a
// device log) is a row of fixed blocks that grows without moving a sample.
// An unbounded history starts as a small ring and becomes a block row only
// past kSmallSamples: a run of thousands of channels of a few samples each
// would otherwise hold a whole block for each. Changing the capacity between
// bounded and unbounded lays the samples out anew, keeping them all; trimming
// to the capacity still happens at the next add.
//
// In memory the samples lie tail first: for a history filled newest first
// (AddFirst) that is oldest first, the order of the run files, so writers can
// copy whole runs of samples at once (ForEachRun).
//
// Ownership differs from the pointer list in one way only: the list holds
// copies. AddFirst and Add take the sample they are given (it is copied and
// deleted, as it would have been deleted by the list later); Clear deletes
// nothing the caller still holds, whatever its argument. Pointers handed out
// (First, Next, Get, PeekFirst, PeekLast) point into the history and stay
// valid until the history is next changed.
template <> class KVListT<GenericSample> {
public:
    KVListT() = default;
    ~KVListT();
    KVListT(const KVListT &) = delete;
    KVListT &operator=(const KVListT &) = delete;

    int32_t Count() const { return static_cast<int32_t>(m_count); }
    size_t Size() const { return m_count; }

    // Sets the capacity (0: unbounded); the next add trims.
    int32_t SetLimit(int32_t n);
    int32_t Limit() const { return m_limit; }

    // Takes the sample (copied, then deleted) as the new head; at the
    // capacity, samples are dropped from the tail first.
    bool AddFirst(GenericSample *p);
    // Takes the sample as the new tail; at the capacity, samples are dropped
    // from the head first.
    bool Add(GenericSample *p);
    // The same by value, for producers: nothing is allocated or deleted.
    void AddNewest(const GenericSample &s);
    void AddOldest(const GenericSample &s);

    // Appends count samples, each as a new head, from stored 16-byte records
    // (value, then time, little-endian 64-bit reals) given tail first: the
    // order of the run files. The same as count AddFirst calls.
    void AddNewestRecords(const uint8_t *records, size_t count);
    // The same as AddNewestRecords, with the records written by the caller
    // straight into the history's memory: fill(bytes, n) is called for
    // stretches of n samples, tail first, and writes their n stored records
    // (16 * n bytes) there. Nothing is copied once more where the memory of a
    // sample is its record (little-endian, unbounded history).
    template <class F> void FillNewestRecords(size_t count, F &&fill);
    // True when FillNewestRecords hands out the samples' own memory, so the
    // records may be completed there after it returns (before anything
    // reads the history).
    bool FillsInPlace() const;
    // Writes every sample as a stored 16-byte record, tail first, into a
    // buffer of at least 16 * Size() bytes.
    void WriteRecordsTailFirst(uint8_t *out) const;
    // Room for n samples in all without further allocation of the block row.
    void Reserve(size_t n);

    GenericSample *First();
    GenericSample *Next();
    GenericSample *Current() const;
    // Sample at a zero-based index from the head; null outside the history.
    GenericSample *Get(int32_t i) const;
    GenericSample *PeekFirst() const { return m_count ? &At(m_count - 1) : nullptr; }
    GenericSample *PeekLast() const { return m_count ? &At(0) : nullptr; }

    // Empties the history and frees its memory. The argument of the pointer
    // list is accepted and has no meaning: the history owns only copies.
    void Clear(bool deletePayloads = true);

    // The view of a whole history for readers that walk it: f(first, n) for
    // each stretch of samples next to each other in memory, tail to head
    // (oldest to newest for a history filled by AddFirst), each stretch in
    // that order too.
    template <class F> void ForEachRun(F &&f) const;

    // Blocks of unbounded histories freed by any history are kept, up to
    // kKeptBlockBytes, for the next ones: on some machines first touching
    // new memory costs far more than filling it. The bytes kept now.
    static constexpr size_t kKeptBlockBytes = 64u << 20;
    static size_t KeptBlockBytes();

private:
    // Samples per block of an unbounded history: 64 KiB.
    static constexpr size_t kBlockSamples = 4096;
    // The most samples an unbounded history holds in its ring (4 KiB, one
    // page) before it moves them to a block row.
    static constexpr size_t kSmallSamples = 256;

    struct FreeBlock {
        constexpr FreeBlock() noexcept : samples(0) {}
        constexpr explicit FreeBlock(size_t n) noexcept : samples(n) {}
        size_t samples;
        void operator()(GenericSample *p) const;
    };
    using Block = std::unique_ptr<GenericSample, FreeBlock>;
    static Block NewBlock(size_t samples);

    // The k-th sample in memory order: 0 is the tail, m_count - 1 the head.
    GenericSample &At(size_t k) const
    {
        if (m_blocked) {
            const size_t i = m_front + k;
            return m_blocks[i / kBlockSamples].get()[i % kBlockSamples];
        }
        return m_ring.get()[(m_start + k) & (m_capacity - 1)];
    }
    // Room for up to `want` records after the head: the history's own memory
    // or a staging buffer; n is set to the samples that fit.
    uint8_t *HeadRoom(size_t want, size_t &n);
    // The n records written into HeadRoom's answer become the newest samples.
    void CommitHead(const uint8_t *records, size_t n);
    void PushHead(const GenericSample &s);
    void PushTail(const GenericSample &s);
    void DropTail(size_t n);
    void DropHead(size_t n);
    // Lays the ring out anew at the capacity's size (doubling on the way up),
    // room for atLeast samples kept.
    void GrowRing(size_t atLeast);
    void ShrinkRing();
    // Lays the samples out as a ring (blocked false) or as blocks.
    void Relayout(bool blocked);
    // Before adding to a full ring: an unbounded history past its small
    // ring becomes a block row (true), any other ring grows (false).
    bool MakeRoomInRing();

    int32_t m_limit = 0;
    size_t m_count = 0;
    int64_t m_cursor = -1;
    bool m_blocked = false;
    // Ring: m_capacity is 0 or a power of two; the tail is at m_start.
    Block m_ring;
    size_t m_capacity = 0;
    size_t m_start = 0;
    // Blocks: the tail is at m_front of the first block.
    std::vector<Block> m_blocks;
    size_t m_front = 0;
    // Records of FillNewestRecords where they cannot go to the samples' memory.
    std::vector<uint8_t> m_staging;
};

using SampleHistory = KVListT<GenericSample>;

template <class F> void KVListT<GenericSample>::FillNewestRecords(size_t count, F &&fill)
{
    Reserve(m_count + count);
    for (size_t done = 0; done < count;) {
        size_t n = 0;
        uint8_t *records = HeadRoom(count - done, n);
        fill(records, n);
        CommitHead(records, n);
        done += n;
    }
    std::vector<uint8_t>().swap(m_staging);
}

template <class F> void KVListT<GenericSample>::ForEachRun(F &&f) const
{
    if (m_count == 0)
        return;
    if (m_blocked) {
        size_t k = 0;
        size_t block = m_front / kBlockSamples;
        size_t offset = m_front % kBlockSamples;
        while (k < m_count) {
            const size_t n = std::min(kBlockSamples - offset, m_count - k);
            f(static_cast<const GenericSample *>(m_blocks[block].get() + offset), n);
            k += n;
            ++block;
            offset = 0;
        }
        return;
    }
    const size_t first = std::min(m_count, m_capacity - m_start);
    f(static_cast<const GenericSample *>(m_ring.get() + m_start), first);
    if (first < m_count)
        f(static_cast<const GenericSample *>(m_ring.get()), m_count - first);
}
