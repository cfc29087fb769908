#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

// The reference window of the start-up bench: a bare Qt main window with a
// menu and a status bar, shown. The same in both programs that show it.
inline void ShowBareWindow(QMainWindow &window)
{
    window.setWindowTitle("Bare");
    window.menuBar()->addMenu("File");
    window.statusBar()->showMessage("Ready");
    window.setMinimumSize(640, 480);
    window.show();
}
