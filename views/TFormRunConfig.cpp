/*
 * Builds the log file configuration dialog and turns the typed folder levels into the folder for
 * the next runs. The constructor creates the controls and loads the graph settings, then FormShow
 * sizes the dialog by the two Show flags and restores the stored levels from the top down. An edit
 * of a level goes through LevelChange, which refills the box below and updates m_runFolder; the
 * final level also proposes a run name and copies the texts of the newest run. m_settingText must
 * be raised around text changes made in code, or the boxes' signals would start that chain again.
 * The preview list lives in Core and is edited there directly, and the graph settings go back to
 * Core in the destructor.
 */
#include "views/TFormRunConfig.h"

#include <algorithm>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ListDirectory.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/RunFileNames.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"

namespace {

// Starting size only: FormShow picks another width from the Show flags and keeps the height.
constexpr int kClientWidth = 965;
constexpr int kClientHeight = 648;
// Width of the settings pages on the left; resizeEvent also starts the preview panel from it when
// both are shown.
constexpr int kPagesWidth = 393;
constexpr UINT kPendantLogKey = WM_PENDANT_KEY + 5;

// Folder levels and run texts are held as code page 1252 bytes and the controls hold QString, so
// these two conversions stand at the border between them.
QString Text(const std::string &s) { return FromCp1252(s); }
std::string Bytes(const QString &s) { return ToCp1252(s); }

// Cuts at the last dot of the name only: "/runs/a.b.kvf" gives "a.b", and a name without a dot
// comes back whole.
std::string FileStem(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The dot stays in the result, as the comparison with ".kvf" needs. A dot before the last slash
// belongs to a folder, so "/a.b/run" gives an empty string.
std::string ExtensionOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

} // namespace

// The controls are built before anything is read from Core, because the later steps write to them
// without testing for null.
TFormRunConfig::TFormRunConfig(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormRunConfig"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("Log File Configuration"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    // 675 - 27 is 648, the same as kClientHeight, so the dialog can grow taller than its starting
    // height but not shorter. FormShow later changes only the minimum width.
    setMinimumSize(575, 675 - 27);
    resize(kClientWidth, kClientHeight);

    BuildPages();
    BuildPreviewPanel();
    BuildGraphMenu();

    StaticText12 = new QLabel(QStringLiteral("Note: Any changes made will only apply to future logs."), this);
    StaticText12->setWordWrap(true);
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // The count is tested here as well as while typing, because a number set by code does not run
    // the edit handler and so never updates the button.
    connect(BitBtnOK, &QPushButton::clicked, this, [this] {
        if (MaxPreviewRunsValid())
            SetModalResult(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    // Core stays null when the core object is of another type; the code below then works without
    // settings and without a preview list.
    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core) {
        // The settings are read only while the guard is held. If it is not obtained, RunBaseFolder
        // stays empty and Settings keeps its default values.
        ThreadSafeGuard guard(*Core, "TFormRunConfig");
        if (guard) {
            if (MessageHandler *handler = Core->GetMessageHandler())
                handler->RegisterWindow(Handle());
            if (GlobalSettings *settings = Core->GetSettings()) {
                // The folder the run save writes into, not the stored text.
                RunBaseFolder = RunBaseFolderFor(settings->RunBaseFolder);
                Settings = settings->DefaultGraph;
            }
        }
    }
    // The design texts of the folder levels, title and notes are never shown.
    StaticTextRunDirectory->clear();
    for (QComboBox *box : {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir}) {
        box->clear();
        box->setEditText(QString());
    }
    EditTitle->clear();
    MemoNotes->clear();
    // Starting values for the caller to change before showing the dialog; FormShow acts on them.
    ShowPreview = ShowConfiguration = true;
    // Comes last, when the graph control exists and Settings has been loaded.
    SetupGraph();
}

// Runs however the dialog was closed, so the graph choices are kept after Cancel as well as after
// OK.
TFormRunConfig::~TFormRunConfig()
{
    // LabelMode is compared as a whole value and not tested bit by bit, so at most one of the five
    // flags becomes true. A mode of 4 sets ShowMinMax and clears the rest; a mode of 0 clears them
    // all.
    Settings.ShowFileName = (LabelMode == 2);
    Settings.ShowAxisName = (LabelMode == 1);
    Settings.ShowAUC = (LabelMode == 16);
    Settings.ShowMinMax = (LabelMode == 4);
    Settings.ShowConditions = (LabelMode == 8);
    if (Core)
        if (GlobalSettings *settings = Core->GetSettings())
            settings->DefaultGraph = Settings;
    FileChannels.Clear(false);
}

// Controls are created with the dialog as parent, and adding them to a page's layout moves them
// onto that page.
void TFormRunConfig::BuildPages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QFont tabFont(QStringLiteral("Tahoma"));
    tabFont.setPixelSize(13);
    tabFont.setBold(true);
    PageControl1->tabBar()->setFont(tabFont);

    // Has no parent yet; addTab at the end of the method gives the page to the tab control, which
    // then owns it.
    TabSheetLogInfo = new QWidget;
    TabSheetLogInfo->setObjectName(QStringLiteral("TabSheetLogInfo"));
    auto *info = new QVBoxLayout(TabSheetLogInfo);
    info->setContentsMargins(10, 10, 10, 10);
    info->setSpacing(3);
    auto caption = [this](const char *text, QWidget *buddy) {
        auto *label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(buddy);
        return label;
    };
    auto combo = [this](const char *name) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(true);
        // Pressing Enter on a typed text must not add it to the list, which offers only the items
        // put there by code.
        box->setInsertPolicy(QComboBox::NoInsert);
        // Typed levels stay as typed: no completion to a neighbouring folder.
        box->setCompleter(nullptr);
        return box;
    };

    StaticTextRunDirectory = new QLabel(this);
    StaticTextRunDirectory->setObjectName(QStringLiteral("StaticTextRunDirectory"));
    StaticTextRunDirectory->setFixedWidth(361);
    StaticTextRunDirectory->setToolTip(QStringLiteral("Full Path"));
    StaticTextRunDirectory->setFrameShape(QFrame::StyledPanel);
    info->addWidget(new QLabel(QStringLiteral("Run Directory:"), this));
    info->addWidget(StaticTextRunDirectory);

    ComboBoxMake = combo("ComboBoxMake");
    ComboBoxModel = combo("ComboBoxModel");
    ComboBoxYear = combo("ComboBoxYear");
    ComboBoxFinalDir = combo("ComboBoxFinalDir");
    const char *levelCaptions[] = {"Make:", "Model:", "Year:", "Final Directory:"};
    QComboBox *levels[] = {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir};
    // The loop index is the level number passed to LevelChange: 0 for make up to 3 for the final
    // directory. It is captured by value, so each box keeps its own number.
    for (int i = 0; i < 4; ++i) {
        info->addSpacing(4);
        info->addWidget(caption(levelCaptions[i], levels[i]));
        info->addWidget(levels[i]);
        // This signal comes from typing, from picking an item and from changes made in code alike.
        // The flag is what separates the last kind from the user's edits.
        connect(levels[i], &QComboBox::editTextChanged, this, [this, i] {
            if (!m_settingText)
                LevelChange(i);
        });
    }

    EditRunName = new QLineEdit(this);
    EditRunName->setObjectName(QStringLiteral("EditRunName"));
    EditTitle = new QLineEdit(this);
    EditTitle->setObjectName(QStringLiteral("EditTitle"));
    MemoNotes = new QPlainTextEdit(this);
    MemoNotes->setObjectName(QStringLiteral("MemoNotes"));
    MemoNotes->setFixedHeight(65);
    ComboBoxWorkspace = combo("ComboBoxWorkspace");
    info->addSpacing(8);
    info->addWidget(caption("Next Run Name:", EditRunName));
    info->addWidget(EditRunName);
    info->addWidget(caption("Title:", EditTitle));
    info->addWidget(EditTitle);
    info->addWidget(caption("Notes:", MemoNotes));
    info->addWidget(MemoNotes);
    info->addSpacing(8);
    info->addWidget(caption("Default Logging Workspace:", ComboBoxWorkspace));
    info->addWidget(ComboBoxWorkspace);

    auto check = [this](const char *name, const char *text) {
        auto *box = new QCheckBox(QString::fromLatin1(text), this);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        return box;
    };
    CheckBoxLoadWorkspace = check("CheckBoxLoadWorkspace", "Load Default Workspace");
    CheckBoxShowLogInfo = check("CheckBoxShowLogInfo", "Show log information between logs");
    CheckBoxShowGraph = check("CheckBoxShowGraph", "Show graph preview between runs");
    info->addWidget(CheckBoxLoadWorkspace);
    info->addSpacing(6);
    info->addWidget(CheckBoxShowLogInfo);
    info->addWidget(CheckBoxShowGraph);
    // The starting number must lie in the accepted range of 1 to 12, because OK starts enabled.
    EditMaxPreviewRuns = new QLineEdit(QStringLiteral("3"), this);
    EditMaxPreviewRuns->setObjectName(QStringLiteral("EditMaxPreviewRuns"));
    EditMaxPreviewRuns->setFixedWidth(60);
    // textEdited reports user input only, so a caller can fill the field without raising the error
    // message.
    connect(EditMaxPreviewRuns, &QLineEdit::textEdited, this, [this] { EditMaxPreviewRunsChange(); });
    auto *maxRow = new QHBoxLayout;
    maxRow->addWidget(caption("Max Preview Runs:", EditMaxPreviewRuns));
    maxRow->addWidget(EditMaxPreviewRuns);
    maxRow->addStretch();
    info->addLayout(maxRow);
    info->addStretch();

    TabSheetLogOptions = new QWidget;
    TabSheetLogOptions->setObjectName(QStringLiteral("TabSheetLogOptions"));
    auto *options = new QGridLayout(TabSheetLogOptions);
    options->setContentsMargins(10, 10, 10, 10);
    options->setVerticalSpacing(8);
    ComboBoxRPMSource = new QComboBox(this);
    ComboBoxRPMSource->setObjectName(QStringLiteral("ComboBoxRPMSource"));
    ComboBoxRPMSource->addItems({QStringLiteral("Dyno Module Network"), QStringLiteral("Vehicle Module Network")});
    // Editable, unlike the RPM source and resolution boxes, so a value outside the four listed can
    // be typed.
    ComboBoxPlugFires = combo("ComboBoxPlugFires");
    ComboBoxPlugFires->addItems({QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("360"), QStringLiteral("720")});
    // Index 3 is the entry "720"; a change in the order of the items must change this number too.
    ComboBoxPlugFires->setCurrentIndex(3);
    EditTireSpeed = new QLineEdit(QStringLiteral("200"), this);
    EditTireSpeed->setObjectName(QStringLiteral("EditTireSpeed"));
    ComboBoxLogRes = new QComboBox(this);
    ComboBoxLogRes->setObjectName(QStringLiteral("ComboBoxLogRes"));
    ComboBoxLogRes->addItems({QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("Diagnostic")});
    options->addWidget(caption("RPM Source:", ComboBoxRPMSource), 0, 0);
    options->addWidget(ComboBoxRPMSource, 0, 1);
    options->addWidget(caption("Plug Fires Every:", ComboBoxPlugFires), 1, 0);
    options->addWidget(ComboBoxPlugFires, 1, 1);
    options->addWidget(caption("Tire Speed Rating:", EditTireSpeed), 2, 0);
    options->addWidget(EditTireSpeed, 2, 1);
    // The caller names the unit the rating is shown in.
    LabelTireSpeedUnit = new QLabel(this);
    LabelTireSpeedUnit->setObjectName(QStringLiteral("LabelTireSpeedUnit"));
    options->addWidget(LabelTireSpeedUnit, 2, 2);
    options->addWidget(caption("Logging Resolution:", ComboBoxLogRes), 3, 0);
    options->addWidget(ComboBoxLogRes, 3, 1);
    options->setColumnStretch(1, 1);
    // Row 4 is the empty row under the last control and takes the spare height, which keeps the
    // four option rows together at the top.
    options->setRowStretch(4, 1);

    PageControl1->addTab(TabSheetLogInfo, QStringLiteral("Log Information"));
    PageControl1->addTab(TabSheetLogOptions, QStringLiteral("Log Options"));
    PageControl1->setCurrentIndex(0);
}

// Stacks the run list above the graph in a splitter. The panel itself is in no layout; resizeEvent
// places it.
void TFormRunConfig::BuildPreviewPanel()
{
    PanelGraph = new QWidget(this);
    PanelGraph->setObjectName(QStringLiteral("PanelGraph"));
    auto *layout = new QVBoxLayout(PanelGraph);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, PanelGraph);
    Splitter1->setHandleWidth(5);
    Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(97, 97, 97); }"));
    layout->addWidget(Splitter1);

    ListView1 = new QTreeWidget(Splitter1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("File Path")});
    ListView1->setColumnWidth(0, 200);
    ListView1->setColumnWidth(1, 350);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes a right click emit customContextMenuRequested, which opens the menu built below.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuListView = new QMenu(this);
    QAction *close = PopupMenuListView->addAction(QStringLiteral("Remove Selected"));
    close->setObjectName(QStringLiteral("Close"));
    QAction *closeAll = PopupMenuListView->addAction(QStringLiteral("Remove All"));
    closeAll->setObjectName(QStringLiteral("CloseAll"));
    connect(close, &QAction::triggered, this, [this] { CloseClick(); });
    connect(closeAll, &QAction::triggered, this, [this] { CloseAllClick(); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuListView->popup(ListView1->viewport()->mapToGlobal(at)); });

    AdvancedGraph1 = new TAdvancedGraph(Splitter1);
    AdvancedGraph1->setObjectName(QStringLiteral("AdvancedGraph1"));
    // Both widgets already have the splitter as parent; adding them again fixes the order, list at
    // 0 and graph at 1, on which the sizes and the stretch factor depend.
    Splitter1->addWidget(ListView1);
    Splitter1->addWidget(AdvancedGraph1);
    Splitter1->setSizes({100, 488});
    // Extra height goes to the graph, while the list keeps its own.
    Splitter1->setStretchFactor(1, 1);
}

