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

// Ticks Interval after it is enabled, then keeps the rhythm of its start: tick n falls due at the
// start plus n times Interval, so neither the handler's time nor the lateness of a timer adds up.
// A tick that ran past the next one's time is followed at once by one more, which the rhythm then
// goes on from; the ticks missed meanwhile are not made up. With Interval 0 it never ticks.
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
    void restart();
    void arm();
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock; // runs from the start of the rhythm
    qint64 m_due = 0;      // nanoseconds on m_clock when the next tick falls due
    int m_interval = 30000;
    bool m_enabled = false;
    bool m_inTick = false;
};
