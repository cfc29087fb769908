// The dialog that makes the user give up Looptrim or the map switch: the
// pressed button's tag, the tags after closing the window, its looks.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "fuelmodule/ui/TFormDisableLTrimMapSwitch.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The zero timer fires once ShowModal runs its event loop, so `act` meets a dialog that is already
// open. `act` has to end the dialog, or ShowModal does not return.
int RunDialog(const std::function<void(TFormDisableLTrimMapSwitch &)> &act, int &looptrimTag, int &mapSwitchTag)
{
    TFormDisableLTrimMapSwitch dialog;
    QTimer::singleShot(0, [&] {
        // The picture is taken before `act`, which closes the window.
        if (const char *dir = hxrtest::PngDir())
            dialog.grab().save(QString::fromLocal8Bit(dir) + "/disable-looptrim-or-map-switch.png");
        act(dialog);
    });
    const int result = dialog.ShowModal();
    // The tags are read while the dialog still exists, since the buttons go with it.
    looptrimTag = TFormDisableLTrimMapSwitch::Tag(dialog.btnDisableLooptrim);
    mapSwitchTag = TFormDisableLTrimMapSwitch::Tag(dialog.btnDisableMapSwitch);
    return result;
}

TEST(MapSwitchDialog, ThePressedButtonCarriesTagOneAndClosingLeavesBothAtZero)
{
    // Starting at -1 shows that RunDialog filled both in. Each run builds a new dialog, so no tag
    // carries over from the press before.
    int looptrim = -1, mapSwitch = -1;
    RunDialog([](auto &d) { d.btnDisableLooptrim->click(); }, looptrim, mapSwitch);
    EXPECT_EQ(looptrim, 1);
    EXPECT_EQ(mapSwitch, 0);
    RunDialog([](auto &d) { d.btnDisableMapSwitch->click(); }, looptrim, mapSwitch);
    EXPECT_EQ(looptrim, 0);
    EXPECT_EQ(mapSwitch, 1);
    RunDialog([](auto &d) { d.close(); }, looptrim, mapSwitch);
    EXPECT_EQ(looptrim, 0);
    EXPECT_EQ(mapSwitch, 0);
}

TEST(MapSwitchDialog, ItExplainsInThreeLinesUnderItsCaption)
{
    TFormDisableLTrimMapSwitch dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Disable Looptrim or Map Switch"));
    EXPECT_EQ(dialog.lblMsg->text(), QStringLiteral("Both Looptrim and Map Switch are enabled.\nOnly one of these is "
                                                    "allowed to be enabled at a time.\nPlease disable one."));
    EXPECT_EQ(dialog.btnDisableLooptrim->text(), QStringLiteral("Disable Looptrim"));
    EXPECT_EQ(dialog.btnDisableMapSwitch->text(), QStringLiteral("Disable Map Switch"));
    // Lower bounds only: a larger font may widen the window without failing the test.
    EXPECT_GE(dialog.width(), 297);
    EXPECT_GE(dialog.height(), 122);
}

} // namespace
