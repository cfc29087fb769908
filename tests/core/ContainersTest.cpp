/*
 * Tests the linked list, the reference-counting pointer and the index-checked array that other
 * classes build on. The list keeps two remembered positions, one moved by First, Next and Find and
 * one set by Get, and removal has to keep both from pointing at a node that is gone. Payloads and
 * counted objects tally their births or deaths in static counters, which shows who deletes what.
 * Those counters outlive a test, so they are reset before use.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/Array.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"

namespace {

// A payload that counts how many of its kind are alive.
struct Sample {
    static inline int alive = 0;
    int value;
    explicit Sample(int v) : value(v) { ++alive; }
    ~Sample() { --alive; }
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { Sample::alive = 0; }
    // Deletes whatever payloads the test left in the list.
    void TearDown() override { list.Clear(true); }

    std::vector<int> Values()
    {
        std::vector<int> v;
        // This walk moves the list's own cursor, so a test that cares about Current must check it
        // before calling Values.
        for (Sample *s = list.First(); s; s = list.Next())
            v.push_back(s->value);
        return v;
    }

    KVListT<Sample> list;
};

} // namespace

TEST_F(ListTest, CapacityTrimsTheOldestFromTheOtherEnd)
{
    // The end that loses a payload is the one opposite the insertion: AddFirst drops from the
    // tail, Add from the head. Either way the oldest goes, here 1 out of 1 to 6.
    list.SetLimit(5);
    for (int i = 1; i <= 6; ++i)
        list.AddFirst(new Sample(i));
    EXPECT_EQ(Values(), (std::vector<int>{6, 5, 4, 3, 2}));
    EXPECT_EQ(Sample::alive, 5); // the oldest payload was deleted

    list.Clear(true);
    // The limit of 5 survives Clear, so the sixth add trims again.
    for (int i = 1; i <= 6; ++i)
        list.Add(new Sample(i));
    EXPECT_EQ(Values(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(Sample::alive, 5);
}

TEST_F(ListTest, LoweredLimitTrimsOnlyAtTheNextAdd)
{
    list.SetLimit(20);
    for (int i = 1; i <= 20; ++i)
        list.AddFirst(new Sample(i));
    EXPECT_EQ(list.SetLimit(5), 5);
    EXPECT_EQ(list.Count(), 20);
    // This single add brings the count to 21 and must then drop 16 payloads, not just one.
    list.AddFirst(new Sample(21));
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(Values(), (std::vector<int>{21, 20, 19, 18, 17}));
    EXPECT_EQ(Sample::alive, 5);
}

TEST_F(ListTest, IndexedAccessFromEitherEnd)
{
    EXPECT_EQ(list.Get(0), nullptr);
    for (int i = 0; i < 7; ++i)
        list.Add(new Sample(i));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.Get(i)->value, i) << i;
    EXPECT_EQ(list.Get(7), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);

    // Get remembers the node it found, and RemoveIndexed takes out that node. It hands the payload
    // back undeleted, so the caller has to delete it.
    ASSERT_EQ(list.Get(5)->value, 5);
    Sample *removed = list.RemoveIndexed();
    EXPECT_EQ(removed->value, 5);
    delete removed;
    EXPECT_EQ(list.RemoveIndexed(), nullptr); // the index cursor is spent
    EXPECT_EQ(Values(), (std::vector<int>{0, 1, 2, 3, 4, 6}));
}

TEST_F(ListTest, RemoveCurrentMovesTheCursorToTheFollowingNode)
{
    for (int i = 0; i < 4; ++i)
        list.Add(new Sample(i));

    list.First();
    delete list.RemoveCurrent(); // head
    ASSERT_NE(list.Current(), nullptr);
    EXPECT_EQ(list.Current()->value, 1);

    // The cursor goes from 1 to 2, so the removal leaves 1 behind it and lands on 3. Removing 3,
    // the tail, leaves no following node and the cursor becomes null.
    list.Next(); // 2, a middle node
    delete list.RemoveCurrent();
    EXPECT_EQ(list.Current()->value, 3);

    delete list.RemoveCurrent(); // the tail
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.RemoveCurrent(), nullptr);
    EXPECT_EQ(Values(), (std::vector<int>{1}));
}

TEST_F(ListTest, RemovingTheRememberedNodeOtherwiseClearsTheCursor)
{
    list.Add(new Sample(1));
    list.Add(new Sample(2));
    ASSERT_TRUE(list.Find(list.PeekLast()));
    // The cursor stood on this node and the removal did not go through it, so it is cleared
    // instead of moving on. Next then answers null and does not start again from the head.
    delete list.RemoveLast();
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    // The position set by Get needs the same care: RemoveFirst takes the remembered node, and
    // RemoveIndexed must not touch it afterwards.
    list.Get(0);
    delete list.RemoveFirst();
    EXPECT_EQ(list.RemoveIndexed(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.PeekFirst(), nullptr);
}

TEST_F(ListTest, ClearWithAndWithoutDeleting)
{
    Sample *kept = new Sample(1);
    list.Add(kept);
    // Without deletion only the list's nodes go. The payload stays alive, so the same pointer can
    // be added again below.
    list.Clear(false);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Sample::alive, 1);
    list.Add(kept);
    list.Add(new Sample(2));
    list.Clear(true);
    EXPECT_EQ(Sample::alive, 0);
    EXPECT_EQ(list.First(), nullptr);
}

namespace {

class Counted : public KVUnknown {
public:
    static inline int destroyed = 0;
    ~Counted() override { ++destroyed; }
};

class CountedChild : public Counted {};

// Has no KVUnknown base, so a SmartPointer has nothing to count references with.
struct Plain {
    int x = 0;
};

} // namespace

TEST(SmartPointer, ReferencesBalance)
{
    Counted::destroyed = 0;
    auto *object = new Counted;
    {
        SmartPointer<Counted> a(object);
        EXPECT_EQ(object->RefCount(), 1u);
        {
            SmartPointer<Counted> b(a);
            SmartPointer<Counted> c;
            c = b;
            // Self-assignment must leave the count alone: a, b and c make three.
            c = c;
            EXPECT_EQ(object->RefCount(), 3u);
        }
        EXPECT_EQ(object->RefCount(), 1u);
        SmartPointer<Counted> empty;
        SmartPointer<Counted> d(a);
        d = empty; // releases, leaves d empty
        EXPECT_TRUE(d.IsNull());
        EXPECT_EQ(d.Get(), nullptr);
        EXPECT_EQ(object->RefCount(), 1u);
        EXPECT_EQ(Counted::destroyed, 0);
    }
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(SmartPointer, ObjectWithoutInterfaceGivesAnEmptyHolder)
{
    Plain p;
    // The holder stays empty, so it will not try to release an object that lives on the stack.
    SmartPointer<Plain> holder(&p);
    EXPECT_TRUE(holder.IsNull());
    SmartPointer<Counted> none(nullptr);
    EXPECT_TRUE(none.IsNull());
}

TEST(SmartPointer, CastToReachesTheDerivedClassOnly)
{
    Counted::destroyed = 0;
    SmartPointer<Counted> base(new CountedChild);
    SmartPointer<CountedChild> child;
    EXPECT_TRUE(base.CastTo(child));
    EXPECT_EQ(static_cast<Counted *>(child.Get()), base.Get());
    EXPECT_EQ(base->RefCount(), 2u);

    SmartPointer<Counted> plainBase(new Counted);
    // Preset to a valid object so that a failed cast can be seen to leave its target as it was.
    SmartPointer<CountedChild> untouched = child;
    EXPECT_FALSE(plainBase.CastTo(untouched));
    EXPECT_EQ(untouched.Get(), child.Get());
    // child, untouched and base share one object, which dies with the last of the three resets;
    // plainBase held the second, hence 2.
    untouched.Reset();
    child.Reset();
    base.Reset();
    plainBase.Reset();
    EXPECT_EQ(Counted::destroyed, 2);
}

TEST(Array, InvalidIndexThrowsWithTheSystemsText)
{
    Array<void *> a;
    EXPECT_EQ(a.Add(nullptr), 0);
    EXPECT_EQ(a.Add(&a), 1);
    // With two elements the valid indexes are 0 and 1, so -1 and 2 are the nearest wrong ones on
    // either side.
    for (int32_t bad : {-1, 2}) {
        try {
            a.Get(bad);
            ADD_FAILURE() << bad;
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Invalid Index");
        }
    }
    EXPECT_THROW(a.Set(-1, nullptr), std::out_of_range);
    // Index 5 is not kept: the element lands at position 2, right behind the others. Only a
    // negative index throws in Set.
    a.Set(5, &a); // past the end appends
    EXPECT_EQ(a.Count(), 3);
    a.RemoveAt(0);
    // An index past the end is ignored here, so of the two removals only the first lowers the
    // count from 3 to 2.
    a.RemoveAt(9);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Get(0), &a);
}
