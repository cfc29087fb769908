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
    Q_EMIT cell->textEdited(cell->text());
    QTest::keyClick(cell, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(committed.back(), "1,1=7");
    EXPECT_EQ(grid->GetCol(), 2);
    EXPECT_EQ(QApplication::focusWidget(), grid);

    EXPECT_FALSE(window->Sampling);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Closing the program with unsaved map edits used to ask only as the editor
// went, after the rest had been torn down, with Yes and No: a cancelled or
// failed save lost the edits. The question now comes while the program still
// stands, and Cancel or a save that did not happen keeps it open.
TEST_F(FrameTest, ClosingTheProgramAsksAboutUnsavedMapEditsFirstAndCancelKeepsItOpen)
{
    window->NewTrimbay->trigger();
    Settle();
    auto *editor = qobject_cast<TFormTBMain *>(window->MDIClient->subWindowList().value(0)->widget());
    ASSERT_NE(editor, nullptr);
    editor->mapChanged = true; // an edit no file has (no map can be saved on this bus)
    std::vector<std::string> asked;
    unsigned buttons = 0;
    bool standing = false;
    int answer = IDCANCEL;
    SetMessageBoxHook([&](std::string_view text, std::string_view, unsigned flags) {
        asked.emplace_back(text);
        if (text == "Save map before exiting?") {
            buttons = flags & 0xFu;
            standing = !window->Closing && window->isVisible() && editor->isVisible();
        }
        return answer;
    });
    for (int choice : {IDCANCEL, IDYES}) {
        SCOPED_TRACE(choice);
        asked.clear();
        standing = false;
        answer = choice;
        window->close();
        Settle();
        EXPECT_EQ(asked, std::vector<std::string>{"Save map before exiting?"});
        EXPECT_EQ(buttons, static_cast<unsigned>(MB_YESNOCANCEL));
        EXPECT_TRUE(standing);
        EXPECT_FALSE(window->Closing);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(editor->mapChanged);
    }
    // No: the program closes, and nothing is asked again as the editor goes.
    asked.clear();
    answer = IDNO;
    window->close();
    Settle();
    EXPECT_TRUE(window->Closing);
    EXPECT_EQ(asked, std::vector<std::string>{"Save map before exiting?"});
}
