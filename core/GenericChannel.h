#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/ChannelID.h"
#include "core/GenericSample.h"
#include "core/KVList.h"

// One named measured or derived quantity: its identity, texts and unit, a
// short history of samples (newest first), running and allowed extremes, an
// averaged sample interval, a flag word and a use count, under its own lock.
//
// Producers (module tasks, the replay) append samples on their threads and
// views read on the user-interface thread, both holding the channel's lock;
// only AddUse and ReleaseUse take it themselves. When the ChannelFactory's
// lock is needed too, it is taken first.
class GenericChannel {
public:
    // Flag bits of the flag word, stored whole in binary run files.
    static constexpr uint32_t kFlagEnabled = 0x01;      // chosen by the user
    static constexpr uint32_t kFlagLoggable = 0x02;     // long history
    static constexpr uint32_t kFlagPaused = 0x04;       // new samples ignored
    static constexpr uint32_t kFlagFromFile = 0x08;     // samples from a run file or device log
    static constexpr uint32_t kFlagControllable = 0x10; // can be a load-control target
    static constexpr uint32_t kFlag5 = 0x20;            // a mark kept for the producing module
    static constexpr uint32_t kFlagInUse = 0x40;        // use count above zero

    static constexpr int32_t kShortHistory = 5;
    static constexpr int32_t kLongHistory = 20;
    static constexpr double kNoLimit = 1.7e308;

    GenericChannel();
    ~GenericChannel();
    GenericChannel(const GenericChannel &) = delete;
    GenericChannel &operator=(const GenericChannel &) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // Copies the sample to the head of the history (dropping the oldest at
    // the capacity), updates UpdateRate (live channels only) and
    // the received extremes. A null sample, or one while Paused, is ignored.
    void AddSample(const GenericSample *sample);
    // A zeroed sample for the caller to fill, pass to AddSample and delete.
    GenericSample *NewSample() const { return new GenericSample; }
    // The newest sample, null when the history is empty. Valid while the
    // lock is held and no sample is added.
    GenericSample *LastSample() const { return m_history->PeekFirst(); }
    // The history itself, newest first, for readers holding the lock. Readers
    // that walk all of it take its runs of samples (SampleHistory::ForEachRun).
    SampleHistory *GetHistory() const { return m_history.get(); }

    double GetMaxValue() const { return m_maxReceived; }
    double GetMinValue() const { return m_minReceived; }
    double GetMaxAllowed() const { return m_maxAllowed; }
    void SetMaxAllowed(double v) { m_maxAllowed = v; }
    double GetMinAllowed() const { return m_minAllowed; }
    void SetMinAllowed(double v) { m_minAllowed = v; }

    // The history capacity (0: unbounded, for whole recorded runs and device
    // logs); a history above it is trimmed at the next sample.
    void SetHistoryLimit(int32_t n) { m_history->SetLimit(n); }
    // With a list: the current history is freed and the list becomes the
    // history (the channel takes ownership; its capacity is the list's).
    // With or without one, the received extremes are recomputed.
    void SetSamples(KVListT<GenericSample> *list);
    // The received extremes recomputed from samples held elsewhere (a whole
    // recording kept side by side outside the history), oldest first, as
    // SetSamples would from a history of them.
    void SetExtremesOf(const GenericSample *samples, size_t n);
    // Adds to `list`, each as its new head, copies of the n oldest samples of
    // the history (all when n is 0 or above the count), newer before older,
    // so that the list ends oldest first. The copies are the list's; they
    // stay valid whatever the channel does afterwards.
    void CopyLastSamples(KVListT<GenericSample> *list, uint16_t n) const;

    // The whole flag word. Bit 6 (in use) always follows this channel's own
    // use count: SetFlags does not change it.
    uint32_t GetFlags() const { return m_flags.load(std::memory_order_relaxed); }
    void SetFlags(uint32_t flags);

    void SetActive(bool on) { SetBit(kFlagEnabled, on); }
    // Sets Loggable and the capacity 20, or clears it and sets the capacity 5.
    void SetLongHistory(bool on);
    void SetFrozen(bool on) { SetBit(kFlagPaused, on); }
    void SetRecorded(bool on) { SetBit(kFlagFromFile, on); }
    void SetControllable(bool on) { SetBit(kFlagControllable, on); }
    void SetFlag5(bool on) { SetBit(kFlag5, on); }
    bool IsActive() const { return Flag(kFlagEnabled); }
    bool IsLongHistory() const { return Flag(kFlagLoggable); }
    bool IsFrozen() const { return Flag(kFlagPaused); }
    bool IsRecorded() const { return Flag(kFlagFromFile); }
    bool IsControllable() const { return Flag(kFlagControllable); }
    bool IsInUse() const { return Flag(kFlagInUse); }

    // Under the channel's lock. Views call AddUse for each channel they show
    // and ReleaseUse when they stop; modules poll channels enabled or in use.
    void AddUse();
    void ReleaseUse();
    uint32_t GetUseCount() const { return m_useCount; }

    // Copies the texts and their ids, ChanID, ExceedBehavior, Unit,
    // SourceData, UpdateRate, the four extremes and the flag word (bit 6
    // excepted, as for SetFlags). Not the history, the use count or the lock.
    void Assign(const GenericChannel &other);

    std::string Name;
    std::string Abbreviation;
    std::string Description;
    // Text ids of the language component for the three texts.
    uint16_t NameID = 0;
    uint16_t AbbrevID = 0;
    uint16_t DescID = 0;
    ChannelID ChanID;
    // Unit id of the stored values: group << 16 | index within the group.
    uint32_t Unit = 0;
    uint8_t ExceedBehavior = 0;
    // For the producer (the replay keeps its record of the channel here);
    // never dereferenced or freed by the channel.
    void *SourceData = nullptr;
    // Averaged interval between live samples in milliseconds; 0 until two
    // live samples arrived.
    float UpdateRate = 0.0f;

private:
    // The flag word is read by module tasks without the channel's lock
    // (which channels to feed) while windows set it under the lock: each
    // bit is set and read whole, with no order implied for other fields.
    bool Flag(uint32_t bit) const { return (m_flags.load(std::memory_order_relaxed) & bit) != 0; }
    void SetBit(uint32_t bit, bool on)
    {
        if (on)
            m_flags.fetch_or(bit, std::memory_order_relaxed);
        else
            m_flags.fetch_and(~bit, std::memory_order_relaxed);
    }
    void RecomputeExtremes();

    std::unique_ptr<SampleHistory> m_history;
    double m_maxAllowed = kNoLimit;
    double m_minAllowed = -kNoLimit;
    double m_maxReceived = -kNoLimit;
    double m_minReceived = kNoLimit;
    std::atomic<uint32_t> m_flags{0};
    uint32_t m_useCount = 0;
    std::recursive_mutex m_lock;
};
