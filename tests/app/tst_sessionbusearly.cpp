#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sessionbusearly.h"

// Whether the session bus is worth connecting before the application object depends on the
// platform the user asked Qt for, in the forms Qt takes it; whether libdbus could find one at all
// on what the environment names and the files there are.
class TestSessionBusEarly : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void platformRequest_data();
    void platformRequest();
    void sessionBusFindable_data();
    void sessionBusFindable();
};

void TestSessionBusEarly::platformRequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("bridge");
    QTest::newRow("Qt's default") << QString() << true;
    QTest::newRow("X11") << "xcb" << true;
    QTest::newRow("X11 with options") << "xcb:nograb" << true;
    QTest::newRow("Wayland") << "wayland" << true;
    QTest::newRow("Wayland's EGL variant") << "wayland-egl" << true;
    QTest::newRow("fallback list") << "wayland;xcb" << true;
    QTest::newRow("X11 as the fallback") << "eglfs;xcb" << true;
    QTest::newRow("offscreen") << "offscreen" << false;
    QTest::newRow("offscreen with options") << "offscreen:fontengine=freetype" << false;
    QTest::newRow("VNC") << "vnc:size=800x600" << false;
    QTest::newRow("list without either") << "eglfs;minimal" << false;
    QTest::newRow("an option is not a platform") << "offscreen:xcb" << false;
}

void TestSessionBusEarly::platformRequest()
{
    QFETCH(QString, request);
    QFETCH(bool, bridge);
    QCOMPARE(SessionBusEarly::hasAccessibilityBridge(request), bridge);
}

void TestSessionBusEarly::sessionBusFindable_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("runtimeBus"); // what $XDG_RUNTIME_DIR/bus is: "", "socket" or "file"
    QTest::addColumn<QString>("launcher");   // dbus-launch in a folder named: "", "runnable" or "plain"
    QTest::addColumn<bool>("findable");
    QTest::newRow("nothing") << QByteArray() << ""
                             << "" << false;
    QTest::newRow("an address") << QByteArrayLiteral("unix:path=/run/user/1000/bus") << ""
                                << "" << true;
    QTest::newRow("the runtime folder's socket") << QByteArray() << "socket"
                                                 << "" << true;
    QTest::newRow("a file where the socket would be") << QByteArray() << "file"
                                                      << "" << false;
    QTest::newRow("dbus-launch to run") << QByteArray() << ""
                                        << "runnable" << true;
    QTest::newRow("a dbus-launch that cannot run") << QByteArray() << ""
                                                   << "plain" << false;
}

void TestSessionBusEarly::sessionBusFindable()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, runtimeBus);
    QFETCH(QString, launcher);
    QFETCH(bool, findable);

    QTemporaryDir runtime;
    QTemporaryDir empty;
    QTemporaryDir bin;
    QVERIFY(runtime.isValid() && empty.isValid() && bin.isValid());
    const QString busPath = runtime.filePath(QStringLiteral("bus"));
    int listening = -1;
    if (runtimeBus == QLatin1String("socket")) {
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(busPath);
        QVERIFY(size_t(native.size()) < sizeof local.sun_path);
        std::copy(native.begin(), native.end(), local.sun_path);
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    } else if (runtimeBus == QLatin1String("file")) {
        QFile file(busPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!launcher.isEmpty()) {
        QFile file(bin.filePath(QStringLiteral("dbus-launch")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        if (launcher == QLatin1String("runnable"))
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    // The folders looked in for dbus-launch are the test's own: the machine's may have one.
    const QList<QByteArray> folders{QFile::encodeName(empty.path()), QFile::encodeName(bin.path())};
    QCOMPARE(SessionBusEarly::sessionBusFindable(address, QFile::encodeName(runtime.path()), folders),
             findable);
    if (listening >= 0)
        ::close(listening);
}

QTEST_APPLESS_MAIN(TestSessionBusEarly)
#include "tst_sessionbusearly.moc"
