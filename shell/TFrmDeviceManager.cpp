/*
 * Shows the connected hardware modules as a tree with their channels below them, and lets the user
 * enable channels and open module functions from a context menu. PopulateTreeView fetches the
 * modules into m_modules and builds the rows; module rows store an index into that array and
 * channel rows store the channel's pointer. TDeviceTree passes mouse presses and the space bar on
 * to the form, which ends in ToggleChannel. A toggle changes the channel and posts
 * WM_CHANNELS_CHANGED, and handling that message brings the check boxes up to date. m_chosen links
 * the context menu to RunEntry and is reset with each rebuild.
 */
#include "shell/TFrmDeviceManager.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "hardware/IModule.h"
#include "platform/text/Text.h"

namespace {

constexpr QSize kSize(262, 604);
constexpr int kMinimumWidth = 120;
constexpr int kRoleModule = Qt::UserRole;      // module rows: index into the module array
constexpr int kRoleChannel = Qt::UserRole + 1; // channel rows: the channel
// PopulateTreeView leaves out a channel whose ParamID has this top bit: 0x80000005 gets no row,
// 0x00000005 can get one.
constexpr uint32_t kInternalKeyBit = 0x80000000u;

const char kMaximumText[] = "Device at Maximum number of enabled channels.";
const char kNotAvailableText[] = "Not available for this module.";

// Reads the state under the channel's own lock and releases it on return, so the answer is a
// snapshot that can be out of date by the time the caller uses it.
bool ChannelActive(GenericChannel *channel)
{
    std::lock_guard<GenericChannel> lock(*channel);
    return channel->IsActive();
}

} // namespace

TDeviceTree::TDeviceTree(QWidget *parent) : QTreeWidget(parent) {}

