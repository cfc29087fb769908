/*
 * Keeps a list of the open run files and turns the user's choices in it into messages for the rest
 * of the program. Broadcasts add rows, replace FileKeys and move the selection; user actions go
 * out through PostMessageNow(). A row's index is the link between list, keys and WM_CLOSE_FILE, so
 * CloseRow() and TakeRow() must remove row and key together. A selection change from mouse,
 * keyboard or code takes one path: itemSelectionChanged, ListView1SelectItem(), PostSelection().
 * Core may be null, in which case the list still works but nothing is posted.
 */
#include "shell/TFrmFileManager.h"

#include <optional>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "shell/PathText.h"
#include "shell/RunFileSummary.h"
#include "shell/TFrmFileInfo.h"

namespace {

constexpr QSize kSize(640, 191);
constexpr int kColumnName = 0;
constexpr int kColumnFolder = 1;
constexpr int kColumnDate = 2;
// Where the name column keeps the full path that RowPath() reads back.
constexpr int kRolePath = Qt::UserRole;

// Answers null without a core, so callers need just one test before they post.
MessageHandler *Broadcaster(HXR_Core *core) { return core ? core->GetMessageHandler() : nullptr; }

} // namespace

const QString TFrmFileManager::kOpenFilter =
    QStringLiteral("Velmora File (*.kvf *.drf *.dlf *.kvl);;All Files (*)");

TFrmFileManager::TFrmFileManager(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QString::fromLatin1(kComponentName));
    SetCaption(QStringLiteral("File Manager"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    resize(kSize);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Active Log Files"), QStringLiteral("Location"), QStringLiteral("Date")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(true);
    ListView1->setColumnWidth(kColumnName, 100);
    ListView1->setColumnWidth(kColumnFolder, 325);
    ListView1->setColumnWidth(kColumnDate, 175);
    rows->addWidget(ListView1);
    if (SkinObject *skin = GetSkin())
        skin->SkinWindow(ListView1);

    FileManagerPopup = new QMenu(this);
    FileManagerPopup->setObjectName(QStringLiteral("FileManagerPopup"));
    // Makes one menu entry. An empty key gives an entry that is reached through the menu alone.
    auto entry = [this](const char *name, const char *caption, const QKeySequence &key) {
        QAction *action = FileManagerPopup->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            // The shortcuts work while the list has the focus.
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // A widget shortcut answers to the focus of a widget that holds the action; being in
            // the menu alone would not make it work from the list.
            ListView1->addAction(action);
        }
        return action;
    };
    ViewFileInfo = entry("ViewFileInfo", "View File Info", {});
    ViewFileInfo->setToolTip(QStringLiteral("Shows the file information dialog."));
    ViewFileInfo->setStatusTip(ViewFileInfo->toolTip());
    MnuOpen = entry("MnuOpen", "Open", {});
    CloseFileMenu = entry("CloseFileMenu", "Close", QKeySequence(Qt::Key_Delete));
    CloseAllFilesMenu = entry("CloseAllFilesMenu", "Close All", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    connect(ViewFileInfo, &QAction::triggered, this, [this] { ViewFileInfoClick(); });
    connect(MnuOpen, &QAction::triggered, this, [this] { MnuOpenClick(); });
    connect(CloseFileMenu, &QAction::triggered, this, [this] { CloseFileMenuClick(); });
    connect(CloseAllFilesMenu, &QAction::triggered, this, [this] { CloseAllFilesMenuClick(); });

    // The position comes in viewport coordinates, hence the mapping through viewport(). The
    // entries are refreshed first so that the menu opens in the right state.
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        FileManagerPopupPopup();
        FileManagerPopup->popup(ListView1->viewport()->mapToGlobal(pos));
    });
    // Also runs while TakeRow() removes a row: the menu entries are refreshed then, but
    // m_removingRows keeps ListView1SelectItem() from posting.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> chosen = ListView1->selectedItems();
        FileManagerPopupPopup();
        if (!chosen.isEmpty())
            ListView1SelectItem(chosen.first(), true);
    });
    connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) { ListView1Click(); });
    FileManagerPopupPopup();

    // Appends to the rows already there and does not look for duplicates: a path that comes twice
    // gets two rows.
    OnMessage(WM_OPEN_FILES_LIST, [this](WindowMessage &m) {
        // A copy: the rows are added from it.
        const QStringList paths = [&] {
            if (const auto *list = std::any_cast<QStringList>(&m.data))
                return *list;
            return QStringList{};
        }();
        for (const QString &path : paths)
            AddFileToList(path);
        return 0;
    });
    // Replaces all keys at once; a message without a string list empties them, and PostSelection()
    // then falls back to "RP".
    OnMessage(WM_OPEN_FILE_NAMES, [this](WindowMessage &m) {
        const auto *keys = std::any_cast<QStringList>(&m.data);
        FileKeys = keys ? *keys : QStringList{};
        return 0;
    });
    // The signed cast lets a -1 fail the range test instead of passing as a huge number. Moving
    // the selection fires itemSelectionChanged, so WM_REPLAY_FILE_SELECTED is posted as for a
    // user's choice, unless the row was already selected.
    OnMessage(WM_SELECT_OPEN_FILE, [this](WindowMessage &m) {
        const auto row = static_cast<intptr_t>(m.wParam);
        if (row >= 0 && row < RowCount())
            ListView1->setCurrentItem(ListView1->topLevelItem(static_cast<int>(row)));
        return 0;
    });

    Core = dynamic_cast<HXR_Core *>(GetCore());
    // Stands last so that the message handlers above are in place before the window starts to
    // receive broadcasts.
    Register("TFrmFileManager::TFrmFileManager");
}

