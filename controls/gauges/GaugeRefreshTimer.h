#pragma once

#include <functional>

class QTimer;

// The beat that drives the gauge panel's refresh: a period, an enabled state
// and the handler it calls at each beat. The panel runs on QtRefreshTimer;
// tests give it a ManualRefreshTimer and move its time by hand.
class GaugeRefreshTimer {
public:
    virtual ~GaugeRefreshTimer() = default;

    virtual void SetEnabled(bool on) = 0;
    virtual bool GetEnabled() const = 0;
    // Period in milliseconds.
    virtual void SetInterval(int milliseconds) = 0;
    virtual int GetInterval() const = 0;

    // Called at each beat on the user-interface thread.
    std::function<void()> OnTimer;
};

// The class library's timer: a QTimer on the user-interface thread.
class QtRefreshTimer : public GaugeRefreshTimer {
public:
    QtRefreshTimer();
    ~QtRefreshTimer() override;
    QtRefreshTimer(const QtRefreshTimer &) = delete;
    QtRefreshTimer &operator=(const QtRefreshTimer &) = delete;

    void SetEnabled(bool on) override;
    bool GetEnabled() const override;
    void SetInterval(int milliseconds) override;
    int GetInterval() const override;

private:
    QTimer *m_timer;
};

// A timer on virtual time: Advance moves the time on and fires a beat at
// every period that passes while the timer is enabled. As with the class
// library's timer, enabling it starts a fresh period; a handler that disables
// it stops the beats of that call.
class ManualRefreshTimer : public GaugeRefreshTimer {
public:
    void SetEnabled(bool on) override;
    bool GetEnabled() const override { return m_enabled; }
    void SetInterval(int milliseconds) override { m_interval = milliseconds > 0 ? milliseconds : 1; }
    int GetInterval() const override { return m_interval; }

    void Advance(int milliseconds);
    // Beats fired since construction.
    int Beats() const { return m_beats; }

private:
    bool m_enabled = false;
    int m_interval = 100;
    long long m_now = 0;  // virtual milliseconds
    long long m_next = 0; // time of the next beat while enabled
    int m_beats = 0;
};
