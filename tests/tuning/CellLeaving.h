#pragma once

// Every way a user leaves a cell of the map editor's grid while typing into
// it, run on the table a test shows: the typed value must be stored once, in
// that cell only, the editor closed and the keys left where the user put
// them. Shared by the tests of both fuel devices' editors.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "platform/vcl/SysUtils.h"
#include "simulator/SimulatedFuelDevice.h"
#include "tests/support/TestEnvironment.h"
#include "tuning/TFormTBMain.h"

namespace celltest {

// A key as the user presses it: to whichever control has the focus at the
// press, and its release to whichever has it then (the cell editor, once
// the first digit opened it).
inline void Key(Qt::Key key)
{
    QTest::keyPress(QApplication::focusWidget(), key);
    QTest::keyRelease(QApplication::focusWidget(), key);
}

inline void Type(const std::string &digits)
{
    for (char c : digits)
        Key(static_cast<Qt::Key>(Qt::Key_0 + (c - '0')));
}

inline QPoint CellCentre(TStringGrid &grid, int col, int row)
{
    const TRect r = grid.CellRect(col, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// The button a user clicks for Send Map: on the tool bar or, where the tool
// bar is hidden, on the button panel.
inline QWidget *SendMapButton(TFormTBMain &e)
{
    if (e.ControlBar1->isVisible())
        return e.ControlBar1->widgetForAction(e.ActionSendMap);
    return e.Buttons[1];
}

// `mapCell` reads the shown table's map value at (table row, table column);
// `typed` is a value the table takes as it is, unlike every value around
// grid cell (2, 2). The table needs at least 3 x 3 cells.
inline void CheckEveryWayOutOfACell(TFormTBMain &e, SimulatedFuelDevice &sim,
                                    const std::function<double(int, int)> &mapCell, const std::string &typed)
{
    TKVCustomStringGrid &grid = *e.StringGrid1;
    ASSERT_GE(grid.GetColCount(), 4);
    ASSERT_GE(grid.GetRowCount(), 4);
    const double value = StrToFloat(typed);
    // The device watch would add its own commands to the journal.
    e.Timer1->stop();
    // The keys go where a user's would: the window is the active one (a
    // send's progress window takes that for a while).
    const auto activate = [&e] {
        e.activateWindow();
        return QTest::qWaitForWindowActive(&e, 30000);
    };

    // What one Send Map asks of the device, nothing typed (the first may
    // bring the device's map positions in line and read the map back).
    grid.setFocus();
    grid.SetSelection({1, 1, 1, 1});
    QTest::mouseClick(SendMapButton(e), Qt::LeftButton);
    sim.ClearJournal();
    QTest::mouseClick(SendMapButton(e), Qt::LeftButton);
    const std::vector<uint16_t> oneSend = sim.JournalCommands();
    ASSERT_FALSE(oneSend.empty());

    struct Way {
        const char *name;
        std::function<void()> leave;
        // The cell focused afterwards.
        int col, row;
        // Where the keys are then: the grid, another control, or wherever a
        // send's progress window leaves them.
        enum Keys { Grid, Elsewhere, Any } keys;
    };
    const Way ways[] = {
        {"Enter", [] { Key(Qt::Key_Return); }, 2, 2, Way::Grid},
        {"Tab", [] { Key(Qt::Key_Tab); }, 3, 2, Way::Grid},
        {"Down", [] { Key(Qt::Key_Down); }, 2, 3, Way::Grid},
        {"Up", [] { Key(Qt::Key_Up); }, 2, 1, Way::Grid},
        {"a click on another cell",
         [&] { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, 3)); }, 3, 3, Way::Grid},
        {"a click into the notes", [&] { QTest::mouseClick(e.MemoNotes1->viewport(), Qt::LeftButton); }, 2, 2,
         Way::Elsewhere},
        {"the grid's menu opened from the keyboard",
         [&] {
             e.PopupMenu1->popup(grid.mapToGlobal(QPoint(5, 5)));
             QApplication::processEvents();
             e.PopupMenu1->hide();
             QApplication::processEvents();
         },
         2, 2, Way::Grid},
        {"Send Map", [&] { QTest::mouseClick(SendMapButton(e), Qt::LeftButton); }, 2, 2, Way::Any},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(activate());
        grid.setFocus();
        grid.SetSelection({2, 2, 2, 2});
        // The map's values afterwards: the typed one in cell (2, 2), the
        // others as they are now.
        std::vector<double> before;
        for (int r = 1; r < grid.GetRowCount(); ++r)
            for (int c = 1; c < grid.GetColCount(); ++c)
                before.push_back(r == 2 && c == 2 ? value : mapCell(r - 1, c - 1));
        sim.ClearJournal();
        Type(typed);
        ASSERT_TRUE(grid.GetEditorMode()) << "typing opened the cell's editor";
        way.leave();
        QApplication::processEvents();

        EXPECT_FALSE(grid.GetEditorMode()) << "the editor is closed, its text not selected again";
        EXPECT_EQ(grid.GetCell(2, 2), FloatToStr(value));
        std::vector<double> after;
        for (int r = 1; r < grid.GetRowCount(); ++r)
            for (int c = 1; c < grid.GetColCount(); ++c)
                after.push_back(mapCell(r - 1, c - 1));
        EXPECT_EQ(after, before) << "the value went into its own cell, and only there";
        EXPECT_EQ(grid.GetCol(), way.col);
        EXPECT_EQ(grid.GetRow(), way.row);
        if (way.keys == Way::Grid)
            EXPECT_EQ(QApplication::focusWidget(), &grid) << "the keys stay in the grid";
        else if (way.keys == Way::Elsewhere)
            EXPECT_NE(QApplication::focusWidget(), &grid);
        if (std::string(way.name) == "Send Map")
            EXPECT_EQ(sim.JournalCommands(), oneSend) << "one send, with the typed value in it";
        else
            EXPECT_TRUE(sim.JournalCommands().empty()) << "leaving a cell sends nothing";

        // The next value typed where the keys went is kept as well.
        if (way.keys == Way::Grid && (way.col != 2 || way.row != 2)) {
            const double next = mapCell(way.row - 1, way.col - 1);
            Type(typed);
            Key(Qt::Key_Tab);
            EXPECT_EQ(mapCell(way.row - 1, way.col - 1), value) << "the value typed after moving";
            EXPECT_EQ(grid.GetCol(), std::min(way.col + 1, grid.GetColCount() - 1));
            // Back as it was, for the next way.
            e.StoreCell(way.row, way.col, next);
        }
    }
    hxrtest::SavePng(e.grab(), QString::fromStdString("map-editor-cells-left-" + e.deviceLabel + ".png"));
}

} // namespace celltest
