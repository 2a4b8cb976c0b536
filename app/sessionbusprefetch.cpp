#include "sessionbusprefetch.h"

#include <QGuiApplication>

#if defined(Q_OS_LINUX) && QT_CONFIG(accessibility)
#include <QDBusConnection>
#endif

SessionBusPrefetch::SessionBusPrefetch()
{
#if defined(Q_OS_LINUX) && QT_CONFIG(accessibility)
    // The platforms whose integration brings the AT-SPI bridge.
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return;
    // Qt's connection to the session bus is one for the process, made once, from any thread.
    m_thread = std::thread([] { (void)QDBusConnection::sessionBus(); });
#endif
}

SessionBusPrefetch::~SessionBusPrefetch()
{
    if (m_thread.joinable())
        m_thread.join();
}
