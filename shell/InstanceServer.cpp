#include "shell/InstanceServer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/trace/Trace.h"

namespace {
constexpr int kShowCommandShow = 5;
}

InstanceServer::InstanceServer(std::string mutexName, QObject *parent)
    : QObject(parent), m_mutexName(std::move(mutexName)), m_path(InstanceChannel::ServerPath(m_mutexName))
{
}

InstanceServer::~InstanceServer()
{
    if (m_server)
        m_server->close();
}

bool InstanceServer::Listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
    }
    if (m_server->isListening())
        return true;
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        Trace("InstanceServer: a second start cannot reach this instance: " + m_server->errorString().toStdString());
        return false;
    }
    return true;
}

void InstanceServer::SetWindow(QWidget *window, HWND handle)
{
    m_window = window;
    m_handle = handle;
}

void InstanceServer::OnNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!InstanceChannel::PeerIsThisUser(*socket)) {
            Trace("InstanceServer: a connection of another user was refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]() {
            m_buffers.erase(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void InstanceServer::OnReadyRead(QLocalSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    const QByteArray bytes = socket->readAll();
    it->second.insert(it->second.end(), bytes.begin(), bytes.end());
    for (;;) {
        bool bad = false;
        std::optional<InstanceChannel::Request> request = InstanceChannel::DecodeRequest(it->second, bad);
        if (bad) {
            Trace("InstanceServer: a malformed request was refused");
            m_buffers.erase(it);
            socket->abort();
            return;
        }
        if (!request)
            return;
        const int64_t result = Handle(*request);
        // The handler may have run an event loop; the socket can be gone.
        it = m_buffers.find(socket);
        if (it == m_buffers.end())
            return;
        const std::vector<uint8_t> reply = InstanceChannel::EncodeReply(result);
        socket->write(reinterpret_cast<const char *>(reply.data()), static_cast<qint64>(reply.size()));
        socket->flush();
    }
}

int64_t InstanceServer::Handle(const InstanceChannel::Request &request)
{
    using InstanceChannel::Op;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(request.payload.data()),
                                           static_cast<qsizetype>(request.payload.size()));
    switch (request.op) {
    case Op::FindWindowByTitle:
        return m_window && m_window->windowTitle() == text ? 1 : 0;
    case Op::FindWindowByClass:
        return m_window && QString::fromLatin1(m_window->metaObject()->className()) == text ? 1 : 0;
    case Op::ShowWindow:
        if (!m_window)
            return 0;
        if (request.tag == kShowCommandShow) {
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