// Places the main parts by hand, so they must exist before the first resize event arrives. At a
// height of 648 bottom is 614: the pages are 606 high and the buttons start at 616.
void TFormRunConfig::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    const int bottom = height() - 34;
    PageControl1->setGeometry(1, 1, kPagesWidth, bottom - 8);
    // Without the pages the preview takes the full width less 5 pixels on each side. Beside them,
    // in a dialog 1000 wide, it starts at 400 and is 595 wide, which also leaves 5 on the right.
    if (!ShowConfiguration && ShowPreview)
        PanelGraph->setGeometry(5, 1, width() - 10, bottom - 8);
    else
        PanelGraph->setGeometry(kPagesWidth + 7, 1, width() - kPagesWidth - 12, bottom - 8);
    // Both buttons are measured from the right edge: at a width of 1000 Cancel starts at 912 and
    // OK at 824, with 8 pixels between them.
    ButtonCancel->setGeometry(width() - 88, bottom + 2, 80, 26);
    BitBtnOK->setGeometry(width() - 176, bottom + 2, 80, 26);
    // The note wraps rather than running under the buttons of the narrow layout.
    StaticText12->setGeometry(8, bottom - 2, std::min(400, BitBtnOK->x() - 16), 34);
}

// The message goes on to the base class in either case. With a preview count out of range the key
// does not close the dialog.
LRESULT TFormRunConfig::WndProc(WindowMessage &msg)
{
    // The pendant's log key accepts the dialog as OK does.
    if (msg.message == kPendantLogKey && MaxPreviewRunsValid())
        SetModalResult(mrOk);
    return MessageReceiver::WndProc(msg);
}

