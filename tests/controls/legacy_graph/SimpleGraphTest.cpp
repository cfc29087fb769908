#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "controls/legacy_graph/SimpleGraph.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

int Add(TSimpleGraph &g, std::vector<float> x, std::vector<float> y, const std::string &axis, void *user = nullptr,
        TColor colour = clRed)
{
    return g.AddData(x.data(), y.data(), static_cast<int>(x.size()), colour, 1, axis, user);
}

int AddBounded(TSimpleGraph &g, std::vector<float> x, std::vector<float> y, const std::string &axis, float max,
               float min)
{
    return g.AddData(x.data(), y.data(), static_cast<int>(x.size()), clBlue, 1, axis, nullptr, max, min);
}

TEST(SimpleGraph, AxesAreSharedByExactNameAndFixedBoundsKeepOrder)
{
    TSimpleGraph g;
    Add(g, {0, 1}, {1, 2}, "Power");
    Add(g, {0, 1}, {1, 2}, "power");
    Add(g, {0, 1}, {3, 4}, "Power");
    ASSERT_EQ(g.AxisCount(), 2);
    EXPECT_EQ(g.GetAxis(0)->UseCount, 2);
    EXPECT_EQ(g.GetAxis(0)->AxisColor, clRed);

    // A bounded set replaces what came before it; later sets widen it.
    struct Case {
        bool boundedFirst;
        float max, min; // as handed to AddData
        float wantMin, wantMax;
    } cases[] = {
        {true, 100, 0, 0, 150},
        {false, 100, 0, 0, 100},
        {false, 0, 100, 0, 100}, // the bounds given the wrong way round
        {true, 0, 100, 0, 150},
    };
    for (const Case &c : cases) {
        TSimpleGraph h;
        if (c.boundedFirst)
            AddBounded(h, {0, 1}, {50, 60}, "Y", c.max, c.min);
        Add(h, {0, 1}, {20, 150}, "Y");
        if (!c.boundedFirst)
            AddBounded(h, {0, 1}, {50, 60}, "Y", c.max, c.min);
        const YAXIS &a = *h.GetAxis(0);
        EXPECT_EQ(a.DataMin, c.wantMin) << c.boundedFirst << " " << c.max;
        EXPECT_EQ(a.DataMax, c.wantMax) << c.boundedFirst << " " << c.max;
        EXPECT_EQ(a.DispMin, a.DataMin);
        EXPECT_EQ(a.DispMax, a.DataMax);
        EXPECT_LT(a.DispMin, a.DispMax);
    }

    TSimpleGraph flat;
    Add(flat, {0, 1, 2}, {5, 5, 5}, "Y");
    EXPECT_EQ(flat.GetAxis(0)->DataMin, 4);
    EXPECT_EQ(flat.GetAxis(0)->DataMax, 6);
}

TEST(SimpleGraph, DataBorderIsClampedAndSetsTheXRange)
{
    struct Case {
        int set, stored;
        float xmin, xmax;
    } cases[] = {{10, 10, -10, 110}, {50, 40, -40, 140}, {-5, 0, 0, 100}, {40, 40, -40, 140}, {25, 25, -25, 125}};
    TSimpleGraph g;
    EXPECT_EQ(g.GetDataBorder(), 10);
    EXPECT_EQ(g.GetXMin(), 0); // no data: 0..100
    EXPECT_EQ(g.GetXMax(), 100);
    Add(g, {0, 50, 100}, {1, 2, 3}, "Y");
    for (const Case &c : cases) {
        g.SetDataBorder(c.set);
        EXPECT_EQ(g.GetDataBorder(), c.stored) << c.set;
        EXPECT_FLOAT_EQ(g.GetXMin(), c.xmin) << c.set;
        EXPECT_FLOAT_EQ(g.GetXMax(), c.xmax) << c.set;
    }
    // Removing the data leaves the range until the next AddData.
    g.ClearData();
    EXPECT_FLOAT_EQ(g.GetXMin(), -25);
    Add(g, {0, 10}, {1, 2}, "Y");
    EXPECT_FLOAT_EQ(g.GetXMin(), -2.5f);
}

TEST(SimpleGraph, SetIdsAreNeverReusedSoRemoveDataRemovesOneSet)
{
    TSimpleGraph g;
    const int a = Add(g, {0, 1}, {1, 2}, "Y");
    const int b = Add(g, {0, 1}, {1, 2}, "Y");
    g.RemoveData(a);
    // An id taken from the count of sets would be the remaining set's id here.
    const int c = Add(g, {0, 1}, {1, 2}, "Y");
    EXPECT_NE(c, b);
    EXPECT_NE(c, a);
    g.RemoveData(c);
    ASSERT_EQ(g.DataSetCount(), 1);
    EXPECT_EQ(g.GetPointsByIndex(0)->SetID, b);

    int shared = 0, other = 0;
    TSimpleGraph h;
    Add(h, {0, 1}, {1, 2}, "Y", &other);
    for (int i = 0; i < 3; ++i)
        Add(h, {0, 1}, {1, 2}, "Z", &shared);
    h.RemoveData(static_cast<void *>(&shared));
    ASSERT_EQ(h.DataSetCount(), 1);
    EXPECT_EQ(h.GetPointsByIndex(0)->UserData, &other);
    // The axis stays, out of use.
    EXPECT_EQ(h.AxisCount(), 2);
    EXPECT_EQ(h.GetGraphedAxes().size(), 1u);
    EXPECT_EQ(h.GetPointsByIndex(1), nullptr);
}

TEST(SimpleGraph, ValueAtX)
{
    TSimpleGraph g;
    Add(g, {0, 10, 20, 20}, {1, 3, 7, 9}, "Y");
    struct Case {
        float x, want;
    } cases[] = {{0, 1}, {-0.1f, kInf}, {5, 2}, {10, 3}, {15, 5}, {20, 7}, {20.5f, kInf}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(g.GetValueAtX(c.x, 0), c.want) << c.x;
    EXPECT_EQ(g.GetValueAtX(5, 3), kInf);
}

TEST(SimpleGraph, RoundIsHalfAwayFromZero)
{
    struct Case {
        double v;
        int want;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {0, 0}, {-0.4, 0}, {47.6, 48}};
    for (const Case &c : cases)
        EXPECT_EQ(TSimpleGraph::Round(c.v), c.want) << c.v;
}

} // namespace
