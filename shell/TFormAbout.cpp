/*
 * Builds a window whose whole content is settled in the constructor: the widgets come first, then
 * the captions, then the table of modules. Captions start as English defaults and are replaced by
 * the language's strings when the core, its guard and a language are all available. ListModules
 * then walks down from the program folder, asks IsModuleFile about the entries that are not walked
 * as folders, and adds one row for each accepted file. VersionText supplies the program's own
 * version for the label, while the rows take theirs from FileInfoEX. The header labels must be set
 * and the rows added before the columns are fitted to their contents.
 */
#include "shell/TFormAbout.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/FileInfoEX.h"
#include "core/Language.h"
#include "platform/fileinfo/FileInfo.h"
#include "platform/paths/AppPaths.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr QSize kClientSize(461, 266);
// Folders deeper than this below the program folder are not walked.
constexpr int kMaxDepth = 16;

// Month comes first and each part is padded with zeros, so 7 March 2024, 9:05:02 becomes
// "03/07/2024 09:05:02".
QString FileDateText(const SYSTEMTIME &t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d %.2d:%.2d:%.2d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
    return QString::fromLatin1(text);
}

QString FolderText(const fs::path &folder)
{
    std::string text = folder.string();
    // The slash is added only when it is missing: "/opt/app" becomes "/opt/app/", while the root
    // "/" stays as it is. An empty path also becomes "/".
    if (text.empty() || text.back() != '/')
        text += '/';
    return QString::fromStdString(text);
}

} // namespace

std::string TFormAbout::VersionText(const fs::path &file)
{
    const std::optional<VersionRecord> record = ReadVersionRecord(file);
    if (!record)
        return {};
    return std::to_string(record->numbers[0]) + "." + std::to_string(record->numbers[1]) + "." +
           std::to_string(record->numbers[2]) + "." + std::to_string(record->numbers[3]);
}

