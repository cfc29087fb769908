// The main window's seven tool bars on ControlBar1 with their layout in the
// registry, the "Live Data" button that switches the channel mode, the
// workspace selector and commands on the menus, and the help and exit
// commands.
#include <array>
#include <filesystem>
#include <system_error>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/GlobalSettings.h"
#include "core/MessageHandler.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TControlBar.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ShellOpen.h"
#include "platform/trace/Trace.h"
#include "shell/MainToolBarIcons.h"
#include "shell/TFrmHXRMain.h"

using MainToolBarIcons::Icon;

namespace {

// Puts the main window's commands on seven tool bars inside one control bar and keeps each bar's
// visibility and place in the registry. BuildToolBars must run first, since it creates the bars
// and checked menu items that the layout code dereferences without a test. LoadToolBarLayout then
// lays stored values over the table's defaults, and SaveToolBarLayout writes them back under the
// same value names. In between, a menu item's check is the record of whether its bar shows, and
// FlipBar changes both together. The bar table and the local arrays of bars and items are matched
// by index alone, so their order must stay the same.
constexpr const char *kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR";
// Bar widths in the table build on this: 93 is three buttons, 124 is four and 186 is six. A change
// here needs the table's widths and places worked out again.
constexpr int kButtonWidth = 31;
constexpr int kButtonHeight = 30;
constexpr int kImageSize = 24;
// What the 178 wide workspace bar has left beside its one button: 178 - 31 = 147. The 178 repeats
// the bar's width in kBars, so the two must change together.
constexpr int kSelectorWidth = 178 - kButtonWidth;

// One row of the tool-bar table: the registry's name part, whether the bar
// shows by default, its width and its design place on the control bar.
struct BarSpec {
    // The middle of the registry value names: "Dyno" gives "ToolBarDyno", "ToolBarDynoTop" and
    // "ToolBarDynoLeft". It is not always the bar's object name, which is "ToolBarDynoControls"
    // here. Renaming a part makes the layout already stored for that bar unreachable.
    const char *part;
    // Used when the registry has no readable value for the bar; a stored value wins over it.
    bool shown;
    // Fixed by the program and never stored: it is set when the bar is built and again when the
    // layout is loaded.
    int width;
    // The places form two rows. In the upper one the bars start at 11, 117, 254, 364 and 474,
    // which leaves 13 between neighbours: 11 + 93 + 13 = 117.
    int left;
    // The second row is at 36, which is the first row's 2 plus the button height of 30 and a gap
    // of 4.
    int top;
};
// The order is a contract: BuildToolBars, LoadToolBarLayout and SaveToolBarLayout index this table
// with their own arrays, and the replay slider's width is taken from entry 4. Moving a row here
// without moving it there would give a bar the width, place and registry values of another.
constexpr std::array<BarSpec, 7> kBars{{{"ToolWindows", true, 93, 11, 2},
                                        {"DataWindows", true, 124, 117, 2},
                                        {"Workspace", true, 178, 11, 36},
                                        {"WindowControls", false, 186, 202, 36},
                                        {"Replay", true, 295, 474, 2},
                                        {"Dyno", true, 97, 364, 2},
                                        {"Other", true, 97, 254, 2}}};

// The bar belongs to its owner through Qt's parent link, so nothing here deletes it. It is made
// immovable for Qt because its place comes from the control bar, not from QToolBar's own dragging
// and docking.
QToolBar *MakeBar(QWidget *owner, const char *name)
{
    auto *bar = new QToolBar(owner);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(kButtonHeight);
    bar->setIconSize(QSize(kImageSize, kImageSize));
    // Flat with no style sheet: outside the main window's tool-bar areas the
    // style draws no bar background or border, and the margins and spacing
    // are the layout's own. A style sheet would also send the polish and
    // every paint of each button through the style-sheet style, a good part
    // of the window's first paint.
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    bar->layout()->setSpacing(0);
    return bar;
}

// Shared by the buttons made here and the four replay buttons made elsewhere, so that they have
// one size. A 24 pixel image in a 31 by 30 button leaves 7 across and 6 down for the frame.
void SizeButton(QToolButton *button)
{
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setIconSize(QSize(kImageSize, kImageSize));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// A button bound to an action: it shows the action's image and hint and
// follows its checked and enabled state.
QToolButton *AddButton(QToolBar *bar, const char *name, QAction *action, Icon icon)
{
    // The size and style are set before the action is attached. Without an action the button has
    // an image but no command and stays enabled, which is why AddWaitingButton disables it
    // afterwards.
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    SizeButton(button);
    if (action) {
        // An image the action already has is kept. One made here is set on the action rather than
        // the button, so other places that show the same action, such as a menu, get it too.
        if (action->icon().isNull())
            action->setIcon(MainToolBarIcons::Make(icon));
        button->setDefaultAction(action);
    } else {
        button->setIcon(MainToolBarIcons::Make(icon));
    }
    bar->addWidget(button);
    return button;
}

// A button whose command is built by later work: shown with its hint, and
// disabled until an action is given to it.
QToolButton *AddWaitingButton(QToolBar *bar, const char *name, const char *hint, Icon icon)
{
    // Passing no action leaves defaultAction() null, and ShowChannelMode relies on that to tell a
    // waiting button from one that has a command.
    QToolButton *button = AddButton(bar, name, nullptr, icon);
    button->setToolTip(QString::fromLatin1(hint));
    button->setEnabled(false);
    return button;
}

} // namespace

// Needs the central widget, the menus, the window and view actions and the replay controls to
// exist already. It leaves the bars at their design places; the menu checks and the visibility are
// set by LoadToolBarLayout, which has to follow.
void TFrmHXRMain::BuildToolBars()
{
    ControlBar1 = new TControlBar(centralWidget(), QStringLiteral("ControlBar1"));
    // Index 0 puts the control bar above whatever the central layout already holds. With another
    // kind of layout, or none, the bar stays a child of the central widget but is not inserted.
    if (auto *rows = qobject_cast<QVBoxLayout *>(centralWidget()->layout()))
        rows->insertWidget(0, ControlBar1);

    ToolBarToolWindows = MakeBar(ControlBar1, "ToolBarToolWindows");
    AddButton(ToolBarToolWindows, "FileManagerTool", FileManager, Icon::FileManager);
    AddButton(ToolBarToolWindows, "TreeViewTool", TreeView, Icon::TreeView);
    AddButton(ToolBarToolWindows, "DeviceManagerTool", DeviceManager, Icon::DeviceManager);

    ToolBarDataWindows = MakeBar(ControlBar1, "ToolBarDataWindows");
    AddButton(ToolBarDataWindows, "ToolButtonTableView", ActTableView, Icon::TableView);
    AddButton(ToolBarDataWindows, "ToolButton1", NewHistogramView, Icon::Histogram);
    AddButton(ToolBarDataWindows, "ToolButton2", NewGaugeView, Icon::Gauges);
    AddButton(ToolBarDataWindows, "ToolButton4", NewGraphView, Icon::Graph);

    ToolBarWorkspace = MakeBar(ControlBar1, "ToolBarWorkspace");
    TemplateSelector = new QComboBox(ToolBarWorkspace);
    TemplateSelector->setObjectName(QStringLiteral("TemplateSelector"));
    TemplateSelector->setToolTip(QStringLiteral("Workspace Selector"));
    // The selector gets 147 - 4 = 143, so with the 31 wide button it fills 174 of the bar's 178.
    TemplateSelector->setFixedWidth(kSelectorWidth - 4);
    TemplateSelector->setEditable(false);
    ToolBarWorkspace->addWidget(TemplateSelector);
    // The activated signal comes only from a choice by the user, so filling the list or setting
    // its index from code does not load a workspace. It also comes when the current entry is
    // chosen again.
    connect(TemplateSelector, qOverload<int>(&QComboBox::activated), this,
            [this](int) { WorkspaceSelectorSelect(TemplateSelector); });
    // One action serves both this bar's button and the File menu below, so the two share their
    // enabled state and handler.
    SaveCurrentWorkspace = new QAction(QStringLiteral("Save Workspace..."), this);
    SaveCurrentWorkspace->setObjectName(QStringLiteral("SaveCurrentWorkspace"));
    SaveCurrentWorkspace->setToolTip(QStringLiteral("Save The Current Workspace"));
    connect(SaveCurrentWorkspace, &QAction::triggered, this, [this] { SaveWorkspaceClick(SaveCurrentWorkspace); });
    AddButton(ToolBarWorkspace, "SaveCurrentWorkspaceButton", SaveCurrentWorkspace, Icon::SaveWorkspace);

    ToolBarWindowControls = MakeBar(ControlBar1, "ToolBarWindowControls");
    AddButton(ToolBarWindowControls, "ToolButtonCloseWindow", CloseWindow, Icon::CloseWindow);
    AddButton(ToolBarWindowControls, "ToolButtonPreviousWindow", PreviousWindow, Icon::PreviousWindow);
    AddButton(ToolBarWindowControls, "ToolButtonNextWindow", NextWindow, Icon::NextWindow);
    AddButton(ToolBarWindowControls, "ToolButtonCascade", WindowCascade1, Icon::Cascade);
    AddButton(ToolBarWindowControls, "ToolButtonTileHorizontal", WindowTileHorizontal1, Icon::TileHorizontal);
    AddButton(ToolBarWindowControls, "ToolButtonTileVertical", WindowTileVertical1, Icon::TileVertical);

    // The replay bar is built with the replay controls; it moves here.
    ToolBarReplay = ReplayToolBar;
    // The bar must leave the main window's own tool-bar layout before it gets a new parent, or two
    // layouts would claim it. Removing it also hides it; LoadToolBarLayout shows it again if its
    // item is checked.
    removeToolBar(ToolBarReplay);
    ToolBarReplay->setParent(ControlBar1);
    // The same settings as in MakeBar, repeated because this bar was not made there. A change to
    // one belongs in the other.
    ToolBarReplay->setMovable(false);
    ToolBarReplay->setFloatable(false);
    ToolBarReplay->setFixedHeight(kButtonHeight);
    ToolBarReplay->setIconSize(QSize(kImageSize, kImageSize));
    ToolBarReplay->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBarReplay->layout()->setSpacing(0);
    for (QToolButton *button : {ToolButtonStop, ToolButtonPlay, ToolButtonLoop, ToolButtonInterpolate})
        SizeButton(button);
    ReplayScroll->setMinimumWidth(0);
    // The slider takes what the four buttons leave: 295 - 4 * 31 - 4 = 167. Another button on this
    // bar means changing the factor 4 as well.
    ReplayScroll->setFixedWidth(kBars[4].width - 4 * kButtonWidth - 4);

    ToolBarDynoControls = MakeBar(ControlBar1, "ToolBarDynoControls");
    ToolButtonSample = AddWaitingButton(ToolBarDynoControls, "ToolButtonSample", "Start Sampling", Icon::Sample);
    ToolButtonLoadControl =
        AddWaitingButton(ToolBarDynoControls, "ToolButtonLoadControl", "Load Control", Icon::LoadControl);
    ToolButtonDynoBrake = AddWaitingButton(ToolBarDynoControls, "ToolButtonDynoBrake", "Dyno Brake", Icon::DynoBrake);

    ToolBarOther = MakeBar(ControlBar1, "ToolBarOther");
    ToolButtonTrimbay = AddButton(ToolBarOther, "ToolButtonTrimbay", NewTrimbay, Icon::Trimbay);
    ToolButtonLogOptions =
        AddWaitingButton(ToolBarOther, "ToolButtonLogOptions", "Log File Configuration", Icon::LogOptions);
    auto *liveData = new QAction(MainToolBarIcons::Make(Icon::LiveChannels), QStringLiteral("Live Data"), this);
    liveData->setObjectName(QStringLiteral("ActionLiveChannels"));
    liveData->setCheckable(true);
    // The button starts down, for Live mode. Setting the check from code does not emit triggered,
    // so this would not run the click handler even if it were connected already.
    liveData->setChecked(true);
    liveData->setToolTip(QStringLiteral("Live Data"));
    // The button is down in Live mode; the click itself decides the state.
    connect(liveData, &QAction::triggered, this, [this] { TbnLiveChannelsClick(ToolButtonLiveChannels); });
    // The click handler above reads this member when it runs, not when it is connected, so
    // assigning it afterwards is fine.
    ToolButtonLiveChannels = AddButton(ToolBarOther, "ToolButtonLiveChannels", liveData, Icon::LiveChannels);

    const std::array<QToolBar *, 7> bars{ToolBarToolWindows, ToolBarDataWindows, ToolBarWorkspace,
                                         ToolBarWindowControls, ToolBarReplay, ToolBarDynoControls, ToolBarOther};
    // Widths are fixed before the bars are handed over, with each bar taking the table row of its
    // own index.
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i]->setFixedWidth(kBars[i].width);
        ControlBar1->AddBar(bars[i], kBars[i].left, kBars[i].top);
    }

    // View > Toolbars: one checked item per bar, its check the bar's mark.
    struct Item {
        // The address of the window's member, so that the loop below can store the new action in
        // it.
        QAction **member;
        const char *name;
        const char *caption;
        void (TFrmHXRMain::*handler)(QObject *);
    };
    // Each row ties a member to its handler. The loop's lambda copies the handler pointer out of
    // the row, because this array is gone when the function returns while the connection lives on.
    const std::array<Item, 7> items{{
        {&MenuItemShowToolBarToolWindows, "MenuItemShowToolBarToolWindows", "Tool Windows",
         &TFrmHXRMain::ActionShowToolBarToolWindowsExecute},
        {&MenuItemShowToolBarDataWindows, "MenuItemShowToolBarDataWindows", "Data Windows",
         &TFrmHXRMain::ActionShowToolBarDataWindowsExecute},
        {&MenuItemShowToolBarWorkspace, "MenuItemShowToolBarWorkspace", "Workspace",
         &TFrmHXRMain::ActionShowToolBarWorkspaceExecute},
        {&MenuItemShowToolBarWindowControls, "MenuItemShowToolBarWindowControls", "Window Controls",
         &TFrmHXRMain::ActionShowToolBarWindowControlsExecute},
        {&MenuItemShowToolBarReplay, "MenuItemShowToolBarReplay", "Replay/Log", &TFrmHXRMain::ActionShowToolBarReplayExecute},
        {&MenuItemShowToolBarDyno, "MenuItemShowToolBarDyno", "Dyno Controls",
         &TFrmHXRMain::ActionShowToolBarDynoControlsExecute},
        {&MenuItemShowToolBarOther, "MenuItemShowToolBarOther", "Other Controls", &TFrmHXRMain::ActionShowToolBarOtherExecute},
    }};
    // Menus are found by object name. Without a View menu the submenu is still made, owned by the
    // window, so that the seven actions exist for the layout code.
    QMenu *view = menuBar()->findChild<QMenu *>(QStringLiteral("MenuView"));
    QMenu *toolbars = view ? new QMenu(QStringLiteral("Toolbars"), view) : new QMenu(QStringLiteral("Toolbars"), this);
    toolbars->setObjectName(QStringLiteral("MenuToolbars"));
    if (view) {
        view->addSeparator();
        view->addMenu(toolbars);
    }
    for (const Item &item : items) {
        auto *action = new QAction(QString::fromLatin1(item.caption), this);
        action->setObjectName(QString::fromLatin1(item.name));
        action->setCheckable(true);
        *item.member = action;
        toolbars->addAction(action);
        // The menu has flipped the check already; the handler flips it too.
        connect(action, &QAction::triggered, this, [this, action, handler = item.handler] {
            // Undoes Qt's flip so that the handler's flip is the only one that counts. For a
            // visible bar the check goes from on to off by the click, back to on here, and to off
            // in FlipBar, which then hides the bar. Without this line the check would end where it
            // began and the bar would not change.
            action->setChecked(!action->isChecked());
            (this->*handler)(action);
        });
    }

    // File: Open > Workspace, Save Workspace..., Exit.
    MenuItemLoadWorkspace = new QAction(QStringLiteral("Workspace"), this);
    MenuItemLoadWorkspace->setObjectName(QStringLiteral("MenuItemLoadWorkspace"));
    connect(MenuItemLoadWorkspace, &QAction::triggered, this, [this] { MenuItemLoadWorkspaceClick(MenuItemLoadWorkspace); });
    Exit1 = new QAction(QStringLiteral("Exit"), this);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(Exit1); });
    if (QMenu *file = menuBar()->findChild<QMenu *>(QStringLiteral("MenuFile"))) {
        // The submenu is recognised by its exact text, so renaming "Open", or adding a mnemonic to
        // it, would leave the Workspace entry out of the menu.
        for (QAction *entry : file->actions())
            if (entry->menu() && entry->text() == QLatin1String("Open"))
                entry->menu()->addAction(MenuItemLoadWorkspace);
        file->addAction(SaveCurrentWorkspace);
        file->addSeparator();
        file->addAction(Exit1);
    }

    // Help: "HXR Help" first, the about box after the separator.
    ActHXRHelp = new QAction(QStringLiteral("HXR Help"), this);
    ActHXRHelp->setObjectName(QStringLiteral("ActHXRHelp"));
    connect(ActHXRHelp, &QAction::triggered, this, [this] { ActHXRHelpExecute(ActHXRHelp); });
    // Inserting before the first entry puts the help on top. In an empty menu the null position
    // makes insertAction append instead.
    if (QMenu *help = menuBar()->findChild<QMenu *>(QStringLiteral("MenuHelp")))
        help->insertAction(help->actions().isEmpty() ? nullptr : help->actions().first(), ActHXRHelp);

    // A child of the window in no layout, so it floats over the other content; the filled
    // background keeps what lies beneath from showing through. It stays hidden here and is given a
    // size but no position.
    LoadingPanel = new QLabel(QStringLiteral("Loading Workspace...."), this);
    LoadingPanel->setObjectName(QStringLiteral("LoadingPanel"));
    QFont bold = LoadingPanel->font();
    bold.setBold(true);
    LoadingPanel->setFont(bold);
    LoadingPanel->setAlignment(Qt::AlignCenter);
    LoadingPanel->setFrameShape(QFrame::Panel);
    LoadingPanel->setFrameShadow(QFrame::Raised);
    LoadingPanel->setAutoFillBackground(true);
    LoadingPanel->setFixedSize(200, 41);
    LoadingPanel->hide();
}

