/*
 * Covers a channel that takes in timed samples, keeps a short history with the newest first, and
 * tracks extremes, update rate, flags and a use count. AddSample drives most of it: unless the
 * channel is frozen, a sample enters the history, may push out the oldest one, and updates the
 * extremes and, for live data, the rate. Extremes describe what was received until SetSamples
 * recomputes them from the list. The in-use bit follows the use count and not the flag word.
 * Assign copies identity and state but leaves the copy its own history.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/GenericChannel.h"

namespace {

// The sample is a local that is gone on return, yet tests read the history afterwards, so
// AddSample has to keep a copy.
void Add(GenericChannel &ch, double value, double time)
{
    GenericSample s;
    s.value = value;
    s.time = time;
    ch.AddSample(&s);
}

} // namespace

TEST(GenericChannel, FreshChannelHasNoLimitsAndEmptyHistory)
{
    GenericChannel ch;
    EXPECT_EQ(ch.LastSample(), nullptr);
    EXPECT_EQ(ch.GetMaxAllowed(), 1.7e308);
    EXPECT_EQ(ch.GetMinAllowed(), -1.7e308);
    // The extremes start reversed, the highest at the bottom of the range and the lowest at the
    // top, so the first sample replaces both.
    EXPECT_EQ(ch.GetMaxValue(), -1.7e308);
    EXPECT_EQ(ch.GetMinValue(), 1.7e308);
    EXPECT_EQ(ch.GetFlags(), 0u);
    EXPECT_EQ(ch.UpdateRate, 0.0f);
    EXPECT_EQ(ch.GetHistory()->Limit(), 5);
}

TEST(GenericChannel, HistoryKeepsFiveOrTwentyNewestFirst)
{
    GenericChannel ch;
    // Six samples, 0 to 5, go into room for five: 0 is dropped, 5 is at the head and 1 at the
    // tail.
    for (int i = 0; i < 6; ++i)
        Add(ch, i, i * 10);
    EXPECT_EQ(ch.GetHistory()->Count(), 5);
    EXPECT_EQ(ch.LastSample()->value, 5);
    EXPECT_EQ(ch.GetHistory()->PeekLast()->value, 1);

    GenericChannel logged;
    logged.SetLongHistory(true);
    EXPECT_TRUE(logged.IsLongHistory());
    for (int i = 0; i < 21; ++i)
        Add(logged, i, i * 10);
    EXPECT_EQ(logged.GetHistory()->Count(), 20);
    EXPECT_EQ(logged.LastSample()->value, 20);

    // Clearing Loggable keeps the 20 until the next sample, then 5 remain.
    logged.SetLongHistory(false);
    EXPECT_EQ(logged.GetHistory()->Count(), 20);
    Add(logged, 21, 210);
    EXPECT_EQ(logged.GetHistory()->Count(), 5);
    EXPECT_EQ(logged.LastSample()->value, 21);
}

TEST(GenericChannel, UnboundedHistoryKeepsEverySample)
{
    GenericChannel ch;
    // A limit of 0 means no limit, not an empty history.
    ch.SetHistoryLimit(0);
    for (int i = 0; i < 1000; ++i)
        Add(ch, i, i);
    EXPECT_EQ(ch.GetHistory()->Count(), 1000);
}

TEST(GenericChannel, PausedIgnoresSamplesAndNullIsIgnored)
{
    GenericChannel ch;
    Add(ch, 3, 0);
    ch.SetFrozen(true);
    // These two values would widen both extremes, and their times would give an interval, so
    // leaving a trace in any of the three results would fail the test.
    Add(ch, 100, 10);
    Add(ch, -100, 20);
    EXPECT_EQ(ch.GetHistory()->Count(), 1);
    EXPECT_EQ(ch.GetMaxValue(), 3);
    EXPECT_EQ(ch.GetMinValue(), 3);
    EXPECT_EQ(ch.UpdateRate, 0.0f);
    ch.SetFrozen(false);
    // Sent after unfreezing, so it is the null pointer and not the frozen state that makes the
    // channel ignore it.
    ch.AddSample(nullptr);
    EXPECT_EQ(ch.GetHistory()->Count(), 1);
}

TEST(GenericChannel, ExtremesFollowReceivedValuesNotTheHistory)
{
    GenericChannel ch;
    // The last five values are the 1s, so once the extremes are recomputed from the history both
    // become 1.
    const double values[] = {5, -2, 9, 1, 1, 1, 1, 1};
    for (double v : values)
        Add(ch, v, 0);
    // -2 and 9 have left the five-sample history but stay the extremes.
    EXPECT_EQ(ch.GetMaxValue(), 9);
    EXPECT_EQ(ch.GetMinValue(), -2);
    // SetSamples without a list recomputes over what the history holds.
    ch.SetSamples(nullptr);
    EXPECT_EQ(ch.GetMaxValue(), 1);
    EXPECT_EQ(ch.GetMinValue(), 1);
}

// Recomputed over a whole history (as after a load) the extremes are those
// of the values in order: a NaN is passed over by the highest, and the
// lowest is what follows the last NaN (a NaN when it is the newest value).
TEST(GenericChannel, RecomputedExtremesOverAHistoryTreatNaNsInOrder)
{
    const double nan = std::nan("");
    struct Case {
        std::vector<double> oldestFirst;
        double lowest, highest;
    };
    // In the second case the NaN discards 4, -7 and 3 for the lowest, leaving -1 out of 12, 0, 5,
    // -1, 8, 2, while the highest is still 12. In the last case the leading NaN has no lasting
    // effect and both are 6.
    const Case cases[] = {
        {{4, -7, 3, 12, 0, 5, -1, 8, 2}, -7, 12},
        {{4, -7, 3, nan, 12, 0, 5, -1, 8, 2}, -1, 12},
        {{4, -7, 3, 12, 0, 5, -1, 8, nan}, nan, 12},
        {{nan, 6}, 6, 6},
    };
    for (const Case &c : cases) {
        GenericChannel ch;
        // Two extremes received first leave the history; the recomputed
        // ones come from what it holds.
        ch.SetHistoryLimit(static_cast<int32_t>(c.oldestFirst.size()));
        Add(ch, 1e6, 0);
        Add(ch, -1e6, 0);
        for (double v : c.oldestFirst)
            Add(ch, v, 0);
        ch.SetSamples(nullptr);
        // A NaN never compares equal, not even to itself, so it needs its own check.
        if (std::isnan(c.lowest))
            EXPECT_TRUE(std::isnan(ch.GetMinValue()));
        else
            EXPECT_EQ(ch.GetMinValue(), c.lowest);
        EXPECT_EQ(ch.GetMaxValue(), c.highest);
    }
}

TEST(GenericChannel, UpdateRateAveragesIntervalsOfLiveSamples)
{
    GenericChannel ch;
    Add(ch, 0, 0);
    EXPECT_EQ(ch.UpdateRate, 0.0f);
    Add(ch, 0, 100);
    EXPECT_EQ(ch.UpdateRate, 100.0f);
    // The intervals so far are 100 and 200, so the average is 150. The first sample has no
    // predecessor and counts as no interval.
    Add(ch, 0, 300);
    EXPECT_EQ(ch.UpdateRate, 150.0f);

    GenericChannel recorded;
    // Times of recorded samples say nothing about live arrival, so ten evenly spaced ones must
    // leave the rate at 0.
    recorded.SetRecorded(true);
    for (int i = 0; i < 10; ++i)
        Add(recorded, i, i * 50);
    EXPECT_EQ(recorded.UpdateRate, 0.0f);
}

TEST(GenericChannel, SetSamplesTakesTheListAndItsCapacity)
{
    GenericChannel ch;
    Add(ch, 1, 1);
    // The channel takes this very list, as the pointer comparison below shows, so the test does
    // not delete it.
    auto *list = new KVListT<GenericSample>;
    // i % 7 - 3 runs through -3 to 3, which gives the expected extremes. AddFirst keeps the newest
    // sample at the head, the order a history has.
    for (int i = 0; i < 30; ++i)
        list->AddFirst(new GenericSample{double(i % 7) - 3, double(i)});
    ch.SetSamples(list);
    EXPECT_EQ(ch.GetHistory(), list);
    EXPECT_EQ(ch.GetHistory()->Count(), 30);
    EXPECT_EQ(ch.GetMaxValue(), 3);
    EXPECT_EQ(ch.GetMinValue(), -3);
    // The new list came without a limit, so the 31st sample stays. With the channel's earlier
    // limit of 5 this add would have trimmed it.
    Add(ch, 0, 31);
    EXPECT_EQ(ch.GetHistory()->Count(), 31);
}

TEST(GenericChannel, CopyLastSamplesCopiesTheOldestOldestFirst)
{
    GenericChannel ch;
    for (int i = 1; i <= 5; ++i)
        Add(ch, i, i);
    struct Case {
        uint16_t n;
        std::vector<double> values;
    };
    // A count of 0 asks for the whole history, and 9 is cut to the five there are. A count of 2
    // gives 1 and 2, the oldest samples and not the newest.
    const Case cases[] = {{0, {1, 2, 3, 4, 5}}, {2, {1, 2}}, {9, {1, 2, 3, 4, 5}}};
    for (const Case &c : cases) {
        KVListT<GenericSample> list;
        ch.CopyLastSamples(&list, c.n);
        std::vector<double> got;
        for (GenericSample *s = list.First(); s; s = list.Next())
            got.push_back(s->value);
        EXPECT_EQ(got, c.values) << c.n;
        // The copies belong to the caller, who has to delete them.
        list.Clear(true);
    }
}

TEST(GenericChannel, CopiedSamplesSurviveLaterAdds)
{
    // The copies used to be the history's own samples, which the next adds
    // deleted while the caller still held them.
    GenericChannel ch;
    for (int i = 1; i <= 5; ++i)
        Add(ch, i, i);
    KVListT<GenericSample> list;
    ch.CopyLastSamples(&list, 0);
    // Fifteen more adds push all five original samples out of the history and delete them; the
    // copies must not notice.
    for (int i = 6; i <= 20; ++i)
        Add(ch, i, i);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.PeekFirst()->value, 1);
    EXPECT_EQ(list.PeekLast()->value, 5);
    list.Clear(true);
}

TEST(GenericChannel, UseCountDrivesInUseBit)
{
    GenericChannel ch;
    ch.AddUse();
    ch.AddUse();
    ch.ReleaseUse();
    EXPECT_TRUE(ch.IsInUse());
    ch.ReleaseUse();
    EXPECT_FALSE(ch.IsInUse());
    // One release too many must leave the count at 0. The count is unsigned, so going below would
    // wrap to a huge value and mark the channel as in use.
    ch.ReleaseUse();
    EXPECT_EQ(ch.GetUseCount(), 0u);
    EXPECT_FALSE(ch.IsInUse());
}

TEST(GenericChannel, FlagBitsAndSetters)
{
    GenericChannel ch;
    ch.SetActive(true);
    ch.SetLongHistory(true);
    ch.SetFrozen(true);
    ch.SetRecorded(true);
    ch.SetControllable(true);
    ch.SetFlag5(true);
    // Six setters fill the six lowest bits, 0x3F. Clearing the frozen bit, 0x04, leaves 0x3B.
    EXPECT_EQ(ch.GetFlags(), 0x3Fu);
    ch.SetFrozen(false);
    EXPECT_EQ(ch.GetFlags(), 0x3Bu);
    // Replaces the whole word instead of adding to it: 0x05 sets active and frozen and so clears
    // long history and controllable.
    ch.SetFlags(0x05);
    EXPECT_TRUE(ch.IsActive());
    EXPECT_TRUE(ch.IsFrozen());
    EXPECT_FALSE(ch.IsLongHistory());
    EXPECT_FALSE(ch.IsControllable());
}

TEST(GenericChannel, InUseBitFromAStoredWordOrACopyDoesNotStick)
{
    // A flag word saved while a view used the channel, or copied from such a
    // channel, used to leave it "in use" with no user, so it was polled and
    // matched as in use for good.
    GenericChannel ch;
    // 0x40 is the in-use bit and 0x01 the active bit; the second is taken over, the first dropped
    // because the use count is 0.
    ch.SetFlags(0x41);
    EXPECT_FALSE(ch.IsInUse());
    EXPECT_TRUE(ch.IsActive());

    GenericChannel source;
    source.AddUse();
    GenericChannel copy;
    copy.Assign(source);
    EXPECT_FALSE(copy.IsInUse());
    copy.AddUse();
    // The reverse case: with one user left, a word without the in-use bit must not take that state
    // away.
    copy.SetFlags(0);
    EXPECT_TRUE(copy.IsInUse());
}

TEST(GenericChannel, AssignCopiesIdentityAndStateButNotHistory)
{
    GenericChannel source;
    source.Name = "Speed";
    source.Abbreviation = "Spd";
    source.Description = "Drum speed";
    source.NameID = 1;
    source.AbbrevID = 2;
    source.DescID = 3;
    source.ChanID.Kind = 8;
    source.ChanID.FileKey = 44;
    source.Unit = 0x00030002;
    source.ExceedBehavior = 7;
    int record = 0;
    // Assign copies the address and not what it points to, so source and copy refer to the same
    // record.
    source.SourceData = &record;
    source.SetMaxAllowed(250);
    source.SetMinAllowed(-5);
    source.SetLongHistory(true);
    source.SetActive(true);
    Add(source, 10, 0);
    Add(source, 20, 40);

    GenericChannel copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Name, "Speed");
    EXPECT_EQ(copy.Abbreviation, "Spd");
    EXPECT_EQ(copy.Description, "Drum speed");
    EXPECT_EQ(copy.NameID, 1);
    EXPECT_EQ(copy.AbbrevID, 2);
    EXPECT_EQ(copy.DescID, 3);
    EXPECT_EQ(copy.ChanID.Kind, 8);
    EXPECT_EQ(copy.ChanID.FileKey, 44u);
    EXPECT_EQ(copy.Unit, 0x00030002u);
    EXPECT_EQ(copy.ExceedBehavior, 7);
    EXPECT_EQ(copy.SourceData, &record);
    // The rate comes from the single interval 0 to 40. It and the extremes are copied as finished
    // values, since the copy gets no samples to work them out from.
    EXPECT_EQ(copy.UpdateRate, 40.0f);
    EXPECT_EQ(copy.GetMaxAllowed(), 250);
    EXPECT_EQ(copy.GetMinAllowed(), -5);
    EXPECT_EQ(copy.GetMaxValue(), 20);
    EXPECT_EQ(copy.GetMinValue(), 10);
    // Active and long history, 0x01 and 0x02, are the two flags set on the source.
    EXPECT_EQ(copy.GetFlags(), 0x03u);
    EXPECT_EQ(copy.LastSample(), nullptr);
    // Flag word copied, but the capacity is the copy's own.
    EXPECT_EQ(copy.GetHistory()->Limit(), 5);

    // Assigning a channel to itself must not wipe its fields before they are read.
    copy.Assign(copy);
    EXPECT_EQ(copy.Name, "Speed");
}
