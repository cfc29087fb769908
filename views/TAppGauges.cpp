/*
 * Builds the gauge window, two tool bars above an editor panel, and passes the user's commands on
 * to that panel, which holds the gauges, the selection and the changed flag. The constructor
 * creates the widgets first, since the message handlers and the first channel refresh use them,
 * and then registers the window with the core's message handler. Channel and replay-file messages
 * lead to RefreshChannelList, which collects the channels for the current mode, filters them and
 * loads them into the panel. Closing with unsaved edits goes through FormCloseQuery, which can
 * keep the window open.
 */
#include "views/TAppGauges.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "platform/dialogs/MessageBox.h"
#include "views/GaugeViewIcons.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kMinimumSize = 150;
constexpr int kControlBarColor = 15329769; // a TColor: blue, green, red from the high byte down
constexpr int kToolBarHeight = 24;
constexpr int kFirstRowTop = 2;
constexpr int kToolBar1Left = 11;
constexpr int kToolBar1Width = 240;
constexpr int kToolBar2FirstRowLeft = 254;
constexpr int kToolBar2SecondRowLeft = 11;
constexpr int kToolBar2Width = 138;
constexpr int kLayoutSelectorWidth = 161;
constexpr int kLoadingWidth = 235;
constexpr int kLoadingHeight = 45;
// A channel whose first 32-bit key has its top bit set is internal to its
// module and never offered to gauges.
constexpr uint32_t kInternalChannelBit = 0x80000000u;

QColor FromTColor(int color)
{
    // Red is the low byte. 15329769 is 0xE9E9E9, so the control bar gets 233 for each part, a
    // light grey.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int SelectedCount(TGDIplusEditorPanel &panel)
{
    int selected = 0;
    // Counted afresh from the panel's records at each call; a record may have no gauge and is then
    // passed over.
    for (int i = 0; i < panel.GaugeCount(); ++i)
        if (panel.Record(i).Gauge && panel.Record(i).Gauge->GetSelected())
            ++selected;
    return selected;
}

} // namespace

TAppGauges::TAppGauges(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("AppGauges"));
    SetCaption(QStringLiteral("Gauges"));
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(kWidth, kHeight);
    BuildForm();
    BuildPopup();
    SetFormStyle(TFormStyle::fsMDIChild);
    // The form may sit in a document frame, which then gets the same size; without one the earlier
    // resize stands.
    if (MDIHost())
        MDIHost()->resize(kWidth, kHeight);

    // Null when there is no core or it is of another type. The form still works then: the methods
    // that use the core test this pointer first.
    core = dynamic_cast<HXR_Core *>(GetCore());
    Core = core;
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGauges");
        // The guard may fail to get access, so it is tested before the core's objects are used. A
        // units manager missed here is fetched by a later RefreshChannelList.
        if (guard) {
            if (MessageHandler *handler = core->GetMessageHandler())
                handler->RegisterWindow(Handle());
            unitsManager = core->GetUnitsManager();
        }
    }
    RememberBounds();

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        RefreshChannelList();
        return LRESULT{0};
    });
    OnMessage(WM_REPLAY_FILE_SELECTED, [this](WindowMessage &m) {
        // The pointer form of any_cast gives null for a message with other data instead of
        // throwing; the replay key is then empty.
        const auto *selection = std::any_cast<ReplayFileSelection>(&m.data);
        ReplayFileChanged(selection ? selection->key : std::string());
        return LRESULT{0};
    });
    OnMessage(WM_MAIN_RESIZED, [this](WindowMessage &m) {
        // The two factors travel as the bit patterns of floats. 1.0 arrives as 0x3F800000, which
        // an ordinary conversion would turn into 1065353216.
        ProportionalResize(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                           std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
        return LRESULT{0};
    });

    RefreshChannelList();
    // Cleared after the first channel load, so that a newly opened view does not start out with
    // edits to save.
    GDIplusEditorPanel1->SetChanged(false);
    GDIplusEditorPanel1->SetButtons(ToolBar2);
    GDIplusEditorPanel1->SetPopupMenu(ConfigPopup);
    LoadAvailableTemplates();
    // Matches the two-row placement made by BuildForm. FormResize acts on a change of row, so with
    // the flag true a window of 430 or wider, such as the default 800, gets its tools moved up to
    // the first row.
    toolBarOnSecondRow = true;
    FormResize();
}

