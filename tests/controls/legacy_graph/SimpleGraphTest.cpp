#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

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
    const int only = Add(g, {0, 10}, {1, 2}, "Y");
    EXPECT_FLOAT_EQ(g.GetXMin(), -2.5f);
    g.RemoveData(only);
    EXPECT_EQ(g.DataSetCount(), 0);
    EXPECT_FLOAT_EQ(g.GetXMin(), -2.5f);
    EXPECT_FLOAT_EQ(g.GetXMax(), 12.5f);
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

    // Two samples at one X leave no span to interpolate over: the later one's value.
    Add(g, {5, 5, 10}, {1, 2, 3}, "Y");
    EXPECT_EQ(g.GetValueAtX(5, 1), 2);
    EXPECT_FLOAT_EQ(g.GetValueAtX(7.5f, 1), 2.5f);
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

namespace {

// Where the graph places point i of set s (unrounded, as the hit tests do).
QPointF PlaceOf(const TSimpleGraph &g, int s, int i)
{
    const TRect r = g.GetGraphRect();
    const TGraphPoints &p = *g.GetPointsByIndex(s);
    const YAXIS &a = *g.GetAxis(p.AxisIndex);
    return QPointF(r.Width() * (p.XData[i] - g.GetXMin()) / (g.GetXMax() - g.GetXMin()) + r.Left,
                   r.Bottom - r.Height() * (p.YData[i] - a.DispMin) / (a.DispMax - a.DispMin));
}

TEST(SimpleGraphPointer, TrackingFollowsThePointerAndForgetsRemovedSets)
{
    auto g = DynoGraph();
    const QImage before = g->Picture().copy();
    const QPoint at = PlaceOf(*g, 2, 4).toPoint();
    QTest::mouseMove(g.get(), at + QPoint(30, 30));
    QTest::mouseMove(g.get(), at);
    EXPECT_EQ(g->GetHotSet(), 2);
    EXPECT_EQ(g->GetHotPoint(), 4);
    EXPECT_NE(g->Picture(), before); // the call-out shows
    Save(g->Picture(), "simplegraph_callout");

    // 9.9 pixels away still tracks; 10 or more does not.
    const QPointF exact = PlaceOf(*g, 2, 4);
    EXPECT_EQ(g->GetDataAt(TSimpleGraph::Round(exact.x()), TSimpleGraph::Round(exact.y() - 9.4)).second, 4);
    EXPECT_EQ(g->GetDataAt(TSimpleGraph::Round(exact.x()), TSimpleGraph::Round(exact.y() - 10.6)).first, -1);

    // Removing an earlier set keeps the tracked point on its own set...
    TSimpleGraph &s = *g;
    s.DeleteGraphPoint(0);
    EXPECT_EQ(s.GetHotSet(), 1);
    EXPECT_EQ(s.GetHotPoint(), 4);
    // ...removing its set forgets it, so nothing else is marked or dragged.
    s.DeleteGraphPoint(1);
    EXPECT_EQ(s.GetHotSet(), -1);
    EXPECT_EQ(s.GetHotPoint(), -1);
}

TEST(SimpleGraphPointer, DragChangesTheValueWithinTheAxisAndTheHandlerCanVeto)
{
    auto g = Shown([](TSimpleGraph &s) {
        s.SetTrackData(true);
        Add(s, {0, 10, 20}, {0, 12.4f, 100}, "Boost");
    });
    const TRect r = g->GetGraphRect();
    int calls = 0;
    bool veto = false;
    g->OnCanDragDataPoint = [&](QObject *sender, int line, int point, float &v) {
        ++calls;
        EXPECT_EQ(sender, g.get());
        EXPECT_EQ(line, 0);
        EXPECT_EQ(point, 1);
        if (veto)
            v = g->GetPointsByIndex(0)->YData[1];
    };
    const QPoint at = PlaceOf(*g, 0, 1).toPoint();
    QTest::mouseMove(g.get(), at + QPoint(1, 1));
    QTest::mouseMove(g.get(), at);
    ASSERT_EQ(g->GetHotPoint(), 1);
    QTest::mousePress(g.get(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(g->IsDragging());
    const float *y = &g->GetPointsByIndex(0)->YData[1];

    // A place worth 47.6 stores 48, the top the maximum, beyond the bottom the minimum.
    const int y476 = r.Top + TSimpleGraph::Round(r.Height() * (100 - 47.6) / 100);
    QTest::mouseMove(g.get(), QPoint(at.x(), y476));
    EXPECT_NEAR(*y, 48, 1);
    EXPECT_EQ(*y, std::round(*y));
    QTest::mouseMove(g.get(), QPoint(at.x(), r.Top));
    EXPECT_EQ(*y, 100);
    QTest::mouseMove(g.get(), QPoint(at.x(), r.Bottom + 40));
    EXPECT_EQ(*y, 0);

    veto = true;
    const QImage held = g->Picture().copy();
    QTest::mouseMove(g.get(), QPoint(at.x(), r.Top + r.Height() / 2));
    EXPECT_EQ(*y, 0);
    EXPECT_EQ(g->Picture(), held);
    EXPECT_EQ(calls, 4);

    QTest::mouseRelease(g.get(), Qt::LeftButton, {}, QPoint(at.x(), r.Top + r.Height() / 2));
    EXPECT_FALSE(g->IsDragging());
    // The axis range was left as it was.
    EXPECT_EQ(g->GetAxis(0)->DataMax, 100);
}

TEST(SimpleGraphPointer, ClickOnAnotherAxisBringsItToTheFront)
{
    auto g = Shown([](TSimpleGraph &s) {
        Add(s, {0, 10}, {0, 100}, "Power");
        Add(s, {0, 10}, {0, 500}, "Torque", nullptr, clBlue);
    });
    const TRect plot = g->GetGraphRect();
    const TRect lr = g->GetAxis(1)->LabelRect;
    ASSERT_GT(lr.Left, plot.Right);
    // A click on the plot changes nothing.
    QTest::mouseClick(g.get(), Qt::LeftButton, {}, QPoint((plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2));
    EXPECT_EQ(g->GetGraphedAxes().front().first, 0);

    QTest::mouseClick(g.get(), Qt::LeftButton, {}, QPoint((lr.Left + lr.Right) / 2, (lr.Top + lr.Bottom) / 2));
    ASSERT_EQ(g->GetGraphedAxes().front().first, 1);
    // Torque's labels now sit left of the plot, Power's right of it.
    EXPECT_LT(g->GetAxis(1)->LabelRect.Right, g->GetGraphRect().Left);
    EXPECT_GT(g->GetAxis(0)->LabelRect.Left, g->GetGraphRect().Right);
    // The grid follows the front axis: 0..500 takes a step of its own.
    EXPECT_EQ(g->GetPrimaryScaleIndex(),
              TSimpleGraph::CalcScaleIndex(0, 500, static_cast<float>(g->GetGraphRect().Height())));
    Save(g->Picture(), "simplegraph_torque_front");
}

TEST(SimpleGraphPointer, ChannelHitOnTheSegmentAndAcrossAGap)
{
    auto g = Shown([&](TSimpleGraph &s) {
        s.SetDataBorder(0);
        Add(s, {0, 100}, {50, 50}, "Flat");
    });
    // Bring the flat line onto a whole pixel row: its axis spans the plot's height.
    const int h = g->GetGraphRect().Height();
    TGraphPoints &flat = *g->GetPointsByIndex(0);
    flat.BoundMax = static_cast<float>(h);
    flat.BoundMin = 0;
    flat.YData = {static_cast<float>(h / 2), static_cast<float>(h / 2)};
    g->SetAxisBounds(0);
    g->Paint();
    const TRect r = g->GetGraphRect();
    ASSERT_EQ(r.Height(), h);
    const QPointF a = PlaceOf(*g, 0, 0), b = PlaceOf(*g, 0, 1);
    const int row = r.Bottom - h / 2;
    ASSERT_EQ(a.y(), row);
    const int x = static_cast<int>((a.x() + b.x()) / 2);
    EXPECT_EQ(g->GetChannelAt(x, row), 0); // exactly on the segment
    ASSERT_NE(g->GetHitInfo(), nullptr);
    EXPECT_NEAR(g->GetHitInfo()->YValue, h / 2, 0.01);
    EXPECT_NEAR(g->GetHitInfo()->XValue, 100.0 * (x - a.x()) / (b.x() - a.x()), 0.01);
    EXPECT_EQ(g->GetChannelAt(x, row - 5), 0);
    EXPECT_EQ(g->GetHitChannel(), 0);
    EXPECT_EQ(g->GetChannelAt(x, row - 7), -1);
    EXPECT_EQ(g->GetHitChannel(), -1);
    EXPECT_EQ(g->GetHitInfo(), nullptr);

    // Across the gap the segment runs from the first point to the third, and
    // takes its values from them.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto gap = Shown([&](TSimpleGraph &s) {
        s.AddData(std::vector<float>{100000, 100001, 100002}.data(), std::vector<float>{0, nan, 100}.data(), 3, clBlue,
                  1, "Rise", nullptr, 100, 0);
    });
    const QPointF p = (PlaceOf(*gap, 0, 0) + PlaceOf(*gap, 0, 2)) / 2;
    ASSERT_EQ(gap->GetChannelAt(TSimpleGraph::Round(p.x()), TSimpleGraph::Round(p.y())), 0);
    const TSimpleGraphHit &hit = *gap->GetHitInfo();
    EXPECT_NEAR(hit.XValue, 100001, 0.5);
    EXPECT_NEAR(hit.YValue, 50, 2);
    EXPECT_EQ(hit.XText.substr(0, 6), "100001");
    EXPECT_EQ(hit.XText.size(), 10u); // "100001.xxx": ten characters and more fit
    EXPECT_EQ(hit.YText.substr(0, 2), std::to_string(static_cast<int>(hit.YValue)).substr(0, 2));
}

// A graph whose data units are its pixels: X counts from the plot's left
// edge, Y from its bottom edge, so points land on whole pixels. A first set
// with no Y values holds the X range at the plot's width.
std::unique_ptr<TSimpleGraph> PixelGraph()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto g = Shown([&](TSimpleGraph &s) {
        s.SetDataBorder(0);
        s.AddData(std::vector<float>{0, 100}.data(), std::vector<float>{nan, nan}.data(), 2, clGray, 1, "Y", nullptr,
                  100, 0);
    });
    for (int pass = 0; pass < 2; ++pass) { // the labels' room may change once with the range
        const TRect r = g->GetGraphRect();
        TGraphPoints &frame = *g->GetPointsByIndex(0);
        frame.XData = {0, static_cast<float>(r.Width())};
        frame.BoundMax = static_cast<float>(r.Height());
        g->SetAxisBounds(0);
        g->SetScale();
        g->Paint();
    }
    return g;
}

// Adds a set in pixel units to a PixelGraph.
void AddPixels(TSimpleGraph &g, std::vector<float> x, std::vector<float> y)
{
    g.AddData(x.data(), y.data(), static_cast<int>(x.size()), clBlue, 1, "Y", nullptr,
              static_cast<float>(g.GetGraphRect().Height()), 0);
}

TEST(SimpleGraphPointer, TrackingReachesBelowTenPixelsAndTiesGoToTheEarlierPoint)
{
    auto g = PixelGraph();
    AddPixels(*g, {50, 80}, {50, 50});
    AddPixels(*g, {80}, {56});
    const TRect r = g->GetGraphRect();
    ASSERT_EQ(g->GetXMax(), r.Width());
    ASSERT_EQ(g->GetAxis(0)->DispMax, r.Height());
    auto at = [&](int x, int y) { return g->GetDataAt(r.Left + x, r.Bottom - y); };
    struct Case {
        int x, y;
        std::pair<int, int> want;
    } cases[] = {
        {50, 50, {1, 0}},  // on the point
        {57, 57, {1, 0}},  // 9.9 pixels away
        {56, 58, {-1, -1}}, // exactly 10 pixels away
        {50, 60, {-1, -1}},
        {80, 53, {1, 1}},  // as near to the later set's point: the earlier set wins
        {80, 54, {2, 0}},
        {65, 50, {-1, -1}}, // between two points, 15 pixels from each
    };
    for (const Case &c : cases)
        EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(SimpleGraphPointer, ChannelHitToleranceShrinksTowardsTheSegmentEnds)
{
    auto g = PixelGraph();
    AddPixels(*g, {100, 120, 140}, {100, 100, 120}); // 20 pixels flat, then a rise
    const TRect r = g->GetGraphRect();
    ASSERT_EQ(g->GetXMax(), r.Width());
    struct Case {
        int x, y; // in pixels from the plot's left and bottom
        bool hit;
        float wantX, wantY;
    } cases[] = {
        {110, 100, true, 110, 100}, // on the segment
        {110, 103, true, 110, 100}, // 3 pixels off level with its middle
        {110, 105, true, 110, 100},
        {110, 106, false, 0, 0},    // 6 pixels is too far
        {101, 104, true, 101, 100}, // a pixel from the end the tolerance is smaller...
        {101, 105, false, 0, 0},
        {100, 103, false, 0, 0},    // ...and level with the end nothing is left of it
        {100, 100, true, 100, 100}, // the end point itself lies on the segment
        {120, 100, true, 120, 100}, // so does the corner between the two segments
        {130, 110, true, 130, 110}, // on the rise
        {90, 100, false, 0, 0},     // beyond the line's start
    };
    for (const Case &c : cases) {
        const int got = g->GetChannelAt(r.Left + c.x, r.Bottom - c.y);
        EXPECT_EQ(got, c.hit ? 1 : -1) << c.x << "," << c.y;
        EXPECT_EQ(g->GetHitChannel(), got);
        if (!c.hit) {
            EXPECT_EQ(g->GetHitInfo(), nullptr);
            continue;
        }
        ASSERT_NE(g->GetHitInfo(), nullptr);
        EXPECT_NEAR(g->GetHitInfo()->XValue, c.wantX, 0.01) << c.x << "," << c.y;
        EXPECT_NEAR(g->GetHitInfo()->YValue, c.wantY, 0.01) << c.x << "," << c.y;
    }
}

// The left button is the graph's own: its clicks reach neither OnClick nor
// OnMouseUp. Other buttons' releases and double clicks reach the host.
TEST(SimpleGraphPointer, LeftButtonStaysWithTheGraphOtherButtonsReachTheHost)
{
    auto g = Shown([](TSimpleGraph &s) { Add(s, {0, 10}, {0, 100}, "Power"); });
    int clicks = 0, doubles = 0;
    std::vector<std::pair<Qt::MouseButton, QPoint>> ups;
    g->OnClick = [&](QObject *) { ++clicks; };
    g->OnDblClick = [&](QObject *sender) {
        EXPECT_EQ(sender, g.get());
        ++doubles;
    };
    g->OnMouseUp = [&](QObject *sender, Qt::MouseButton b, int x, int y) {
        EXPECT_EQ(sender, g.get());
        ups.emplace_back(b, QPoint(x, y));
    };
    QTest::mouseClick(g.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(ups.empty());
    QTest::mouseClick(g.get(), Qt::RightButton, {}, QPoint(120, 90));
    QTest::mouseClick(g.get(), Qt::MiddleButton, {}, QPoint(40, 30));
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0], std::make_pair(Qt::RightButton, QPoint(120, 90)));
    EXPECT_EQ(ups[1].first, Qt::MiddleButton);
    QTest::mouseDClick(g.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ups.size(), 2u);

    // Switching tracking on or off forgets the last line hit.
    const QPointF mid = (PlaceOf(*g, 0, 0) + PlaceOf(*g, 0, 1)) / 2;
    ASSERT_EQ(g->GetChannelAt(TSimpleGraph::Round(mid.x()), TSimpleGraph::Round(mid.y())), 0);
    ASSERT_NE(g->GetHitInfo(), nullptr);
    g->SetTrackData(true);
    EXPECT_EQ(g->GetHitInfo(), nullptr);
    EXPECT_EQ(g->GetHitChannel(), -1);
}

// A handler that takes the data away while a point is dragged ends the drag;
// the move that called it must not write into the freed set.
TEST(SimpleGraphPointer, DragHandlerThatRemovesTheDataEndsTheDrag)
{
    struct Case {
        bool clearAll; // else only the dragged set goes
    } cases[] = {{true}, {false}};
    for (const Case &c : cases) {
        auto g = Shown([](TSimpleGraph &s) {
            s.SetTrackData(true);
            Add(s, {0, 10, 20}, {0, 50, 100}, "Boost");
            Add(s, {0, 20}, {10, 20}, "Boost");
        });
        const QPoint at = PlaceOf(*g, 0, 1).toPoint();
        QTest::mouseMove(g.get(), at + QPoint(1, 1));
        QTest::mouseMove(g.get(), at);
        ASSERT_EQ(g->GetHotSet(), 0);
        QTest::mousePress(g.get(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(g->IsDragging());
        g->OnCanDragDataPoint = [&](QObject *, int, int, float &) {
            if (c.clearAll)
                g->ClearData();
            else
                g->DeleteGraphPoint(0);
        };
        QTest::mouseMove(g.get(), at + QPoint(0, 20));
        EXPECT_FALSE(g->IsDragging()) << c.clearAll;
        EXPECT_EQ(g->GetHotSet(), -1);
        EXPECT_EQ(g->DataSetCount(), c.clearAll ? 0 : 1);
        if (!c.clearAll)
            EXPECT_EQ(g->GetPointsByIndex(0)->YData, (std::vector<float>{10, 20})); // the other set is untouched
        QTest::mouseRelease(g.get(), Qt::LeftButton, {}, at + QPoint(0, 20));
    }
}

TEST(SimpleGraphPointer, CallOutInATinyPlotStillPaints)
{
    auto g = Shown(
        [](TSimpleGraph &s) {
            s.SetShowDataMarkers(true);
            Add(s, {0, 10}, {0, 100}, "P");
        },
        110, 85);
    // No place of the call-out's text lies more than 17.5 pixels from both the
    // top and the bottom of a plot this low, so the search finds none: it must
    // still end, and the ring still marks the point.
    ASSERT_GT(g->GetGraphRect().Width(), 0);
    ASSERT_LE(g->GetGraphRect().Height(), 35);
    const QImage before = g->Picture().copy();
    const QPoint at = PlaceOf(*g, 0, 0).toPoint();
    QTest::mouseMove(g.get(), at + QPoint(1, 0));
    QTest::mouseMove(g.get(), at);
    EXPECT_EQ(g->GetHotPoint(), 0); // and the paint came back
    EXPECT_NE(g->Picture(), before);
    Save(g->Picture(), "simplegraph_tiny_callout");
}

} // namespace

namespace {

TEST(SimpleGraphDraw, OddDataPaintsPromptlyAndLockUpdateHoldsThePicture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An axis with no valid value, one spanning a million million, a line with a gap.
    auto g = Shown([&](TSimpleGraph &s) {
        s.SetShowDataMarkers(true);
        Add(s, {0, 1, 2}, {nan, nan, nan}, "Empty");
        Add(s, {0, 1, 2}, {0, 1e12f, 5e11f}, "Huge", nullptr, clBlue);
        Add(s, {0, 1, 2}, {0, nan, 3}, "Huge", nullptr, clGreen);
    });
    EXPECT_GT(g->GetGraphRect().Width(), 0);
    const QPoint at = PlaceOf(*g, 1, 1).toPoint();
    QTest::mouseMove(g.get(), at + QPoint(1, 1));
    QTest::mouseMove(g.get(), at);
    EXPECT_EQ(g->GetHotSet(), 1);
    Save(g->Picture(), "simplegraph_odd_data");

    const QImage held = g->Picture().copy();
    g->SetLockUpdate(true);
    g->SetTitle("Held");
    EXPECT_EQ(g->Picture(), held);
    g->SetLockUpdate(false);
    EXPECT_NE(g->Picture(), held);
}

} // namespace

namespace {

// A parent whose picture tells every place apart: red grows with x, green with y.
class PlaceParent : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                p.fillRect(x, y, 1, 1, QColor(x % 256, y % 256, 90));
    }
};

} // namespace

