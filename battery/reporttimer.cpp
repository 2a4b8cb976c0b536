#include "reporttimer.h"

#include <algorithm>
#include <limits>
#include <utility>

ReportTimer::ReportTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReportTimer::tick);
}

void ReportTimer::setInterval(int ms)
{
    m_interval = ms;
    if (m_enabled && !m_inTick && !m_postponed)
        restart();
}

void ReportTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        m_timer.stop();
    else if (!m_inTick && !m_postponed)
        restart();
}

void ReportTimer::restart()
{
    m_clock.start();
    m_due = qint64(m_interval) * 1000000;
    arm();
}

void ReportTimer::arm()
{
    if (m_interval <= 0 || !m_handler) {
        m_timer.stop();
        return;
    }
    // Rounded up to whole milliseconds, so that the tick never comes before its time. Worked out
    // in 64 bits: a report left open for weeks must not wrap round to a long delay.
    const qint64 left = std::max<qint64>(m_due - m_clock.nsecsElapsed(), 0);
    m_timer.start(int(std::min<qint64>((left + 999999) / 1000000, std::numeric_limits<int>::max())));
}

void ReportTimer::postpone()
{
    m_postponed = true;
}

void ReportTimer::resume()
{
    if (!std::exchange(m_postponed, false) || m_inTick)
        return;
    armNext();
}

void ReportTimer::tick()
{
    m_tickStart = m_clock.nsecsElapsed();
    m_inTick = true;
    if (m_handler)
        m_handler();
    m_inTick = false;
    if (!m_postponed)
        armNext();
}

void ReportTimer::armNext()
{
    if (!m_enabled)
        return;
    // The next tick's time follows from this one's time, not from the moment the timer fired or
    // the handler returned. Past already: the next tick comes at once and counts as on time. A
    // tick that came later than its successor's time (the whole program held up: stopped, or a
    // machine paused) makes nothing up: the next one follows an interval after it.
    const qint64 interval = qint64(m_interval) * 1000000;
    m_due += interval;
    if (m_due < m_tickStart)
        m_due = m_tickStart + interval;
    m_due = std::max(m_due, m_clock.nsecsElapsed());
    arm();
}
