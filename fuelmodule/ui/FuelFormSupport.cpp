/*
 * Runs translations under the core's lock and centres windows on their screen or on the main
 * window. Centring works with frame geometry, so title bar and borders count, and falls back to
 * the screen when no visible main window is found.
 */
#include "fuelmodule/ui/FuelFormSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include "core/ICore.h"
#include "core/Language.h"

void TranslateUnderCore(ICore *core, std::string_view label, const std::function<void(Language &)> &translate)
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, label);
    if (!guard)
        return;
    if (Language *language = core->GetLanguage())
        translate(*language);
}

void CentreOnScreen(QWidget &window)
{
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void CentreOnMainWindow(QWidget &window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // The window itself is skipped; a main window centred on its own frame would stay where it
        // is.
        if (top != &window && top->isVisible() && qobject_cast<QMainWindow *>(top)) {
            QRect frame = window.frameGeometry();
            frame.moveCenter(top->frameGeometry().center());
            window.move(frame.topLeft());
            return;
        }
    }
    CentreOnScreen(window);
}
