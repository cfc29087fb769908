/*
 * Counts the Qt signals that fire when code, not a user, sets a check box, a line edit or a combo
 * box.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "platform/vcl/ControlEvents.h"

TEST(ControlEvents, SettingFromCodeFiresWhatTheClassLibraryFires)
{
    QCheckBox box;
    int clicks = 0;
    QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicks; });
    SetChecked(&box, true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(clicks, 1);
    SetChecked(&box, true); // unchanged: no click
    EXPECT_EQ(clicks, 1);

    QLineEdit edit;
    int changes = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++changes; });
    SetEditText(&edit, QStringLiteral("500"));
    EXPECT_EQ(changes, 1);

    QComboBox combo;
    combo.addItems({QStringLiteral("100"), QStringLiteral("200")});
    int indexChanges = 0;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++indexChanges; });
    // Adding items to the empty combo already made index 0 current, before the listener was
    // connected, so this is a real change, yet no signal may arrive.
    SetItemIndex(&combo, 1);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(indexChanges, 0);
}