// Asks the style where it draws the check box, so the hit test follows the platform's look instead
// of fixed pixel values. The result is in viewport coordinates, the same as the mouse positions; a
// null row gives an empty rectangle, which contains no point.
QRect TDeviceTree::StateImageRect(QTreeWidgetItem *item)
{
    if (!item)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = item->checkState(0);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// Module rows are never given a check state, so the role is not valid for them and a press there
// is no hit.
bool TDeviceTree::OnStateImage(QTreeWidgetItem *item, QPoint pos)
{
    if (!item || !item->data(0, Qt::CheckStateRole).isValid())
        return false;
    return StateImageRect(item).contains(pos);
}

// Tells whether a point lies on the text of a row. The context menu uses it so that a right click
// beside a module's name does not offer that module's functions.
bool TDeviceTree::OnCaption(QTreeWidgetItem *item, QPoint pos)
{
    if (!item)
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    option.rect = visualRect(index);
    option.text = item->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // The style moves the text to the right when there is a check box, so the option has to name
    // it or the rectangle would start too far left.
    if (item->data(0, Qt::CheckStateRole).isValid())
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The caption itself, not the empty rest of the row.
    text.setWidth(std::min(text.width(), fontMetrics().horizontalAdvance(item->text(0)) + 6));
    return text.contains(pos);
}

void TDeviceTree::mousePressEvent(QMouseEvent *event)
{
    // The row is selected first, so that what the click does is the last
    // word in the status bar.
    QTreeWidget::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
}

void TDeviceTree::keyPressEvent(QKeyEvent *event)
{
    // Space goes to the handler alone and not on to the base class, whose own handling of the key
    // would otherwise act on the rows too. Without a handler the key keeps its normal effect.
    if (event->key() == Qt::Key_Space && OnKeyPress) {
        OnKeyPress(event->key());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Builds the tree, the status line and the menu, connects them, then registers for messages and
// fills the tree. The fill comes last because it needs DeviceTree to exist.
TFrmDeviceManager::TFrmDeviceManager(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QString::fromLatin1(kComponentName));
    SetCaption(QStringLiteral("Device Manager"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    Core = dynamic_cast<HXR_Core *>(GetCore());
    resize(kSize);
    setMinimumWidth(kMinimumWidth);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    DeviceTree = new TDeviceTree(this);
    DeviceTree->setObjectName(QStringLiteral("DeviceTree"));
    DeviceTree->setHeaderHidden(true);
    // Several rows can be selected at once, which DeviceTreeKeyPress uses to toggle them together
    // and DeviceTreeClick to show their number.
    DeviceTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DeviceTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DeviceTree->setContextMenuPolicy(Qt::CustomContextMenu);
    rows->addWidget(DeviceTree, 1);
    DeviceStatus = new QStatusBar(this);
    DeviceStatus->setObjectName(QStringLiteral("DeviceStatus"));
    DeviceStatus->setSizeGripEnabled(false);
    // A label holds the text instead of the bar's temporary message, because ToggleChannel reads
    // the text back to see which row it speaks of.
    m_statusLabel = new QLabel(DeviceStatus);
    m_statusLabel->setObjectName(QStringLiteral("DeviceStatusText"));
    DeviceStatus->addWidget(m_statusLabel, 1);
    rows->addWidget(DeviceStatus);

    MnuPopup = new QMenu(this);
    MnuPopup->setObjectName(QStringLiteral("MnuPopup"));
    // Makes one menu item and ties it to its Entry value. The value is captured by copy, since the
    // action is triggered long after this call has returned.
    auto entry = [this](const char *name, const char *caption, Entry which) {
        QAction *action = MnuPopup->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, which] { RunEntry(which); });
        return action;
    };
    MenuItemInfo = entry("MenuItemInfo", "Information", Entry::Info);
    MenuItemConfig = entry("MenuItemConfig", "Configuration", Entry::Config);
    MenuItemCalib = entry("MenuItemCalib", "Calibration", Entry::Calib);
    MenuItemUpdateFirmware = entry("MenuItemUpdateFirmware", "Update Firmware", Entry::Firmware);
    MenuItemErrorStatus = entry("MenuItemErrorStatus", "Error Status", Entry::ErrorStatus);
    MenuItemClearErrors = entry("MenuItemClearErrors", "Clear Errors", Entry::ClearErrors);
    MnuPopup->addSeparator();
    // Refresh has no Entry value and is not among the items DeviceTreeContextPopup hides, so the
    // menu has at least this one to show.
    Refresh1 = MnuPopup->addAction(QStringLiteral("Refresh"));
    Refresh1->setObjectName(QStringLiteral("Refresh1"));
    connect(Refresh1, &QAction::triggered, this, [this] { Refresh1Click(); });

    DeviceTree->OnMouseDown = [this](Qt::MouseButton button, QPoint pos) { DeviceTreeMouseDown(button, pos); };
    DeviceTree->OnKeyPress = [this](int key) { DeviceTreeKeyPress(key); };
    connect(DeviceTree, &QTreeWidget::itemSelectionChanged, this, [this] { DeviceTreeChange(); });
    connect(DeviceTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) { DeviceTreeClick(); });
    // The items have to be set up before the menu opens. The result is not used here: a click on
    // the empty area opens the menu too, with Refresh alone.
    connect(DeviceTree, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        DeviceTreeContextPopup(pos);
        MnuPopup->popup(DeviceTree->viewport()->mapToGlobal(pos));
    });

    // A change of channel state only updates the check boxes, so selection, expansion and scroll
    // position are kept.
    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        RefreshStateImages();
        return 0;
    });
    // Changes in the set of devices need a full rebuild, since the module array and the indexes in
    // the rows are then out of date.
    for (UINT message : {WM_USB_DEVICE_ARRIVED, WM_USB_DEVICE_REMOVED, WM_DEVICE_LIST_REFRESH})
        OnMessage(message, [this](WindowMessage &) {
            PopulateTreeView();
            return 0;
        });

    RegisterWithBroadcaster("TFrmDeviceManager");
    PopulateTreeView();
}

TFrmDeviceManager::~TFrmDeviceManager()
{
    m_chosen = nullptr;
    m_modules.clear();
}

// Gives the form's handle to the message handler. It is called from the constructor and again at
// each showing; without a core, its lock or a handler it does nothing.
void TFrmDeviceManager::RegisterWithBroadcaster(const char *label)
{
    if (!Core)
        return;
    ThreadSafeGuard guard(*Core, label);
    if (!guard)
        return;
    if (MessageHandler *handler = Core->GetMessageHandler())
        handler->RegisterWindow(Handle());
}

