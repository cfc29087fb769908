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

// How often a message waiting for the end of a scan asks again.
constexpr int kIdleRetryMs = 100;

void ShowOnceIdle(const std::string &text, const std::string &caption)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QTimer::singleShot(0, app, [text, caption] {
        if (EventWaitsRunning() > 0 || EventSlicesHere()) {
            QTimer::singleShot(kIdleRetryMs, QCoreApplication::instance(),
                               [text, caption] { ShowOnceIdle(text, caption); });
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
