/*
 * Shows the disk as a tree of folders and run files, with a panel below giving the details of the
 * current file. The view stands on a TRunFolderFilter over a QFileSystemModel, so IndexOf and
 * SelectedPath translate between paths and rows through both. A new current row starts a short
 * timer, and PTShellTree1Change fills the panel when it ends; a double click posts the path to the
 * other windows as WM_OPEN_FILES. RefreshNodes swaps in fresh models and selects the old path
 * again. Through eventFilter, keyboard focus in the panel's fields is passed on to the core's
 * mapEditorFocus flag.
 */
#include "shell/TFrmTreeView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/RunFileNames.h"
#include "shell/RunFileSummary.h"

namespace {

constexpr QSize kSize(290, 560);
constexpr int kIndent = 19;
const QColor kPanelColour(0xF0, 0xF0, 0xF0);

// A null core gives a null handler, so callers have a single pointer to test.
MessageHandler *Broadcaster(HXR_Core *core) { return core ? core->GetMessageHandler() : nullptr; }

} // namespace

// Leaves the decision to PTShellTree1AddItem. Folders must pass there, since a proxy model hides
// everything below a row it rejects.
bool TRunFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return TFrmTreeView::PTShellTree1AddItem(files->filePath(index), files->isDir(index));
}

TFrmTreeView::TFrmTreeView(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QString::fromLatin1(kComponentName));
    SetCaption(QStringLiteral("Tree View"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    resize(kSize);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    PTShellTree1 = new QTreeView(this);
    PTShellTree1->setObjectName(QStringLiteral("PTShellTree1"));
    PTShellTree1->setHeaderHidden(true);
    PTShellTree1->setIndentation(kIndent);
    // Several rows can be selected for dragging, but the panel and the double click go by the
    // current row alone.
    PTShellTree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PTShellTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PTShellTree1->setDragEnabled(true);
    // Files can be dragged out of the tree but not dropped on it, so a slip of the mouse moves
    // nothing on disk.
    PTShellTree1->setDragDropMode(QAbstractItemView::DragOnly);
    // Lets the view measure one row instead of all of them, which holds only while the rows are
    // equally high.
    PTShellTree1->setUniformRowHeights(true);
    PTShellTree1->installEventFilter(this);
    // Both are watched because keys go to the tree itself while mouse presses and wheel turns
    // arrive at its viewport.
    PTShellTree1->viewport()->installEventFilter(this);
    rows->addWidget(PTShellTree1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Without this a child widget does not paint its palette's window colour, and kPanelColour
    // would not show.
    Panel1->setAutoFillBackground(true);
    QPalette panelColours = Panel1->palette();
    panelColours.setColor(QPalette::Window, kPanelColour);
    Panel1->setPalette(panelColours);
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(6, 4, 6, 6);
    panel->setSpacing(4);
    Label1 = new QLabel(QStringLiteral("Selected File Info"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    panel->addWidget(Label1);
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(3);
    // Makes one read-only line with its caption, returning the edit and handing the label back
    // through the reference. The label's object name comes from the edit's: "Title" gives
    // "TitleLabel". The event filter set here is what reports the field's focus.
    auto field = [&](const char *name, const char *caption, QLabel *&label, int row) {
        auto *edit = new QLineEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        label = new QLabel(QString::fromLatin1(caption), Panel1);
        label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row, 1);
        edit->installEventFilter(this);
        return edit;
    };
    FileName = field("FileName", "Name:", FileNameLabel, 0);
    Title = field("Title", "Title:", TitleLabel, 1);
    DateCreated = field("DateCreated", "Date:", DateCreatedLabel, 2);
    fields->setColumnStretch(1, 1);
    panel->addLayout(fields);
    Label2 = new QLabel(QStringLiteral("Notes:"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    panel->addWidget(Label2);
    Notes = new QPlainTextEdit(Panel1);
    Notes->setObjectName(QStringLiteral("Notes"));
    Notes->setReadOnly(true);
    Notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for four lines and the frame: a line spacing of 16 pixels gives a height of 76.
    Notes->setFixedHeight(Notes->fontMetrics().lineSpacing() * 4 + 12);
    Notes->installEventFilter(this);
    Label2->setBuddy(Notes);
    panel->addWidget(Notes);
    rows->addWidget(Panel1);

    // Each new current row restarts this timer, so running through the tree with the arrow keys
    // reads only the file where the selection comes to rest.
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(kChangeDelayMs);
    connect(m_changeTimer, &QTimer::timeout, this, [this] { PTShellTree1Change(); });
    m_revealTimer = new QTimer(this);
    m_revealTimer->setSingleShot(true);
    // Zero means as soon as control is back in the event loop: a burst of inserted rows ends in
    // one scroll instead of one for each signal.
    m_revealTimer->setInterval(0);
    connect(m_revealTimer, &QTimer::timeout, this, [this] {
        if (!m_revealPath.isEmpty() && PTShellTree1->currentIndex().isValid())
            PTShellTree1->scrollTo(PTShellTree1->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    connect(PTShellTree1, &QTreeView::doubleClicked, this, [this](const QModelIndex &) { PTShellTree1DblClick(); });
    // After both timers, which the handlers connected in BuildModel start, and before
    // SelectStartPath, which needs the models.
    BuildModel();

    OnMessage(WM_LANGUAGE_CHANGED, [this](WindowMessage &) {
        OnLanguageChange();
        return 0;
    });
    OnMessage(WM_RUN_FOLDER_CHANGED, [this](WindowMessage &) {
        RefreshNodes();
        return 0;
    });

    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmTreeView");
        if (guard) {
            if (MessageHandler *handler = Core->GetMessageHandler()) {
                handler->RegisterWindow(Handle());
                Trace("***** " + ToCp1252(Caption()) + " - " + std::to_string(reinterpret_cast<uintptr_t>(Handle())));
            }
            if (GlobalSettings *settings = Core->GetSettings())
                SelectStartPath(settings->SelectedRunPath, settings->RunBaseFolder);
        }
    }
}

// A focus-out can no longer be handled once the window is gone, so the flag is cleared here. That
// happens only if the focus is inside this panel; a flag set from elsewhere stays.
TFrmTreeView::~TFrmTreeView()
{
    m_changeTimer->stop();
    if (Core && Core->mapEditorFocus && Panel1->isAncestorOf(QApplication::focusWidget()))
        Core->mapEditorFocus = false;
}

// Builds a new pair of models and deletes the old pair last, once the view has let go of it. On
// the first call the old pointers are null and the deletes do nothing.
void TFrmTreeView::BuildModel()
{
    QFileSystemModel *oldFiles = m_files;
    TRunFolderFilter *oldFilter = m_filter;
    m_files = new QFileSystemModel(this);
    m_files->setObjectName(QStringLiteral("RunFolderFiles"));
    m_files->setReadOnly(true);
    // QDir::Hidden is not among the flags, so hidden files and folders do not appear.
    m_files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    m_files->setRootPath(QDir::rootPath());
    m_filter = new TRunFolderFilter(this);
    m_filter->setSourceModel(m_files);
    PTShellTree1->setModel(m_filter);
    // Only the names: a shell tree has one column.
    for (int column = 1; column < m_files->columnCount(); ++column)
        PTShellTree1->hideColumn(column);
    // Folders arrive in pieces and are sorted after: each change can push the
    // selection out of view while it is still to be shown.
    auto reveal = [this] {
        if (!m_revealPath.isEmpty())
            m_revealTimer->start();
    };
    connect(m_files, &QFileSystemModel::directoryLoaded, this, reveal);
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, reveal);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, reveal);
    // setModel gives the view a new selection model, so this connection has to follow it and be
    // made again at every rebuild.
    connect(PTShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &, const QModelIndex &) { m_changeTimer->start(); });
    delete oldFilter;
    delete oldFiles;
}

// Decides what the tree lists: folders, files without an extension, .lnk shortcuts and files with
// a run file's extension. It needs no window, so TRunFolderFilter calls it through the class.
bool TFrmTreeView::PTShellTree1AddItem(const QString &path, bool folder)
{
    // A folder is listed whatever its name: "Runs.2024" holds runs too.
    if (folder)
        return true;
    const QString extension = RunFileExtension(path);
    return extension.isEmpty() || extension == QLatin1String(".lnk") || HasRunFileExtension(path);
}

// Gives an invalid index for an empty path, for one the file model cannot find and for one the
// filter leaves out; callers need only test isValid().
QModelIndex TFrmTreeView::IndexOf(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QModelIndex source = m_files->index(path);
    return source.isValid() ? m_filter->mapFromSource(source) : QModelIndex();
}

// Goes by the current row, however many are selected, and is empty when there is none.
QString TFrmTreeView::SelectedPath() const
{
    const QModelIndex current = PTShellTree1->currentIndex();
    return current.isValid() ? m_files->filePath(m_filter->mapToSource(current)) : QString();
}

// Makes the path current, which also starts the panel's timer through currentChanged. On failure
// the selection and m_revealPath stay as they were.
bool TFrmTreeView::SetSelectedPath(const QString &path)
{
    const QModelIndex index = IndexOf(path);
    if (!index.isValid())
        return false;
    PTShellTree1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    PTShellTree1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // While this is not empty, folders still loading bring the selection back into view; the
    // user's first click, key or wheel turn in the tree empties it.
    m_revealPath = QFileInfo(path).absoluteFilePath();
    return true;
}

// Chooses the first selection: the last run if it still exists and can be shown, else the run base
// folder, which is also opened.
void TFrmTreeView::SelectStartPath(const std::string &selectedRunPath, const std::string &storedRunBaseFolder)
{
    const QString run = QString::fromStdString(selectedRunPath);
    if (!run.isEmpty() && QFileInfo::exists(run) && SetSelectedPath(run))
        return;
    QString folder = QDir::cleanPath(FromCp1252(RunBaseFolderFor(storedRunBaseFolder)));
    // Climbs to the nearest folder that exists: if only /data is left of /data/runs/old, it goes
    // by way of /data/runs to /data. A path that is its own parent ends the climb.
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    // Ending at the root says nothing about where the runs are, so the home folder is taken
    // instead.
    if (!QFileInfo(folder).isDir() || folder == QDir::rootPath())
        folder = QDir::homePath();
    if (SetSelectedPath(folder))
        PTShellTree1->expand(PTShellTree1->currentIndex());
}

// The path is saved as text because indexes die with the old models. Folders opened elsewhere in
// the tree close, as the view's expansion state goes too.
void TFrmTreeView::RefreshNodes()
{
    const QString selected = SelectedPath();
    BuildModel();
    SetSelectedPath(selected);
}

// Runs on WM_LANGUAGE_CHANGED and at each FormShow. Without a core, its lock or a language the
// present texts stay. The colons are added here, so the language texts are expected without them.
void TFrmTreeView::OnLanguageChange()
{
    if (!Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmTreeView::OnLanguageChange");
    Language *language = guard ? Core->GetLanguage() : nullptr;
    if (!language)
        return;
    const auto text = [language](uint32_t id, const char *fallback) {
        return FromCp1252(language->GetString(id, fallback));
    };
    SetCaption(text(75, "Tree View"));
    Label1->setText(text(76, "Selected File Info") + QLatin1Char(':'));
    FileNameLabel->setText(text(77, "Name") + QLatin1Char(':'));
    TitleLabel->setText(text(78, "Title") + QLatin1Char(':'));
    DateCreatedLabel->setText(text(79, "Date") + QLatin1Char(':'));
    Label2->setText(text(80, "Notes") + QLatin1Char(':'));
}

void TFrmTreeView::PTShellTree1Change()
{
    if (!PTShellTree1->currentIndex().isValid())
        return;
    // The lock is released again at the end of this block, before the file is read.
    if (Core) {
        // Waits for whatever holds the core to finish first.
        ThreadSafeGuard once(*Core, "TFrmTreeView::PTShellTree1Change");
    }
    // Emptied before the path is looked at, so a folder or an unreadable file leaves a blank panel
    // and not the previous file's details.
    FileName->clear();
    Notes->clear();
    Title->clear();
    DateCreated->clear();
    const QString path = SelectedPath();
    if (QFileInfo(path).isDir())
        return;
    const RunFileSummary summary = ReadRunFileSummary(Core, path, "TFrmTreeView::PTShellTree1Change");
    if (!summary.read)
        return;
    FileName->setText(summary.fileName);
    Title->setText(summary.title);
    DateCreated->setText(summary.date);
    Notes->setPlainText(summary.notes);
    // setText leaves the cursor at the end, where a long text would show its tail; position 0
    // shows its beginning.
    for (QLineEdit *edit : {FileName, Title, DateCreated})
        edit->setCursorPosition(0);
}

// Asks for more than the tree does: a file listed only because it is a .lnk or has no extension is
// not opened. OpenRequest is emptied first, so after such a double click it holds no earlier path.
void TFrmTreeView::PTShellTree1DblClick()
{
    if (!PTShellTree1->currentIndex().isValid())
        return;
    OpenRequest.clear();
    const QString path = SelectedPath();
    if (QFileInfo(path).isDir() || !HasRunFileExtension(path))
        return;
    OpenRequest.append(path);
    MessageHandler *handler = Broadcaster(Core);
    if (!handler)
        return;
    handler->PostMessageNow(WM_OPEN_FILES, 0, 0, OpenRequest);
    // Core cannot be null here, since Broadcaster found a handler through it. The toggle is posted
    // after the open request and only in mode 1.
    if (Core->GetChannelMode() == 1)
        handler->PostMessageNow(WM_TOGGLE_CHANNEL_MODE, 0, 0);
}

// The eight handlers below all end here. Moving from one field to another sends focus-out before
// focus-in, so the flag drops briefly and ends up true.
void TFrmTreeView::SetEditorFocus(bool focused)
{
    if (Core)
        Core->mapEditorFocus = focused;
}

void TFrmTreeView::FileNameEnter() { SetEditorFocus(true); }
void TFrmTreeView::FileNameExit() { SetEditorFocus(false); }
void TFrmTreeView::TitleEnter() { SetEditorFocus(true); }
void TFrmTreeView::TitleExit() { SetEditorFocus(false); }
void TFrmTreeView::DateCreatedEnter() { SetEditorFocus(true); }
void TFrmTreeView::DateCreatedExit() { SetEditorFocus(false); }
void TFrmTreeView::NotesEnter() { SetEditorFocus(true); }
void TFrmTreeView::NotesExit() { SetEditorFocus(false); }

// Only observes: both paths hand the event to the base class, so the tree and the fields still
// receive it.
bool TFrmTreeView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == PTShellTree1 || watched == PTShellTree1->viewport()) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::Wheel)) {
        // From now on the user decides what is in view; otherwise a folder loading late would pull
        // the tree back to the selection.
        m_revealPath.clear();
        return TKVForm::eventFilter(watched, event);
    }
    const bool in = event->type() == QEvent::FocusIn;
    if (in || event->type() == QEvent::FocusOut) {
        if (watched == FileName)
            in ? FileNameEnter() : FileNameExit();
        else if (watched == Title)
            in ? TitleEnter() : TitleExit();
        else if (watched == DateCreated)
            in ? DateCreatedEnter() : DateCreatedExit();
        else if (watched == Notes)
            in ? NotesEnter() : NotesExit();
    }
    return TKVForm::eventFilter(watched, event);
}

void TFrmTreeView::FormShow()
{
    // Before the base class's part, so the captions are already in the current language.
    OnLanguageChange();
    TKVForm::FormShow();
    update();
}

// Refuses the close and only announces it: unlike TFrmTableView, this window does not hide itself
// here.
void TFrmTreeView::FormCloseQuery(bool &canClose)
{
    canClose = false;
    m_closeName = kComponentName;
    if (MessageHandler *handler = Broadcaster(Core))
        handler->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, m_closeName);
}
