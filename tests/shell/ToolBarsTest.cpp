// The main window's tool bars on their control bar: the design places and
// widths, showing and hiding from the menu, dragging by the grip, the layout
// kept across a restart; the Live Data button; the help and exit commands.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QImage>
#include <QSlider>
#include <QStyleOption>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "platform/forms/TControlBar.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"
#include "shell/ExtensionIconStyle.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace frametest;

namespace {

// The key, opened below under HKEY_CURRENT_USER, where the restart test looks for the saved
// layout.
constexpr const char *kKey = "\\Software\\Velmora Research Inc.\\HXR";

// Where a bar is expected at start: left and top are in the control bar's coordinates, and shown
// is whether the bar is visible before any menu command.
struct Place {
    QToolBar *bar;
    int left, top, width;
    bool shown;
};

// Takes the window because the bars are its members. The pointers are valid only while that window
// lives, so a list must be built anew for each window.
std::vector<Place> Expected(TFrmHXRMain &w)
{
    // The bars stand in two rows, at top 2 and top 36, with 13 pixels between neighbours: 11 + 93
    // + 13 = 117, then 117 + 124 + 13 = 254. The hidden window controls bar still has a place, 11
    // + 178 + 13 = 202, which is checked as well.
    return {{w.ToolBarToolWindows, 11, 2, 93, true},  {w.ToolBarDataWindows, 117, 2, 124, true},
            {w.ToolBarWorkspace, 11, 36, 178, true},  {w.ToolBarWindowControls, 202, 36, 186, false},
            {w.ToolBarReplay, 474, 2, 295, true},     {w.ToolBarDynoControls, 364, 2, 97, true},
            {w.ToolBarOther, 254, 2, 97, true}};
}

// Counts the WM_CHANNELS_CHANGED broadcasts.
class ChannelsWatcher : public TKVForm {
public:
    ChannelsWatcher()
    {
        // The comma expression counts the message and then gives 0 as the handler's result.
        OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) { return ++count, 0; });
        // Registering the form's own handle is what makes the broadcasts reach it. The core must
        // already be set when a watcher is made.
        GetCore()->GetMessageHandler()->RegisterWindow(Handle());
    }
    ~ChannelsWatcher() override
    {
        // The core or its message handler may be gone before the watcher, so both are tested
        // before the handle is taken back.
        if (GetCore() && GetCore()->GetMessageHandler())
            GetCore()->GetMessageHandler()->UnregisterWindow(Handle());
    }
    int count = 0;
};

} // namespace

