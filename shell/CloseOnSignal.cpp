/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary callback from the event loop. The handler
 * writes a byte to one end of a socket pair; the notifier on the other end wakes OnReadable, which
 * calls m_onSignal. The pair and the previous handlers are file-wide, so one object at a time can
 * be in charge.
 */
#include "shell/CloseOnSignal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include <QSocketNotifier>

#include "platform/trace/Trace.h"

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

void OnSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    // Only async-signal-safe work here: one byte to the user-interface thread.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

CloseOnSignal::CloseOnSignal(std::function<void()> onSignal, QObject *parent) : QObject(parent), m_onSignal(std::move(onSignal))
{
    // An open pair means another object already handles the signals, and it is left undisturbed.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        Trace("CloseOnSignal: termination signals are not handled");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloseOnSignal::OnReadable);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

CloseOnSignal::~CloseOnSignal()
{
    if (!m_notifier)
        return;
    // The old handlers return before the sockets close, so OnSignal cannot write to a closed
    // descriptor.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CloseOnSignal::OnReadable()
{
    char bytes[16];
    // Empties the non-blocking socket, so several signals waiting together give one callback.
    while (::read(g_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}
