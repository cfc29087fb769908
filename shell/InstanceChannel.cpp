/*
 * Builds the socket path that both ends work out for themselves, opens the listening or the
 * connecting Unix socket, and packs and unpacks the records that pass between them. The functions
 * share no state: ListenAt and ConnectTo hand an open descriptor to the caller, who must close it,
 * and DecodeRequest works on a buffer the caller keeps between reads. PeerIsThisUser belongs
 * between making a connection and the first request on it.
 */
#include "shell/InstanceChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <QDir>
#include <QFile>

#include "platform/bytes/Bytes.h"
#include "platform/registry/Registry.h"

namespace InstanceChannel {

namespace {

constexpr size_t kMaxSocketPath = 100; // sun_path holds 108 bytes

// FNV-1a: a stable hash, the same in every build and process.
uint64_t StableHash(const std::string &text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned, so a non-ASCII path hashes alike whether the platform's char is
    // signed or not.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The user's own runtime folder when it is a folder of this user that
// nobody else can enter.
QString RuntimeFolder()
{
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir)
        return {};
    // Mode 0700 passes; 0750 does not, since 0750 & 077 leaves 050.
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return QString::fromLocal8Bit(dir);
}

} // namespace

QString ServerPath(const std::string &mutexName)
{
    std::error_code ec;
    // Resolves links and dots, so that two spellings of one settings folder give one hash and both
    // processes meet at the same socket.
    std::filesystem::path settings = std::filesystem::weakly_canonical(RegistrySettingsDir(), ec);
    if (ec)
        settings = RegistrySettingsDir();
    // For the mutex name "App" and user 1000 this is "App-1000-" and 16 hex digits, zero-padded:
    // 25 characters. Under /run/user/1000 (14) the path takes 14 + 1 + 25 = 40, well within the
    // limit.
    const QString name = QString::fromStdString(mutexName) + QStringLiteral("-%1-%2")
                                                                 .arg(::getuid())
                                                                 .arg(StableHash(settings.string()), 16, 16, QChar('0'));
    QString folder = RuntimeFolder();
    if (folder.isEmpty() || folder.size() + name.size() + 1 > static_cast<qsizetype>(kMaxSocketPath))
        folder = QDir::tempPath();
    if (folder.size() + name.size() + 1 > static_cast<qsizetype>(kMaxSocketPath))
        folder = QStringLiteral("/tmp");
    return folder + QLatin1Char('/') + name;
}

std::vector<uint8_t> EncodeRequest(const Request &request)
{
    ByteWriter w;
    w.U8(static_cast<uint8_t>(request.op));
    w.U32(request.tag);
    w.U32(static_cast<uint32_t>(request.payload.size()));
    w.Bytes(request.payload.data(), request.payload.size());
    return w.Take();
}

std::optional<Request> DecodeRequest(std::vector<uint8_t> &buffer, bool &bad)
{
    bad = false;
    if (buffer.size() < kHeaderSize)
        return std::nullopt;
    ByteReader r(buffer.data(), buffer.size());
    const uint8_t op = r.U8();
    const uint32_t tag = r.U32();
    const uint32_t length = r.U32();
    // The length is judged from the header alone, so an oversized request is refused at once
    // instead of being waited for. A bad header stays in the buffer: the start of a next request
    // cannot be found after it, so the caller has to give the connection up.
    if (op < static_cast<uint8_t>(Op::FindWindowByTitle) || op > static_cast<uint8_t>(Op::CopyData) || length > kMaxPayload) {
        bad = true;
        return std::nullopt;
    }
    if (!r.Has(length))
        return std::nullopt;
    Request request;
    request.op = static_cast<Op>(op);
    request.tag = tag;
    request.payload = r.Vector(length);
    // Only this request's bytes go. With 20 bytes buffered and a length of 5, 14 are removed and 6
    // stay as the start of the next request.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + length));
    return request;
}

std::vector<uint8_t> EncodeReply(int64_t result)
{
    ByteWriter w;
    w.I64(result);
    return w.Take();
}

int64_t DecodeReply(const std::vector<uint8_t> &bytes)
{
    ByteReader r(bytes.data(), bytes.size());
    const int64_t v = r.I64();
    return r.Ok() ? v : 0;
}

bool PeerIsThisUser(int fd)
{
    if (fd < 0)
        return false;
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return cred.uid == ::getuid();
}

namespace {

bool AddressOf(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Refuses a path that would fill sun_path completely, so the zeroed array still ends the
    // copied name with a null byte.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

} // namespace

int ListenAt(const QString &path, std::string &error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (!AddressOf(name, address)) {
        error = "the socket path is too long: " + name.toStdString();
        return -1;
    }
    // Non-blocking, so that a caller accepting in a loop gets an error when the queue is empty
    // instead of hanging.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // A socket that is bound but not yet listening refuses every connect, so
    // its mode is set before anyone can reach it.
    ::unlink(name.constData());
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
                    ::chmod(name.constData(), 0600) == 0 && ::listen(fd, 16) == 0;
    if (!ok) {
        // Read before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const QString &path, int timeoutMs)
{
    sockaddr_un address {};
    if (!AddressOf(QFile::encodeName(path), address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // 1500 ms becomes 1 s and 500000 µs. A time-out of 0 would mean waiting without limit, as
    // these socket options define it.
    timeval limit {};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace InstanceChannel
