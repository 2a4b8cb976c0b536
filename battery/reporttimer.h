#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// The timer of the battery reports. Its handler runs on the main thread and is never re-entered:
// the next tick is armed only after the handler has returned, so a handler that opens a modal box
// holds the next tick back. A handler whose work ends later (a report that waits for a name
// server's answer) calls postpone() before it returns and resume() when that work is done: the
// next tick is armed then, as if the handler had run until that moment.
//
// It ticks one interval after it is enabled, then keeps the rhythm of its start: tick n falls due
// at the start plus n intervals, so neither the handler's time nor the lateness of a timer adds
// up. A tick that ran past the next one's time is followed at once by one more, which the rhythm
// then goes on from; the ticks missed meanwhile are not made up. A tick that itself came later
// than the next one's time (the program held up) is followed an interval after it. With interval
// 0, or without a handler, it never ticks.
class ReportTimer : public QObject
{
public:
    explicit ReportTimer(QObject* parent = nullptr);

    // Set before the timer is enabled: it is looked at when the rhythm starts.
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    const std::function<void()>& handler() const { return m_handler; }

    // Milliseconds; a change while enabled starts the rhythm afresh from now.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    void postpone();
    void resume();

private:
    void restart();
    void arm();
    void tick();
    void armNext();

    std::function<void()> m_handler;
    QTimer m_timer;
    QElapsedTimer m_clock;  // runs from the start of the rhythm
    qint64 m_due = 0;       // nanoseconds on m_clock when the next tick falls due
    qint64 m_tickStart = 0; // nanoseconds on m_clock when the last tick began
    int m_interval = 30000;
    bool m_enabled = false;
    bool m_inTick = false;
    bool m_postponed = false; // a tick's work is not done yet
};