TEST_F(FrameTest, ToolBarsStartAtTheirPlacesAndKeepTheirLayoutAcrossARestart)
{
    for (const Place &p : Expected(*window)) {
        SCOPED_TRACE(p.bar->objectName().toStdString());
        EXPECT_EQ(p.bar->parentWidget(), window->ControlBar1);
        EXPECT_EQ(p.bar->isVisible(), p.shown);
        EXPECT_EQ(p.bar->pos(), QPoint(p.left, p.top));
        EXPECT_EQ(p.bar->width(), p.width);
    }
    EXPECT_FALSE(window->MenuItemShowToolBarWindowControls->isChecked());
    // The height covers both rows even though one bar of the second row is hidden.
    EXPECT_EQ(window->ControlBar1->height(), 2 * TControlBar::kRowSize);
    // Every button of a bar fits inside it: none hides behind an overflow.
    for (QToolButton *button : window->ToolBarOther->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (button->isVisible()) {
            EXPECT_TRUE(QRect(QPoint(0, 0), window->ToolBarOther->size()).contains(button->geometry()))
                << button->objectName().toStdString();
        }

    // The user shows the window controls and hides the replay bar from the
    // menu, and drags the "Other" bar by its grip to the right.
    window->MenuItemShowToolBarWindowControls->trigger();
    // The item is a toggle: the replay bar starts shown, so one trigger hides it.
    window->MenuItemShowToolBarReplay->trigger();
    EXPECT_TRUE(window->ToolBarWindowControls->isVisible());
    EXPECT_TRUE(window->MenuItemShowToolBarWindowControls->isChecked());
    EXPECT_FALSE(window->ToolBarReplay->isVisible());
    TControlBar *strip = window->ControlBar1;
    // The grip lies on the strip, left of the bar itself, so the mouse events go to the strip.
    // With the bar at (254, 2) this point is (248, 17), in the gap after the data windows bar,
    // which ends at 241.
    const QPoint grip(window->ToolBarOther->x() - 6, window->ToolBarOther->y() + 15);
    QTest::mousePress(strip, Qt::LeftButton, {}, grip);
    QTest::mouseMove(strip, grip + QPoint(300, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grip + QPoint(300, 0));
    // 254 + 300 = 554, and the row stays the same. The replay bar, which took up 474 to 769, is
    // hidden by now, so the 97 pixels from 554 overlap no visible bar.
    EXPECT_EQ(window->ToolBarOther->pos(), QPoint(554, 2));

    bool canClose = false;
    // The close request is called directly, so the saved values can be read while the window still
    // exists. canClose starts false, so the assertion proves that the call set it.
    window->FormCloseQuery(window.get(), canClose);
    ASSERT_TRUE(canClose);
    {
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
        int values = 0;
        // rfind with position 0 matches only at the start of the name, so this counts the values
        // whose names begin with "ToolBar".
        for (const std::string &name : registry.GetValueNames())
            values += name.rfind("ToolBar", 0) == 0 ? 1 : 0;
        // 21 fits seven bars with three values each, of the kinds read below: the shown flag under
        // the bar's own name, its Left and its Top.
        EXPECT_EQ(values, 21);
        EXPECT_TRUE(registry.ReadBool("ToolBarWindowControls"));
        EXPECT_FALSE(registry.ReadBool("ToolBarReplay"));
        EXPECT_EQ(registry.ReadInteger("ToolBarOtherLeft"), 554);
        EXPECT_EQ(registry.ReadInteger("ToolBarWorkspaceTop"), 36);
    }
    // The window goes while its core is still set, and the global pointer is cleared before the
    // core is destroyed, so GetCore() never returns a dead object.
    window.reset();
    SetCore(nullptr);
    core.reset();

    // The reverse order of the teardown: the new core must be set before the window is
    // constructed.
    core = std::make_unique<HXR_Core>();
    SetCore(core.get());
    window = std::make_unique<TFrmHXRMain>();
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
    EXPECT_TRUE(window->ToolBarWindowControls->isVisible());
    EXPECT_TRUE(window->MenuItemShowToolBarWindowControls->isChecked());
    EXPECT_FALSE(window->ToolBarReplay->isVisible());
    EXPECT_FALSE(window->MenuItemShowToolBarReplay->isChecked());
    EXPECT_EQ(window->ToolBarOther->pos(), QPoint(554, 2));
    EXPECT_EQ(window->ToolBarOther->width(), 97) << "the widths are the bars' own";
}

TEST_F(FrameTest, TheLiveDataButtonSwitchesTheChannelModeAndWhatCanBeUsed)
{
    // Made after the window has started, so the count begins at 0 and covers only the switches
    // below.
    ChannelsWatcher watcher;
    QToolButton *live = window->ToolButtonLiveChannels;
    ASSERT_TRUE(live->isVisible());
    EXPECT_TRUE(live->isChecked());
    EXPECT_FALSE(window->ToolButtonPlay->isEnabled());
    EXPECT_FALSE(window->ToolButtonDynoBrake->isEnabled()) << "no dyno";
    EXPECT_FALSE(window->ToolButtonLoadControl->isEnabled());

    QTest::mouseClick(live, Qt::LeftButton);
    Settle();
    EXPECT_EQ(core->GetChannelMode(), 0);
    EXPECT_FALSE(live->isChecked());
    EXPECT_EQ(live->toolTip(), "Logged Channels Enabled");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Channel Mode: Replay");
    EXPECT_TRUE(window->ToolButtonPlay->isEnabled());
    EXPECT_TRUE(window->ReplayScroll->isEnabled());
    EXPECT_FALSE(window->ToolButtonSample->isEnabled());
    EXPECT_EQ(watcher.count, 1);

    QTest::mouseClick(live, Qt::LeftButton);
    Settle();
    EXPECT_EQ(core->GetChannelMode(), 1);
    EXPECT_TRUE(live->isChecked());
    EXPECT_EQ(live->toolTip(), "Live Channels Enabled");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Channel Mode: Live");
    EXPECT_FALSE(window->ToolButtonPlay->isEnabled());
    EXPECT_TRUE(window->ToolButtonSample->isEnabled()) << "sampling is a Live mode command";
    // A tool button takes its enabled state from its default action, so the check above also
    // speaks for ActionLog.
    EXPECT_EQ(window->ToolButtonSample->defaultAction(), window->ActionLog);
    EXPECT_EQ(watcher.count, 2);

    // A switch asked for by message announces nothing itself.
    core->GetMessageHandler()->PostMessageNow(WM_TOGGLE_CHANNEL_MODE, 0, 0);
    Settle();
    EXPECT_EQ(core->GetChannelMode(), 0);
    EXPECT_FALSE(live->isChecked());
    EXPECT_EQ(watcher.count, 2);
}

TEST_F(FrameTest, HelpOpensTheHelpPageOrSaysItIsMissingAndExitClosesTheWindow)
{
    std::vector<std::string> boxes;
    // Stands in for the message box: it records caption and text and answers OK at once, so the
    // test doesn't wait for a user.
    SetMessageBoxHook([&](std::string_view text, std::string_view caption, unsigned) {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return IDOK;
    });
    QStringList opened;
    ShellOpenHook previous = SetShellOpenHook([&](const QString &path) { return opened.append(path), true; });

    // Triggered before the help page is created, to get the error. The size is asserted because
    // boxes[0] is read next.
    window->ActHXRHelp->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: Could not locate help files.");
    EXPECT_TRUE(opened.isEmpty());

    // HXR_APP_DIR must be set, since a path cannot be built from a null pointer.
    const fs::path help = fs::path(std::getenv("HXR_APP_DIR")) / "Help";
    fs::create_directories(help);
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before help is asked for again.
    std::ofstream(help / "Index.html") << "<html></html>";
    window->ActHXRHelp->trigger();
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toStdString(), (help / "Index.html").string());
    // The hook refers to the local list of opened paths, so the previous one is put back before
    // that list goes.
    SetShellOpenHook(std::move(previous));

    // Exit asks the window to close, which runs the whole close request.
    bool closed = false;
    QObject::connect(window.get(), &TFrmHXRMain::Closed, [&] { closed = true; });
    window->Exit1->trigger();
    Settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(window->Closing);
}

TEST_F(FrameTest, TheMainWindowWithItsToolBarsRenders)
{
    // This bar starts hidden; showing it puts all seven bars in the picture.
    window->MenuItemShowToolBarWindowControls->trigger();
    window->NewGraphView->trigger();
    Settle();
    const QImage image = window->grab().toImage();
    hxrtest::SavePng(image, QStringLiteral("tool-bars.png"));
    // The strip's grey behind the bars, and a button's image drawn on it.
    const QPoint strip = window->ControlBar1->mapTo(window.get(), QPoint(4, 4));
    // The point (4, 4) lies left of the first bar, which begins at 11, so it shows bare strip.
    EXPECT_EQ(image.pixelColor(strip), QColor(0xE9, 0xE9, 0xE9));
    QToolButton *gauges = window->ToolBarDataWindows->findChild<QToolButton *>("ToolButton2");
    ASSERT_NE(gauges, nullptr);
    const QPoint face = gauges->mapTo(window.get(), gauges->rect().center());
    EXPECT_NE(image.pixelColor(face), QColor(0xE9, 0xE9, 0xE9)) << "the gauge image is drawn";
}

// The program's style makes the tool-bar extension icons once, the same
// pictures as the base style's, in each reading direction, and hands every
// other icon to the base style.
TEST(ExtensionIconStyleTest, MakesTheExtensionIconsOnceAndForwardsTheRest)
{
    ExtensionIconStyle style;
    QStyle *base = style.baseStyle();
    // Icons made separately have different cache keys, so pictures are compared by their pixels at
    // 16 by 16.
    const auto pixels = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        QStyleOption leftToRight, rightToLeft;
        leftToRight.direction = Qt::LeftToRight;
        rightToLeft.direction = Qt::RightToLeft;
        const QIcon first = style.standardIcon(which, &leftToRight);
        EXPECT_EQ(style.standardIcon(which, &leftToRight).cacheKey(), first.cacheKey()) << "made once";
        EXPECT_EQ(pixels(first), pixels(base->standardIcon(which, &leftToRight)));
        // Asked for after the left-to-right icon is already made: an icon kept without regard to
        // direction would give the wrong picture here.
        EXPECT_EQ(pixels(style.standardIcon(which, &rightToLeft)), pixels(base->standardIcon(which, &rightToLeft)));
    }
    // The horizontal icon's two directions are mirror pictures, so a
    // direction mixed up shows.
    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    EXPECT_NE(pixels(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)),
              pixels(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft)));
    // Two requests with different keys show that this icon is not kept, unlike the extension icons
    // above.
    EXPECT_NE(style.standardIcon(QStyle::SP_DialogOkButton).cacheKey(),
              style.standardIcon(QStyle::SP_DialogOkButton).cacheKey())
        << "other icons are the base style's, made at each request";
}