// Works in steps that build on each other: defaults into the menu checks, stored values over them,
// then widths and visibility from the checks, and one Arrange at the end. It does not run the menu
// handlers, since setChecked emits no triggered signal.
void TFrmHXRMain::LoadToolBarLayout()
{
    const std::array<QAction *, 7> items{MenuItemShowToolBarToolWindows, MenuItemShowToolBarDataWindows,
                                         MenuItemShowToolBarWorkspace,   MenuItemShowToolBarWindowControls,
                                         MenuItemShowToolBarReplay,      MenuItemShowToolBarDyno,
                                         MenuItemShowToolBarOther};
    const std::array<QToolBar *, 7> bars{ToolBarToolWindows, ToolBarDataWindows, ToolBarWorkspace,
                                         ToolBarWindowControls, ToolBarReplay, ToolBarDynoControls, ToolBarOther};
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setChecked(kBars[i].shown);
    try {
        // Only read: on a first start the key is missing and nothing is in
        // it, and making it here would write and flush the settings file
        // before the window's first paint. The program makes the key right
        // after that paint, when it records its folder.
        TRegistry registry(HKEY_CURRENT_USER);
        // When the key cannot be opened, the checks keep the table's defaults and the bars stay
        // where they were placed when built.
        if (registry.OpenKeyReadOnly(kRegistryKey)) {
            for (size_t i = 0; i < items.size(); ++i) {
                // A value of another type counts as missing: the others stay.
                if (const auto shown = registry.TryReadBool(std::string("ToolBar") + kBars[i].part))
                    items[i]->setChecked(*shown);
            }
            // Places move the bars as stored; the rows are sorted out once
            // every bar is where the registry put it.
            for (size_t i = 0; i < bars.size(); ++i) {
                // Only the vertical place changes here and only the horizontal one in the next
                // loop, so a bar with just one of the two values stored keeps its other
                // coordinate.
                if (const auto top = registry.TryReadInteger(std::string("ToolBar") + kBars[i].part + "Top"))
                    bars[i]->move(bars[i]->x(), *top);
            }
            for (size_t i = 0; i < bars.size(); ++i) {
                if (const auto left = registry.TryReadInteger(std::string("ToolBar") + kBars[i].part + "Left"))
                    bars[i]->move(*left, bars[i]->y());
            }
        }
    } catch (const std::exception &e) {
        // What was read stays.
        Trace(std::string("TFrmHXRMain: tool-bar layout not read: ") + e.what());
    }
    // Outside the try block on purpose: after a failed read the bars must still get their width
    // and visibility, from whatever checks were set by then.
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i]->setFixedWidth(kBars[i].width);
        bars[i]->setVisible(items[i]->isChecked());
    }
    ControlBar1->Arrange();
}

