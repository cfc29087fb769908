#pragma once

#include <filesystem>
#include <string>

#include "platform/forms/TForm.h"

class HXR_Core;
class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

// The about box: the product line, the program's version and every program
// module found in the program folder and its subfolders (the executables and
// shared libraries this project builds, language libraries among them) with
// its version, date and folder. Filled once, at construction; created for one
// showing by the main window. User-interface thread.
class TFormAbout : public TForm {
    Q_OBJECT

public:
    explicit TFormAbout(QWidget *owner = nullptr);

    // The fixed version of a file's version record as four numbers joined by
    // points; empty when the file has none.
    static std::string VersionText(const std::filesystem::path &file);
    // Whether a folder entry is a program module: a shared library (".so",
    // exactly) or an executable ELF file without an extension.
    static bool IsModuleFile(const std::filesystem::path &file);

    QFrame *Bevel1 = nullptr;
    QLabel *LabelApplication = nullptr;
    QLabel *LabelVersion = nullptr;
    QTreeWidget *LstvVersions = nullptr;
    QLabel *LabelCopyright = nullptr;
    QPushButton *ButtonOk = nullptr;

private:
    // Lists the folder's module files, then each subfolder's, depth first.
    void ListModules(const std::filesystem::path &folder, int depth);

    HXR_Core *m_core = nullptr;
    QString m_versionTitle;
    QString m_fileNameTitle;
    QString m_fileDateTitle;
    QString m_pathTitle;
};