// The cheap tests on type and name come first, and the file is opened only if they leave the
// answer open. A ".so" file is accepted by its name, without a look at its content.
bool TFormAbout::IsModuleFile(const fs::path &file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    // The extension is just the part after the last point, so "libx.so.1" has the extension ".1"
    // and is rejected below.
    const std::string extension = file.extension().string();
    if (extension == ".so")
        return true;
    if (!extension.empty())
        return false;
    // When the status cannot be read the permissions come back as unknown, a value with all bits
    // set that would pass the execute test. The error code therefore has to be checked as well.
    const fs::perms perms = fs::status(file, ec).permissions();
    if (ec || (perms & fs::perms::owner_exec) == fs::perms::none)
        return false;
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    // The read fails for a file shorter than four bytes, or one that cannot be opened, and the
    // result is then false before the magic bytes are compared.
    return in.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

TFormAbout::TFormAbout(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormAbout"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The cast gives null when the form's core is missing or of another type. The window then
    // keeps its built-in English texts.
    m_core = dynamic_cast<HXR_Core *>(GetCore());

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    auto *framed = new QVBoxLayout(Bevel1);
    // The text is code page 1252, where byte 0xAE is the registered sign, so it goes through
    // FromCp1252 and not through a UTF-8 conversion.
    LabelApplication = new QLabel(FromCp1252("Velmora\xAE: Halvexor"), Bevel1);
    LabelApplication->setObjectName(QStringLiteral("LabelApplication"));
    LabelApplication->setAlignment(Qt::AlignCenter);
    LabelApplication->setFont(QFont(QStringLiteral("Tahoma"), 10));
    LabelVersion = new QLabel(QStringLiteral("Version: "), Bevel1);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setAlignment(Qt::AlignCenter);
    LstvVersions = new QTreeWidget(Bevel1);
    LstvVersions->setObjectName(QStringLiteral("LstvVersions"));
    LstvVersions->setRootIsDecorated(false);
    LstvVersions->setUniformRowHeights(true);
    LstvVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LstvVersions->setMinimumHeight(128);
    LabelCopyright = new QLabel(Bevel1);
    LabelCopyright->setObjectName(QStringLiteral("LabelCopyright"));
    LabelCopyright->setAlignment(Qt::AlignCenter);
    framed->addWidget(LabelApplication);
    framed->addWidget(LabelVersion);
    // With stretch 1 here and on the frame below, extra height goes to the list while the labels
    // and the button row keep theirs.
    framed->addWidget(LstvVersions, 1);
    framed->addWidget(LabelCopyright);
    rows->addWidget(Bevel1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    buttons->addWidget(ButtonOk);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    // The modal result is set first, so it is already in place when the window closes.
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        close();
    });

    // These defaults live outside the guarded block because they are used after it, whether or not
    // a language was found.
    std::string caption = "About";
    std::string versionWord = "Version";
    std::string copyright = "Copyright \xA9 Velmora Research Inc.";
    std::string rights = "All rights reserved.";
    if (m_core) {
        // The language is read only while the guard is held. If the guard is not obtained, the
        // block is skipped and the defaults stand. The strings are kept in locals and members, so
        // the guard can be released before the rest of the window is filled.
        ThreadSafeGuard guard(*m_core, "TFormAbout::TFormAbout");
        if (guard) {
            if (Language *language = m_core->GetLanguage()) {
                caption = language->GetString(460, "About");
                LabelApplication->setText(FromCp1252(language->GetString(463, "Velmora") + "\xAE: " +
                                                     language->GetString(464, "Halvexor")));
                versionWord = language->GetString(465, "Version");
                ButtonOk->setText(FromCp1252(language->GetString(1, "OK")));
                copyright = language->GetString(461, copyright);
                rights = language->GetString(462, rights);
                m_versionTitle = FromCp1252(versionWord);
                m_fileNameTitle = FromCp1252(language->GetString(466, "File Name"));
                m_fileDateTitle = FromCp1252(language->GetString(467, "File Date"));
                m_pathTitle = FromCp1252(language->GetString(468, "Path"));
            }
        }
    }
    SetCaption(FromCp1252(caption + " HXR"));
    LabelCopyright->setText(FromCp1252(copyright + " " + rights));
    // The four titles also fix the number of columns, which the sizing loop further down reads.
    // Their order must match the column numbers used in ListModules.
    LstvVersions->setHeaderLabels({m_fileNameTitle, m_versionTitle, m_fileDateTitle, m_pathTitle});

    // This is the running executable's own path. If it has no version record, the label ends after
    // the colon.
    const QString self = QCoreApplication::applicationFilePath();
    LabelVersion->setText(FromCp1252(versionWord) + QStringLiteral(": ") +
                          QString::fromStdString(VersionText(self.toStdString())));

    // The rows must exist before the columns are sized, since the widths are taken from the
    // contents.
    ListModules(AppPath(), 0);
    for (int column = 0; column < LstvVersions->columnCount(); ++column)
        LstvVersions->resizeColumnToContents(column);

    // The size is set before the move because rect() is used to centre the window. On an available
    // area of 1920 by 1040 at the origin, the centre (959, 519) less (230, 132) puts the top left
    // corner at (729, 387).
    resize(kClientSize);
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Subfolders are only collected during the scan and are walked after it, so a folder's own files
// stand together above those of its subfolders. The iterator is gone by then, so no folder stays
// open during the recursion. Rows follow the order the file system gives; nothing sorts them.
void TFormAbout::ListModules(const fs::path &folder, int depth)
{
    // A folder that cannot be opened sets this code and adds no rows. An error part way ends the
    // scan, but the rows and subfolders found so far are kept.
    std::error_code ec;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &entry = it->path();
        // A separate code is used for the type tests, so that one unreadable entry does not end
        // the loop, which stops on ec.
        std::error_code typeError;
        // Links to folders are not walked: a link back up would never end.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            subfolders.push_back(entry);
            continue;
        }
        // A link to a folder also reaches this test and is dropped because it is not a regular
        // file. A link to a module file is followed and listed.
        if (!IsModuleFile(entry))
            continue;
        FileInfoEX info; // cleared for each file
        info.Read(entry.string());
        // Creating the item with the tree as its parent appends it and hands its ownership to the
        // tree.
        auto *row = new QTreeWidgetItem(LstvVersions);
        row->setText(0, QString::fromStdString(entry.filename().string()));
        row->setText(1, FromCp1252(FileInfoEX::Text(info.FileVersion, FileInfoEX::kTextSize)));
        row->setText(2, FileDateText(info.LastWriteTime));
        row->setText(3, FolderText(folder));
    }
    // The first call has depth 0, so files at depth 16 are still listed, but their neighbouring
    // subfolders are not entered.
    if (depth >= kMaxDepth)
        return;
    for (const fs::path &subfolder : subfolders)
        ListModules(subfolder, depth + 1);
}
