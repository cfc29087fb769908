#include "hardware/IUserNotifier.h"

#include <atomic>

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

} // namespace

void SetUserNotifier(IUserNotifier *notifier) { g_notifier.store(notifier); }

IUserNotifier &GetUserNotifier()
{
    static TraceNotifier fallback;
    IUserNotifier *notifier = g_notifier.load();
    return notifier ? *notifier : fallback;
}
