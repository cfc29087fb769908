#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The extension of a save dialog's filter ("Map Files (*.k5m)" gives "k5m";
// of a list "A (*.a);;B (*.b)" the first), empty for a filter of any file.
QString FilterExtension(const QString &filter);

// Every extension of a filter's first list ("Runs (*.kvf *.kvl)" gives kvf,
// kvl), empty for a filter of any file.
QStringList FilterExtensions(const QString &filter);

// `name` with the filter's extension added when the name the user typed has
// none ("DemoMap" saved under "Map Files (*.k5m)" is "DemoMap.k5m"). A name
// with an extension, an empty name (a cancelled dialog) and a filter of any
// file stay as they are.
QString WithFilterExtension(const QString &name, const QString &filter);

// The save-file dialog: the chosen filter's extension is added to a name
// typed without one (the dialog also asks before replacing that file).
// Empty when cancelled. User-interface thread only.
QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter);

// The open-file dialogs: a name typed without an extension opens the file of
// that name with the chosen filter's extension ("ctrl-map1" under
// "Map Files (*.r4m)" opens "ctrl-map1.r4m"); a filter of any file adds
// nothing. Empty when cancelled. User-interface thread only.
QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter);
QStringList GetOpenFileNames(QWidget *parent, const QString &caption, const QString &startPath, const QString &filter);
// The same completion on a dialog the caller sets up further (its filters,
// name, options); made for opening one existing file.
std::unique_ptr<QFileDialog> NewOpenFileDialog(QWidget *parent);