// Returns Core's own list and not a copy, so removing an entry through it changes what Core holds.
// Null without Core, which callers must test.
std::vector<std::string> *TFormRunConfig::PreviewRuns() const
{
    return Core ? &Core->previewRuns : nullptr;
}

// The caller must have set both Show flags by now. With both off, the size from the constructor
// stays.
void TFormRunConfig::FormShow()
{
    if (ShowConfiguration && ShowPreview) {
        setMinimumWidth(575);
        resize(1000, height());
    } else if (!ShowConfiguration && ShowPreview) {
        PageControl1->hide();
        StaticText12->hide();
        setMinimumWidth(200);
        resize(750, height());
    } else if (ShowConfiguration && !ShowPreview) {
        PanelGraph->hide();
        setMinimumWidth(400);
        resize(435, height());
    }
    if (ShowPreview) {
        FillListView();
        FillGraph();
    }

    std::vector<std::string> folders;
    ListDirectory(std::filesystem::path(RunBaseFolder), &folders, nullptr);
    // Clearing and filling the boxes emits editTextChanged, and without the flag each of those
    // signals would run LevelChange on half-filled boxes.
    m_settingText = true;
    for (QComboBox *box : {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir}) {
        box->clear();
        box->setEditText(QString());
    }
    for (const std::string &f : folders)
        ComboBoxMake->addItem(Text(f));
    // The first item added to an empty combo box becomes the current one and puts its name in the
    // edit field; these two lines take that back.
    ComboBoxMake->setCurrentIndex(-1);
    ComboBoxMake->setEditText(QString());
    m_settingText = false;

    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    QComboBox *levels[] = {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir};
    // The order matters: LevelChange empties every box below its level, so a lower text set too
    // early would be lost. Setting make, then model, then year, then the final folder lets each
    // one survive.
    for (int i = 0; i < 4; ++i) {
        m_settingText = true;
        levels[i]->setEditText(settings ? Text(settings->RunPaths[static_cast<size_t>(i)]) : QString());
        m_settingText = false;
        // Called directly because the signal was held back, and because setting a text equal to
        // the present one would emit none. Each level is thus handled once.
        LevelChange(i);
    }
    if (settings) {
        // A reference, so a name proposed here is also stored in the settings. A stored name
        // replaces the one LevelChange(3) has just put in the field, and m_runFolder is already
        // set by the loop above.
        std::string &name = settings->RunTexts[0];
        if (name.empty())
            name = FileStem(NextRunFileName(m_runFolder));
        EditRunName->setText(Text(name));
    }
}

