// The main window opens the map editor through the tuning plug-in it
// registers at start-up: one editor at most, a document child with its tab,
// the map menu items tied to its actions.
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "platform/forms/TTabSet.h"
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
