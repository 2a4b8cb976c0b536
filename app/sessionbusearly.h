#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <thread>

// Qt's accessibility bridge connects to the session bus when the first control of the window gets
// its text, and the main thread waits for the connection: its round trips where a bus answers, 2 to
// 3 ms where none does (libdbus forks to try to start one, which also stalls every other thread's
// memory work while it copies the process). This object makes that connection on a thread of its
// own, and the bridge then finds it made.
//
// It starts before the application object, while the main thread mostly waits for the display
// server and the process is at its smallest, where the platform asked for is X11 or Wayland (the
// platforms where Qt has the bridge) and the bridge would use the session bus (it does not where
// AT_SPI_BUS_ADDRESS names the accessibility bus). Where a desktop launcher's token is in the
// environment, the platform takes it out while the application object is made, which must not meet
// libdbus reading the environment on another thread: then it starts once that object exists. It
// does nothing on Windows.
class SessionBusEarly
{
public:
    // argv as main() gets it: a -platform argument decides the platform, as it does for Qt.
    SessionBusEarly(int argc, char* argv[]);
    ~SessionBusEarly();
    SessionBusEarly(const SessionBusEarly&) = delete;
    SessionBusEarly& operator=(const SessionBusEarly&) = delete;

    // Called once the application object exists: starts the connection where it had to wait.
    void applicationCreated();

    // Whether Qt's accessibility bridge runs on the platform named as Qt's -platform argument and
    // QT_QPA_PLATFORM name one ("xcb", "wayland-egl", "wayland;xcb", "offscreen:fontengine=..."):
    // where no entry of a fallback list is X11 or Wayland, it does not. Empty means Qt's default,
    // which is one of them.
    static bool hasAccessibilityBridge(const QString& platformRequest);

    // Whether libdbus could find a session bus for this process: an address in
    // DBUS_SESSION_BUS_ADDRESS, a socket of the user's at $XDG_RUNTIME_DIR/bus, or a dbus-launch to
    // start or find one in one of launcherFolders (libdbus runs /usr/bin/dbus-launch, or the one on
    // PATH, in a child process it forks). https://dbus.freedesktop.org/doc/dbus-launch.1.html
    static bool sessionBusFindable(const QByteArray& address, const QByteArray& runtimeDir,
                                   const QList<QByteArray>& launcherFolders);

    // Where no session bus can be found, names one where nothing listens in the environment, so that
    // libdbus fails at once where it would fork the whole process to look for dbus-launch: on two
    // cores that fork and the copies it makes of the memory touched afterwards cost the start several
    // milliseconds. Called first in main(), before any thread: it changes the environment.
    static void refuseMissingSessionBus();

private:
    void start();

    bool m_waiting = false;
    std::thread m_thread;
};
