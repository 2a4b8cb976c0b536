#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "stderrcapture.h"
#include "displaypowercontrol.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <dlfcn.h>

class TestDisplayPower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backendForPlatform_data();
    void backendForPlatform();
    void choiceWaitsForFirstPaint();
    void choiceWithoutWindow();
    void firstRequestChooses();
    void x11WithoutDpms_data();
    void x11WithoutDpms();
    void dpmsGivenBack_data();
    void dpmsGivenBack();

private:
    bool startXvfb(QProcess& xvfb, QByteArray& display);
};

void TestDisplayPower::backendForPlatform_data()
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

void TestDisplayPower::backendForPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QString, backend);
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    StderrCapture err;
    const auto power = createDisplayPowerControl(platform, [] { return quintptr(0); });
    // The backend is chosen at the first question, so the server stays away until then.
    const QString chosen = power->backend();
    for (const auto& [name, value] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland}})
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    QCOMPARE(chosen, backend);
    power->setPower(DisplayPower::Off); // never fails, whatever the backend
    // The user is told once which way the requests go, here that none does.
    const QByteArrayList lines = err.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("Bildschirmsteuerung: keine verfügbar ("), lines.first().constData());
}

// Nothing is opened before the first window has been painted: the line that names the choice comes
// after the window's first expose, from the event loop.
void TestDisplayPower::choiceWaitsForFirstPaint()
{
    StderrCapture err;
    const auto power = createDisplayPowerControl(QStringLiteral("offscreen"), [] { return quintptr(0); });
    QCoreApplication::processEvents();
    QCOMPARE(err.lines(), QByteArrayList());

    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(err.lines().size(), 1);
    QCOMPARE(err.lines().first(),
             QByteArray("Bildschirmsteuerung: keine verfügbar (Plattform offscreen), die "
                        "Anfragen bleiben ohne Wirkung"));
    power->setPower(DisplayPower::Off);
    QCOMPARE(err.lines().size(), 1);
}

// A window that is never exposed (started minimised) does not keep the user from learning the
// choice, nor the backend from connecting.
void TestDisplayPower::choiceWithoutWindow()
{
    StderrCapture err;
    const auto power = createDisplayPowerControl(QStringLiteral("offscreen"), [] { return quintptr(0); });
    QTRY_COMPARE_WITH_TIMEOUT(err.lines().size(), 1, 10000);
}

// A request that comes before any window has been painted does not wait for one.
void TestDisplayPower::firstRequestChooses()
{
    StderrCapture err;
    const auto power = createDisplayPowerControl(QStringLiteral("offscreen"), [] { return quintptr(0); });
    power->setPower(DisplayPower::Standby);
    QCOMPARE(err.lines().size(), 1);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCOMPARE(err.lines().size(), 1);
}

bool TestDisplayPower::startXvfb(QProcess& xvfb, QByteArray& display)
{
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("640x480x24")});
    xvfb.start();
    if (!xvfb.waitForStarted(5000))
        return false;
    (void)QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() != QProcess::Running; }, 10000);
    const QByteArray number = xvfb.readLine().trimmed();
    if (number.isEmpty())
        return false;
    display = ':' + number;
    return true;
}

void TestDisplayPower::x11WithoutDpms_data()
{
    QTest::addColumn<bool>("displayOption");
    QTest::addRow("DISPLAY") << false;
    // The server of Qt's -display option, where DISPLAY names none: the window's server.
    QTest::addRow("Qt's -display option") << true;
}

// A real X server without the DPMS extension (Xvfb): the X11 backend is chosen and its three
// requests pass without an error, a crash or an X error.
void TestDisplayPower::x11WithoutDpms()
{
    QFETCH(bool, displayOption);
    QProcess xvfb;
    QByteArray display;
    if (!startXvfb(xvfb, display))
        QSKIP("Xvfb could not start (Debian package xvfb)");

    // The requests run in a child so that an X error, which ends an Xlib client, shows as a failure.
    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    env.removeIf([](const QString& variable) { return variable.startsWith(u"DISPLAY="); });
    QStringList arguments{QStringLiteral("-x11child"), QStringLiteral("off,stby,on")};
    if (displayOption)
        arguments << QStringLiteral("-display") << QString::fromLatin1(display);
    else
        env << QStringLiteral("DISPLAY=") + QString::fromLatin1(display);
    child.setEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForFinished(20000));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(out.trimmed(), QByteArray("x11 done"));
    QVERIFY2(err.contains("Bildschirmsteuerung: keine verfügbar (der X-Server bietet kein DPMS)"),
             err.constData());
}

