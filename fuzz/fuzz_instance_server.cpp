// The running instance's end of its channel, as a second start (or any
// process of this user) reaches it: the fuzzer's bytes arrive on a real
// connection in pieces, each whole request is handled (the window looked up,
// shown, the records delivered to its procedure) and answered, a malformed
// one drops the connection. Every reply must be one whole reply.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QWidget>

#include "fuzz/FuzzSupport.h"
#include "platform/messages/Messages.h"
#include "shell/InstanceChannel.h"
#include "shell/InstanceServer.h"

namespace {

class Window : public MessageReceiver {
public:
    Window()
    {
        OnMessage(WM_COPYDATA, [this](WindowMessage &m) {
            const auto *records = std::any_cast<COPYDATASTRUCT>(&m.data);
            fuzz::Require(records != nullptr, "WM_COPYDATA without its records");
            ++delivered;
            return static_cast<LRESULT>(records->data.size() + 1);
        });
    }
    size_t delivered = 0;
};

QApplication *MakeApp()
{
    static int argc = 1;
    static char name[] = "fuzz_instance_server";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv); // kept for the whole run
}

struct Instance {
    Instance()
    {
        widget.setWindowTitle(QStringLiteral("HXR"));
        server = std::make_unique<InstanceServer>("fuzz-instance-" + std::to_string(::getpid()));
        fuzz::Require(server->Listen(), "the instance server does not listen");
        server->SetWindow(&widget, window.Handle());
    }
    QApplication *app = MakeApp(); // before the widget
    QWidget widget;
    Window window;
    std::unique_ptr<InstanceServer> server;
};

Instance &Running()
{
    static Instance *instance = [] {
        auto *made = new Instance; // kept for the whole run
        // Its socket goes with the process.
        std::atexit([] { Running().server.reset(); });
        return made;
    }();
    return *instance;
}

int Connect(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Instance &instance = Running();
    const int fd = Connect(instance.server->ServerPath());
    fuzz::Require(fd >= 0, "the instance server cannot be reached");
    fuzz::Input in(data, size);
    std::vector<uint8_t> replies;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto serve = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        uint8_t chunk[512];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                replies.insert(replies.end(), chunk, chunk + n);
                continue;
            }
            closed = closed || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return;
        }
    };
    // Pieces of the request bytes, as a socket hands them over.
    while (!in.Empty() && !closed) {
        const std::vector<uint8_t> piece = in.Bytes(in.U8() + 1u);
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
        serve();
    }
    ::shutdown(fd, SHUT_WR);
    while (!closed && std::chrono::steady_clock::now() < deadline)
        serve();
    ::close(fd);
    fuzz::Require(closed, "the instance server kept a finished connection");
    fuzz::Require(replies.size() % InstanceChannel::kReplySize == 0, "a reply came in part");
    // Whatever the window did (shown, raised), it stays the instance's window.
    instance.widget.hide();
    return 0;
}