// Adds one row for each entry, in list order. CloseClick relies on this, as it uses the row number
// as the index into the list.
void TFormRunConfig::FillListView()
{
    ListView1->clear();
    if (const std::vector<std::string> *runs = PreviewRuns())
        for (const std::string &path : *runs) {
            // "/runs/ford/a.kvf" is shown as "a.kvf" and "/runs/ford/"; a path without a slash
            // leaves the second column empty.
            const size_t slash = path.find_last_of('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
            // The tree owns the new item and deletes it at the next clear.
            new QTreeWidgetItem(ListView1, {QString::fromStdString(name), QString::fromStdString(folder)});
        }
}

// An empty text and "." both pass here. They add no folder, because LevelFolder skips them.
bool TFormRunConfig::IsValidPathText(const std::string &text)
{
    if (text.find_first_of("/:*?\"<>|\\") != std::string::npos)
        return false;
    return text != "..";
}

// True means the text was refused and the caller must stop. The run folder and the boxes below
// then stay as the last accepted text left them.
bool TFormRunConfig::RefuseInvalid(QComboBox *box)
{
    const QString text = box->currentText();
    if (IsValidPathText(Bytes(text)))
        return false;
    MessageBox(Handle(),
               "Path contains an invalid character. \r\nCannot contain the following characters: / : * ? \" < > |",
               "Error!", MB_ICONWARNING);
    // Drops the character just typed, so "Ford/" becomes "Ford" again. The flag keeps this
    // correction from entering LevelChange a second time.
    m_settingText = true;
    box->setEditText(text.left(text.size() - 1));
    m_settingText = false;
    if (box->lineEdit())
        box->lineEdit()->selectAll();
    return true;
}

// Joins the base folder and the first levels boxes: 1 gives the make's folder, 4 the whole run
// folder. An empty level is passed over, so Ford, nothing, 2004, nothing gives the base folder,
// then Ford, then 2004.
std::string TFormRunConfig::LevelFolder(int levels) const
{
    std::string path = RunBaseFolder;
    const QComboBox *boxes[] = {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir};
    for (int i = 0; i < levels && i < 4; ++i) {
        const std::string level = Bytes(boxes[i]->currentText());
        // A level that is not one folder name never leaves the base folder.
        if (!level.empty() && level != "." && IsValidPathText(level))
            path = AddTrailingBackslash(path) + level;
    }
    return path;
}

// Offers the folders as the box's items; the typed text stays as it is.
static void SetItems(QComboBox *box, const std::vector<std::string> &folders)
{
    // Kept because filling an empty box replaces its text. The caller must have raised
    // m_settingText, since both the filling and the restoring can emit editTextChanged.
    const QString text = box->currentText();
    for (const std::string &f : folders)
        box->addItem(FromCp1252(f));
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

// Handles a changed level, 0 to 3. The text is checked first, so a refused one never reaches the
// directory listing.
void TFormRunConfig::LevelChange(int level)
{
    QComboBox *boxes[] = {ComboBoxMake, ComboBoxModel, ComboBoxYear, ComboBoxFinalDir};
    if (RefuseInvalid(boxes[level]))
        return;
    // A level above the final one only changes which folders are offered below it and the
    // directory shown. Run name, title and notes wait for a change of the final level.
    if (level < 3) {
        std::vector<std::string> folders;
        // The count is level + 1 so that the changed level itself is part of the path: level 0
        // lists what lies in the make's folder, for the model box.
        ListDirectory(std::filesystem::path(LevelFolder(level + 1)), &folders, nullptr);
        m_settingText = true;
        // The texts below belonged to the former parent folder, so they are all emptied. Only the
        // next box gets new items; those further down wait until their own parent is chosen.
        for (int i = level + 1; i < 4; ++i) {
            boxes[i]->clear();
            boxes[i]->setEditText(QString());
        }
        SetItems(boxes[level + 1], folders);
        m_settingText = false;
        UpdateRunDirectory();
        return;
    }
    // Must come first: it sets m_runFolder, from which the next two lines take the run name and
    // the newest run.
    UpdateRunDirectory();
    EditRunName->setText(Text(FileStem(NextRunFileName(m_runFolder))));
    ReadNewestRunTexts();
}

// Public ways into the same handler. They do not look at m_settingText, so a call takes effect
// even while the signals are held back.
void TFormRunConfig::ComboBoxMakeChange() { LevelChange(0); }
void TFormRunConfig::ComboBoxModelChange() { LevelChange(1); }
void TFormRunConfig::ComboBoxYearChange() { LevelChange(2); }
void TFormRunConfig::ComboBoxFinalDirChange() { LevelChange(3); }

// Carries title and notes over from the newest run in m_runFolder. On an early return, or when no
// text can be read, the fields keep what they hold.
void TFormRunConfig::ReadNewestRunTexts()
{
    const std::string newest = NewestRunFile(m_runFolder);
    const std::string extension = ExtensionOf(newest);
    // An empty name means there is no run to copy from. Files ending in ".kvf" are passed over
    // even where they count as run files.
    if (newest.empty() || !IsRunFileExtension(extension) || extension == ".kvf" || !Core)
        return;
    ThreadSafeGuard guard(*Core, "TFormRunConfig::ComboBoxFinalDirChange");
    if (!guard)
        return;
    // The texts only, from the head of the file: a long run is never loaded
    // here.
    TRunData run;
    // A result of 0 means success. Without a Ravel object, or when it cannot read the file, the
    // same file is tried as a KVFileRunFile8.
    if (Core->GetRavel() && Ravel32::ReadRunTexts(newest, &run) == 0) {
        // The memo works with single line feeds, so the CR LF pairs of the stored notes are
        // converted.
        MemoNotes->setPlainText(Text(run.notes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EditTitle->setText(Text(run.title));
    } else {
        KVFileRunFile8 file;
        file.FileName = std::filesystem::path(newest);
        // The texts only: an hour-long run's channels are never read here.
        if (file.LoadSummary() == 0 && file.IsValidVersion()) {
            std::string text;
            // Title and notes are read separately, so a failure of one leaves its own field alone
            // and does not hold back the other.
            if (file.GetTitle(text) == 0)
                EditTitle->setText(Text(text));
            // The buffer is used twice; emptying it keeps the title from remaining in it for the
            // notes.
            text.clear();
            if (file.GetNotes(text) == 0)
                MemoNotes->setPlainText(Text(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
    }
    run.Clear();
}

// Joins all four levels into m_runFolder, which RunFolder() returns to the caller. It must run
// after each accepted change of a level, or the caller would get the former folder.
void TFormRunConfig::UpdateRunDirectory()
{
    m_runFolder = AddTrailingBackslash(LevelFolder(4));
    const QString full = Text(m_runFolder); // the folder levels are kept as typed, in 1252
    // The label has a fixed width of 361, so the text gets 355 pixels and loses its middle when
    // longer; both ends of the path stay readable and the tooltip holds all of it.
    StaticTextRunDirectory->setText(
        QFontMetrics(StaticTextRunDirectory->font()).elidedText(full, Qt::ElideMiddle, StaticTextRunDirectory->width() - 6));
    StaticTextRunDirectory->setToolTip(full);
}

// The number is written to value even when the result is false, so callers must look at the result
// first. " 5 " gives 5 and true, "13" gives 13 and false, and "2.5" gives 0 and false.
bool TFormRunConfig::MaxPreviewRunsValid(int *value) const
{
    bool ok = false;
    const int n = EditMaxPreviewRuns->text().trimmed().toInt(&ok);
    if (value)
        *value = n;
    return ok && n >= 1 && n <= kMaxPreviewRuns;
}

void TFormRunConfig::EditMaxPreviewRunsChange()
{
    // OK stays blocked while the number is out of range.
    const bool valid = MaxPreviewRunsValid();
    BitBtnOK->setEnabled(valid);
    if (valid)
        return;
    // With everything selected, the next key typed replaces the refused number.
    EditMaxPreviewRuns->selectAll();
    // The 13 in the text is kMaxPreviewRuns + 1 and must be changed together with that constant.
    MessageBox(Handle(), "Value should be an integer greater than 0 and less than 13.", "Error!", MB_OK);
}

// Takes only the path out of the preview list; the run file itself stays on disk.
void TFormRunConfig::CloseClick()
{
    std::vector<std::string> *runs = PreviewRuns();
    QTreeWidgetItem *selected = ListView1->currentItem();
    // The current row need not be a selected one, so both are required before anything is removed.
    if (runs && selected && selected->isSelected()) {
        // Exactly the run of that row goes, even when the same path is listed twice.
        const int row = ListView1->indexOfTopLevelItem(selected);
        // The list belongs to Core and may differ from the rows shown, so the row is checked
        // against its present size.
        if (row >= 0 && static_cast<size_t>(row) < runs->size())
            runs->erase(runs->begin() + row);
    }
    // Done even when nothing was removed, which brings the rows back in line with the list.
    FillListView();
    RebuildAllAxes();
}

void TFormRunConfig::CloseAllClick()
{
    // Without Core there is no list to empty, but the view and the graph are still rebuilt.
    if (std::vector<std::string> *runs = PreviewRuns())
        runs->clear();
    FillListView();
    RebuildAllAxes();
}
