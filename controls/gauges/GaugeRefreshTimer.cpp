/*
 * Supplies the refresh beat in two forms behind one interface: a Qt timer run by the event loop,
 * and virtual time that moves when Advance is called. Both report through OnTimer, which may be
 * unset.
 */
#include "controls/gauges/GaugeRefreshTimer.h"

#include <QTimer>

QtRefreshTimer::QtRefreshTimer() : m_timer(new QTimer)
{
    m_timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
}

QtRefreshTimer::~QtRefreshTimer() { delete m_timer; }

void QtRefreshTimer::SetEnabled(bool on)
{
    // Starting a running QTimer again would restart its period.
    if (on == m_timer->isActive())
        return;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

bool QtRefreshTimer::GetEnabled() const { return m_timer->isActive(); }

void QtRefreshTimer::SetInterval(int milliseconds) { m_timer->setInterval(milliseconds); }

int QtRefreshTimer::GetInterval() const { return m_timer->interval(); }

void ManualRefreshTimer::SetEnabled(bool on)
{
    if (on && !m_enabled)
        m_next = m_now + m_interval;
    m_enabled = on;
}

void ManualRefreshTimer::Advance(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    const long long target = m_now + milliseconds;
    while (m_enabled && m_next <= target) {
        // The clock and next beat are updated before the handler runs, so it may disable or
        // re-enable the timer. With a period of 100, Advance(250) from a fresh start fires at 100
        // and 200.
        m_now = m_next;
        m_next += m_interval;
        ++m_beats;
        if (OnTimer)
            OnTimer();
    }
    m_now = target;
}
