#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Timers whose handler runs on the main thread and is never re-entered: the next tick is armed
// only after the handler has returned, so a handler that opens a modal box holds the next tick
// back, and ticks that fell due meanwhile are not made up.

// Ticks at once when enabled, then Interval after the end of each tick.
class DisplayTimer : public QObject
{
public:
    explicit DisplayTimer(QObject* parent = nullptr);

    std::function<void()> OnTimer;
    int Interval = 1000;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

private:
    void tick();

    QTimer m_timer;
    bool m_enabled = false;
};

// Ticks Interval after it is enabled, then keeps a steady rhythm of Interval from the start of one
// tick to the start of the next; a tick that ran longer than Interval is followed at once by one
// more. With Interval 0 it never ticks.
class SendTimer : public QObject
{
public:
    explicit SendTimer(QObject* parent = nullptr);

    std::function<void()> OnTimer;

    void setInterval(int ms);
    int interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

private:
    void arm(int delay);
    void tick();

    QTimer m_timer;
    QElapsedTimer m_tickStart;
    int m_interval = 30000;
    bool m_enabled = false;
    bool m_inTick = false;
};
