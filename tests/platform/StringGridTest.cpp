/*
 * Drives a string grid through its cell accessors and through mouse and key events sent by QTest,
 * then reads back the selection, the focused cell and the scroll position. Cells and rectangles
 * are addressed column first, then row. Tests that need geometry or keyboard focus work on a shown
 * grid from the fixture, and mouse events go to its viewport at the centre of a cell's rectangle.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "platform/grids/StringGrid.h"

namespace {

// A shown 5 x 5 grid of 64 x 24 cells (one fixed row and column).
struct Grid {
    Grid()
    {
        // The size exceeds 5 x 64 by 5 x 24 pixels plus the lines, so no cell of the default grid
        // needs scrolling to be clicked.
        g.resize(400, 200);
        g.show();
    }
    QPoint Centre(int col, int row) const { return g.CellRect(col, row).ToQRect().center(); }
    TStringGrid g;
};

} // namespace

TEST(StringGrid, CellsOutsideTheGridReadEmptyAndIgnoreWrites)
{
    TStringGrid g;
    g.Cells[2][3] = "12.5";
    EXPECT_EQ(g.Cells[2][3].Str(), "12.5");
    g.Cells[9][9] = "x";
    g.Cells[-1][0] = "x";
    EXPECT_EQ(g.Cells[9][9].Str(), "");
    g.SetColCount(2);
    // With two columns only 0 and 1 exist, so column 2 now reads as outside the grid.
    EXPECT_EQ(g.Cells[2][3].Str(), "");
    g.SetColCount(5);
    g.Cells[1][1] = "a";
    g.ClearRow(1);
    EXPECT_EQ(g.Cells[1][1].Str(), "");
}

// A grid shrunk to one column and grown again keeps its header column.
TEST(StringGrid, FixedHeadersComeBackWhenTheGridGrows)
{
    TStringGrid g;
    g.SetColCount(1);
    g.SetRowCount(1);
    // A single column leaves no room for a fixed one beside it, so the count drops to 0 until the
    // grid grows.
    EXPECT_EQ(g.GetFixedCols(), 0);
    g.grab(); // painting a single cell works
    g.SetColCount(11);
    g.SetRowCount(4);
    EXPECT_EQ(g.GetFixedCols(), 1);
    EXPECT_EQ(g.GetFixedRows(), 1);
    EXPECT_EQ(g.GetSelection(), (TGridRect{1, 1, 1, 1}));
}

TEST(StringGrid, CellRectAndMouseToCellAgree)
{
    Grid t;
    t.g.SetColWidth(0, 30);
    // A one-pixel line follows each cell: column 1 starts at 30 + 1 = 31 and ends at 31 + 64 = 95,
    // and row 1 runs from 24 + 1 = 25 to 49.
    EXPECT_EQ(t.g.CellRect(1, 1), Rect(31, 25, 95, 49));
    int col, row;
    t.g.MouseToCell(40, 30, col, row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    t.g.MouseToCell(900, 30, col, row);
    EXPECT_EQ(col, -1);
}

TEST(StringGrid, ClickSelectsDragExtendsAndSelectCellMayRefuse)
{
    Grid t;
    QTest::mouseClick(t.g.viewport(), Qt::LeftButton, {}, t.Centre(2, 2));
    EXPECT_EQ(t.g.GetCol(), 2);
    EXPECT_EQ(t.g.GetRow(), 2);
    QTest::mousePress(t.g.viewport(), Qt::LeftButton, {}, t.Centre(1, 1));
    QTest::mouseMove(t.g.viewport(), t.Centre(3, 2));
    QTest::mouseRelease(t.g.viewport(), Qt::LeftButton, {}, t.Centre(3, 2));
    // The rectangle reads left column, top row, right column, bottom row: from the press at 1, 1
    // to the release at 3, 2.
    EXPECT_EQ(t.g.GetSelection(), (TGridRect{1, 1, 3, 2}));
    t.g.OnSelectCell = [](QObject *, int col, int, bool &can) { can = col != 4; };
    QTest::mouseClick(t.g.viewport(), Qt::LeftButton, {}, t.Centre(4, 1));
    EXPECT_NE(t.g.GetCol(), 4);
}

TEST(StringGrid, KeysMoveTheFocusAndAHandlerCanConsumeThem)
{
    Grid t;
    t.g.setFocus();
    QTest::keyClick(&t.g, Qt::Key_Right);
    EXPECT_EQ(t.g.GetCol(), 2);
    int seen = 0;
    t.g.OnKeyDown = [&](QObject *, int &key, TShiftState) {
        seen = key;
        // The key arrives by reference, and setting it to 0 consumes it, so the focus stays in
        // column 2.
        key = 0;
    };
    QTest::keyClick(&t.g, Qt::Key_Right);
    EXPECT_EQ(seen, vk::Right);
    EXPECT_EQ(t.g.GetCol(), 2);
}

TEST(StringGrid, TypingEditsTheFocusedCellAndEscapeRestoresIt)
{
    Grid t;
    t.g.Options |= goEditing;
    t.g.Cells[1][1] = "7";
    std::vector<std::string> edits;
    t.g.OnSetEditText = [&](QObject *, int col, int row, const std::string &v) { edits.push_back(v); };
    t.g.setFocus();
    QTest::keyClicks(&t.g, "4");
    // The editor is looked up only after the first key, which replaced the old "7" instead of
    // adding to it. Later keys go to the editor itself.
    auto *editor = t.g.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "2");
    EXPECT_EQ(t.g.Cells[1][1].Str(), "42");
    // The handler gets the whole text after every key, not the single character typed.
    EXPECT_EQ(edits, (std::vector<std::string>{"4", "42"}));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(t.g.GetEditorMode());
    EXPECT_EQ(t.g.Cells[1][1].Str(), "7");
}

TEST(StringGrid, FixedRowAndColumnStayWhileScrolling)
{
    Grid t;
    t.g.SetColCount(40);
    t.g.Cells[0][1] = "head";
    const QPoint fixed = t.Centre(0, 1);
    // Focusing the last column scrolls it into view, so column 1 leaves the visible part and its
    // rectangle becomes empty, while the fixed column keeps its place.
    t.g.SetCol(39);
    EXPECT_GT(t.g.GetLeftCol(), 1);
    EXPECT_EQ(t.Centre(0, 1), fixed);
    EXPECT_FALSE(t.g.CellRect(39, 1).ToQRect().isEmpty());
    EXPECT_TRUE(t.g.CellRect(1, 1).ToQRect().isEmpty());
}
