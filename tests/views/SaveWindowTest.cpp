// The save-as name dialog: what it answers for each way of leaving it.
#include <functional>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "views/TSaveWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Shows the dialog modally; `act` runs once it is up.
void ShowAnd(TSaveWindow &dialog, std::function<void(TSaveWindow &)> act)
{
    // The zero timer is queued before ShowModal starts its event loop, so act runs inside that
    // loop with the dialog already up; called directly, it would come too early. Each act has to
    // leave the dialog, since ShowModal returns only then.
    QTimer::singleShot(0, &dialog, [&dialog, act] { act(dialog); });
    dialog.ShowModal();
}

} // namespace

TEST(SaveWindow, StartsNotAcceptedWithAnEmptyNameAndTheWorkspacePrompt)
{
    TSaveWindow dialog;
    EXPECT_FALSE(dialog.Accepted());
    EXPECT_TRUE(dialog.EnteredName.isEmpty());
    EXPECT_EQ(dialog.Caption(), "Save As...");
    EXPECT_EQ(dialog.SaveWorkspaceLabel->text(), "Save Workspace As:");
    // The starting prompt says "As", while both texts set by SetWorkspaceMode say "as". The calls
    // therefore have to change the label in either direction, and the starting text cannot pass
    // for one of them.
    dialog.SetWorkspaceMode(false);
    EXPECT_EQ(dialog.SaveWorkspaceLabel->text(), "Save Layout as:");
    dialog.SetWorkspaceMode(true);
    EXPECT_EQ(dialog.SaveWorkspaceLabel->text(), "Save Workspace as:");
}

TEST(SaveWindow, EachWayOfLeavingGivesItsAnswer)
{
    // One way of leaving: preselect is the index handed to SetNames, where -1 selects nothing, and
    // name is the expected EnteredName, which stays empty when the dialog was not accepted.
    struct Case {
        const char *what;
        int preselect;
        std::function<void(TSaveWindow &)> act;
        bool accepted;
        QString name;
    };
    const Case cases[] = {
        {"OK with an empty box", -1, [](TSaveWindow &d) { d.OKButton->click(); }, true, ""},
        {"a typed name not in the list", -1,
         [](TSaveWindow &d) {
             QTest::keyClicks(d.ComboBox1->lineEdit(), "Dyno day 3");
             d.OKButton->click();
         },
         true, "Dyno day 3"},
        {"Enter in the box accepts", -1,
         [](TSaveWindow &d) {
             // No button is clicked here, so Return itself has to accept the dialog and end the
             // modal loop.
             QTest::keyClicks(d.ComboBox1->lineEdit(), "Quick");
             QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Return);
         },
         true, "Quick"},
        {"a picked existing name is returned as it is", -1,
         [](TSaveWindow &d) {
             // Index 1 is the second of the names set below, "Street_Setup"; its underscore has to
             // come back unchanged.
             d.ComboBox1->setCurrentIndex(1);
             d.OKButton->click();
         },
         true, "Street_Setup"},
        {"the preselected name", 0, [](TSaveWindow &d) { d.OKButton->click(); }, true, "Baseline"},
        {"Escape after typing", -1,
         [](TSaveWindow &d) {
             // Text is typed first so that the empty name expected afterwards shows the typed text
             // being dropped, not merely that there was none.
             QTest::keyClicks(d.ComboBox1->lineEdit(), "typed");
             QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Escape);
         },
         false, ""},
        {"Cancel after typing", -1,
         [](TSaveWindow &d) {
             QTest::keyClicks(d.ComboBox1->lineEdit(), "typed");
             d.CancelButton->click();
         },
         false, ""},
        {"the close box", -1, [](TSaveWindow &d) { d.close(); }, false, ""},
    };
    for (const Case &c : cases) {
        // A new dialog for each case keeps the accepted flag, the name and the typed text of one
        // case out of the next.
        TSaveWindow dialog;
        dialog.SetNames({"Baseline", "Street_Setup"}, c.preselect);
        ShowAnd(dialog, c.act);
        EXPECT_EQ(dialog.Accepted(), c.accepted) << c.what;
        EXPECT_EQ(dialog.EnteredName, c.name) << c.what;
        EXPECT_EQ(dialog.ComboBox1->count(), 2) << c.what << ": typing never adds to the list";
    }
}

TEST(SaveWindow, RendersItsPromptListAndButtonsUnclipped)
{
    TSaveWindow dialog;
    dialog.SetWorkspaceMode(false);
    dialog.SetNames({"Baseline", "Street_Setup"}, 1);
    dialog.show();
    // The show and layout events have to be handled before the picture is taken and the sizes are
    // read.
    QCoreApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("hxr-save-window.png"));
    EXPECT_GE(dialog.width(), 289);
    // The prompt, the box and both buttons lie inside the dialog.
    for (QWidget *part : std::initializer_list<QWidget *>{dialog.SaveWorkspaceLabel, dialog.ComboBox1, dialog.OKButton,
                                                          dialog.CancelButton}) {
        // A part's own position is relative to its parent, so its corner is mapped into the
        // dialog's coordinates, the ones dialog.rect() uses.
        const QRect r(part->mapTo(&dialog, QPoint(0, 0)), part->size());
        EXPECT_TRUE(dialog.rect().contains(r)) << part->objectName().toStdString();
    }
    // The size hint is the width the label needs for its text; anything narrower would cut the
    // prompt.
    EXPECT_GE(dialog.SaveWorkspaceLabel->width(), dialog.SaveWorkspaceLabel->sizeHint().width());
    EXPECT_GE(dialog.ComboBox1->width(), 209);
}
