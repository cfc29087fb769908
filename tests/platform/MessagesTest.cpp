/*
 * Exercises message delivery by handle: posts that wait for the event loop, sends that hand back
 * the handler's result, and both after the receiver or its handle has gone. Each test registers
 * lambdas on a receiver and posts or sends to its handle. Posted messages are delivered by
 * processEvents on the test's thread, so the tests check their counters and flags only after that
 * call.
 */
#include <future>
#include <memory>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "platform/messages/Messages.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Makes DestroyHandle callable from the tests and counts the messages that no handler took. The -1
// it answers differs from the 10 and 5 of the registered handlers, so the result alone shows which
// path ran.
class Receiver : public MessageReceiver {
public:
    using MessageReceiver::DestroyHandle;
    int defaults = 0;

protected:
    LRESULT DefaultMessage(WindowMessage &) override
    {
        ++defaults;
        return -1;
    }
};

} // namespace

TEST(Messages, PostToAGoneReceiverFailsWithInvalidHandle)
{
    auto r = std::make_unique<Receiver>();
    HWND h = r->Handle();
    EXPECT_TRUE(IsWindow(h));
    r.reset();
    EXPECT_FALSE(IsWindow(h));
    // Cleared first, so the code read below can only come from the failed post.
    SetLastError(0);
    EXPECT_FALSE(PostMessage(h, WM_APP + 1, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessage(h, WM_APP + 1, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A newer receiver never inherits the old handle.
    Receiver newer;
    EXPECT_NE(newer.Handle(), h);
}

TEST(Messages, PendingPostsToADestroyedReceiverAreDropped)
{
    int got = 0;
    auto r = std::make_unique<Receiver>();
    r->OnMessage(WM_APP + 2, [&](WindowMessage &) { return ++got; });
    ASSERT_TRUE(PostMessage(r->Handle(), WM_APP + 2, 0, 0));
    // The post is already queued here, so its success promised no delivery. The counter outlives
    // the receiver, so a late call would show up in it.
    r.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, 0);
}

TEST(Messages, DestroyedHandleStopsDeliveryBeforeTheObjectGoes)
{
    int got = 0;
    Receiver r;
    r.OnMessage(WM_APP + 3, [&](WindowMessage &) { return ++got; });
    HWND h = r.Handle();
    ASSERT_TRUE(PostMessage(h, WM_APP + 3, 0, 0));
    // Only the handle goes; the receiver and its handler still exist. The queued post is dropped
    // and new ones are refused.
    r.DestroyHandle();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(PostMessage(h, WM_APP + 3, 0, 0));
}

TEST(Messages, TableThenRangesThenDefault)
{
    Receiver r;
    r.OnMessage(WM_APP + 10, [](WindowMessage &) { return 10; });
    // The range 5 to 15 also covers 10, yet the handler for the single message wins there. 11
    // falls to the range, and 20 is outside both and reaches the default.
    r.OnMessageRange(WM_APP + 5, WM_APP + 15, [](WindowMessage &) { return 5; });
    EXPECT_EQ(SendMessage(r.Handle(), WM_APP + 10, 0, 0), 10);
    EXPECT_EQ(SendMessage(r.Handle(), WM_APP + 11, 0, 0), 5);
    EXPECT_EQ(SendMessage(r.Handle(), WM_APP + 20, 0, 0), -1);
    EXPECT_EQ(r.defaults, 1);
}

TEST(Messages, SendFromAWorkerRunsOnTheUiThreadAndReturnsTheResult)
{
    Receiver r;
    std::thread::id handledOn;
    r.OnMessage(WM_COPYDATA, [&](WindowMessage &m) {
        handledOn = std::this_thread::get_id();
        auto copy = std::any_cast<COPYDATASTRUCT>(m.data);
        return static_cast<LRESULT>(copy.dwData + copy.data.size());
    });
    auto result = std::async(std::launch::async, [&] {
        // The handler adds dwData and the byte count: 1027 + 3 = 1030.
        return SendMessage(r.Handle(), WM_COPYDATA, 0, 0, COPYDATASTRUCT{1027, {1, 2, 3}});
    });
    // Polls with a zero wait instead of blocking in get(): the handler has to run on this very
    // thread, so blocking here would leave both threads waiting for each other.
    ASSERT_TRUE(hxrtest::WaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), 1030);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(Messages, ReceiverMayDestroyItselfInsideItsHandler)
{
    auto *r = new Receiver;
    bool ran = false;
    r->OnMessage(WM_APP + 4, [&](WindowMessage &) {
        ran = true;
        // The handler being run belongs to the object deleted here, so nothing captured is touched
        // afterwards; the flag is set before.
        delete r;
        return 0;
    });
    PostMessage(r->Handle(), WM_APP + 4, 0, 0);
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone, so they are run explicitly, in case the
    // receiver's teardown queued one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ran);
}
