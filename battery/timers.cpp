#include "timers.h"

#include <algorithm>

DisplayTimer::DisplayTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DisplayTimer::tick);
}

void DisplayTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        m_timer.start(0);
    else
        m_timer.stop();
}

void DisplayTimer::tick()
{
    if (OnTimer)
        OnTimer();
    if (m_enabled)
        m_timer.start(Interval);
}

SendTimer::SendTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SendTimer::tick);
}

void SendTimer::setInterval(int ms)
{
    m_interval = ms;
    if (m_enabled && !m_inTick)
        arm(m_interval);
}

void SendTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        m_timer.stop();
    else if (!m_inTick)
        arm(m_interval);
}

void SendTimer::arm(int delay)
{
    if (m_interval > 0 && OnTimer)
        m_timer.start(std::max(delay, 0));
    else
        m_timer.stop();
}

void SendTimer::tick()
{
    m_tickStart.start();
    m_inTick = true;
    OnTimer();
    m_inTick = false;
    // Worked out in 64 bits: a report left open for weeks must not wrap round to a long delay.
    if (m_enabled)
        arm(int(std::max<qint64>(m_interval - m_tickStart.elapsed(), 0)));
}