void TestDisplayPower::dpmsGivenBack_data()
{
    QTest::addColumn<QString>("start"); // the server's DPMS setting before the program
    QTest::addColumn<QString>("requests");
    QTest::addColumn<QByteArrayList>("calls"); // what reached the server, in order

    QTest::addRow("off, then the program ends") << "off"
                                                << "off" << QByteArrayList{"enable", "level 3", "disable"};
    QTest::addRow("standby and off, then the end")
        << "off"
        << "stby,off" << QByteArrayList{"enable", "level 1", "level 3", "disable"};
    QTest::addRow("off and on again: given back at once")
        << "off"
        << "off,on" << QByteArrayList{"enable", "level 3", "level 0", "disable"};
    QTest::addRow("on alone") << "off"
                              << "on" << QByteArrayList{"enable", "level 0", "disable"};
    QTest::addRow("off, on, off, then the end")
        << "off"
        << "off,on,off"
        << QByteArrayList{"enable", "level 3", "level 0", "disable", "enable", "level 3", "disable"};
    QTest::addRow("user keeps DPMS on") << "on"
                                        << "off,stby" << QByteArrayList{"level 3", "level 1"};
    QTest::addRow("no request, nothing touched") << "off"
                                                 << "" << QByteArrayList{};
    // "wake": a key press or a touch brings the screen back; "wait": the program runs on a while;
    // "mark": a line in the server's log, before the program ends.
    QTest::addRow("off, woken by a touch: given back then")
        << "off"
        << "off,wake,wait,mark" << QByteArrayList{"enable", "level 3", "input", "disable", "mark"};
    QTest::addRow("standby stays: DPMS stays on until the end")
        << "off"
        << "stby,wait,mark" << QByteArrayList{"enable", "level 1", "mark", "disable"};
    // "user on", "user off": the user switches DPMS on or off himself ("xset +dpms", "xset -dpms"),
    // which is then his to keep.
    QTest::addRow("switched on by the user meanwhile")
        << "off"
        << "on,user on,off,wake,wait,mark"
        << QByteArrayList{"enable", "level 0", "disable", "user enable", "level 3", "input", "mark"};
    QTest::addRow("switched on by the user, then on")
        << "off"
        << "off,on,user on,on"
        << QByteArrayList{"enable", "level 3", "level 0", "disable", "user enable", "level 0"};
    QTest::addRow("switched off by the user while the screen is off")
        << "off"
        << "off,user off,wait,mark,off"
        << QByteArrayList{"enable", "level 3", "user disable", "mark", "enable", "level 3", "disable"};
    QTest::addRow("switched off by the user, who had it on")
        << "on"
        << "off,user off,on,mark"
        << QByteArrayList{"level 3", "user disable", "enable", "level 0", "disable", "mark"};
    QTest::addRow("woken, then off again")
        << "off"
        << "off,wake,wait,off,wait,mark"
        << QByteArrayList{"enable", "level 3", "input", "disable", "enable", "level 3", "mark", "disable"};
}

// The server's DPMS setting (no virtual X server offers DPMS, so a stand-in for libXext's DPMS calls
// answers): each request is honoured, and when the program ends the setting its user had is back.
void TestDisplayPower::dpmsGivenBack()
{
    QFETCH(QString, start);
    QFETCH(QString, requests);
    QFETCH(QByteArrayList, calls);

    QProcess xvfb;
    QByteArray display;
    if (!startXvfb(xvfb, display))
        QSKIP("Xvfb could not start (Debian package xvfb)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("dpms.log"));

    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("DISPLAY=") + QString::fromLatin1(display)
        << QStringLiteral("LD_PRELOAD=") + QStringLiteral(VINDREL_FAKE_DPMS)
        << QStringLiteral("VINDREL_FAKE_DPMS=") + start << QStringLiteral("VINDREL_FAKE_DPMS_LOG=") + log;
    child.setEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-x11child"), requests});
    QVERIFY(child.waitForFinished(20000));
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("x11 done"));
    QVERIFY(child.readAllStandardError().contains("Bildschirmsteuerung: X11 (DPMS)\n"));

    QFile file(log);
    QByteArrayList written;
    if (file.open(QIODevice::ReadOnly))
        written = file.readAll().split('\n');
    written.removeAll(QByteArray());
    written.removeIf([](const QByteArray& line) { return line.startsWith("query"); }); // no window here
    QCOMPARE(written, calls);
}

int main(int argc, char* argv[])
{
    if ((argc == 3 || argc == 5) && qstrcmp(argv[1], "-x11child") == 0) {
        // With Qt's -display option the child is a program with windows on that server, as Vindrel is.
        std::unique_ptr<QCoreApplication> app;
        if (argc == 5 && qstrcmp(argv[3], "-display") == 0) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        {
            const auto power = createDisplayPowerControl(QStringLiteral("xcb"), [] { return quintptr(0); });
            const auto userInput =
                reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "vindrelFakeDpmsUserInput"));
            const auto mark = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "vindrelFakeDpmsMark"));
            const auto userEnable =
                reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "vindrelFakeDpmsUserEnable"));
            const auto userDisable =
                reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "vindrelFakeDpmsUserDisable"));
            for (const QByteArray& request : QByteArray(argv[2]).split(',')) {
                if (request == "off")
                    power->setPower(DisplayPower::Off);
                else if (request == "stby")
                    power->setPower(DisplayPower::Standby);
                else if (request == "on")
                    power->setPower(DisplayPower::On);
                else if (request == "wake" && userInput)
                    userInput();
                else if (request == "mark" && mark)
                    mark();
                else if (request == "user on" && userEnable)
                    userEnable();
                else if (request == "user off" && userDisable)
                    userDisable();
                else if (request == "wait")
                    QTest::qWait(2500);
            }
            std::printf("%s ", qPrintable(power->backend()));
        } // the backend goes, as at the program's end
        std::printf("done\n");
        return 0;
    }
    QApplication app(argc, argv);
    TestDisplayPower test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaypower.moc"
