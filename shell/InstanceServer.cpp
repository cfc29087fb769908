/*
 * Accepts connections from second starts on the user-interface thread and answers their requests
 * one at a time. Socket notifiers drive it: OnNewConnection checks the peer and registers a
 * Connection under a fresh id, OnReadable collects bytes, decodes whole requests, passes them to
 * Handle and sends the replies, and Drop ends a connection. Handlers and hooks may run an event
 * loop, so code that continues after Handle looks its connection up again by id. SetWindow has to
 * be called before a query can find a window or a record can be delivered.
 */
#include "shell/InstanceServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/trace/Trace.h"

namespace {
// Has to equal the constant of the same name in InstanceClient.cpp.
constexpr int kShowCommandShow = 5;
constexpr int kReplyTimeoutMs = 5000;

// Sends all of the bytes on a non-blocking socket, waiting up to the
// time-out for room.
bool SendAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The time-out applies to each wait, not to the whole reply. This blocks the
            // user-interface thread, but a reply is only 8 bytes and normally fits into the
            // socket's buffer at once.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kReplyTimeoutMs) > 0)
                continue;
        }
        return false;
    }
    return true;
}
} // namespace

InstanceServer::Connection::~Connection()
{
    // The notifier goes before the descriptor is closed, so it does not watch a number the system
    // may hand out again. After Drop both pointers are already empty and only the close is left.
    idle.reset();
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
}

InstanceServer::InstanceServer(std::string mutexName, QObject *parent)
    : QObject(parent), m_mutexName(std::move(mutexName)), m_path(InstanceChannel::ServerPath(m_mutexName))
{
}

InstanceServer::~InstanceServer() { Close(); }

void InstanceServer::Close()
{
    m_connections.clear();
    m_listenNotifier.reset();
    // Only an instance that is listening removes the socket file; a second Close, or one without a
    // successful Listen, leaves the path alone.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool InstanceServer::Listen()
{
    if (m_listenFd >= 0)
        return true;
    std::string error;
    m_listenFd = InstanceChannel::ListenAt(m_path, error);
    if (m_listenFd < 0) {
        TraceWarning("InstanceServer: a second start cannot reach this instance: " + error);
        return false;
    }
    m_listenNotifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this, [this] { OnNewConnection(); });
    return true;
}

void InstanceServer::SetWindow(QWidget *window, HWND handle)
{
    m_window = window;
    m_handle = handle;
}

void InstanceServer::SetHandOverHooks(std::function<void()> begins, std::function<void()> ends)
{
    m_handOverBegins = std::move(begins);
    m_handOverEnds = std::move(ends);
}

void InstanceServer::OnNewConnection()
{
    // Takes every waiting connection in one activation. The listening socket is non-blocking, so
    // accept4 fails once the queue is empty and the loop ends.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // none left (or a transient failure; the notifier fires again)
        }
        if (!InstanceChannel::PeerIsThisUser(fd)) {
            TraceWarning("InstanceServer: a connection of another user was refused");
            ::close(fd);
            continue;
        }
        // Ids only count up, so an id held by a callback cannot come to mean a later connection,
        // as a reused descriptor could.
        const uint64_t id = m_nextId++;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, id] { OnReadable(id); });
        connection->idle = std::make_unique<QTimer>();
        connection->idle->setSingleShot(true);
        connection->idle->setInterval(kIdleMs);
        connect(connection->idle.get(), &QTimer::timeout, this, [this, id] {
            Trace("InstanceServer: a second start sent nothing for a while; its connection is dropped");
            Drop(id);
        });
        m_connections.emplace(id, std::move(connection));
        // Bytes may have arrived with the connection. This call also starts the idle timer, which
        // is only set up above.
        OnReadable(id);
    }
}

