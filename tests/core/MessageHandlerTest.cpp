/*
 * Checks how MessageHandler delivers posts to registered windows and when it gives up on one.
 * Posts are queued and reach a window's handlers on the UI thread once the event loop runs, so a
 * test posts, drains and then looks at what the Window recorded. Failed posts come either from a
 * destroyed window or from a hook that supplies an error code. That hook is shared by the whole
 * program, so a test that sets it must also clear it.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Records the application's message range. The three vectors grow together, so one index describes
// one message in each of them.
class Window : public MessageReceiver {
public:
    Window()
    {
        OnMessageRange(WM_APP, 0xBFFF, [this](WindowMessage &m) {
            received.push_back(m.message);
            params.push_back(m.wParam);
            onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            return 0;
        });
    }
    std::vector<UINT> received;
    std::vector<WPARAM> params;
    std::vector<bool> onUiThread;
};

// One round without waiting, which is enough for posts made earlier on this same thread.
void Drain() { QCoreApplication::processEvents(); }

// Clears the hook in its destructor, so it is also removed when a failed ASSERT leaves the test
// early.
struct HookReset {
    ~HookReset() { SetPostFailureHook({}); }
};

} // namespace

TEST(MessageHandler, RegisteringTwiceAnswersTrueThenFalse)
{
    MessageHandler handler;
    Window w;
    EXPECT_TRUE(handler.RegisterWindow(w.Handle()));
    EXPECT_FALSE(handler.RegisterWindow(w.Handle()));
    EXPECT_TRUE(handler.PostMessageNow(WM_CHANNELS_CHANGED));
    Drain();
    // Exactly one entry: a second registration that was stored would deliver the message twice.
    EXPECT_EQ(w.received, std::vector<UINT>{WM_CHANNELS_CHANGED});
}

TEST(MessageHandler, UnregisteredWindowHearsNothingMoreAndTheOthersStill)
{
    MessageHandler handler;
    Window leaving, staying;
    handler.RegisterWindow(leaving.Handle());
    handler.RegisterWindow(staying.Handle());
    EXPECT_TRUE(handler.UnregisterWindow(leaving.Handle()));
    EXPECT_FALSE(handler.UnregisterWindow(leaving.Handle()));
    EXPECT_EQ(handler.WindowCount(), 1);
    handler.PostMessageNow(WM_CHANNELS_CHANGED);
    Drain();
    EXPECT_TRUE(leaving.received.empty());
    EXPECT_EQ(staying.received, std::vector<UINT>{WM_CHANNELS_CHANGED});
    // Registering again after leaving works.
    EXPECT_TRUE(handler.RegisterWindow(leaving.Handle()));
}

TEST(MessageHandler, PostingWithNoWindowsAnswersTrue)
{
    MessageHandler handler;
    // With no windows no post can fail, so the answer is true.
    EXPECT_TRUE(handler.PostMessageNow(WM_CHANNELS_CHANGED, 1, 2));
}

TEST(MessageHandler, DestroyedWindowIsDroppedAtItsEleventhFailedPost)
{
    MessageHandler handler;
    Window before;
    auto gone = std::make_unique<Window>();
    Window after;
    handler.RegisterWindow(before.Handle());
    // Registered between the two others, so that removing it during a post would show up if the
    // walk then skipped its neighbour.
    handler.RegisterWindow(gone->Handle());
    handler.RegisterWindow(after.Handle());
    // Destroyed without being unregistered: the handler still holds the handle, and posts to it
    // fail from now on.
    gone.reset();

    for (int i = 1; i <= 10; ++i) {
        handler.PostMessageNow(WM_LANGUAGE_CHANGED, static_cast<WPARAM>(i));
        EXPECT_EQ(handler.WindowCount(), 3) << "after failed post " << i;
    }
    handler.PostMessageNow(WM_LANGUAGE_CHANGED, 11);
    EXPECT_EQ(handler.WindowCount(), 2);
    Drain();
    // The window that followed the dropped one still got the eleventh post.
    ASSERT_EQ(after.params.size(), 11u);
    EXPECT_EQ(after.params.back(), 11u);
    EXPECT_EQ(before.params.size(), 11u);
}

TEST(MessageHandler, OtherErrorsKeepTheWindowWithNoCount)
{
    HookReset reset;
    MessageHandler handler;
    Window w;
    handler.RegisterWindow(w.Handle());
    // A full queue is a passing condition, unlike an invalid handle. 25 failures are well past the
    // eleven that would drop a destroyed window.
    SetPostFailureHook([](HWND, UINT) { return ERROR_NOT_ENOUGH_QUOTA; });
    for (int i = 0; i < 25; ++i)
        handler.PostMessageNow(WM_CHANNELS_CHANGED);
    SetPostFailureHook({});
    EXPECT_EQ(handler.WindowCount(), 1);
    handler.PostMessageNow(WM_UNIT_DEFAULTS);
    Drain();
    // The 25 failed posts were lost, not kept for later, so only the last message arrives.
    EXPECT_EQ(w.received, std::vector<UINT>{WM_UNIT_DEFAULTS});
}

TEST(MessageHandler, FailuresAreNeverForgivenBetweenSuccesses)
{
    HookReset reset;
    MessageHandler handler;
    Window w;
    handler.RegisterWindow(w.Handle());
    bool fail = false;
    SetPostFailureHook([&](HWND, UINT) { return fail ? ERROR_INVALID_WINDOW_HANDLE : ERROR_SUCCESS; });
    // Ten failures with a success after each. If a success cleared the count, the eleventh failure
    // below would be the first again and the window would stay.
    for (int i = 0; i < 10; ++i) {
        fail = true;
        handler.PostMessageNow(WM_CHANNELS_CHANGED);
        fail = false;
        handler.PostMessageNow(WM_CHANNELS_CHANGED);
    }
    EXPECT_EQ(handler.WindowCount(), 1);
    fail = true;
    handler.PostMessageNow(WM_CHANNELS_CHANGED);
    EXPECT_EQ(handler.WindowCount(), 0);
}

TEST(MessageHandler, PostsFromAWorkerArriveOnTheUiThreadInOrder)
{
    MessageHandler handler;
    Window w;
    handler.RegisterWindow(w.Handle());
    std::thread worker([&] {
        // The message number repeats every 20 posts while wParam keeps counting: i = 43 is sent as
        // WM_PENDANT_KEY + 3 with wParam 43. A reordered message therefore shows in wParam.
        for (WPARAM i = 0; i < 200; ++i)
            handler.PostMessageNow(WM_PENDANT_KEY + static_cast<UINT>(i % 20), i);
    });
    worker.join();
    // The worker has only queued its posts; this thread has to run the event loop until they have
    // arrived.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return w.params.size() == 200; }));
    for (WPARAM i = 0; i < 200; ++i) {
        EXPECT_EQ(w.params[i], i);
        EXPECT_EQ(w.received[i], WM_PENDANT_KEY + i % 20);
    }
    for (bool ui : w.onUiThread)
        EXPECT_TRUE(ui);
}

TEST(MessageHandler, PayloadIsAnOwnedCopy)
{
    MessageHandler handler;
    std::vector<std::string> got;
    Window w;
    w.OnMessage(WM_OPEN_FILES, [&](WindowMessage &m) {
        // any_cast throws unless the payload has exactly this type, so poster and receiver must
        // agree on it.
        got = std::any_cast<std::vector<std::string>>(m.data);
        return 0;
    });
    handler.RegisterWindow(w.Handle());
    {
        std::vector<std::string> paths{"a.kvl", "b.kvl"};
        handler.PostMessageNow(WM_OPEN_FILES, 0, 0, paths);
    } // the poster's list is gone before delivery
    Drain();
    EXPECT_EQ(got, (std::vector<std::string>{"a.kvl", "b.kvl"}));
}
