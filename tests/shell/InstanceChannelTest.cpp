/*
 * Checks how a second start of the program hands its arguments to the instance already running. A
 * mutex decides who came first, and a local socket then carries requests made of an op, a tag, a
 * length and a payload. HandOverArguments looks up the running window by title through
 * InstanceServer and sends each argument as a record, which reaches TargetWindow as WM_COPYDATA.
 * The server answers from the event loop of the test's own thread, so blocking client calls go
 * through OffThread. Mutex and socket path both depend on HXR_SETTINGS_DIR, which must be set
 * before either is made.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QHostInfo>
#include <QLocalSocket>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/messages/Messages.h"
#include "shell/InstanceChannel.h"
#include "shell/InstanceClient.h"
#include "shell/InstanceMutex.h"
#include "shell/InstanceServer.h"
#include "shell/PathText.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using InstanceChannel::Op;
using InstanceChannel::Request;

namespace {

// Each test has its own settings folder, so its mutex and channel are its own.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable has to be set before the test runs, because TearDown puts back exactly the
        // text read here.
        m_saved = std::getenv("HXR_SETTINGS_DIR");
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
    }
    void TearDown() override { setenv("HXR_SETTINGS_DIR", m_saved.c_str(), 1); }

    // Runs a blocking client call on its own thread while this thread serves.
    template <class F> auto OffThread(F f)
    {
        // The client blocks until the server replies, and the server needs this thread's event
        // loop. Called directly, each side would wait for the other. Widget state such as the
        // title is read before the call, so that f needs no widget.
        auto future = std::async(std::launch::async, f);
        // Each round waits at most 5 ms and then lets the server handle what has arrived.
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        // get() also rethrows on this thread anything f threw.
        return future.get();
    }

private:
    std::string m_saved;
};

// The window a second start talks to, with the messages it received.
class TargetWindow : public QWidget, public MessageReceiver {
public:
    TargetWindow()
    {
        setWindowTitle(QString::fromUtf8("Velmora\u00AE: Halvexor"));
        // The record is copied out by its length, so bytes that are not valid UTF-8 are kept as
        // they came. The answer is 1 for tag 1027 and 0 for other tags.
        OnMessage(WM_COPYDATA, [this](WindowMessage &m) {
            const auto &record = std::any_cast<const COPYDATASTRUCT &>(m.data);
            tags.push_back(record.dwData);
            texts.emplace_back(record.data.begin(), record.data.end());
            return LRESULT{record.dwData == 1027 ? 1 : 0};
        });
    }
    std::vector<uintptr_t> tags;
    std::vector<std::string> texts;
};

TEST(InstanceChannelLayout, RequestBytesAreOpTagLengthThenPayload)
{
    const std::vector<uint8_t> bytes = InstanceChannel::EncodeRequest({Op::CopyData, 1027, {'a', 'b', 'c'}});
    // The header has 9 bytes, with numbers in little-endian order: op 4, then 1027 = 0x0403 as 03
    // 04 00 00, then length 3 as 03 00 00 00.
    const std::vector<uint8_t> expected{0x04, 0x03, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'};
    EXPECT_EQ(bytes, expected);
    // A reply is a signed 64-bit number in little-endian two's complement, so -2 is FE followed by
    // seven FF.
    EXPECT_EQ(InstanceChannel::EncodeReply(-2), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(InstanceChannelLayout, DecodeWaitsForWholeRequestsAndRefusesImpossibleOnes)
{
    std::vector<uint8_t> two = InstanceChannel::EncodeRequest({Op::ShowWindow, 5, {}});
    const std::vector<uint8_t> second = InstanceChannel::EncodeRequest({Op::CopyData, 1027, {'x'}});
    // Both requests lie in one buffer, as a stream socket may deliver them: 9 bytes for the first,
    // with its empty payload, and 10 for the second.
    two.insert(two.end(), second.begin(), second.end());

    bool bad = false;
    // Five bytes hold the op and the tag but none of the length. That means "wait for more", which
    // `bad` keeps apart from a refusal.
    std::vector<uint8_t> partial(two.begin(), two.begin() + 5);
    EXPECT_FALSE(InstanceChannel::DecodeRequest(partial, bad));
    EXPECT_FALSE(bad);
    EXPECT_EQ(partial.size(), 5u) << "nothing is taken before a request is whole";

    auto first = InstanceChannel::DecodeRequest(two, bad);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->op, Op::ShowWindow);
    EXPECT_EQ(first->tag, 5u);
    // Decoding takes the bytes it used off the front, so the same buffer now starts at the second
    // request.
    auto next = InstanceChannel::DecodeRequest(two, bad);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->payload, std::vector<uint8_t>{'x'});
    EXPECT_TRUE(two.empty());

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // The announced payloads are missing here, so the header alone must lead to refusal. The third
    // length, 01 00 04 00, is 0x00040001 = 262145, one more than 256 KiB. For the last, adding the
    // 9 header bytes in 32 bits would wrap to 8.
    const std::vector<Case> refused{
        {"unknown op", {0x09, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"op zero", {0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"payload over the limit", {0x04, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0x00}},
        {"huge length", {0x04, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (Case c : refused) {
        EXPECT_FALSE(InstanceChannel::DecodeRequest(c.bytes, bad)) << c.what;
        EXPECT_TRUE(bad) << c.what;
    }
}

TEST_F(InstanceTest, ServerPathFollowsTheSettingsFolderAndFitsASocketAddress)
{
    const QString first = InstanceChannel::ServerPath("KVHXR_INSTANCE");
    EXPECT_TRUE(first.contains(QStringLiteral("KVHXR_INSTANCE-%1-").arg(::getuid()))) << first.toStdString();
    // A Linux socket address holds 108 bytes of path with its closing zero. The size is taken in
    // encoded bytes, since one character may need several.
    EXPECT_LE(first.toLocal8Bit().size(), 100);
    // The same name and folder must give the same path each time, or two starts would never meet.
    EXPECT_EQ(InstanceChannel::ServerPath("KVHXR_INSTANCE"), first);
    setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("other").c_str(), 1);
    EXPECT_NE(InstanceChannel::ServerPath("KVHXR_INSTANCE"), first);
}

TEST_F(InstanceTest, MutexIsOwnedByOneHolderAndFreeAgainAfterRelease)
{
    InstanceMutex first("KVHXR_INSTANCE");
    ASSERT_TRUE(first.Create());
    EXPECT_TRUE(first.IsOwned());
    // The second holder is in the same process and is refused as well, so a matching process
    // number does not count as ownership.
    InstanceMutex second("KVHXR_INSTANCE");
    EXPECT_FALSE(second.Create());
    EXPECT_EQ(second.LastError(), ERROR_ALREADY_EXISTS);
    first.Release();
    EXPECT_FALSE(first.IsOwned());
    EXPECT_TRUE(second.Create());
}

TEST_F(InstanceTest, MutexLeftByAnEndedProcessIsTakenOver)
{
    // A crashed instance must not keep every later start from running.
    const pid_t child = fork();
    // _exit leaves without running the exit handlers and destructors the child inherited from the
    // test program.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // Until it is reaped, the ended child still occupies its process number as a zombie.
    waitpid(child, nullptr, 0);
    InstanceMutex mutex("KVHXR_INSTANCE");
    fs::create_directories(mutex.LockFilePath().parent_path());
    // The lock names the ended child, this application and this host, one on each line.
    std::ofstream(mutex.LockFilePath()) << child << "\n"
                                        << QCoreApplication::applicationName().toStdString() << "\n"
                                        << QSysInfo::machineHostName().toStdString() << "\n";
    EXPECT_TRUE(mutex.Create());
}

TEST_F(InstanceTest, MutexHeldByAnotherProcessKeepsOthersOutUntilThatProcessIsKilled)
{
    // The other instance holds the mutex and never releases it: it is killed.
    int ready[2];
    // The pipe is made before the fork so that both processes share it. It tells the parent when
    // the child has tried for the mutex.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        InstanceMutex held("KVHXR_INSTANCE");
        const char answer = held.Create() ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // The child must never leave this block, or it would go on running the tests as a second
        // copy.
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    // With the parent's write end closed, a child that dies before writing makes the read return 0
    // instead of blocking for ever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    InstanceMutex mutex("KVHXR_INSTANCE");
    EXPECT_FALSE(mutex.Create());
    EXPECT_EQ(mutex.LastError(), ERROR_ALREADY_EXISTS);
    // SIGKILL cannot be caught, so no destructor in the child releases the mutex.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mutex.Create());
    EXPECT_TRUE(mutex.IsOwned());
}

TEST_F(InstanceTest, SecondStartFindsTheWindowAndDeliversEveryArgumentInOrder)
{
    TargetWindow window;
    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(&window, window.Handle());
    ASSERT_TRUE(server.Listen());
    // The window starts hidden, so its visibility at the end can only come from the hand-over.
    window.hide();

    const QString title = window.windowTitle();
    const QString cwd = QDir::currentPath();
    const int delivered = OffThread([&] {
        return HandOverArguments("KVHXR_INSTANCE", title, "QWidget", 1027,
                                 {"/runs/a.kvl", "relative/b.kvl", "/runs/c.rf08"});
    });
    EXPECT_EQ(delivered, 3);
    ASSERT_EQ(window.texts.size(), 3u);
    EXPECT_EQ(window.texts[0], "/runs/a.kvl");
    EXPECT_EQ(window.texts[1], (cwd + "/relative/b.kvl").toStdString()) << "made absolute for the running instance";
    EXPECT_EQ(window.texts[2], "/runs/c.rf08");
    EXPECT_EQ(window.tags, (std::vector<uintptr_t>{1027, 1027, 1027}));
    EXPECT_TRUE(window.isVisible()) << "the running window is brought to the front and shown";
}

// An argument over 64 KiB was refused with the connection it came on and
// never named, a name that was not UTF-8 arrived with U+FFFD in place of its
// bytes, and nothing told the window when a start's arguments were all in.
TEST_F(InstanceTest, AHandOverLiesBetweenItsHooksAndCarriesEveryArgumentWhole)
{
    TargetWindow window;
    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(&window, window.Handle());
    std::vector<std::string> hooks;
    // Each hook notes how many arguments have arrived by then, which fixes the order of hooks and
    // messages in one comparison.
    server.SetHandOverHooks([&] { hooks.push_back("begins at " + std::to_string(window.texts.size())); },
                            [&] { hooks.push_back("ends at " + std::to_string(window.texts.size())); });
    ASSERT_TRUE(server.Listen());

    const std::string latin1 = "/runs/\xE9t\xE9.001";
    // The path has 6 + 131056 + 4 = 131066 bytes, just under 128 KiB.
    const std::string longest = "/runs/" + std::string(128 * 1024 - 16, 'n') + ".kvl";
    const std::string relative = "rel\xFF.kvl";
    const QString title = window.windowTitle();
    const int delivered = OffThread([&] {
        return HandOverArguments("KVHXR_INSTANCE", title, "QWidget", 1027,
                                 {PathText(latin1), PathText(longest), PathText(relative)});
    });
    EXPECT_EQ(delivered, 3);
    // The end hook may run after the client call has returned, so the test waits for it.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return hooks.size() == 2; })) << hooks.size();
    EXPECT_EQ(hooks, (std::vector<std::string>{"begins at 0", "ends at 3"}));
    ASSERT_EQ(window.texts.size(), 3u);
    EXPECT_EQ(window.texts[0], latin1);
    EXPECT_EQ(window.texts[1], longest);
    // The expected path is joined as raw bytes, because a detour through QString would replace the
    // 0xFF.
    EXPECT_EQ(window.texts[2], fs::current_path().native() + "/" + relative);
}

TEST_F(InstanceTest, SecondStartWithoutArgumentsOnlyShowsTheWindow)
{
    TargetWindow window;
    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(&window, window.Handle());
    ASSERT_TRUE(server.Listen());
    const QString title = window.windowTitle();
    EXPECT_EQ(OffThread([&] { return HandOverArguments("KVHXR_INSTANCE", title, "QWidget", 1027, {}); }), 0);
    EXPECT_TRUE(window.texts.empty());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(InstanceTest, SecondStartGivesUpWhenNoWindowHasTheTitle)
{
    TargetWindow window;
    window.setWindowTitle("Starting");
    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(&window, window.Handle());
    ASSERT_TRUE(server.Listen());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(OffThread([&] {
                  return HandOverArguments("KVHXR_INSTANCE", QString::fromUtf8("Velmora\u00AE: Halvexor"), "QWidget", 1027,
                                           {"/runs/a.kvl"});
              }),
              0);
    // The lower bound shows that the client did not give up at its first failed lookup. The steady
    // clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450)) << "it looks once more, later";
    EXPECT_TRUE(window.texts.empty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(InstanceTest, SecondStartWithNoInstanceListeningSendsNothing)
{
    EXPECT_EQ(OffThread([&] { return HandOverArguments("KVHXR_INSTANCE", "x", "QWidget", 1027, {"/a"}); }), 0);
}

TEST_F(InstanceTest, MalformedRequestDropsOnlyThatConnection)
{
    TargetWindow window;
    InstanceServer server("KVHXR_INSTANCE");
    server.SetWindow(&window, window.Handle());
    ASSERT_TRUE(server.Listen());

    // The socket is created inside the call because a QLocalSocket belongs to the thread that made
    // it.
    const bool dropped = OffThread([&] {
        QLocalSocket socket;
        socket.connectToServer(server.ServerPath());
        if (!socket.waitForConnected(5000))
            return false;
        // The length bytes 00 00 10 00 are 0x00100000 = 1048576. Only these 9 bytes are sent, so
        // the server has to drop the connection on the header.
        const char junk[] = {0x04, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00}; // 1 MB payload announced
        socket.write(junk, sizeof(junk));
        socket.waitForBytesWritten(5000);
        socket.waitForDisconnected(5000);
        return socket.state() == QLocalSocket::UnconnectedState && socket.bytesAvailable() == 0;
    });
    EXPECT_TRUE(dropped);

    const QString title = window.windowTitle();
    // An ordinary hand-over afterwards shows that the server still accepts connections.
    EXPECT_EQ(OffThread([&] { return HandOverArguments("KVHXR_INSTANCE", title, "QWidget", 1027, {"/runs/a.kvl"}); }), 1);
    EXPECT_EQ(window.texts, std::vector<std::string>{"/runs/a.kvl"});
}

TEST_F(InstanceTest, ChannelIsThisUsersOnlyAndAnswersRequestsSentTogetherInOrder)
{
    TargetWindow window;
    const QString path = InstanceChannel::ServerPath("KVHXR_INSTANCE");
    {
        InstanceServer server("KVHXR_INSTANCE");
        server.SetWindow(&window, window.Handle());
        ASSERT_TRUE(server.Listen());
        struct stat st {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "other users cannot connect";

        const QByteArray title = window.windowTitle().toUtf8();
        const auto request = [](InstanceChannel::Op op, const QByteArray &text) {
            return InstanceChannel::EncodeRequest({op, 0, std::vector<uint8_t>(text.begin(), text.end())});
        };
        std::vector<uint8_t> both = request(InstanceChannel::Op::FindWindowByTitle, title);
        const std::vector<uint8_t> second = request(InstanceChannel::Op::FindWindowByTitle, "not the title");
        both.insert(both.end(), second.begin(), second.end());
        const std::vector<int64_t> replies = OffThread([&] {
            std::vector<int64_t> out;
            const int fd = InstanceChannel::ConnectTo(path, 5000);
            if (fd < 0)
                return out;
            // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end
            // the test program.
            if (::send(fd, both.data(), both.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(both.size())) {
                std::vector<uint8_t> reply(InstanceChannel::kReplySize);
                for (int i = 0; i < 2; ++i) {
                    size_t got = 0;
                    // One recv may return only part of a reply, so it is gathered until whole. On
                    // a close or an error the short reply is left out, and the comparison below
                    // fails instead of hanging.
                    while (got < reply.size()) {
                        const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
                        if (n <= 0)
                            break;
                        got += static_cast<size_t>(n);
                    }
                    if (got == reply.size())
                        out.push_back(InstanceChannel::DecodeReply(reply));
                }
            }
            ::close(fd);
            return out;
        });
        // 1 stands for the title that was found and 0 for the other, in the order they were sent.
        EXPECT_EQ(replies, (std::vector<int64_t>{1, 0}));
    }
    EXPECT_FALSE(fs::exists(path.toStdString())) << "the socket goes with its server";
}

TEST_F(InstanceTest, ListenReplacesASocketLeftByAnEndedInstance)
{
    {
        InstanceServer left("KVHXR_INSTANCE");
        ASSERT_TRUE(left.Listen());
    }
    // A socket file without a listener, as a crash leaves it.
    const QString path = InstanceChannel::ServerPath("KVHXR_INSTANCE");
    // Written only after `left` has gone, because a server takes its socket file with it.
    std::ofstream(path.toStdString()) << "";
    InstanceServer server("KVHXR_INSTANCE");
    EXPECT_TRUE(server.Listen());
}

} // namespace
