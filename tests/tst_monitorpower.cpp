#include <QProcess>
#include <QTest>

#include "monitorpower.h"

#include <cstdio>

class TestMonitorPower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backendForPlatform_data();
    void backendForPlatform();
    void x11WithoutDpms();
};

void TestMonitorPower::backendForPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("backend");
    QTest::addRow("offscreen") << "offscreen"
                               << "none";
    QTest::addRow("wayland") << "wayland"
                             << "none";
    QTest::addRow("unknown") << "eglfs"
                             << "none";
    // xcb without a reachable X server falls back to doing nothing rather than failing.
    QTest::addRow("xcb without a server") << "xcb"
                                          << "none";
#ifdef _WIN32
    QTest::addRow("windows") << "windows"
                             << "windows";
#else
    QTest::addRow("windows elsewhere") << "windows"
                                       << "none";
#endif
}

void TestMonitorPower::backendForPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QString, backend);
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const auto power = createMonitorPower(platform, [] { return quintptr(0); });
    qputenv("DISPLAY", display);
    QCOMPARE(power->backend(), backend);
    power->setPower(MONITOR_OFF); // never fails, whatever the backend
}

// A real X server without the DPMS extension (Xvfb): the X11 backend is chosen and its three
// requests pass without an error, a crash or an X error.
void TestMonitorPower::x11WithoutDpms()
{
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("640x480x24")});
    xvfb.start();
    if (!xvfb.waitForStarted(5000))
        QSKIP("Xvfb is not installed");
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() != QProcess::Running, 10000);
    const QByteArray number = xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not report its display");

    // The requests run in a child so that an X error, which ends an Xlib client, shows as a failure.
    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("DISPLAY=:") + QString::fromLatin1(number);
    child.setEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-x11child")});
    QVERIFY(child.waitForFinished(20000));
    const QByteArray out = child.readAllStandardOutput();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(out.trimmed(), QByteArray("x11 done"));
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "-x11child") == 0) {
        const auto power = createMonitorPower(QStringLiteral("xcb"), [] { return quintptr(0); });
        for (const int state : {MONITOR_OFF, MONITOR_STANDBY, MONITOR_ON})
            power->setPower(state);
        std::printf("%s done\n", qPrintable(power->backend()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestMonitorPower test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monitorpower.moc"
