// The histogram table's arithmetic: the header step of an axis and its combo
// entries, the first header, which header a value belongs to under the
// percent band, the two-decimal rounding and the size of an axis.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "views/HistogramTable.h"

using namespace HistogramTable;

// The argument is a tenth of the axis range, so 0..100 asks with 10. 10 is itself a candidate but
// not strictly above the spacing, so 25 is taken, in the middle of its two neighbours on each
// side. The outermost values, such as 0.025 or 10000000, appear as neighbours but are not picked
// as a step: 0.0 gives 0.1, and 5e6 goes straight to 1e8, which then fills the five entries.
TEST(HistogramTable, ChooseStepTakesTheFirstCandidateAboveTheSpacingWithItsNeighbours)
{
    struct Case {
        double x;
        double step;
        std::array<std::string, 5> entries;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case &c : {
             Case{10.0, 25.0, {"5", "10", "25", "50", "100"}},       // range 0..100
             Case{0.8, 1.0, {"0.25", "0.5", "1", "2.5", "5"}},        // range 0..8
             Case{0.03, 0.1, {"0.025", "0.05", "0.1", "0.25", "0.5"}}, // range 0..0.3
             Case{0.1, 0.25, {"0.05", "0.1", "0.25", "0.5", "1"}},     // strictly above
             Case{0.0, 0.1, {"0.025", "0.05", "0.1", "0.25", "0.5"}},  // a single value
             Case{-inf, 0.1, {"0.025", "0.05", "0.1", "0.25", "0.5"}},
             Case{4e6, 5e6, {"1000000", "2500000", "5000000", "10000000", "25000000"}},
             Case{5e6, 1e8, {"100000000", "100000000", "100000000", "100000000", "100000000"}},
             Case{1e299, 1e8, {"100000000", "100000000", "100000000", "100000000", "100000000"}},
         }) {
        const StepChoice choice = ChooseStep(c.x);
        EXPECT_DOUBLE_EQ(choice.step, c.step) << "x = " << c.x;
        EXPECT_EQ(choice.entries, c.entries) << "x = " << c.x;
    }
}

// Steps from 5 up are aligned: 37.6 truncates to 37, and 37 less its remainder 2 by 5 is 35.
// Smaller steps keep the 37. Truncation goes towards zero, so with a negative minimum the first
// header lies above it: -12.3 becomes -12 and then -10.
TEST(HistogramTable, FirstHeaderValueTruncatesAndAlignsLargeStepsToTheirMultiple)
{
    struct Case {
        double step, minimum, first;
    };
    for (const Case &c : {Case{25, 37.6, 25}, Case{2.5, 37.6, 37}, Case{5, 37.6, 35}, Case{4.9, 37.6, 37},
                          Case{5, -12.3, -10}, Case{0.1, 0.05, 0}, Case{0.1, -0.7, 0}, Case{1e8, 3e8 + 5, 3e8},
                          Case{25, 0, 0}}) {
        EXPECT_DOUBLE_EQ(FirstHeaderValue(c.step, c.minimum), c.first) << c.step << " " << c.minimum;
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FirstHeaderValue(25, inf), inf) << "no remainder of an infinite minimum";
}

TEST(HistogramTable, FindCellPlacesByThePercentBandAroundEachHeader)
{
    const Headers tens = ParseHeaders({"10", "20", "30"});
    struct Case {
        double value;
        int percent;
        int cell;
    };
    for (const Case &c : {
             Case{14.5, 90, 1}, Case{15.5, 90, 2}, Case{15.0, 90, kNotPlaced}, Case{15.0, 100, 2},
             Case{14.9, 100, 1}, Case{10.0, 90, 1}, Case{20.0, 10, 2}, Case{30.0, 90, 3},
             Case{30.01, 100, kNotPlaced}, Case{9.99, 100, kNotPlaced}, Case{25.0, 50, kNotPlaced},
             Case{22.5, 50, 2}, Case{27.5, 50, 3}, Case{std::nan(""), 100, kNotPlaced},
             Case{std::numeric_limits<double>::lowest(), 100, kNotPlaced},
         }) {
        EXPECT_EQ(FindCell(c.value, tens, c.percent), c.cell) << c.value << " at " << c.percent << "%";
    }
}

TEST(HistogramTable, AHeaderThatIsNoNumberEndsTheSearchOnceItIsReached)
{
    // Parsing stops at the first text that is no number, so the 30 behind the gap is not kept,
    // though it would parse.
    const Headers gap = ParseHeaders({"10", "", "30"});
    EXPECT_TRUE(gap.endsInBadText);
    EXPECT_EQ(gap.values.size(), 1u);
    EXPECT_EQ(FindCell(10.0, gap, 90), 1) << "found before the bad header";
    EXPECT_EQ(FindCell(25.0, gap, 90), kBadHeader);
    EXPECT_EQ(FindCell(5.0, gap, 90), kBadHeader) << "the search goes on to header 2";
    EXPECT_EQ(FindCell(5.0, ParseHeaders({"x"}), 90), kBadHeader);
    EXPECT_EQ(FindCell(5.0, ParseHeaders({}), 90), kNotPlaced) << "no headers at all";
}

TEST(HistogramTable, RoundTo2RoundsHalfAwayFromZeroAndPassesWhatCannotScale)
{
    EXPECT_DOUBLE_EQ(RoundTo2(1.234), 1.23);
    EXPECT_DOUBLE_EQ(RoundTo2(-1.236), -1.24);
    // 0.125 is exact in binary, so 12.5 is a true half and shows the direction of the rounding.
    EXPECT_DOUBLE_EQ(RoundTo2(0.125), 0.13);
    EXPECT_DOUBLE_EQ(RoundTo2(-0.125), -0.13);
    EXPECT_DOUBLE_EQ(RoundTo2(1e300), 1e300);
    // Times 100 this overflows, so it has to come back unchanged and not as an infinity.
    EXPECT_DOUBLE_EQ(RoundTo2(std::numeric_limits<double>::lowest()), std::numeric_limits<double>::lowest());
    EXPECT_TRUE(std::isnan(RoundTo2(std::nan(""))));
}

TEST(HistogramTable, GridLinesAreBoundedAndNeedAFiniteRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double minimum, maximum, step;
        int lines;
    };
    // Lines are the range over the step plus 4, header line included: 100 / 25 + 4 = 8. The sum is
    // capped at 500. A reversed or infinite range and a zero or NaN step leave the header line
    // alone, which is 1.
    for (const Case &c : {Case{0, 100, 25, 8}, Case{5, 5, 0.1, 4}, Case{0, 8, 1, 12}, Case{0, 1e300, 1e8, 500},
                          Case{0, 1e9, 1e8, 14}, Case{inf, -inf, 0.1, 1}, Case{0, inf, 1e8, 1},
                          Case{0, 10, 0, 1}, Case{10, 0, 1, 1}, Case{0, 10, std::nan(""), 1}}) {
        EXPECT_EQ(GridLines(c.minimum, c.maximum, c.step), c.lines) << c.minimum << ".." << c.maximum;
    }
}
