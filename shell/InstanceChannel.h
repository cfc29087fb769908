#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

// The local channel between a second start and the running instance, in
// place of finding a window of another process and sending it messages. The
// socket lives in the user's runtime folder (else the temporary folder) and
// is reachable by this user only; both ends also check that the peer runs as
// this user. Its name joins the mutex name, the user id and a hash of the
// settings folder, so it follows the mutex: one channel per settings folder.
//
// A request is op (u8), tag (u32), length (u32), then length bytes; the reply
// is the handler's result as an i64. All little-endian.
namespace InstanceChannel {

enum class Op : uint8_t {
    FindWindowByTitle = 1, // payload: the title, UTF-8; 1 found, 0 not
    FindWindowByClass = 2, // payload: the class name; 1 found, 0 not
    ShowWindow = 3,        // tag: the show command; 1 done
    CopyData = 4,          // tag: dwData; payload: the bytes; the handler's result
};

// Large enough for any one argument a program can be given whole: Linux
// passes at most 128 KiB per argument, and a second start puts its working
// folder (at most 4 KiB) before a relative one.
constexpr uint32_t kMaxPayload = 256 * 1024;
constexpr size_t kHeaderSize = 9;
constexpr size_t kReplySize = 8;

struct Request {
    Op op = Op::FindWindowByTitle;
    uint32_t tag = 0;
    std::vector<uint8_t> payload;
};

// The full socket path for the mutex name.
QString ServerPath(const std::string &mutexName);

std::vector<uint8_t> EncodeRequest(const Request &request);
// Takes one whole request off the front of the buffer. Empty while more bytes
// are needed; sets `bad` for a request that can never be valid (unknown op,
// payload over kMaxPayload).
std::optional<Request> DecodeRequest(std::vector<uint8_t> &buffer, bool &bad);

std::vector<uint8_t> EncodeReply(int64_t result);
int64_t DecodeReply(const std::vector<uint8_t> &bytes);

// True when the process at the other end of the connected socket runs as
// this user.
bool PeerIsThisUser(int fd);

// A listening socket at `path`, reachable by this user only (mode 0600),
// replacing a socket left there by an instance that ended (the caller owns
// the mutex, so no live instance uses it). Non-blocking, close-on-exec; -1 on
// failure with the reason in `error`.
int ListenAt(const QString &path, std::string &error);

// A connected socket to the instance listening at `path`, whose sends and
// receives give up after `timeoutMs`; -1 when none listens there.
int ConnectTo(const QString &path, int timeoutMs);

} // namespace InstanceChannel
