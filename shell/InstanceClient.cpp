/*
 * Lets a second start talk to the running instance by blocking request and reply over one socket.
 * The public queries each build a request and pass it to Call, which connects on demand, sends the
 * whole request and reads the fixed-size reply. HandOverArguments runs the full sequence on one
 * client: find the window by title, show it, check its class, then send the arguments one by one.
 */
#include "shell/InstanceClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/trace/Trace.h"
#include "shell/PathText.h"

namespace {
constexpr int kFindRetryMs = 500;
// Has to equal the constant of the same name in InstanceServer.cpp; the server answers 1 to other
// commands but does nothing for them.
constexpr uint32_t kShowCommandShow = 5;
} // namespace

InstanceClient::InstanceClient(std::string mutexName) : m_mutexName(std::move(mutexName)) {}

InstanceClient::~InstanceClient() { Disconnect(); }

void InstanceClient::Disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// A connection is kept only after the peer's user has been checked, so an m_fd of 0 or more means
// that the check has passed.
bool InstanceClient::Connect()
{
    if (m_fd >= 0)
        return true;
    m_fd = InstanceChannel::ConnectTo(InstanceChannel::ServerPath(m_mutexName), kTimeoutMs);
    if (m_fd < 0)
        return false;
    if (!InstanceChannel::PeerIsThisUser(m_fd)) {
        Trace("InstanceClient: the instance channel belongs to another user; nothing is sent");
        Disconnect();
        return false;
    }
    return true;
}

// The socket's sends and receives give up after kTimeoutMs (ConnectTo); a
// call that fails leaves the connection, and the next call connects anew.
int64_t InstanceClient::Call(const InstanceChannel::Request &request, bool &answered)
{
    answered = false;
    if (!Connect())
        return 0;
    const std::vector<uint8_t> bytes = InstanceChannel::EncodeRequest(request);
    size_t sent = 0;
    // send may take only part of the bytes; the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Disconnect();
            return 0;
        }
        sent += static_cast<size_t>(n);
    }
    std::vector<uint8_t> reply(InstanceChannel::kReplySize);
    size_t got = 0;
    while (got < reply.size()) {
        const ssize_t n = ::recv(m_fd, reply.data() + got, reply.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The connection must go after a time-out: a reply arriving late would otherwise be
            // read as the answer to the next request.
            Disconnect();
            return 0;
        }
        got += static_cast<size_t>(n);
    }
    // Tells a handler's result of 0 from a failed call, which returns 0 as well.
    answered = true;
    return InstanceChannel::DecodeReply(reply);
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
    // Covers an instance that is not listening yet or has no matching window yet. The failed call
    // left no connection, or a working one, and Call copes with both.
    if (!found) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFindRetryMs));
        found = client.FindWindowByTitle(title);
    }
    if (!found)
        return 0;
    client.ShowWindow(kShowCommandShow);
    if (!client.FindWindowByClass(className))
        return 0;
    // The working folder's own bytes, which need not be UTF-8 either.
    std::error_code ec;
    // On failure the folder is empty, and relative arguments are then sent as they are.
    const std::string folder = std::filesystem::current_path(ec).native();
    int delivered = 0;
    for (const QString &argument : arguments) {
        std::string bytes = PathBytes(argument);
        // With the folder "/home/u", "a.txt" becomes "/home/u/a.txt"; with the folder "/", it
        // becomes "/a.txt". An empty argument is not extended and still goes out as an empty
        // record.
        if (!bytes.empty() && bytes.front() != '/' && !folder.empty())
            bytes = folder + (folder.back() == '/' ? "" : "/") + bytes;
        // Only a folder deeper than the system lets a program work in could
        // make one longer than the channel carries.
        if (bytes.size() > InstanceChannel::kMaxPayload) {
            TraceWarning("InstanceClient: an argument of " + std::to_string(bytes.size()) +
                         " bytes is too long to hand over: " + bytes.substr(0, 200));
            continue;
        }
        // Counts each record that got an answer, whatever result the handler gave.
        if (client.SendCopyData(tag, std::vector<uint8_t>(bytes.begin(), bytes.end())))
            ++delivered;
    }
    return delivered;
}
