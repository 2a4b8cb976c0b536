#include "sessionbusearly.h"

#include <QGuiApplication>

#include <system_error>

#ifndef _WIN32
#include <QDBusConnection>
#endif

SessionBusEarly::SessionBusEarly()
{
#ifndef _WIN32
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return;
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return;
    // Qt's default session bus connection is shared by every thread and made once, under a lock:
    // whoever asks while it is being made waits for it.
    // https://doc.qt.io/qt-6/qdbusconnection.html#sessionBus
    try {
        m_thread = std::thread([] { (void)QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread to spare: the bridge connects on the main thread, as it would without this.
    }
#endif
}

SessionBusEarly::~SessionBusEarly()
{
    if (m_thread.joinable())
        m_thread.join();
}
