#include <gtest/gtest.h>

#include "controls/classic/KVLeaderBoard.h"
#include "platform/canvas/CanvasRecording.h"

TEST(ClassicLeaderBoard, LayoutOfTheInitialBoard)
{
    TKVLeaderBoard b;
    const TKVLeaderBoard::Layout l = b.ComputeLayout();
    EXPECT_EQ(l.Content, Rect(3, 2, 147, 98));
    EXPECT_EQ(l.Header, Rect(3, 2, 147, 11));
    EXPECT_EQ(l.Title, Rect(3, 12, 147, 20));
    EXPECT_EQ(l.Message, Rect(3, 90, 147, 98));
    EXPECT_EQ(l.Places, Rect(3, 20, 147, 90));
    ASSERT_EQ(l.Rows.size(), 5u);
    EXPECT_EQ(l.Rows[0].Row, Rect(3, 20, 147, 34));
    EXPECT_EQ(l.Rows[0].Name, Rect(17, 20, 103, 27));
    EXPECT_EQ(l.Rows[0].Rank, Rect(3, 20, 17, 27));
    EXPECT_EQ(l.Rows[0].Score, Rect(103, 20, 147, 27));
    EXPECT_EQ(l.Rows[0].Desc, Rect(17, 27, 147, 33));
    EXPECT_EQ(l.Rows[4].Row, Rect(3, 76, 147, 90));
}

TEST(ClassicLeaderBoard, OnlyNamedPlacesAreDrawn)
{
    TKVLeaderBoard b;
    b.resize(400, 300);
    b.SetTitle("");
    CanvasRecording rec;
    b.SetPlaceData(1, "", "Hidden Motors", "512", "hp"); // no name: nothing of it is drawn
    EXPECT_EQ(rec.Count("TextOut", &b.Cache().Image()), 0);
    rec.Clear();
    b.SetPlaceData(0, "A. Tuner", "Fast Garage", "498", "hp");
    EXPECT_EQ(rec.Count("TextOut", &b.Cache().Image()), 4); // rank, name, score, description
    rec.Clear();
    b.SetPlaceData(5, "Out of range", "", "1", "hp"); // index equal to NumPlaces
    EXPECT_EQ(rec.Count("TextOut"), 0);
    EXPECT_EQ(b.GetPlaceName(5), "");
    EXPECT_EQ(b.GetPlaceName(0), "A. Tuner");
    // A place drawn into any row: its four texts, each inside its box.
    {
        TBitmap other(200, 40);
        CanvasRecording one;
        b.DrawPlace(0, other.Canvas(), Rect(0, 0, 200, 40));
        EXPECT_EQ(one.Count("TextOut", &other.Image()), 4);
        one.Clear();
        b.DrawPlace(1, other.Canvas(), Rect(0, 0, 200, 40)); // no name
        b.DrawPlace(-1, other.Canvas(), Rect(0, 0, 200, 40));
        EXPECT_EQ(one.Count("TextOut", &other.Image()), 0);
    }
    b.SetNumPlaces(3); // the places start empty again
    EXPECT_EQ(b.GetPlaceName(0), "");
    b.SetNumPlaces(0);
    EXPECT_EQ(b.GetNumPlaces(), 3);
}

TEST(ClassicLeaderBoard, TitleFontShowsOnlyAtTheNextRebuild)
{
    TKVLeaderBoard b;
    b.DrawCacheBmp();
    CanvasRecording rec;
    TFont f;
    f.SetColor(clYellow);
    b.SetFontTitle(f);
    EXPECT_EQ(rec.Calls().size(), 0u);
    b.SetFontHeader(f);
    EXPECT_GT(rec.Calls().size(), 0u);
}

TEST(ClassicLeaderBoard, TextsFitTheirBoxesAndGrowWithTheBoard)
{
    TBitmap bmp(10, 10);
    TCanvas &c = bmp.Canvas();
    const int small = TKVLeaderBoard::CalcMaxFontSize(c, "Title", 9, 144);
    EXPECT_LT(c.TextHeight("Title"), 9);
    const int large = TKVLeaderBoard::CalcMaxFontSize(c, "Title", 30, 480);
    EXPECT_GT(large, small);
    // Too wide: shrunk until the text and a twentieth of it fit, down to 1.
    TKVLeaderBoard::CalcMaxFontSize(c, "A very long name for a small box", 30, 100);
    const int w = c.TextWidth("A very long name for a small box");
    EXPECT_LE(w + w / 20, 100);
    EXPECT_EQ(TKVLeaderBoard::CalcMaxFontSize(c, "Wide", 30, 0), 1);
}

TEST(ClassicLeaderBoard, FontSearchEndsWhenSizesSnap)
{
    // A font that stops growing at 12 pixels: the box is never reached, the
    // search used to run on for ever.
    auto height = [](int size) { return std::min(size, 12); };
    auto width = [](int size) { return size; };
    const int size = TKVLeaderBoard::FitFontSize(height, width, 50, 1000);
    EXPECT_GE(size, 11);
    EXPECT_LE(size, 16);
    // The ordinary case: the largest size whose height stays below the box.
    EXPECT_EQ(TKVLeaderBoard::FitFontSize([](int s) { return 2 * s; }, width, 20, 1000), 9);
}
