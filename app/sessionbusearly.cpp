#include "sessionbusearly.h"

#include <QGuiApplication>
#include <QStringList>
#include <QThread>

#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <QDBusConnection>
#endif

#ifndef _WIN32
namespace {

// The platform the application object will load: Qt's -platform argument (also written --platform)
// wins over QT_QPA_PLATFORM. https://doc.qt.io/qt-6/qguiapplication.html#supported-command-line-options
QString requestedPlatform(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

} // namespace
#endif

bool SessionBusEarly::hasAccessibilityBridge(const QString& platformRequest)
{
    if (platformRequest.isEmpty())
        return true;
    for (const QString& entry : platformRequest.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0);
        if (name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland")))
            return true;
    }
    return false;
}

SessionBusEarly::SessionBusEarly(int argc, char* argv[])
{
#ifndef _WIN32
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return;
    if (!qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID") ||
        !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")) {
        m_waiting = true;
        return;
    }
    if (hasAccessibilityBridge(requestedPlatform(argc, argv)))
        start();
#else
    (void)argc;
    (void)argv;
#endif
}

SessionBusEarly::~SessionBusEarly()
{
    if (m_thread.joinable())
        m_thread.join();
}

void SessionBusEarly::applicationCreated()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (hasAccessibilityBridge(QGuiApplication::platformName()))
        start();
}

void SessionBusEarly::start()
{
#ifndef _WIN32
    // Qt takes the first thread that asks for its thread to be its main thread: the main thread asks
    // before the connection's thread can.
    (void)QThread::currentThread();
    // Qt's default session bus connection is shared by every thread and made once, under a lock:
    // whoever asks while it is being made waits for it. It is served by a thread of Qt's own, which
    // needs no application object. https://doc.qt.io/qt-6/qdbusconnection.html#sessionBus
    try {
        m_thread = std::thread([] { (void)QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread to spare: the bridge connects on the main thread, as it would without this.
    }
#endif
}
