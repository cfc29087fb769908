#include "platform/dialogs/FileDialogs.h"

#include <memory>

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

QString FilterExtension(const QString &filter)
{
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    // The first pattern of the filter's list: "Name (*.k5m *.K5M)" or "*.k5m".
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9_]+)(?:[\s)]|$))"));
    const QRegularExpressionMatch m = pattern.match(first);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList FilterExtensions(const QString &filter)
{
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9_]+)(?=[\s)]|$))"));
    QStringList extensions;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(first); it.hasNext();)
        extensions.append(it.next().captured(1));
    return extensions;
}

QString WithFilterExtension(const QString &name, const QString &filter)
{
    if (name.isEmpty())
        return name;
    const QString extension = FilterExtension(filter);
    if (extension.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QLatin1Char('.') + extension;
}

namespace {

// The dialog's default suffix follows the chosen filter: the dialog adds it
// to every typed name without one, before it checks that the file exists.
void FollowFilterExtension(QFileDialog &dialog, const QString &filter)
{
    dialog.setDefaultSuffix(FilterExtension(filter));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &chosen) { dialog.setDefaultSuffix(FilterExtension(chosen)); });
}

// An open dialog completes a name typed without an extension with the chosen
// filter's extension, as it is accepted (before the dialog checks that the
// file exists). Of a filter of several ("Run Files (*.kvf *.kvl)") one typed
// name takes the first that names a file there; with none, or several names
// typed, the filter's first.
class OpenFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        QString suffix = FilterExtension(selectedNameFilter());
        const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('"')) && !typed.contains(QLatin1Char('.'))) {
            const QString path = directory().absoluteFilePath(typed);
            for (const QString &extension : FilterExtensions(selectedNameFilter()))
                if (QFileInfo(path + QLatin1Char('.') + extension).isFile()) {
                    suffix = extension;
                    break;
                }
        }
        setDefaultSuffix(suffix);
        QFileDialog::accept();
    }
};

QStringList RunOpenDialog(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter,
                          QFileDialog::FileMode mode)
{
    OpenFileDialog dialog(parent, caption, startPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

std::unique_ptr<QFileDialog> NewOpenFileDialog(QWidget *parent)
{
    auto dialog = std::make_unique<OpenFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
}

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter)
{
    const QStringList files = RunOpenDialog(parent, caption, startPath, filter, QFileDialog::ExistingFile);
    return files.isEmpty() ? QString() : files.constFirst();
}

QStringList GetOpenFileNames(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter)
{
    return RunOpenDialog(parent, caption, startPath, filter, QFileDialog::ExistingFiles);
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter)
{
    QFileDialog dialog(parent, caption, startPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    FollowFilterExtension(dialog, filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return WithFilterExtension(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}
