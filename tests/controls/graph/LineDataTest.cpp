#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/graph/LineData.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

int CountNotes(const TLineData &line, uint32_t id)
{
    int n = 0;
    for (const DataPoint &p : line.GetPointData())
        for (int i = 0; i < p.Notes.Count(); ++i)
            n += p.Notes.Get(i)->ID == id;
    return n;
}

const DataPoint &PointAt(const TLineData &line, size_t i)
{
    return line.GetPointData()[i];
}

bool HasMax(const DataPoint &p)
{
    for (int i = 0; i < p.Notes.Count(); ++i)
        if (p.Notes.Get(i)->ID == TLineData::kMaxNoteId && p.Notes.Get(i)->Text == "Max")
            return true;
    return false;
}

} // namespace

TEST(LineData, NewLineHasInfiniteExtremesAndAnEmptyList)
{
    TLineData line;
    EXPECT_EQ(line.XMin, kInf);
    EXPECT_EQ(line.XMax, -kInf);
    EXPECT_EQ(line.YMin, kInf);
    EXPECT_EQ(line.YMax, -kInf);
    EXPECT_TRUE(line.GetPointData().empty());
    EXPECT_EQ(line.GetBuffer(), 0u);

    // The list-taking constructor given no points holds an empty list too.
    TLineData empty(PointList{}, 5);
    EXPECT_TRUE(empty.GetPointData().empty());
    EXPECT_EQ(empty.GetNumData(), 0);
    EXPECT_FALSE(empty.HasExtremes());
}

TEST(LineData, FindMinMaxSkipsNonFinitePointsAndPutsMaxOnTheOldestHighest)
{
    TLineData line;
    line.AddPointData(1, 5, 0);
    line.AddPointData(std::nanf(""), 100, 0);
    line.AddPointData(2, 9, 0);
    line.AddPointData(3, kInf, 0);
    line.AddPointData(4, 9, 0);
    line.AddPointData(-1, 2, 0);
    line.FindMinMax();
    EXPECT_EQ(line.XMin, -1);
    EXPECT_EQ(line.XMax, 4);
    EXPECT_EQ(line.YMin, 2);
    EXPECT_EQ(line.YMax, 9);
    EXPECT_EQ(line.MaxYPoint.X, 2); // the older of the two points at 9
    EXPECT_TRUE(HasMax(PointAt(line, 2)));
    EXPECT_FALSE(HasMax(PointAt(line, 4)));
    EXPECT_EQ(CountNotes(line, TLineData::kMaxNoteId), 1);

    // Run again: still one "Max".
    line.FindMinMax();
    EXPECT_EQ(CountNotes(line, TLineData::kMaxNoteId), 1);

    // No finite point: no extremes, no "Max".
    TLineData bad;
    bad.AddPointData(kInf, 1, 0);
    bad.AddPointData(1, std::nanf(""), 0);
    bad.FindMinMax();
    EXPECT_EQ(bad.XMin, kInf);
    EXPECT_EQ(bad.YMax, -kInf);
    EXPECT_EQ(CountNotes(bad, TLineData::kMaxNoteId), 0);
}

TEST(LineData, LimitOf75KeepsTheNewestPointsAndMovesMax)
{
    TLineData line;
    line.SetBuffer(75);
    line.AddPointData(0, 50, 0, "first", 0); // oldest, also the highest
    for (int i = 1; i < 75; ++i)
        line.AddPointData(static_cast<float>(i), i == 10 ? 50.0f : 1.0f, 0);
    line.FindMinMax();
    ASSERT_EQ(line.GetPointData().size(), 75u);
    EXPECT_TRUE(HasMax(PointAt(line, 0)));

    line.AddPointData(75, 1, 0); // the 76th drops the oldest with its notes
    EXPECT_EQ(line.GetPointData().size(), 75u);
    EXPECT_EQ(PointAt(line, 0).X, 1);
    line.FindMinMax();
    EXPECT_TRUE(HasMax(PointAt(line, 9))); // the point at x = 10
    EXPECT_EQ(CountNotes(line, TLineData::kMaxNoteId), 1);

    line.SetNumData(1000);
    EXPECT_EQ(line.GetNumData(), 75);
}

