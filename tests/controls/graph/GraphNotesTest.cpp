#include <gtest/gtest.h>

#include <QImage>

#include "controls/graph/TAdvancedGraph.h"

namespace {

class GraphNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph.resize(800, 600);
        graph.SetNotesVisible(true);
        line = graph.AddLine();
        line->Pen.Color = 0x0000FF;
        graph.HoldUpdates = true;
        graph.SetXMin(1400);
        graph.SetXMax(1700);
        graph.SetYMin(0, 0);
        graph.SetYMax(0, 120);
        graph.HoldUpdates = false;
        line->AddPointData(1450, 60, 0);
        line->AddPointData(1523.5f, 98.25f, 0);
        line->AddPointData(1600, 70, 0);
        line->FindMinMax();
        graph.ShowLine(line->ID);
    }

    GdiNoteGroup &Group() { return *graph.NoteGroups[0]; }

    TAdvancedGraph graph;
    TLineData *line = nullptr;
};

} // namespace

TEST(GraphNoteText, CoordinateLineRoundsToThousandths)
{
    DataPoint p;
    p.X = 1523.5f;
    p.Y = 98.25f;
    EXPECT_EQ(GdiNote::CoordinateLine(p), "1523.5, 98.25");
    p.X = 98.7f; // not exact in single precision
    p.Y = -0.0004f;
    EXPECT_EQ(GdiNote::CoordinateLine(p), "98.7, 0");
}

TEST_F(GraphNotes, MaxBoxAppearsOnTheSecondPassCentredAboveItsPoint)
{
    // ShowLine laid out once: the box exists but has no image yet.
    ASSERT_EQ(Group().Count(), 1);
    EXPECT_TRUE(Group().Box(0).BoxImage.isNull());
    graph.DrawGraphs();
    const GdiNote &box = Group().Box(0);
    ASSERT_FALSE(box.BoxImage.isNull());
    EXPECT_EQ(box.NotePoint, &line->GetPointData()[1]);
    EXPECT_EQ(box.BoxRect.x(), box.Anchor.x() - box.BoxRect.width() / 2);
    EXPECT_EQ(box.BoxRect.y() + box.BoxRect.height(), box.Anchor.y() - 15);
    EXPECT_GT(box.BoxRect.width(), 40);

    // The box is drawn on the composed face: cream inside, above the point.
    graph.Paint();
    const TRect &pane = graph.PaneRect[0];
    const QRgb inside = graph.Buffer.Image().pixel(pane.Left + box.BoxRect.x() + box.BoxRect.width() / 2,
                                                   pane.Top + box.BoxRect.y() + box.BoxRect.height() - 8);
    EXPECT_EQ(inside, qRgb(255, 251, 240));
}

TEST_F(GraphNotes, RepeatedPaintsDoNotDarkenTheShadow)
{
    graph.DrawGraphs();
    const GdiNote &box = Group().Box(0);
    const TRect &pane = graph.PaneRect[0];
    // A pixel of the translucent shadow along the box's bottom edge.
    const QPoint shadow(pane.Left + box.BoxRect.x() + box.BoxRect.width() / 2,
                        pane.Top + box.BoxRect.y() + box.BoxRect.height() - 2);
    graph.Paint();
    const QRgb first = graph.Buffer.Image().pixel(shadow);
    for (int i = 0; i < 5; ++i)
        graph.Paint();
    EXPECT_EQ(graph.Buffer.Image().pixel(shadow), first);
    EXPECT_LT(qGray(first), 255);
}

TEST_F(GraphNotes, MaxMovesOnePassLaterAndTheOldBoxGoes)
{
    graph.DrawGraphs();
    line->AddPointData(1650, 110, 0);
    line->FindMinMax();
    graph.DrawGraphs();
    // The new point got a box without an image; the old box stays this pass.
    ASSERT_EQ(Group().Count(), 2);
    EXPECT_EQ(Group().Box(1).NotePoint, &line->GetPointData()[3]);
    EXPECT_TRUE(Group().Box(1).BoxImage.isNull());
    // Next pass: the new box shows and the old one, whose point lost its note, goes.
    graph.DrawGraphs();
    ASSERT_EQ(Group().Count(), 1);
    EXPECT_EQ(Group().Box(0).NotePoint, &line->GetPointData()[3]);
    EXPECT_FALSE(Group().Box(0).BoxImage.isNull());
}

TEST_F(GraphNotes, DraggedBoxKeepsItsOffsetAndFarPointerReleasesIt)
{
    graph.DrawGraphs();
    GdiNote &box = Group().Box(0);
    const QPoint c = box.BoxRect.center();
    EXPECT_TRUE(Group().HitTest(c.x(), c.y()));
    Group().MouseDown(TMouseButton::mbLeft, 0, c.x(), c.y());
    EXPECT_TRUE(box.Dragging);
    EXPECT_TRUE(Group().MouseMove(0, c.x() + 40, c.y()));
    Group().MouseUp(TMouseButton::mbLeft, 0, c.x() + 40, c.y());
    EXPECT_FALSE(box.Dragging);
    const int offset = box.BoxRect.x() - box.Anchor.x();

    // The point moves with new data (a wider X range): the box follows, offset kept.
    graph.SetXMax(1800);
    graph.DrawGraphs();
    EXPECT_EQ(box.BoxRect.x() - box.Anchor.x(), offset);

    // A pointer more than 199 pixels from the box centre lets go.
    const QPoint c2 = box.BoxRect.center();
    Group().MouseDown(TMouseButton::mbLeft, 0, c2.x(), c2.y());
    EXPECT_FALSE(Group().MouseMove(0, c2.x() + 250, c2.y()));
    EXPECT_FALSE(box.Dragging);
}

TEST_F(GraphNotes, RemovingTheLineRemovesItsBoxes)
{
    graph.DrawGraphs();
    ASSERT_EQ(Group().Count(), 1);
    EXPECT_TRUE(graph.RemoveLine(line->ID));
    EXPECT_EQ(Group().Count(), 0);
    graph.DrawGraphs();
    graph.Paint();
}
