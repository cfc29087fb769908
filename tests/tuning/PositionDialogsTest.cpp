// The apply-trims question and the map position dialog on their own: their
// results, which positions they offer and show as occupied, and their looks.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapPosNode.h"
#include "tuning/TFormLooptrimApplyTrims.h"
#include "tuning/TFormMapPositionSelect.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Writes nothing unless PngDir gives a directory, so the tests check the same things with or
// without pictures. The result of the save isn't checked, so a picture that can't be written
// doesn't fail a test.
void Save(QWidget &w, const char *name)
{
    if (const char *dir = hxrtest::PngDir())
        w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// A map whose position nodes carry these numbers (no tables needed).
std::unique_ptr<KR5Map> MapWithPositions(std::initializer_list<int> numbers)
{
    auto map = std::make_unique<KR5Map>();
    for (int n : numbers) {
        auto node = std::make_unique<MapPosNode>();
        // Only the number is set, since the dialog tests compare nothing else. An empty list gives
        // a map without nodes, the case of a map that occupies no position.
        node->positionNumber = n;
        map->posNodes.push_back(std::move(node));
    }
    return map;
}

// Acts on the dialog once its modal run shows it.
template <typename T>
void WhenShown(T &dialog, std::function<void(T &)> act)
{
    // The zero timer fires only when an event loop runs, so it must be queued before the modal
    // call, which blocks until the action ends it. The dialog is held by reference and must
    // outlive the timer; the action is copied.
    QTimer::singleShot(0, [&dialog, act] { act(dialog); });
}

TEST(ApplyTrimsDialog, AcceptIsOneClearAndClosingAreTwoAndTheTextNeverResizesIt)
{
    TFormLooptrimApplyTrims dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Looptrim - Apply Trims?"));
    EXPECT_EQ(dialog.btnAccept->text(), QStringLiteral("Accept"));
    EXPECT_EQ(dialog.btnClear->text(), QStringLiteral("Clear"));
    // Taken before the 2000-character text goes in, so a layout that grew with its label would
    // show up as a different size.
    const QSize size = dialog.size();
    dialog.statTxtApplyTrims->setText(QString(2000, QLatin1Char('x')));
    EXPECT_EQ(dialog.size(), size);
    EXPECT_EQ(dialog.statTxtApplyTrims->size(), QSize(245, 117));

    // One dialog serves three modal runs, so these lines also prove that a result doesn't carry
    // over: 1 for Accept, then 2 for Clear, then 2 for closing without a button.
    WhenShown<TFormLooptrimApplyTrims>(dialog, [](auto &d) { d.btnAccept->click(); });
    EXPECT_EQ(dialog.ShowModal(), 1);
    WhenShown<TFormLooptrimApplyTrims>(dialog, [](auto &d) { d.btnClear->click(); });
    EXPECT_EQ(dialog.ShowModal(), 2);
    WhenShown<TFormLooptrimApplyTrims>(dialog, [](auto &d) { d.close(); });
    EXPECT_EQ(dialog.ShowModal(), 2);

    // Replaces the long filler with the real question, whose wrapped height at the label's width
    // of 245 must stay within 117.
    dialog.statTxtApplyTrims->setText(QStringLiteral(
        "Choose \"Accept\" to apply trims and send map.\n\nChoose \"Clear\" to send map without applying "
        "trims.\n\nRegardless of choice, trim tables will be cleared."));
    dialog.show();
    QApplication::processEvents();
    Save(dialog, "apply-trims-dialog");
    // The whole question fits its box.
    EXPECT_LE(dialog.statTxtApplyTrims->heightForWidth(245), 117);
    dialog.hide();
}

TEST(MapPositionDialog, PositionSelectOffersBothAndShowsWhatTheMapOccupies)
{
    struct Case {
        std::initializer_list<int> numbers;
        bool full1, full2;
    };
    // The last case holds numbers other than 1 and 2, which must leave both positions shown as
    // empty.
    for (const Case &c : {Case{{}, false, false}, Case{{1}, true, false}, Case{{1, 2}, true, true},
                          Case{{0, 3}, false, false}}) {
        std::unique_ptr<KR5Map> map = MapWithPositions(c.numbers);
        // The dialog gets a bare pointer; the map is declared first, so it is destroyed after the
        // dialog.
        TFormMapPositionSelect dialog(nullptr, map.get());
        // The states are read during the modal run, because isVisible is false for children of a
        // closed window.
        bool enabled1 = false, enabled2 = false, shown[4] = {};
        WhenShown<TFormMapPositionSelect>(dialog, [&](auto &d) {
            enabled1 = d.btnPosition1->isEnabled();
            enabled2 = d.btnPosition2->isEnabled();
            shown[0] = d.imgEmpty1->isVisible();
            shown[1] = d.imgFull1->isVisible();
            shown[2] = d.imgEmpty2->isVisible();
            shown[3] = d.imgFull2->isVisible();
            if (c.full1 && !c.full2)
                Save(d, "map-position-select");
            // Ends the modal run; without it SelectPosition would not return.
            d.btnPosition2->click();
        });
        EXPECT_EQ(dialog.SelectPosition(), 2);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Position Select"));
        EXPECT_EQ(dialog.lblTitle->text(), QStringLiteral("Select a Position"));
        // An occupied position stays selectable here, unlike in the map selection below, where a
        // missing one is disabled.
        EXPECT_TRUE(enabled1 && enabled2);
        // The two pictures of a position exclude each other: for {1} the four values are false,
        // true, true, false.
        EXPECT_EQ(shown[0], !c.full1);
        EXPECT_EQ(shown[1], c.full1);
        EXPECT_EQ(shown[2], !c.full2);
        EXPECT_EQ(shown[3], c.full2);
    }
    // No map at all: both empty, and Cancel answers 0.
    TFormMapPositionSelect dialog(nullptr, nullptr);
    WhenShown<TFormMapPositionSelect>(dialog, [](auto &d) { d.btnCancel->click(); });
    EXPECT_EQ(dialog.SelectPosition(), 0);
    EXPECT_TRUE(dialog.position1Empty && dialog.position2Empty);
}

TEST(MapPositionDialog, MapSelectOffersOnlyThePositionsTheMapHolds)
{
    std::unique_ptr<KR5Map> map = MapWithPositions({2});
    TFormMapPositionSelect dialog(nullptr, map.get());
    // Both flags start opposite to the expected values, so an action that never ran would fail the
    // checks.
    bool enabled1 = true, enabled2 = false;
    WhenShown<TFormMapPositionSelect>(dialog, [&](auto &d) {
        enabled1 = d.btnPosition1->isEnabled();
        enabled2 = d.btnPosition2->isEnabled();
        Save(d, "map-select");
        d.btnPosition2->click();
    });
    EXPECT_EQ(dialog.SelectMap(), 2);
    EXPECT_FALSE(enabled1);
    EXPECT_TRUE(enabled2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Map Select"));
    EXPECT_EQ(dialog.btnPosition2->text(), QStringLiteral("Map 2"));
    // Closing the window is no choice.
    WhenShown<TFormMapPositionSelect>(dialog, [](auto &d) { d.close(); });
    // The click above chose 2. Clearing it keeps that earlier choice from being taken for the
    // result of this run.
    dialog.choice = 0;
    EXPECT_EQ(dialog.SelectMap(), 0);
}

} // namespace
