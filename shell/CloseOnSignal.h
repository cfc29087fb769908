#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

// Turns the termination signals a desktop session or a terminal sends
// (SIGTERM, SIGINT, SIGHUP) into a close request on the user-interface
// thread, so the program ends in its orderly way and nothing is lost. One
// instance per process; the previous handlers come back when it goes.
class CloseOnSignal : public QObject {
public:
    explicit CloseOnSignal(std::function<void()> onSignal, QObject *parent = nullptr);
    ~CloseOnSignal() override;

private:
    void OnReadable();

    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};
