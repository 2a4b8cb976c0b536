#include "refreshtimer.h"

RefreshTimer::RefreshTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RefreshTimer::tick);
}

void RefreshTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        m_timer.start(0);
    else
        m_timer.stop();
}

void RefreshTimer::tick()
{
    if (m_handler)
        m_handler();
    if (m_enabled)
        m_timer.start(intervalMs);
}
