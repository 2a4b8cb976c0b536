#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The timer of the battery refresh. It ticks at once when enabled, then a second after the
// end of each tick: its handler runs on the main thread and is never re-entered, so a handler that
// opens a modal box holds the next tick back, and ticks that fell due meanwhile are not made up.
class RefreshTimer : public QObject
{
public:
    explicit RefreshTimer(QObject* parent = nullptr);

    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

private:
    void tick();

    std::function<void()> m_handler;
    QTimer m_timer;
    static constexpr int intervalMs = 1000;
    bool m_enabled = false;
};
