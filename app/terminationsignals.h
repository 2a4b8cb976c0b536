#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (log-out, shutdown, systemctl stop, Ctrl+C, a closed terminal)
// into a Qt signal on the main thread, so that the program can end through its event loop as when
// its window is closed, with every destructor run. The handler itself only writes the signal's
// number into a pipe; the pipe's notifier does the rest. Signals that the process was started with
// ignored (nohup) stay ignored. One object at a time; the old handlers come back when it goes.
// Where the system has no such signals, the object does nothing.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether a signal has arrived through the event loop since the object was made.
    bool received() const { return m_received; }

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    int m_pipe[2] = {-1, -1};
    bool m_received = false;
};