void TFrmDeviceManager::FormShow()
{
    RegisterWithBroadcaster("TFrmDeviceManager::FormShow");
    TKVForm::FormShow();
}

// Refuses every close request and posts WM_TOOL_WINDOW_CLOSED with the component name instead, so
// the form is still there afterwards and the receiver can tell which window was meant.
void TFrmDeviceManager::FormCloseQuery(bool &canClose)
{
    canClose = false;
    m_closeName = kComponentName;
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, m_closeName);
}

// Rebuilds everything from the hardware manager. m_chosen and m_unsupported hold plain module
// pointers, so they are emptied together with m_modules. Without a core or its lock the tree ends
// up empty.
void TFrmDeviceManager::PopulateTreeView()
{
    m_chosen = nullptr;
    m_modules.clear();
    m_unsupported.clear();
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmDeviceManager::PopulateTreeView");
        if (guard)
            if (HardwareManager *hardware = Core->GetHardwareManager())
                hardware->GetModules(m_modules);
    }
    DeviceTree->clear();

    for (size_t i = 0; i < m_modules.size(); ++i) {
        IModule *module = m_modules[i].Get();
        // A skipped module keeps its place in m_modules, so the index in a row is not the row's
        // position. With modules 0, 1 and 2 and module 1 not connected, the rows read 2 and 0 from
        // top to bottom.
        if (!module || !module->IsConnected())
            continue;
        const std::string name = module->GetName();
        auto *moduleRow = new QTreeWidgetItem({name.empty() ? QStringLiteral("Unknown") : FromCp1252(name)});
        moduleRow->setData(0, kRoleModule, static_cast<qulonglong>(i));
        // Each module goes in at the top, so the last one in the array comes first in the tree.
        DeviceTree->insertTopLevelItem(0, moduleRow);

        // A module's own channels carry its identity token; with two modules
        // of one kind, each row lists only its own.
        ChannelID filter;
        filter.Kind = module->GetModuleKind();
        filter.FileKey = module->GetIdentityToken();
        KVListT<GenericChannel> found;
        if (Core) {
            ThreadSafeGuard guard(*Core, "TFrmDeviceManager::PopulateTreeView");
            if (guard)
                if (ChannelFactory *factory = Core->GetChannelFactory())
                    factory->FindMatching(&found, filter, 0);
        }
        bool any = false;
        for (GenericChannel *channel = found.First(); channel; channel = found.Next()) {
            std::string channelName;
            bool active = false;
            {
                std::lock_guard<GenericChannel> lock(*channel);
                // Recorded channels and those with the internal bit get no row. The name and state
                // of the others are copied under the lock, so the row can be built after the lock
                // is released.
                if ((channel->ChanID.ParamID & kInternalKeyBit) != 0 || channel->IsRecorded())
                    continue;
                channelName = channel->Name;
                active = channel->IsActive();
            }
            auto *row = new QTreeWidgetItem(moduleRow, {FromCp1252(channelName)});
            // Kept as a plain number because the row does not own the channel. ChannelOfRow turns
            // it back into a pointer and must read the same type.
            row->setData(0, kRoleChannel, QVariant::fromValue(reinterpret_cast<quintptr>(channel)));
            // Without the user-checkable flag the tree does not flip the box by itself. The change
            // has to go through ToggleChannel, which checks the module's limit first.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
            any = true;
        }
        found.Clear(false);
        if (any)
            moduleRow->setExpanded(true);
    }
}

// Accepts a module row or one of its channel rows; for a channel row it goes up to the parent,
// which holds the index. A null row, a missing number or an index past the end gives null.
IModule *TFrmDeviceManager::ModuleOfRow(QTreeWidgetItem *row) const
{
    if (!row)
        return nullptr;
    if (row->parent())
        row = row->parent();
    bool ok = false;
    const qulonglong index = row->data(0, kRoleModule).toULongLong(&ok);
    if (!ok || index >= m_modules.size())
        return nullptr;
    return m_modules[index].Get();
}