// The parent's area behind the graph lands in the graph's canvas at its origin;
// the graph itself (a child of the parent) is not part of it; a clip region
// limits it; without a parent nothing is painted.
TEST(SimpleGraphDraw, DrawParentImagePaintsTheParentBehindTheControl)
{
    PlaceParent parent;
    parent.resize(300, 200);
    TSimpleGraph *g = new TSimpleGraph(&parent);
    g->setGeometry(60, 40, 120, 80);
    Add(*g, {0, 1, 2}, {1, 3, 2}, "Power");
    QImage back(120, 80, QImage::Format_ARGB32);
    back.fill(Qt::black);
    TCanvas c(&back);
    TSimpleGraph::DrawParentImage(g, nullptr, &c);
    for (const QPoint at : {QPoint(0, 0), QPoint(119, 79), QPoint(30, 50)})
        EXPECT_EQ(back.pixel(at), qRgb(60 + at.x(), 40 + at.y(), 90)) << at.x() << "," << at.y();

    QImage clipped(120, 80, QImage::Format_ARGB32);
    clipped.fill(Qt::black);
    TCanvas cc(&clipped);
    const QRegion left(0, 0, 60, 80);
    TSimpleGraph::DrawParentImage(g, &left, &cc);
    EXPECT_EQ(clipped.pixel(10, 10), qRgb(70, 50, 90));
    EXPECT_EQ(clipped.pixel(100, 10), qRgb(0, 0, 0));

    // The graph's background over the parent's picture, as a tuner would see it.
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir) {
        g->setGeometry(0, 0, 300, 200);
        QImage shot(300, 200, QImage::Format_ARGB32);
        TCanvas sc(&shot);
        TSimpleGraph::DrawParentImage(g, nullptr, &sc);
        shot.save(QString::fromLocal8Bit(dir) + "/simple_graph_parent_image.png");
        g->setGeometry(60, 40, 120, 80);
    }

    TSimpleGraph orphan;
    orphan.resize(50, 50);
    QImage none(50, 50, QImage::Format_ARGB32);
    none.fill(Qt::black);
    TCanvas nc(&none);
    TSimpleGraph::DrawParentImage(&orphan, nullptr, &nc);
    TSimpleGraph::DrawParentImage(nullptr, nullptr, &nc);
    TSimpleGraph::DrawParentImage(g, nullptr, nullptr);
    EXPECT_EQ(none.pixel(25, 25), qRgb(0, 0, 0));
}