// Writes the value names that LoadToolBarLayout reads, in the same three passes. Widths are left
// out because the table fixes them.
void TFrmHXRMain::SaveToolBarLayout()
{
    const std::array<QAction *, 7> items{MenuItemShowToolBarToolWindows, MenuItemShowToolBarDataWindows,
                                         MenuItemShowToolBarWorkspace,   MenuItemShowToolBarWindowControls,
                                         MenuItemShowToolBarReplay,      MenuItemShowToolBarDyno,
                                         MenuItemShowToolBarOther};
    const std::array<QToolBar *, 7> bars{ToolBarToolWindows, ToolBarDataWindows, ToolBarWorkspace,
                                         ToolBarWindowControls, ToolBarReplay, ToolBarDynoControls, ToolBarOther};
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        // Unlike the loading, this may create the key. If it cannot be opened, nothing is written
        // and the session's layout is not kept.
        if (!registry.OpenKey(kRegistryKey, true))
            return;
        for (size_t i = 0; i < items.size(); ++i)
            registry.WriteBool(std::string("ToolBar") + kBars[i].part, items[i]->isChecked());
        // Places are asked of the control bar, not read from the widgets, and are written for
        // hidden bars as well, so a bar shown in a later session has a place to return to.
        for (size_t i = 0; i < bars.size(); ++i)
            registry.WriteInteger(std::string("ToolBar") + kBars[i].part + "Top", ControlBar1->BarTop(bars[i]));
        for (size_t i = 0; i < bars.size(); ++i)
            registry.WriteInteger(std::string("ToolBar") + kBars[i].part + "Left", ControlBar1->BarLeft(bars[i]));
    } catch (const std::exception &e) {
        // A failure ends the writing at that value and is only traced. The values not reached are
        // not written, so the stored layout can then mix old and new ones.
        Trace(std::string("TFrmHXRMain: tool-bar layout not written: ") + e.what());
    }
}

