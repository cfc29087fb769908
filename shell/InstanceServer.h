#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/messages/Messages.h"
#include "shell/InstanceChannel.h"

class QSocketNotifier;
class QTimer;

// The running instance's end of the channel a second start talks to. It
// answers whether its window is there (by the application's title, which
// stays while a maximized view decorates the window's own, by the window's
// title, or by class name), brings it
// to the front, and delivers each handed-over record to the window's
// procedure as WM_COPYDATA, synchronously, replying with the result. A peer
// of another user is dropped unanswered. User-interface thread.
//
// A second start sends its arguments one record after another and then
// ends; the hand-over hooks tell when such a hand-over begins (a
// connection's first record) and when it is over (that connection gone),
// so that the window can take all of a start's files as one request. A
// connection that sends nothing for kIdleMs is dropped: a second start that
// stopped half-way holds nothing up.
class InstanceServer : public QObject {
public:
    explicit InstanceServer(std::string mutexName, QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens, replacing a socket left by an instance that ended without
    // removing it (the caller owns the mutex, so no live server uses it).
    bool Listen();
    // Stops listening and removes the socket; the destructor does it too.
    void Close();
    QString ServerPath() const { return m_path; }

    // The window found by title and class and sent the records; null: none.
    void SetWindow(QWidget *window, HWND handle);
    // The program's own title, which a second start looks for.
    void SetApplicationTitle(const QString &title) { m_applicationTitle = title; }
    // Called as a connection's first record arrives, before it is delivered,
    // and once that connection is gone; either may be empty.
    void SetHandOverHooks(std::function<void()> begins, std::function<void()> ends);

    static constexpr int kIdleMs = 10000;

private:
    // One second start's connection; its own id, since a handler can run an
    // event loop in which the connection goes and its descriptor is reused.
    struct Connection {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> idle;
        std::vector<uint8_t> buffer;
        bool handingOver = false; // a record has arrived on it
        ~Connection();
    };

    void OnNewConnection();
    void OnReadable(uint64_t id);
    void Drop(uint64_t id);
    int64_t Handle(const InstanceChannel::Request &request);

    std::string m_mutexName;
    QString m_path;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    QPointer<QWidget> m_window;
    QString m_applicationTitle;
    HWND m_handle = nullptr;
    std::function<void()> m_handOverBegins;
    std::function<void()> m_handOverEnds;
    uint64_t m_nextId = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
};