TFrmFileManager::~TFrmFileManager() = default;

// Answers true if the window was accepted by the broadcaster. It answers false without a core,
// when the lock is refused, when there is no handler or when RegisterWindow() declines; both
// callers carry on regardless.
bool TFrmFileManager::Register(const char *label)
{
    if (!Core)
        return false;
    ThreadSafeGuard guard(*Core, label);
    MessageHandler *handler = guard ? Core->GetMessageHandler() : nullptr;
    if (!handler || !handler->RegisterWindow(Handle()))
        return false;
    Trace("***** " + ToCp1252(Caption()) + " - " + std::to_string(reinterpret_cast<uintptr_t>(Handle())));
    return true;
}

void TFrmFileManager::FormShow()
{
    // Docking can bring the window back under a new frame: make sure it
    // still hears the broadcasts.
    Register("TFrmFileManager::FormShow");
    TKVForm::FormShow();
}

// Refuses the close in every case; without a broadcaster the request ends here with nothing
// posted.
void TFrmFileManager::FormCloseQuery(bool &canClose)
{
    canClose = false;
    m_closeName = kComponentName;
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, m_closeName);
}

int TFrmFileManager::RowCount() const { return ListView1->topLevelItemCount(); }

// Answers an empty string for a row that does not exist.
QString TFrmFileManager::RowPath(int row) const
{
    const QTreeWidgetItem *item = ListView1->topLevelItem(row);
    return item ? item->data(kColumnName, kRolePath).toString() : QString();
}

void TFrmFileManager::AddFileToList(const QString &path)
{
    // The length of the name splits the path for the folder column: for "/runs/a.kvf" and "a.kvf",
    // the first 11 - 5 = 6 characters, "/runs/", are the folder.
    const QString name = RunFileName(path);
    auto *item = new QTreeWidgetItem;
    item->setText(kColumnName, name);
    // The folder keeps its trailing separator: folder + name is the path.
    item->setText(kColumnFolder, path.left(path.size() - name.size()));
    item->setData(kColumnName, kRolePath, path);
    item->setToolTip(kColumnFolder, path);
    const RunFileSummary summary = ReadRunFileSummary(Core, path, "TFrmFileManager::AddFileToList");
    item->setText(kColumnDate, summary.date);
    ListView1->addTopLevelItem(item);

    // When several files are added in turn, the last one stays as SelectedRunPath, which
    // MnuOpenClick() offers as the start of the next open dialog.
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmFileManager::AddFileToList()");
        if (guard)
            if (GlobalSettings *settings = Core->GetSettings())
                settings->SelectedRunPath = path.toStdString();
    }
}

// Drops deselections and the changes caused by removing rows; a post for those would announce a
// file the user never picked.
void TFrmFileManager::ListView1SelectItem(QTreeWidgetItem *item, bool selected)
{
    if (!selected || !item || m_removingRows)
        return;
    PostSelection(ListView1->indexOfTopLevelItem(item));
}

// Announces the file of a row by path and key. With two keys and three rows, row 2 has no key and
// goes out as plain "RP".
void TFrmFileManager::PostSelection(int row)
{
    if (row < 0)
        return;
    ReplayFileSelection selection;
    selection.path = ToCp1252(RowPath(row));
    // Before the keys have come the file has no key of its own yet.
    selection.key = row < FileKeys.size() ? ToCp1252(FileKeys[row]) : std::string("RP");
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_REPLAY_FILE_SELECTED, 0, 0, selection);
}

// Repaints only; the choice itself is handled by itemSelectionChanged.
void TFrmFileManager::ListView1Click() { ListView1->viewport()->update(); }

// A disabled action ignores its shortcut as well, so Delete does nothing while no row is selected.
// Close All stays enabled on an empty list, where its loop has nothing to do.
void TFrmFileManager::FileManagerPopupPopup()
{
    const bool chosen = !ListView1->selectedItems().isEmpty();
    CloseFileMenu->setEnabled(chosen);
    ViewFileInfo->setEnabled(chosen);
    MnuOpen->setEnabled(true);
    CloseAllFilesMenu->setEnabled(true);
}