namespace {

// The check is flipped first and the bar then follows it. Callers that come from a menu click must
// undo the menu's own flip beforehand, as the connection in BuildToolBars does.
void FlipBar(TControlBar *controlBar, QAction *item, QToolBar *bar)
{
    item->setChecked(!item->isChecked());
    controlBar->SetBarVisible(bar, item->isChecked());
}

} // namespace

void TFrmHXRMain::ActionShowToolBarToolWindowsExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarToolWindows, ToolBarToolWindows);
}

void TFrmHXRMain::ActionShowToolBarDataWindowsExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarDataWindows, ToolBarDataWindows);
}

void TFrmHXRMain::ActionShowToolBarWorkspaceExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarWorkspace, ToolBarWorkspace);
}

void TFrmHXRMain::ActionShowToolBarWindowControlsExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarWindowControls, ToolBarWindowControls);
}

void TFrmHXRMain::ActionShowToolBarReplayExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarReplay, ToolBarReplay);
}

void TFrmHXRMain::ActionShowToolBarDynoControlsExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarDyno, ToolBarDynoControls);
}

void TFrmHXRMain::ActionShowToolBarOtherExecute(QObject *)
{
    FlipBar(ControlBar1, MenuItemShowToolBarOther, ToolBarOther);
}

