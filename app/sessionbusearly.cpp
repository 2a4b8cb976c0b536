#include "sessionbusearly.h"

#include <QGuiApplication>
#include <QStringList>
#include <QThread>

#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <QDBusConnection>

#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// Where nothing listens: connecting fails at once.
constexpr char noSessionBus[] = "unix:path=/nonexistent/vindrel-no-session-bus";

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

bool SessionBusEarly::sessionBusFindable(const QByteArray& address, const QByteArray& runtimeDir,
                                         const QList<QByteArray>& launcherFolders)
{
#ifndef _WIN32
    if (!address.isEmpty())
        return true;
    // libdbus takes $XDG_RUNTIME_DIR/bus where it is a socket that the user owns.
    struct stat bus; // filled where stat() succeeds
    if (!runtimeDir.isEmpty() && ::stat(QByteArray(runtimeDir + "/bus").constData(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid())
        return true;
    for (QByteArray folder : launcherFolders) {
        if (folder.isEmpty())
            folder = "."; // an empty entry of PATH is the working folder
        if (::access(QByteArray(folder + "/dbus-launch").constData(), X_OK) == 0)
            return true;
    }
    return false;
#else
    (void)address;
    (void)runtimeDir;
    (void)launcherFolders;
    return true;
#endif
}

void SessionBusEarly::refuseMissingSessionBus()
{
#ifndef _WIN32
    // Without PATH the C library searches its default one.
    const QByteArray path =
        qEnvironmentVariableIsSet("PATH") ? qgetenv("PATH") : QByteArrayLiteral("/bin:/usr/bin");
    const QList<QByteArray> launcherFolders =
        QList<QByteArray>{QByteArrayLiteral("/usr/bin")} + path.split(':');
    if (!sessionBusFindable(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"), launcherFolders))
        qputenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus);
#endif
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