// Finds the run record through the channels that came from files: the first channel whose file
// path equals the row's path supplies it. If none matches, no dialog opens.
void TFrmFileManager::ViewFileInfoClick()
{
    const QList<QTreeWidgetItem *> chosen = ListView1->selectedItems();
    if (chosen.isEmpty() || !Core)
        return;
    const std::string path = PathBytes(RowPath(ListView1->indexOfTopLevelItem(chosen.first())));
    KVListT<GenericChannel> recorded;
    {
        // The block ends the core's lock before the channels are locked one by one below.
        ThreadSafeGuard guard(*Core, "TFrmFileManager");
        ChannelFactory *factory = guard ? Core->GetChannelFactory() : nullptr;
        if (!factory)
            return;
        factory->FindMatching(&recorded, ChannelID{}, ChannelFactory::kMaskFromFile);
    }
    // The record is the main window's: copied at once.
    std::optional<ReplayFile> file;
    for (GenericChannel *channel = recorded.First(); channel && !file; channel = recorded.Next()) {
        // Guards the replay item while its file record is compared and copied. It is released at
        // the end of each pass, so ShowModal() runs on the copy with no lock of this method held.
        std::lock_guard lock(*channel);
        const ReplayItem *item = GetReplayItem(channel);
        if (item && item->file && item->file->path == path)
            file = *item->file;
    }
    recorded.Clear(false);
    if (!file)
        return;
    TFrmFileInfo info(this);
    info.ShowFile(*file);
    info.ShowModal();
}

// Asks for files and posts the request; no row is added here. The rows come later, when
// WM_OPEN_FILES_LIST arrives.
void TFrmFileManager::MnuOpenClick()
{
    QString start;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmFileManager::MnuOpenClick");
        if (guard)
            if (GlobalSettings *settings = Core->GetSettings())
                start = QString::fromStdString(settings->SelectedRunPath);
    }
    // ChooseFiles, when set, takes the place of the dialog; an empty answer from either one ends
    // the method with OpenRequest unchanged.
    const QStringList chosen = ChooseFiles ? ChooseFiles(start)
                                           : GetOpenFileNames(this, QStringLiteral("Open"), start, kOpenFilter);
    if (chosen.isEmpty())
        return;
    OpenRequest = chosen;
    MessageHandler *handler = Broadcaster(Core);
    if (!handler)
        return;
    handler->PostMessageNow(WM_OPEN_FILES, 0, 0, OpenRequest);
    // Core cannot be null here, as Broadcaster() gives a handler only for a core. The mode change
    // is posted after the open request and so follows it.
    if (Core->GetChannelMode() == 1)
        handler->PostMessageNow(WM_TOGGLE_CHANNEL_MODE, 0, 0);
}

// The range is tested before posting, so that no close request goes out for a row that TakeRow()
// would then leave in place.
void TFrmFileManager::CloseRow(int index)
{
    if (index < 0 || index >= RowCount())
        return;
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_CLOSE_FILE, static_cast<WPARAM>(index), 0);
    // The main window closes in posting order, so the same index goes on
    // both sides.
    TakeRow(index);
}

void TFrmFileManager::TakeRow(int index)
{
    if (index < 0 || index >= RowCount())
        return;
    // The files left keep their keys until the next opening renumbers them:
    // the closed file's key goes with its row.
    m_removingRows = true;
    // In single selection mode Qt selects a neighbour when the selected row goes, which fires
    // itemSelectionChanged; the flag around these lines keeps that quiet.
    delete ListView1->takeTopLevelItem(index);
    // Drops the neighbour Qt selected. Otherwise the later setCurrentItem() in
    // CloseFileMenuClick() could find its row already selected, and no selection would be
    // announced.
    ListView1->clearSelection();
    m_removingRows = false;
    // There may be fewer keys than rows. With keys RP1, RP2, RP3, taking row 1 leaves RP1, RP3,
    // and the old row 2, now row 1, still finds RP3.
    if (index < FileKeys.size())
        FileKeys.removeAt(index);
}

// Closes the selected file and selects the row above it, or the new first row if the first was
// closed: closing row 2 selects row 1. The posts go out in the order WM_CLOSE_FILE,
// WM_REPLAY_FILE_SELECTED for the new row, WM_CHANNELS_CHANGED.
void TFrmFileManager::CloseFileMenuClick()
{
    const QList<QTreeWidgetItem *> chosen = ListView1->selectedItems();
    if (chosen.isEmpty())
        return;
    const int index = ListView1->indexOfTopLevelItem(chosen.first());
    CloseRow(index);
    if (RowCount() > 0)
        ListView1->setCurrentItem(ListView1->topLevelItem(index > 0 ? index - 1 : 0));
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    update();
}

void TFrmFileManager::CloseAllFilesMenuClick()
{
    // Each pass removes row 0 and the rest move up, so three files give three WM_CLOSE_FILE posts,
    // all with index 0. No row is selected in between, so no file is announced as chosen.
    while (RowCount() > 0)
        CloseRow(0);
    // Posted once after the loop rather than per file, and also when the list was empty.
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
    update();
}