// Does nothing for an id that is already gone, so callers need not check first.
void InstanceServer::Drop(uint64_t id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    // Not deleted under their own activation: the notifier and the timer go
    // in a later turn.
    if (it->second->notifier) {
        // Disabled now, because the descriptor closes with the erase below while the notifier
        // itself lives on until a later turn.
        it->second->notifier->setEnabled(false);
        it->second->notifier.release()->deleteLater();
    }
    if (it->second->idle) {
        it->second->idle->stop();
        it->second->idle.release()->deleteLater();
    }
    // Copied before the erase destroys the connection. The hook runs last, when the map no longer
    // holds the entry, so it may run an event loop or cause other drops without harm to this one.
    const bool handedOver = it->second->handingOver;
    m_connections.erase(it);
    if (handedOver && m_handOverEnds)
        m_handOverEnds();
}

void InstanceServer::OnReadable(uint64_t id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection *c = it->second.get();
    bool ended = false;
    // Reads until the socket is empty or at its end; requests are decoded only afterwards, since
    // one read may hold part of a request or several.
    for (;;) {
        uint8_t chunk[4096];
        const ssize_t n = ::recv(c->fd, chunk, sizeof(chunk), 0);
        if (n > 0) {
            c->buffer.insert(c->buffer.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 means the peer has closed. The drop waits until the requests already received
        // have been answered.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // Requests are answered in order: the connection reads nothing more while
    // a handler (which may run an event loop) works on one of them, and its
    // idle time counts from the last answer.
    c->notifier->setEnabled(false);
    // Stopped so that a slow handler does not count as the peer's silence.
    c->idle->stop();
    for (;;) {
        bool bad = false;
        std::optional<InstanceChannel::Request> request = InstanceChannel::DecodeRequest(c->buffer, bad);
        if (bad) {
            TraceWarning("InstanceServer: a malformed request was refused");
            Drop(id);
            return;
        }
        if (!request)
            break;
        // Marks the first record only, so the begin hook runs once per connection; Drop uses the
        // same flag to run the end hook. Connections that only ask for windows trigger neither.
        if (request->op == InstanceChannel::Op::CopyData && !c->handingOver) {
            c->handingOver = true;
            if (m_handOverBegins)
                m_handOverBegins();
        }
        // The request is a local copy, so it outlives the connection if that goes during the
        // handler. From the hook above until the lookup below, c must not be used.
        const int64_t result = Handle(*request);
        // The handler may have run an event loop; the connection can be gone.
        it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        c = it->second.get();
        const std::vector<uint8_t> reply = InstanceChannel::EncodeReply(result);
        if (!SendAll(c->fd, reply.data(), reply.size())) {
            Drop(id);
            return;
        }
    }
    if (ended) {
        Drop(id);
        return;
    }
    // Reached only with the connection still present and no whole request left in the buffer; a
    // partial one stays for the next activation.
    c->notifier->setEnabled(true);
    c->idle->start();
}

int64_t InstanceServer::Handle(const InstanceChannel::Request &request)
{
    using InstanceChannel::Op;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(request.payload.data()),
                                           static_cast<qsizetype>(request.payload.size()));
    switch (request.op) {
    // m_window is a QPointer and turns null when the widget is destroyed, so the queries then
    // answer 0.
    case Op::FindWindowByTitle:
        // This instance owns the channel: the application's title finds its
        // window whatever view is maximized in it.
        return m_window && ((!m_applicationTitle.isEmpty() && text == m_applicationTitle) ||
                            m_window->windowTitle() == text)
                   ? 1
                   : 0;
    case Op::FindWindowByClass:
        // Compares the exact class name from the widget's meta-object, not that of a base class.
        return m_window && QString::fromLatin1(m_window->metaObject()->className()) == text ? 1 : 0;
    case Op::ShowWindow:
        if (!m_window)
            return 0;
        if (request.tag == kShowCommandShow) {
            // A minimized window needs showNormal, since show alone would leave it minimized.
            if (m_window->isMinimized())
                m_window->showNormal();
            else
                m_window->show();
            m_window->raise();
            m_window->activateWindow();
        }
        return 1;
    case Op::CopyData:
        if (!m_handle)
            return 0;
        // The second start has no window here; its handle travels as 0.
        return SendMessage(m_handle, WM_COPYDATA, 0, 0, COPYDATASTRUCT{request.tag, request.payload});
    }
    return 0;
}