// Only rows with a parent are channels, so a module row gives null. Callers use this to tell the
// two kinds apart.
GenericChannel *TFrmDeviceManager::ChannelOfRow(QTreeWidgetItem *row) const
{
    if (!row || !row->parent())
        return nullptr;
    return reinterpret_cast<GenericChannel *>(row->data(0, kRoleChannel).value<quintptr>());
}

QString TFrmDeviceManager::StatusText() const
{
    return m_statusLabel->text();
}

void TFrmDeviceManager::SetStatusText(const QString &text)
{
    m_statusLabel->setText(text);
}

// Sets each box from the channel's present state, so changes made elsewhere show up as well as
// those made in this tree.
void TFrmDeviceManager::RefreshStateImages()
{
    for (int i = 0; i < DeviceTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *moduleRow = DeviceTree->topLevelItem(i);
        for (int j = 0; j < moduleRow->childCount(); ++j) {
            QTreeWidgetItem *row = moduleRow->child(j);
            if (GenericChannel *channel = ChannelOfRow(row))
                row->setCheckState(0, ChannelActive(channel) ? Qt::Checked : Qt::Unchecked);
        }
    }
}

// Disables an active channel without further conditions, but enables one only while its module has
// a place left. The check box is not touched here; it follows when WM_CHANNELS_CHANGED comes back
// to the form.
void TFrmDeviceManager::ToggleChannel(QTreeWidgetItem *row)
{
    GenericChannel *channel = ChannelOfRow(row);
    IModule *module = ModuleOfRow(row);
    if (!channel || !module)
        return;
    const QString caption = row->text(0);
    // Looked up before the change, so the status line is rewritten only if it already speaks of
    // this row: "RPM - Enabled" becomes "RPM - Disabled", while "3 items selected" stays.
    const bool captionShown = StatusText().contains(caption);
    MessageHandler *handler = Core ? Core->GetMessageHandler() : nullptr;
    if (ChannelActive(channel)) {
        {
            std::lock_guard<GenericChannel> lock(*channel);
            channel->SetActive(false);
        }
        if (captionShown)
            SetStatusText(caption + QStringLiteral(" - Disabled"));
        if (handler)
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        return;
    }
    // The limit of the module that owns the channel (the row's own module).
    // A channel another module already has in use (the drum reads the
    // engine speed for its torque) is counted among the module's channels
    // before it is enabled; enabling it takes no further place.
    uint32_t taken = module->GetChannelsActive();
    {
        std::lock_guard<GenericChannel> lock(*channel);
        // With a limit of 4 and 4 taken, a channel already in use counts as 3 and may be enabled,
        // while one not in use stays at 4 and is refused. The test for more than 0 keeps the
        // unsigned count from wrapping round to a huge number, which would refuse the channel.
        if (channel->IsInUse() && taken > 0)
            --taken;
    }
    if (taken < module->GetMaxChannels()) {
        {
            std::lock_guard<GenericChannel> lock(*channel);
            channel->SetActive(true);
        }
        if (captionShown)
            SetStatusText(caption + QStringLiteral(" - Enabled"));
        if (handler)
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        return;
    }
    // Reached only when no place is left. The channel stays as it was, and the text appears
    // whatever the status line showed before.
    SetStatusText(QString::fromLatin1(kMaximumText));
}

// Toggles only for a left press on the check box of a channel row; a press on the caption just
// selects. The tree has already handled the press, so the selection is up to date.
void TFrmDeviceManager::DeviceTreeMouseDown(Qt::MouseButton button, QPoint pos)
{
    if (button != Qt::LeftButton)
        return;
    QTreeWidgetItem *row = DeviceTree->itemAt(pos);
    if (row && ChannelOfRow(row) && DeviceTree->OnStateImage(row, pos))
        ToggleChannel(row);
}

void TFrmDeviceManager::DeviceTreeKeyPress(int key)
{
    if (key != Qt::Key_Space)
        return;
    const QList<QTreeWidgetItem *> selected = DeviceTree->selectedItems();
    // Each selected channel flips by its own state, so a mixed selection stays mixed. The limit is
    // checked anew for each one, and module rows in the selection are passed over.
    for (QTreeWidgetItem *row : selected)
        if (ChannelOfRow(row))
            ToggleChannel(row);
}

