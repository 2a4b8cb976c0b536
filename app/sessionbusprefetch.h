#pragma once

#include <thread>

// On Linux desktops Qt's accessibility bridge connects to the session bus when the first control is
// made, and the main thread waits for the connection (and, without a bus, for the failed attempt to
// start one). Made right after the application object, this connects on a thread of its own while
// the main thread goes on with the window; the bridge then finds the connection made. Elsewhere,
// and on platforms without the bridge, it does nothing. Ends before the application object.
class SessionBusPrefetch
{
public:
    SessionBusPrefetch();
    ~SessionBusPrefetch();
    SessionBusPrefetch(const SessionBusPrefetch&) = delete;
    SessionBusPrefetch& operator=(const SessionBusPrefetch&) = delete;

private:
    std::thread m_thread;
};
