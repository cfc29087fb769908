#include "hardware/IUserNotifier.h"

#include <atomic>

#include <QCoreApplication>
#include <QTimer>

#include "platform/clock/Clock.h"
#include "platform/trace/Trace.h"

namespace {

class TraceNotifier : public IUserNotifier {
public:
    void ShowMessage(const std::string &text, const std::string &caption) override
    {
        Trace("Message box \"" + caption + "\": " + text);
    }
};

std::atomic<IUserNotifier *> g_notifier{nullptr};

// How long a message waits before it asks whether the thread is free, and
// again while it is not.
constexpr int kIdleRetryMs = 100;

// On timers only: a posted call would also run where the user-interface
// thread hands out its posted events on its own stack (the end of the
// start-up does, and a box there would hold the start-up, and a close,
// until it is answered). A timer fires only from an event loop, and those
// of a scan or a wait are passed over.
void ShowOnceIdle(const std::string &text, const std::string &caption)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QTimer::singleShot(kIdleRetryMs, app, [text, caption] {
        if (EventWaitsRunning() > 0 || EventSlicesHere()) {
            ShowOnceIdle(text, caption);
            return;
        }
        GetUserNotifier().ShowMessage(text, caption);
    });
}

} // namespace

void SetUserNotifier(IUserNotifier *notifier) { g_notifier.store(notifier); }

IUserNotifier &GetUserNotifier()
{
    static TraceNotifier fallback;
    IUserNotifier *notifier = g_notifier.load();
    return notifier ? *notifier : fallback;
}

void ShowMessageWhenIdle(const std::string &text, const std::string &caption)
{
    TraceWarning(caption + " " + text);
    ShowOnceIdle(text, caption);
}
