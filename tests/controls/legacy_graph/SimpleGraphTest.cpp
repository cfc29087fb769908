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

namespace {

// A shown graph of 420 x 300 with the sets added by `fill`.
template <typename F> std::unique_ptr<TSimpleGraph> Shown(F &&fill, int w = 420, int h = 300)
{
    auto g = std::make_unique<TSimpleGraph>();
    g->resize(w, h);
    g->show();
    fill(*g);
    g->Paint();
    return g;
}

bool Is(QRgb px, TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return qRed(px) == GetRValue(rgb) && qGreen(px) == GetGValue(rgb) && qBlue(px) == GetBValue(rgb);
}

// Share of the pixels of row y inside the plot that have colour c.
double RowShare(const TSimpleGraph &g, int y, TColor c)
{
    const TRect r = g.GetGraphRect();
    int n = 0;
    for (int x = r.Left + 1; x < r.Right - 1; ++x)
        n += Is(g.Picture().pixel(x, y), c);
    return static_cast<double>(n) / (r.Width() - 2);
}

void Save(const QImage &img, const char *name)
{
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir)
        img.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

TEST(SimpleGraphDraw, ScaleIndexTable)
{
    struct Case {
        float min, max, pixels;
        int want;
    } cases[] = {
        {0, 100, 300, 10},   // step 25 gives 75 pixels, step 50 would give 150
        {0, 0, 300, 15},     // no range
        {5, 5.00001f, 300, 15},
        {0, 1, 300, 4},      // step 0.2: 60 pixels
        {0, 0.1f, 300, 1},   // step 0.02: 60 pixels
        {0, 0.01f, 300, 0},  // already step 0.02 is 600 pixels
        {-15, 15, 250, 8},   // step 5: 42 pixels
        {0, 1e6f, 300, 15},  // no step is wide enough
        {0, 10000, 300, 15}, // step 1000: 30 pixels
        {0, 1000, 300, 13},  // step 250: 75 pixels, 500 would give 150
    };
    for (const Case &c : cases)
        EXPECT_EQ(TSimpleGraph::CalcScaleIndex(c.min, c.max, c.pixels), c.want) << c.min << ".." << c.max;
}

TEST(SimpleGraphDraw, ZeroLineIsSolidAndOtherStepsDotted)
{
    auto g = Shown([](TSimpleGraph &s) {
        std::vector<float> x, y;
        for (int i = 0; i <= 20; ++i) {
            x.push_back(static_cast<float>(i));
            y.push_back(i % 2 ? 15.0f : -15.0f); // steep lines only cross the rows
        }
        s.AddData(x.data(), y.data(), 21, clRed, 1, "Load", nullptr);
    });
    const TRect r = g->GetGraphRect();
    ASSERT_GT(r.Height(), 100);
    const int k = g->GetPrimaryScaleIndex();
    EXPECT_EQ(k, TSimpleGraph::CalcScaleIndex(-15, 15, static_cast<float>(r.Height())));
    auto rowOf = [&](double v) { return TSimpleGraph::Round(r.Bottom - r.Height() * (v + 15) / 30); };
    EXPECT_GT(RowShare(*g, rowOf(0), clBlack), 0.85);
    const double step = TSimpleGraph::ScaleSteps[k];
    const double dotted = RowShare(*g, rowOf(step), clBlack);
    EXPECT_GT(dotted, 0.3);
    EXPECT_LT(dotted, 0.65);
}

TEST(SimpleGraphDraw, LayoutReservesRoomOnlyForWhatIsShown)
{
    auto one = Shown([](TSimpleGraph &s) { Add(s, {0, 10}, {0, 100}, "Power"); });
    auto two = Shown([](TSimpleGraph &s) {
        Add(s, {0, 10}, {0, 100}, "Power");
        Add(s, {0, 10}, {0, 500}, "Torque", nullptr, clBlue);
    });
    auto titled = Shown([](TSimpleGraph &s) {
        s.SetTitle("Run 3");
        Add(s, {0, 10}, {0, 100}, "Power");
    });
    EXPECT_LT(two->GetGraphRect().Right, one->GetGraphRect().Right);
    EXPECT_EQ(two->GetGraphRect().Left, one->GetGraphRect().Left);
    EXPECT_GT(titled->GetGraphRect().Top, one->GetGraphRect().Top);
    // The second axis's labels start two pixels after the plot's pen.
    EXPECT_EQ(two->GetAxis(1)->LabelRect.Left, two->GetGraphRect().Right + 1 + 2);
    EXPECT_LT(two->GetAxis(0)->LabelRect.Right, two->GetGraphRect().Left);

    // Too small for its frame and margins: nothing is drawn.
    auto tiny = Shown([](TSimpleGraph &s) { Add(s, {0, 10}, {0, 100}, "Power"); }, 30, 20);
    EXPECT_TRUE(tiny->GetGraphRect().Width() < 1 || tiny->GetGraphRect().Height() < 1);
}

} // namespace

namespace {

// Three runs of a dyno pull: two power curves on one axis, torque on another.
std::unique_ptr<TSimpleGraph> DynoGraph()
{
    return Shown(
        [](TSimpleGraph &s) {
            s.SetTitle("Pull 3 vs baseline");
            s.SetXAxisName("Engine speed (rpm)");
            s.SetShowDataMarkers(true);
            s.SetDataMarkerRadius(2);
            std::vector<float> rpm, p1, p2, tq;
            for (int i = 0; i <= 12; ++i) {
                const float n = 2000.0f + 500.0f * i;
                rpm.push_back(n);
                const float t = 180 + 0.02f * (n - 2000) - 0.0000045f * (n - 2000) * (n - 2000);
                tq.push_back(t);
                p1.push_back(t * n / 9549.0f);
                p2.push_back(1.06f * t * n / 9549.0f);
            }
            s.AddData(rpm.data(), p1.data(), 13, clBlue, 1, "Power (kW)", nullptr);
            s.AddData(rpm.data(), p2.data(), 13, clRed, 2, "Power (kW)", nullptr);
            s.AddData(rpm.data(), tq.data(), 13, 0x008000, 1, "Torque (Nm)", nullptr);
        },
        560, 380);
}

TEST(SimpleGraphDraw, ThreeDataSetsPicture)
{
    auto g = DynoGraph();
    const TRect r = g->GetGraphRect();
    ASSERT_GT(r.Width(), 300);
    int blue = 0, red = 0, green = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            const QRgb p = g->Picture().pixel(x, y);
            blue += Is(p, clBlue);
            red += Is(p, clRed);
            green += Is(p, 0x008000);
        }
    EXPECT_GT(blue, 300);
    EXPECT_GT(red, 600);
    EXPECT_GT(green, 300);
    Save(g->Picture(), "simplegraph_three_sets");
}

} // namespace
