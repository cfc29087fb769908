// The main window opens the map editor through the tuning plug-in it
// registers at start-up: one editor at most, a document child with its tab,
// the map menu items tied to its actions.
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>

#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "platform/grids/StringGrid.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "tests/shell/FrameTestSupport.h"
#include "tuning/TFormTBMain.h"

using namespace frametest;

TEST_F(FrameTest, TheMapEditorOpensOnceAsADocumentChildWithItsTab)
{
    window->NewTrimbay->trigger();
    Settle();
    ASSERT_EQ(window->TabSet1->Tabs(), QStringList({"Trimbay"}));
    ASSERT_EQ(window->MDIClient->subWindowList().size(), 1);
    auto *editor = qobject_cast<TFormTBMain *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Caption(), "Trimbay");
    EXPECT_TRUE(window->MenuItemSaveMap->isEnabled());
    EXPECT_TRUE(window->MenuItemTrimbayOptions->isEnabled());

    // No fuel module on this machine's bus: the editor says so.
    editor->statusHoldMs = 0;
    editor->Timer1Timer();
    EXPECT_EQ(editor->StatusPanels[0]->text(), "Status: Not Connected");

    window->NewTrimbay->trigger();
    Settle();
    EXPECT_EQ(window->MDIClient->subWindowList().size(), 1);
    EXPECT_EQ(window->TabSet1->count(), 1);
}

// Enter in a cell of the map editor used to start sampling ("Error starting
// sampling!", then the log configuration): the main window's keys now leave
// a cell editor alone, Enter commits the cell and Tab moves on with it kept.
TEST_F(FrameTest, EnterInAMapEditorCellCommitsItAndStartsNothing)
{
    std::vector<std::string> boxes;
    SetMessageBoxHook([&boxes](std::string_view text, std::string_view, unsigned) {
        boxes.emplace_back(text);
        return IDOK;
    });
    window->NewTrimbay->trigger();
    Settle();
    auto *editor = qobject_cast<TFormTBMain *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(editor, nullptr);
    TStringGrid *grid = editor->StringGrid1;
    std::vector<std::string> committed;
    grid->OnEditDone = [&committed](QObject *, int col, int row, const std::string &text) {
        committed.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + text);
    };
    // No map on this bus: the grid gets room for a few cells of its own.
    grid->SetColCount(4);
    grid->SetRowCount(3);
    grid->Options |= goEditing;
    grid->setFocus();
    grid->SetCol(1);
    grid->SetRow(1);
    Settle();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_2})
        QTest::keyClick(QApplication::focusWidget(), key);
    auto *cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr) << "typing opened the cell editor";
    QTest::keyClick(cell, Qt::Key_Return);
    Settle();
    EXPECT_EQ(committed, (std::vector<std::string>{"1,1=12"}));
    EXPECT_EQ(grid->GetCell(1, 1), "12");
    EXPECT_FALSE(grid->GetEditorMode());

    // The grid itself has the focus again: Enter opens the editor, Tab then
    // keeps the edit and moves to the next cell.
    grid->Options |= goEditing;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    cell->setText(QStringLiteral("7"));
    emit cell->textEdited(cell->text());
    QTest::keyClick(cell, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(committed.back(), "1,1=7");
    EXPECT_EQ(grid->GetCol(), 2);
    EXPECT_EQ(QApplication::focusWidget(), grid);

    EXPECT_FALSE(window->Sampling);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}