// Shows the state of a single selected channel. With a module row, several rows or none the text
// stays as it is; DeviceTreeClick takes care of several.
void TFrmDeviceManager::DeviceTreeChange()
{
    const QList<QTreeWidgetItem *> selected = DeviceTree->selectedItems();
    if (selected.size() != 1)
        return;
    GenericChannel *channel = ChannelOfRow(selected.front());
    if (!channel)
        return;
    SetStatusText(selected.front()->text(0) +
                  (ChannelActive(channel) ? QStringLiteral(" - Enabled") : QStringLiteral(" - Disabled")));
}

void TFrmDeviceManager::DeviceTreeClick()
{
    const qsizetype count = DeviceTree->selectedItems().size();
    if (count >= 2)
        SetStatusText(QString::number(count) + QStringLiteral(" items selected"));
}

// Prepares the menu for the row under the pointer and remembers its module in m_chosen. The result
// is false only when there is no row at that point.
bool TFrmDeviceManager::DeviceTreeContextPopup(QPoint pos)
{
    const std::pair<QAction *, Entry> entries[] = {
        {MenuItemInfo, Entry::Info},           {MenuItemConfig, Entry::Config},
        {MenuItemCalib, Entry::Calib},         {MenuItemUpdateFirmware, Entry::Firmware},
        {MenuItemErrorStatus, Entry::ErrorStatus}, {MenuItemClearErrors, Entry::ClearErrors}};
    // Hidden first, so that each early return below leaves a menu without module functions, and
    // m_chosen stays null to match.
    for (const auto &[action, which] : entries)
        action->setVisible(false);
    m_chosen = nullptr;
    QTreeWidgetItem *row = DeviceTree->itemAt(pos);
    if (!row)
        return false;
    // The clicked row becomes the only selected one, so an earlier selection of several rows is
    // dropped before the menu opens.
    DeviceTree->clearSelection();
    DeviceTree->setCurrentItem(row);
    row->setSelected(true);
    if (row->parent() || !DeviceTree->OnCaption(row, pos))
        return true;
    IModule *module = ModuleOfRow(row);
    if (!module)
        return true;
    m_chosen = module;
    // Must have the same order as entries, because the loop pairs the two by position; a swap
    // would show one item according to another function's answer.
    const bool has[] = {module->HasInfo(),           module->HasConfig(),      module->HasCalibration(),
                        module->HasFirmwareUpdate(), module->HasErrorStatus(), module->HasClearErrors()};
    for (size_t i = 0; i < std::size(entries); ++i) {
        entries[i].first->setVisible(has[i]);
        // A function the module has but turned down earlier stays visible and is greyed out. The
        // key is module and entry together, so other modules are not affected.
        entries[i].first->setEnabled(m_unsupported.count({module, entries[i].second}) == 0);
    }
    return true;
}

// Calls the chosen function on the module the last context menu was opened for. Without one, as
// after a rebuild of the tree, nothing happens.
void TFrmDeviceManager::RunEntry(Entry entry)
{
    IModule *module = m_chosen;
    if (!module)
        return;
    uint16_t status = 0;
    switch (entry) {
    case Entry::Info: status = module->ShowInfo(this); break;
    case Entry::Config: status = module->ShowConfig(this); break;
    case Entry::Calib: status = module->Calibrate(this); break;
    case Entry::Firmware: status = module->UpdateFirmware(this); break;
    case Entry::ErrorStatus: status = module->ShowErrors(this); break;
    case Entry::ClearErrors: status = module->ClearErrors(this); break;
    }
    // The module has no window for it yet: say so, and offer it no more.
    if (status == IModule::kNotSupported) {
        m_unsupported.insert({module, entry});
        SetStatusText(QString::fromLatin1(kNotAvailableText));
    }
}

// Besides reading the modules again, this empties m_unsupported, so functions greyed out earlier
// can be tried once more.
void TFrmDeviceManager::Refresh1Click()
{
    PopulateTreeView();
}
