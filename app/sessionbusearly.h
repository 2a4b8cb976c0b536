#pragma once

#include <thread>

// Qt's accessibility bridge connects to the session bus when the first control of the window gets
// its text, and the main thread waits for the connection: its round trips where a bus answers, 2 to
// 3 ms where none does (the attempt to start one fails). Made as soon as the application object exists,
// this object makes that connection on a thread of its own while the main thread goes on preparing
// the window; the bridge then finds it made. It does so only where Qt has the bridge (the X11 and
// Wayland platforms) and the bridge would use the session bus (it does not where
// AT_SPI_BUS_ADDRESS names the accessibility bus). It does nothing on Windows.
class SessionBusEarly
{
public:
    SessionBusEarly();
    ~SessionBusEarly();
    SessionBusEarly(const SessionBusEarly&) = delete;
    SessionBusEarly& operator=(const SessionBusEarly&) = delete;

private:
    std::thread m_thread;
};
