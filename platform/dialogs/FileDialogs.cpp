#include "platform/dialogs/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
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

QString WithFilterExtension(const QString &name, const QString &filter)
{
    if (name.isEmpty())
        return name;
    const QString extension = FilterExtension(filter);
    if (extension.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QLatin1Char('.') + extension;
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter)
{
    QFileDialog dialog(parent, caption, startPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(FilterExtension(filter));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &chosen) { dialog.setDefaultSuffix(FilterExtension(chosen)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return WithFilterExtension(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}