// The mode is switched before the message goes out, so that receivers that ask for the mode find
// the new one. Without a core or a message handler the switch still happens, but nobody is told.
void TFrmHXRMain::TbnLiveChannelsClick(QObject *)
{
    ToggleLiveChannelsButton();
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

// Brings the button and the dyno commands in line with the mode; it does not change the mode
// itself. Live without a dyno leaves only sampling available; logged channels with a dyno leave
// only the brake.
void TFrmHXRMain::ShowChannelMode(bool live)
{
    // Without the button there is nothing to show yet. Once built, it has a default action, so the
    // pointer below needs no test.
    if (!ToolButtonLiveChannels)
        return;
    QAction *button = ToolButtonLiveChannels->defaultAction();
    button->setChecked(live);
    button->setToolTip(live ? QStringLiteral("Live Channels Enabled") : QStringLiteral("Logged Channels Enabled"));
    button->setIcon(MainToolBarIcons::Make(live ? Icon::LiveChannels : Icon::LoggedChannels));
    // A button whose command is not part of the program yet stays disabled.
    const auto enable = [](QToolButton *b, bool on) {
        // The action is switched rather than the button, because the button follows its action and
        // a menu entry of the same action then agrees with it.
        if (QAction *action = b->defaultAction())
            action->setEnabled(on);
        else
            b->setEnabled(false);
    };
    if (live) {
        enable(ToolButtonDynoBrake, DynoPresent);
        enable(ToolButtonLoadControl, DynoPresent);
        enable(ToolButtonSample, true);
    } else {
        // The brake stays usable with a dyno even while logged channels are shown. Without one,
        // its state is left as it was.
        if (DynoPresent)
            enable(ToolButtonDynoBrake, true);
        enable(ToolButtonLoadControl, false);
        enable(ToolButtonSample, false);
    }
}

void TFrmHXRMain::ActHXRHelpExecute(QObject *)
{
    QString path;
    if (Core) {
        // The guard covers only the reading of the folder. Its block ends before the help is
        // opened or the message box waits for the user, so the core is not held meanwhile.
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::ActHXRHelpExecute");
        if (guard && Core->GetSettings())
            path = QString::fromStdString(
                (std::filesystem::path(Core->GetSettings()->ProgramFolder) / "Help" / "Index.html").string());
    }
    std::error_code ec;
    // With the error code passed, a missing or unreadable path gives false instead of an
    // exception, and so ends in the message below. An empty path, left when there is no core, no
    // settings or no lock, goes the same way.
    if (!path.isEmpty() && std::filesystem::is_regular_file(std::filesystem::path(path.toStdU16String()), ec)) {
        ShellOpen(path);
        return;
    }
    MessageBox(Handle(), "Could not locate help files.", "Error", MB_OK | MB_ICONWARNING);
}

void TFrmHXRMain::Exit1Click(QObject *)
{
    // The close request runs the shut-down checks, which may refuse.
    close();
}
