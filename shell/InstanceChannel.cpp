#include "shell/InstanceChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <QDir>
#include <QLocalSocket>

#include "platform/bytes/Bytes.h"
#include "platform/registry/Registry.h"

namespace InstanceChannel {

namespace {

constexpr size_t kMaxSocketPath = 100; // sun_path holds 108 bytes

// FNV-1a: a stable hash, the same in every build and process.
uint64_t StableHash(const std::string &text)
{
    uint64_t h = 0xcbf29ce484222325ull;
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
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return QString::fromLocal8Bit(dir);
}

} // namespace

QString ServerPath(const std::string &mutexName)
{
    std::error_code ec;
    std::filesystem::path settings = std::filesystem::weakly_canonical(RegistrySettingsDir(), ec);
    if (ec)
        settings = RegistrySettingsDir();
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

bool PeerIsThisUser(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    struct ucred cred {};
    socklen_t length = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return cred.uid == ::getuid();
}

} // namespace InstanceChannel
