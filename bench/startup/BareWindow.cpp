// The reference for the program's start-up: a bare Qt main window with a menu
// and a status bar, in a program of its own that links Qt Widgets alone, so
// that the program's own loading is not in the reference. It ends the process
// at the window's first paint and prints the milliseconds from main() to it
// in the same form as hxr_startup_bench. With the argument "idle" it stays
// up instead, as the reference of an idle program (bench/startup/idle.sh).
// Offscreen: QT_QPA_PLATFORM=offscreen.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include "bench/startup/BareWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

class Watch : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !qobject_cast<QMainWindow *>(object))
            return false;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
        std::printf("bare first_paint_ms=%.1f\n", ms);
        std::fflush(stdout);
        _exit(0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const bool idle = argc > 1 && std::strcmp(argv[1], "idle") == 0;
    QApplication app(argc, argv);
    if (!idle)
        app.installEventFilter(new Watch);
    QMainWindow window;
    ShowBareWindow(window);
    return app.exec();
}