TAppGauges::~TAppGauges()
{
    // Undoes the constructor's registration, so that the handler does not keep the handle of a
    // destroyed window.
    if (ICore *c = GetCore())
        if (MessageHandler *handler = c->GetMessageHandler())
            handler->UnregisterWindow(Handle());
    core = nullptr;
    Core = nullptr;
}

void TAppGauges::BuildForm()
{
    // The widgets made here have Qt parents, which delete them; the member pointers do not own
    // them. The layout holds just the control bar and the panel, while the tool bars are
    // positioned by PlaceToolBars.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ControlBar1 = new QWidget(this);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ControlBar1->setAutoFillBackground(true);
    QPalette barPalette = ControlBar1->palette();
    barPalette.setColor(QPalette::Window, FromTColor(kControlBarColor));
    ControlBar1->setPalette(barPalette);
    layout->addWidget(ControlBar1);

    ChannelTypeSelector = new QComboBox(ControlBar1);
    ChannelTypeSelector->setObjectName(QStringLiteral("ChannelTypeSelector"));
    ChannelTypeSelector->addItems({QStringLiteral("Replay Channels"), QStringLiteral("Live Channels")});
    ChannelTypeSelector->setToolTip(QStringLiteral("Select to switch between live and replay channels."));
    // Kept hidden and without width: the channel mode is read from the core, not from this box.
    ChannelTypeSelector->setFixedWidth(0);
    ChannelTypeSelector->setVisible(false);
    connect(ChannelTypeSelector, &QComboBox::activated, this, [this] { ChannelTypeSelectorSelect(); });

    ToolBar1 = new QToolBar(ControlBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    LayoutSelector = new QComboBox(ToolBar1);
    LayoutSelector->setObjectName(QStringLiteral("LayoutSelector"));
    LayoutSelector->setToolTip(QStringLiteral("Layout Selector"));
    LayoutSelector->setFixedWidth(kLayoutSelectorWidth);
    ToolBar1->addWidget(LayoutSelector);
    // `activated` is sent for a choice by the user, not for changes made in code, so filling the
    // list or setting its current name does not load a layout.
    connect(LayoutSelector, &QComboBox::activated, this, [this] { LayoutSelectorSelect(); });
    // Takes the action by reference so that it fills the form's member directly. The tool button
    // that the bar makes for the action gets the same object name, so either can be found by it.
    auto addButton = [this](QToolBar *bar, QAction *&action, const char *name, const char *hint,
                            GaugeViewIcons::Icon icon, bool checkable) {
        action = bar->addAction(GaugeViewIcons::Make(icon), QString::fromLatin1(hint));
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(QString::fromLatin1(hint));
        action->setCheckable(checkable);
        if (QWidget *button = bar->widgetForAction(action))
            button->setObjectName(QString::fromLatin1(name));
    };
    addButton(ToolBar1, SaveLayoutButton, "SaveLayoutButton", "Save Gauge Layout", GaugeViewIcons::Icon::Save, false);
    addButton(ToolBar1, EditModeButton, "EditModeButton", "Toggle Edit Mode", GaugeViewIcons::Icon::EditMode, true);
    addButton(ToolBar1, ShowConfigButton, "ShowConfigButton", "Show Panel Config", GaugeViewIcons::Icon::PanelConfig,
              false);
    // setChecked does not send `triggered`, so this sets the button's look without running
    // EditModeButtonClick.
    EditModeButton->setChecked(true);
    connect(SaveLayoutButton, &QAction::triggered, this, [this] { SaveLayoutButtonClick(); });
    connect(EditModeButton, &QAction::triggered, this, [this] { EditModeButtonClick(); });
    connect(ShowConfigButton, &QAction::triggered, this, [this] { ShowConfigButtonClick(); });

    ToolBar2 = new QToolBar(ControlBar1);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setIconSize(QSize(16, 16));
    ToolBar2->setMovable(false);
    GaugeTools = new QActionGroup(this);
    GaugeTools->setExclusive(true);
    // The reference leads to the form's own ToolButton member, which is still null when the table
    // is made and is filled by addButton in the loop.
    struct Tool {
        QAction *&action;
        const char *name;
        const char *caption;
        const char *hint;
        GaugeViewIcons::Icon icon;
    };
    const Tool tools[] = {
        {ToolButton1, "ToolButton1", "Pointer", "Get Pointer", GaugeViewIcons::Icon::Pointer},
        {ToolButton2, "ToolButton2", "Round", "Round Gauge", GaugeViewIcons::Icon::Round},
        {ToolButton3, "ToolButton3", "Bar", "Bar Graph", GaugeViewIcons::Icon::Bar},
        {ToolButton4, "ToolButton4", "Trend", "Trend Graph", GaugeViewIcons::Icon::Trend},
        {ToolButton5, "ToolButton5", "Display", "Digital Display", GaugeViewIcons::Icon::Display},
        {ToolButton6, "ToolButton6", "LED", "LED Gauge", GaugeViewIcons::Icon::Led},
    };
    int tag = 0;
    for (const Tool &tool : tools) {
        addButton(ToolBar2, tool.action, tool.name, tool.hint, tool.icon, true);
        tool.action->setIconText(QString::fromLatin1(tool.caption));
        // The position in the table is the tool number that ToolButtonClick gives the panel:
        // Pointer is 0, Round 1, Bar 2, up to LED with 5. Reordering the rows would change which
        // tool a button selects.
        tool.action->setData(tag++);
        GaugeTools->addAction(tool.action);
        // The lambda copies this pointer; the table entry is gone once BuildForm returns.
        QAction *action = tool.action;
        connect(action, &QAction::triggered, this, [this, action] { ToolButtonClick(action); });
    }
    ToolButton1->setChecked(true);

    GDIplusEditorPanel1 = new TGDIplusEditorPanel(this);
    GDIplusEditorPanel1->setObjectName(QStringLiteral("GDIplusEditorPanel1"));
    // A click on the panel activates the document child.
    GDIplusEditorPanel1->setFocusPolicy(Qt::ClickFocus);
    GDIplusEditorPanel1->SetGripSize(8);
    // The stretch of 1 gives the panel the height that the fixed control bar leaves.
    layout->addWidget(GDIplusEditorPanel1, 1);

    // A child of the panel outside any layout, so it can lie over the gauges when shown without
    // moving them.
    LoadingPanel = new QLabel(QStringLiteral("Loading Layout..."), GDIplusEditorPanel1);
    LoadingPanel->setObjectName(QStringLiteral("LoadingPanel"));
    LoadingPanel->setAlignment(Qt::AlignCenter);
    LoadingPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    LoadingPanel->setLineWidth(2);
    LoadingPanel->setAutoFillBackground(true);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setBold(true);
    tahoma.setPixelSize(13);
    LoadingPanel->setFont(tahoma);
    LoadingPanel->resize(kLoadingWidth, kLoadingHeight);
    LoadingPanel->setVisible(false);

    PlaceToolBars(toolBarOnSecondRow);
}

void TAppGauges::BuildPopup()
{
    ConfigPopup = new QMenu(this);
    ConfigPopup->setObjectName(QStringLiteral("ConfigPopup"));
    // Creates one entry, fills the member behind `action` and connects the handler if there is
    // one. The Align entries pass none, as they share opClick and are told apart by their number.
    auto add = [this](QMenu *menu, QAction *&action, const char *name, const char *text, const char *shortcut,
                      void (TAppGauges::*handler)()) {
        action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        if (shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            // An action that is just in a closed menu would not get its key, so it is added to the
            // form too. The context limits it to when the focus is in this form or a child, which
            // keeps Ctrl+C in one view from acting on another.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        if (handler)
            connect(action, &QAction::triggered, this, handler);
    };
    add(ConfigPopup, Delete1, "Delete1", "Delete", "Del", &TAppGauges::Delete1Click);
    add(ConfigPopup, SnaptoGrid1, "SnaptoGrid1", "Snap to Grid", nullptr, &TAppGauges::SnaptoGrid1Click);
    Align1 = ConfigPopup->addMenu(QStringLiteral("Align"));
    Align1->setObjectName(QStringLiteral("Align1"));
    int tag = 1;
    for (auto [item, name, text] : {std::tuple{&Top1, "Top1", "Top"}, std::tuple{&Left1, "Left1", "Left"},
                                    std::tuple{&Height1, "Height1", "Height"}, std::tuple{&Width1, "Width1", "Width"}}) {
        add(Align1, *item, name, text, nullptr, nullptr);
        QAction *action = *item;
        // The number goes to AlignGauges: Top 1, Left 2, Height 3, Width 4. The order of this list
        // therefore sets the meaning of each entry.
        action->setData(tag++);
        connect(action, &QAction::triggered, this, [this, action] { opClick(action); });
    }
    add(ConfigPopup, ShowTopToolbar1, "ShowTopToolbar1", "Hide Top Toolbar", nullptr, &TAppGauges::ShowTopToolbar1Click);
    // Checked means hidden, in keeping with the entry's text.
    ShowTopToolbar1->setCheckable(true);
    add(ConfigPopup, Copy1, "Copy1", "Copy", "Ctrl+C", &TAppGauges::Copy1Click);
    add(ConfigPopup, Cut1, "Cut1", "Cut", "Ctrl+X", &TAppGauges::Cut1Click);
    add(ConfigPopup, Paste1, "Paste1", "Paste", "Ctrl+V", &TAppGauges::Paste1Click);
    add(ConfigPopup, SelectAll1, "SelectAll1", "Select All", nullptr, &TAppGauges::SelectAll1Click);
    add(ConfigPopup, Properties1, "Properties1", "Properties", nullptr, &TAppGauges::Properties1Click);
    add(ConfigPopup, PanelConfig1, "PanelConfig1", "Panel Config", nullptr, &TAppGauges::PanelConfig1Click);
    add(ConfigPopup, SaveLayout1, "SaveLayout1", "Save Layout", nullptr, &TAppGauges::SaveLayoutButtonClick);
    add(ConfigPopup, LoadLayout1, "LoadLayout1", "Load Layout", nullptr, &TAppGauges::LoadLayoutClick);
    connect(ConfigPopup, &QMenu::aboutToShow, this, &TAppGauges::ConfigPopupPopup);
    // The shortcuts stay usable between showings: the handlers act on the
    // selection as it is then.
    connect(ConfigPopup, &QMenu::aboutToHide, this, [this] {
        // These four have shortcuts. ConfigPopupPopup may have disabled them, and a disabled
        // action ignores its key.
        for (QAction *action : {Delete1, Copy1, Cut1, Paste1})
            action->setEnabled(true);
    });
}

void TAppGauges::PlaceToolBars(bool secondRow)
{
    // The bars keep their places; a style whose buttons are wider than the
    // class library's widens a bar rather than fold buttons away.
    const int firstWidth = std::max(kToolBar1Width, ToolBar1->sizeHint().width());
    const int secondWidth = std::max(kToolBar2Width, ToolBar2->sizeHint().width());
    const int height = std::max(kToolBarHeight, std::max(ToolBar1->sizeHint().height(), ToolBar2->sizeHint().height()));
    // With the first bar at 240 the sum is 11 + 240 + 2 = 253, so the fixed 254 holds; at 300 the
    // second bar moves to 313 and the two do not overlap.
    const int secondLeft = std::max(kToolBar2FirstRowLeft, kToolBar1Left + firstWidth + 2);
    ToolBar1->setGeometry(kToolBar1Left, kFirstRowTop, firstWidth, height);
    if (secondRow)
        ToolBar2->setGeometry(kToolBar2SecondRowLeft, kFirstRowTop + height + 2, secondWidth, height);
    else
        ToolBar2->setGeometry(secondLeft, kFirstRowTop, secondWidth, height);
    // Margins and the gap are 2 each: with a height of 24, two rows take 2 + 24 + 2 + 24 + 2 = 54
    // and one row takes 28.
    ControlBar1->setFixedHeight(secondRow ? 2 * height + 6 : height + 4);
}

// Collects the matching channels from the factory, removes those that gauges may not show and
// hands the rest to the panel. Without a core or without access to it, the list stays empty and
// the panel is loaded with no channels.
void TAppGauges::RefreshChannelList()
{
    KVListT<GenericChannel> list;
    const ChannelID filter; // every field zero: matches every channel
    bool live = true;
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGauges");
        if (guard) {
            live = core->GetChannelMode() != 0;
            GDIplusEditorPanel1->LiveChannels = live;
            if (ChannelFactory *factory = core->GetChannelFactory())
                factory->FindMatching(&list, filter,
                                      live ? ChannelFactory::kMaskActiveOrInUse : ChannelFactory::kMaskFromFile);
            if (!unitsManager)
                unitsManager = core->GetUnitsManager();
        }
    }
    // Read back from the panel, because the mode above is set only when the guard succeeded;
    // otherwise the panel's last known mode decides the filtering.
    live = GDIplusEditorPanel1->LiveChannels;
    for (GenericChannel *channel = list.First(); channel;) {
        const bool internal = (channel->ChanID.ParamID & kInternalChannelBit) != 0;
        // Recorded channels are dropped in live mode but kept in replay; internal ones are dropped
        // in both. A ParamID of 0x80000012 is internal, 0x00000012 is not.
        if ((live && channel->IsRecorded()) || internal) {
            list.RemoveCurrent();
            // A removal changes the current entry, so the loop goes on from there and uses Next
            // just for entries that stay.
            channel = list.Current();
        } else {
            channel = list.Next();
        }
    }
    GDIplusEditorPanel1->LoadChannels(&list, unitsManager);
    list.Clear(false);
}

void TAppGauges::ReplayFileChanged(const std::string &key)
{
    if (core) {
        ThreadSafeGuard guard(*core, "TAppGauges::ReplayFileChanged");
        if (guard)
            GDIplusEditorPanel1->LiveChannels = core->GetChannelMode() != 0;
    }
    // Mode and prefix are set before the refresh, so that the panel has both when LoadChannels
    // runs. An empty key clears the prefix.
    GDIplusEditorPanel1->ReplayPrefix = key;
    RefreshChannelList();
}

void TAppGauges::EditModeButtonClick()
{
    // The panel's mode is the one that counts. The checkable button has already flipped itself
    // when this runs, so it is set again to what the panel reports and the two cannot drift apart.
    GDIplusEditorPanel1->SetEditMode(!GDIplusEditorPanel1->GetEditMode());
    EditModeButton->setChecked(GDIplusEditorPanel1->GetEditMode());
}

void TAppGauges::ShowConfigButtonClick()
{
    GDIplusEditorPanel1->CallPanelConfig(ShowConfigButton);
}

void TAppGauges::ToolButtonClick(QAction *button)
{
    // Without a button the tool falls back to 0, the pointer.
    GDIplusEditorPanel1->SelectedTool = button ? button->data().toInt() : 0;
}

void TAppGauges::ChannelTypeSelectorSelect()
{
    // The chosen entry is not read: the refresh takes the mode from the core.
    RefreshChannelList();
}

void TAppGauges::FormDragDrop()
{
    // A drop counts as an edit, so closing the view afterwards asks about saving.
    GDIplusEditorPanel1->SetChanged(true);
}

void TAppGauges::Delete1Click()
{
    GDIplusEditorPanel1->DeleteGauges();
}

void TAppGauges::SnaptoGrid1Click()
{
    GDIplusEditorPanel1->SnapToGrid();
}

void TAppGauges::opClick(QAction *item)
{
    GDIplusEditorPanel1->AlignGauges(item ? item->data().toInt() : 0);
}

void TAppGauges::ShowTopToolbar1Click()
{
    // Asks for the bar's visibility relative to this form, so the answer is right even while the
    // form itself is not on screen. The panel's flag and the menu's check mark are then set to
    // match.
    const bool hide = ControlBar1->isVisibleTo(this);
    ControlBar1->setVisible(!hide);
    GDIplusEditorPanel1->TopToolbarShown = !hide;
    ShowTopToolbar1->setChecked(hide);
}

void TAppGauges::Copy1Click()
{
    GDIplusEditorPanel1->CopySelected();
}

void TAppGauges::Cut1Click()
{
    GDIplusEditorPanel1->CutSelected();
}

void TAppGauges::Paste1Click()
{
    GDIplusEditorPanel1->PasteClipboard();
}

void TAppGauges::SelectAll1Click()
{
    GDIplusEditorPanel1->SelectAll();
}

void TAppGauges::Properties1Click()
{
    GDIplusEditorPanel1->CallConfig(Properties1);
}

void TAppGauges::PanelConfig1Click()
{
    GDIplusEditorPanel1->CallPanelConfig(PanelConfig1);
}

// Runs from the menu's aboutToShow signal, so the entries reflect the selection at that moment.
void TAppGauges::ConfigPopupPopup()
{
    GDIplusEditorPanel1->SelectedTool = 0;
    const int selected = SelectedCount(*GDIplusEditorPanel1);
    for (QAction *item : {Delete1, Copy1, Cut1, SnaptoGrid1, Properties1})
        item->setEnabled(selected >= 1);
    // Aligning needs a second gauge: with one selected, Delete and Copy are enabled but Align is
    // not.
    Align1->setEnabled(selected >= 2);
    Paste1->setEnabled(GDIplusEditorPanel1->ClipboardCount() > 0);
    SelectAll1->setEnabled(GDIplusEditorPanel1->GetEditMode());
    update();
}

void TAppGauges::FormResize()
{
    const int width = BoundsRect().width();
    // At exactly 430 the tools share one row; at 429 they take a second. The flag records the
    // present placement, so the bars are laid out again only when the width crosses that limit,
    // not at each step of a resize.
    if (width >= kOneRowMinWidth && toolBarOnSecondRow) {
        PlaceToolBars(false);
        toolBarOnSecondRow = false;
    } else if (width < kOneRowMinWidth && !toolBarOnSecondRow) {
        PlaceToolBars(true);
        toolBarOnSecondRow = true;
    }
    RememberBounds();
    update();
}

void TAppGauges::FormCloseQuery(bool &canClose)
{
    // Without edits the caller's canClose stays as it came. The same holds when the user answers
    // No: the window may close and the edits are lost.
    if (!GDIplusEditorPanel1->DidItChange())
        return;
    if (MessageBox(Handle(), "Do you want to save your current Gauge Layout?", "Save", MB_YESNO | MB_ICONWARNING) ==
        IDYES)
        canClose = SaveLayoutAs(); // a cancelled or failed save keeps the window and its edits
}

void TAppGauges::WMSysCommand(unsigned command)
{
    // A document child's close hides it at once (TKVForm); the question comes
    // first. A window of its own asks through its close event.
    if (command == SC_CLOSE && IsMDIChild()) {
        bool canClose = true;
        FormCloseQuery(canClose);
        // Returning before the base class sees the command is what keeps the window open and
        // visible; a cancelled save in FormCloseQuery leads here.
        if (!canClose)
            return;
    }
    TKVForm::WMSysCommand(command);
}

void TAppGauges::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, without waiting for a choice; the entries' own signals carry out the
    // command. Accepting the event keeps it from going on to the parent widget.
    ConfigPopup->popup(event->globalPos());
    event->accept();
}

void TAppGauges::dropEvent(QDropEvent *event)
{
    // The changed flag is set first, whatever the base class then does with the drop.
    FormDragDrop();
    TKVForm::dropEvent(event);
}
