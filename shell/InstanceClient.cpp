#include "shell/InstanceClient.h"

#include <chrono>
#include <thread>

#include <QDir>
#include <QLocalSocket>

#include "platform/trace/Trace.h"

namespace {
constexpr int kFindRetryMs = 500;
constexpr uint32_t kShowCommandShow = 5;
} // namespace

InstanceClient::InstanceClient(std::string mutexName) : m_mutexName(std::move(mutexName)) {}

InstanceClient::~InstanceClient()
{
    if (m_socket)
        m_socket->abort();
}

bool InstanceClient::Connect()
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    m_socket = std::make_unique<QLocalSocket>();
    m_socket->connectToServer(InstanceChannel::ServerPath(m_mutexName));
    if (!m_socket->waitForConnected(kTimeoutMs)) {
        m_socket.reset();
        return false;
    }
    if (!InstanceChannel::PeerIsThisUser(*m_socket)) {
        Trace("InstanceClient: the instance channel belongs to another user; nothing is sent");
        m_socket->abort();
        m_socket.reset();
        return false;
    }
    return true;
}

int64_t InstanceClient::Call(const InstanceChannel::Request &request, bool &answered)
{
    answered = false;
    if (!Connect())
        return 0;
    const std::vector<uint8_t> bytes = InstanceChannel::EncodeRequest(request);
    m_socket->write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    while (m_socket->bytesToWrite() > 0)
        if (!m_socket->waitForBytesWritten(kTimeoutMs))
            return 0;
    QByteArray reply;
    while (reply.size() < static_cast<qsizetype>(InstanceChannel::kReplySize)) {
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(kTimeoutMs))
            return 0;
        reply += m_socket->read(static_cast<qint64>(InstanceChannel::kReplySize) - reply.size());
    }
    answered = true;
    return InstanceChannel::DecodeReply(std::vector<uint8_t>(reply.begin(), reply.end()));
}

bool InstanceClient::FindWindowByTitle(const QString &title)
{
    const QByteArray text = title.toUtf8();
    bool answered = false;
    return Call({InstanceChannel::Op::FindWindowByTitle, 0, std::vector<uint8_t>(text.begin(), text.end())}, answered) == 1;
}

bool InstanceClient::FindWindowByClass(const QString &className)
{
    const QByteArray text = className.toUtf8();
    bool answered = false;
    return Call({InstanceChannel::Op::FindWindowByClass, 0, std::vector<uint8_t>(text.begin(), text.end())}, answered) == 1;
}

bool InstanceClient::ShowWindow(uint32_t command)
{
    bool answered = false;
    return Call({InstanceChannel::Op::ShowWindow, command, {}}, answered) == 1;
}

bool InstanceClient::SendCopyData(uint32_t tag, const std::vector<uint8_t> &bytes, int64_t *result)
{
    bool answered = false;
    const int64_t r = Call({InstanceChannel::Op::CopyData, tag, bytes}, answered);
    if (result)
        *result = r;
    return answered;
}

int HandOverArguments(const std::string &mutexName, const QString &title, const QString &className, uint32_t tag,
                      const QStringList &arguments)
{
    InstanceClient client(mutexName);
    bool found = client.FindWindowByTitle(title);
    if (!found) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFindRetryMs));
        found = client.FindWindowByTitle(title);
    }
    if (!found)
        return 0;
    client.ShowWindow(kShowCommandShow);
    if (!client.FindWindowByClass(className))
        return 0;
    int delivered = 0;
    for (const QString &argument : arguments) {
        const QString text = argument.isEmpty() || QDir::isAbsolutePath(argument) ? argument
                                                                                  : QDir::current().absoluteFilePath(argument);
        const QByteArray bytes = text.toUtf8();
        if (client.SendCopyData(tag, std::vector<uint8_t>(bytes.begin(), bytes.end())))
            ++delivered;
    }
    return delivered;
}