TEST(LineData, NotesByCoordinatesAndId)
{
    TLineData line;
    line.AddPointData(1, 2, 0);
    line.AddPointData(3, 4, 0);
    int marker = 0;
    EXPECT_FALSE(line.AddNote(1, 3, "none", 7, &marker));
    EXPECT_EQ(PointAt(line, 0).Notes.Count(), 0);

    EXPECT_TRUE(line.AddNote(3, 4, "a", 7, &marker));
    EXPECT_TRUE(line.AddNote(3, 4, "b", 7, &marker));
    EXPECT_EQ(PointAt(line, 1).Notes.GetRenderedBy(), &marker);

    // A note added with id 0 gets a fresh identity, never 0 nor a reserved id.
    const uint32_t id = line.GetPointData()[0].Notes.Add("auto", 0);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(id < 0xFF000001u || id > 0xFF000004u);
    EXPECT_TRUE(line.ReplaceNote(id, "changed", nullptr));
    EXPECT_EQ(PointAt(line, 0).Notes.Get(0)->Text, "changed");

    // Both neighbouring notes with id 7 go.
    EXPECT_TRUE(line.RemoveNote(7, nullptr));
    EXPECT_EQ(PointAt(line, 1).Notes.Count(), 0);
    EXPECT_EQ(PointAt(line, 1).Notes.GetRenderedBy(), nullptr);
    EXPECT_FALSE(line.RemoveNote(7, nullptr));
    const uint32_t ids[] = {99, id};
    EXPECT_TRUE(line.RemoveNotes(ids, 2, nullptr));
    EXPECT_EQ(PointAt(line, 0).Notes.Count(), 0);
}

TEST(LineData, ClearKeepsExtremesUntilTheNextFindMinMax)
{
    TLineData line;
    line.AddPointData(1, 2, 0);
    line.AddPointData(5, 8, 0);
    line.SetNumData(2);
    line.ClearPointData();
    EXPECT_EQ(line.XMax, 5);
    line.FindMinMax();
    EXPECT_EQ(line.XMax, -kInf);
}

// A rescale finds the extremes of every line again; a line whose "Max" already
// stands where it belongs keeps its revision, so what was drawn of it is not
// walked again. A change of the points still moves "Max".
TEST(LineData, FindMinMaxWithNothingToMoveKeepsTheRevision)
{
    TLineData line;
    for (int i = 0; i < 10; ++i)
        line.AddPointData(static_cast<float>(i), static_cast<float>(i % 4), 0);
    line.AddPointData(10, std::nanf(""), 0, "a note of the user", 0);
    line.FindMinMax();
    const uint64_t found = line.Revision();
    line.FindMinMax();
    EXPECT_EQ(line.Revision(), found) << "nothing moved";
    EXPECT_TRUE(HasMax(PointAt(line, 3)));
    EXPECT_EQ(CountNotes(line, TLineData::kMaxNoteId), 1);
    EXPECT_EQ(PointAt(line, 10).Notes.Count(), 1) << "the user's note stays";

    line.GetPointData()[7].Y = 8;
    line.FindMinMax();
    EXPECT_TRUE(HasMax(PointAt(line, 7)));
    EXPECT_FALSE(HasMax(PointAt(line, 3)));
    EXPECT_EQ(CountNotes(line, TLineData::kMaxNoteId), 1);

    // "Max" behind a note of the user's on the same point is put back last.
    TLineData noted;
    noted.AddPointData(0, 1, 0);
    noted.AddPointData(1, 5, 0);
    noted.FindMinMax();
    noted.AddNote(1, 5, "after Max", 0, nullptr);
    const uint64_t before = noted.Revision();
    noted.FindMinMax();
    EXPECT_NE(noted.Revision(), before);
    ASSERT_EQ(PointAt(noted, 1).Notes.Count(), 2);
    EXPECT_EQ(PointAt(noted, 1).Notes.Get(0)->Text, "after Max");
    EXPECT_EQ(PointAt(noted, 1).Notes.Get(1)->ID, TLineData::kMaxNoteId);
}

// Points copied with their notes keep them apart: a copy's note edits leave
// the original's list alone.
TEST(LineData, CopiedPointsOwnTheirNotes)
{
    DataPoint a;
    a.Notes.Add("first", 7);
    a.Notes.SetRenderedBy(&a);
    DataPoint b = a;
    EXPECT_EQ(b.Notes.Count(), 1);
    EXPECT_EQ(b.Notes.GetRenderedBy(), &a);
    b.Notes.ReplaceText(7, "changed");
    EXPECT_EQ(a.Notes.Get(0)->Text, "first");
    DataPoint empty;
    b = empty;
    EXPECT_EQ(b.Notes.Count(), 0);
    EXPECT_EQ(b.Notes.GetRenderedBy(), nullptr);
    EXPECT_EQ(a.Notes.Count(), 1);
    empty.Notes.SetRenderedBy(nullptr);
    EXPECT_EQ(empty.Notes.GetRenderedBy(), nullptr);
}
