#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "stderrcapture.h"
#include "displaypower_wayland.h"
#include "fakecompositor.h"

#include <algorithm>
#include <optional>

#include <unistd.h>

using Requests = QList<FakeCompositor::PowerRequest>;

namespace {

const QString mutterService = QStringLiteral("org.gnome.Mutter.DisplayConfig");

// Stands in for GNOME Shell's display configuration object and keeps every mode written to it.
class FakeDisplayConfig : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.DisplayConfig")
    Q_PROPERTY(int PowerSaveMode READ powerSaveMode WRITE setPowerSaveMode)

public:
    int powerSaveMode() const { return modes.isEmpty() ? 0 : modes.constLast(); }
    void setPowerSaveMode(int mode) { modes.append(mode); }

    QList<int> modes;
};

// A Mutter that will not switch: its power-save mode cannot be written (the D-Bus error Mutter
// gives where it cannot, or will not, change the monitors).
class RefusingDisplayConfig : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.DisplayConfig")
    Q_PROPERTY(int PowerSaveMode READ powerSaveMode)

public:
    int powerSaveMode() const { return 0; }
};

// Mutter on a bus: the object at its path and its well-known name.
class FakeMutter
{
public:
    explicit FakeMutter(const QString& address, bool refusing = false)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-mutter")))
    {
        m_ok = m_bus.registerObject(QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                    refusing ? static_cast<QObject*>(&refusingConfig) : &config,
                                    QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(mutterService);
    }
    ~FakeMutter()
    {
        m_bus.unregisterService(mutterService);
        m_bus.unregisterObject(QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-mutter"));
    }
    bool ok() const { return m_ok; }

    FakeDisplayConfig config;
    RefusingDisplayConfig refusingConfig;

private:
    QDBusConnection m_bus;
    bool m_ok = false;
};

} // namespace

class TestWaylandPower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void choice_data();
    void choice();
    void choiceFromSession_data();
    void choiceFromSession();
    void outputProtocol_data();
    void outputProtocol();
    void outputsComeAndGo_data();
    void outputsComeAndGo();
    void gnome();
    void refusalToldOnce_data();
    void refusalToldOnce();
    void mutterRefusalToldOnce();
    void x11ClientOnWayland();
    void silentCompositor();
    void sway();

private:
    QDBusConnection clientBus() const;

    QTemporaryDir m_dir;
    QProcess m_busDaemon;
    QString m_busAddress;
};

// A private session bus for the program and the stand-in Mutter.
void TestWaylandPower::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_busDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
    if (!m_busDaemon.waitForStarted(5000))
        return; // the tests that need it skip
    QTRY_VERIFY_WITH_TIMEOUT(m_busDaemon.canReadLine() || m_busDaemon.state() != QProcess::Running, 10000);
    m_busAddress = QString::fromLocal8Bit(m_busDaemon.readLine().trimmed());
    QVERIFY2(!m_busAddress.isEmpty(), "dbus-daemon did not report its address");
}

void TestWaylandPower::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("vindrel"));
    if (m_busDaemon.state() == QProcess::Running) {
        m_busDaemon.terminate();
        m_busDaemon.waitForFinished(5000);
    }
}

QDBusConnection TestWaylandPower::clientBus() const
{
    if (m_busAddress.isEmpty())
        return QDBusConnection(QStringLiteral("no bus"));
    return QDBusConnection::connectToBus(m_busAddress, QStringLiteral("vindrel"));
}

void TestWaylandPower::choice_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("kwin");
    QTest::addColumn<bool>("wlroots");
    QTest::addColumn<bool>("mutter");
    QTest::addColumn<QString>("backend");

    QTest::addRow("Plasma") << "wayland" << true << false << false << "kde";
    QTest::addRow("sway") << "wayland" << false << true << false << "wlroots";
    QTest::addRow("GNOME") << "wayland" << false << false << true << "gnome";
    QTest::addRow("GNOME, EGL platform name") << "wayland-egl" << false << false << true << "gnome";
    QTest::addRow("Plasma, EGL platform name") << "wayland-egl" << true << false << false << "kde";
    // The compositor the program is shown on wins over a Mutter elsewhere in the session
    // (sway started inside a GNOME session).
    QTest::addRow("sway nested in GNOME") << "wayland" << false << true << true << "wlroots";
    QTest::addRow("compositor offering both protocols") << "wayland" << true << true << false << "kde";
    QTest::addRow("Weston: nothing answers") << "wayland" << false << false << false << "none";
    // Other sessions never take a Wayland backend, whatever answers.
    QTest::addRow("X11 session with Mutter") << "xcb" << false << false << true << "none";
    QTest::addRow("offscreen") << "offscreen" << true << true << true << "none";
    QTest::addRow("windows") << "windows" << true << true << true << "none";
    QTest::addRow("a platform named like wayland") << "waylandish" << true << true << true << "none";
}

void TestWaylandPower::choice()
{
    QFETCH(QString, platform);
    QFETCH(bool, kwin);
    QFETCH(bool, wlroots);
    QFETCH(bool, mutter);
    QFETCH(QString, backend);
    QCOMPARE(chooseWaylandBackend(platform, WaylandServices{kwin, wlroots, mutter}), backend);
}

// The same choice made from what a session really offers: a compositor on a socket and a bus.
void TestWaylandPower::choiceFromSession_data()
{
    QTest::addColumn<QList<QByteArray>>("globals");
    QTest::addColumn<bool>("mutter");
    QTest::addColumn<QString>("backend");

    const QByteArray output = "wl_output";
    QTest::addRow("KWin") << QList<QByteArray>{output, "org_kde_kwin_dpms_manager"} << false << "kde";
    QTest::addRow("sway") << QList<QByteArray>{output, "zwlr_output_power_manager_v1"} << false << "wlroots";
    QTest::addRow("Mutter") << QList<QByteArray>{output} << true << "gnome";
    QTest::addRow("sway nested in GNOME")
        << QList<QByteArray>{output, "zwlr_output_power_manager_v1"} << true << "wlroots";
    QTest::addRow("nothing answers") << QList<QByteArray>{output} << false << "none";
    QTest::addRow("no compositor, Mutter") << QList<QByteArray>{} << true << "gnome";
    QTest::addRow("no compositor, nothing") << QList<QByteArray>{} << false << "none";
}

void TestWaylandPower::choiceFromSession()
{
    QFETCH(QList<QByteArray>, globals);
    QFETCH(bool, mutter);
    QFETCH(QString, backend);

    if (mutter && m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus)");
    std::optional<FakeMutter> fakeMutter;
    if (mutter) {
        fakeMutter.emplace(m_busAddress);
        QVERIFY(fakeMutter->ok());
    }
    const QString socket = m_dir.filePath(QStringLiteral("choice-%1").arg(QTest::currentDataTag()));
    std::optional<FakeCompositor> compositor;
    if (!globals.isEmpty()) {
        compositor.emplace(socket, globals);
        QVERIFY(compositor->isListening());
    }

    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"), clientBus(), socket);
    QCOMPARE(power ? power->backend() : QStringLiteral("none"), backend);
    if (compositor)
        QCOMPARE(compositor->protocolErrors(), QStringList());
}

void TestWaylandPower::outputProtocol_data()
{
    QTest::addColumn<QByteArray>("manager");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QList<quint32>>("modes"); // sent for off, standby, on

    // KWin: on 0, standby 1, suspend 2, off 3.
    QTest::addRow("KWin") << QByteArray("org_kde_kwin_dpms_manager") << QByteArray("org_kde_kwin_dpms")
                          << "kde" << QList<quint32>{3, 1, 0};
    // wlroots: off 0, on 1; standby is off there.
    QTest::addRow("wlroots") << QByteArray("zwlr_output_power_manager_v1")
                             << QByteArray("zwlr_output_power_v1") << "wlroots" << QList<quint32>{0, 0, 1};
}

// Each request reaches every output with the compositor's own mode number, and no control is left
// open to block other clients.
void TestWaylandPower::outputProtocol()
{
    QFETCH(QByteArray, manager);
    QFETCH(QByteArray, control);
    QFETCH(QString, backend);
    QFETCH(QList<quint32>, modes);

    const QString socket = m_dir.filePath(QStringLiteral("protocol-%1").arg(QTest::currentDataTag()));
    FakeCompositor compositor(socket, {"wl_output", manager, "wl_output"});
    QVERIFY(compositor.isListening());
    const QList<quint32> names = compositor.globalNames();
    const quint32 first = names.at(0);
    const quint32 second = names.at(2);

    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"),
                                                 QDBusConnection(QStringLiteral("no bus")), socket);
    QVERIFY(power);
    QCOMPARE(power->backend(), backend);

    power->setPower(DisplayPower::Off);
    power->setPower(DisplayPower::Standby);
    power->setPower(DisplayPower::On);

    Requests expected;
    for (const quint32 mode : modes)
        expected << FakeCompositor::PowerRequest{control, first, mode}
                 << FakeCompositor::PowerRequest{control, second, mode};
    QTRY_COMPARE(compositor.requests(), expected);
    QTRY_COMPARE(compositor.openControls(), 0);
    QCOMPARE(compositor.protocolErrors(), QStringList());
}

void TestWaylandPower::outputsComeAndGo_data()
{
    outputProtocol_data();
}

// A screen plugged in after start is switched too; one unplugged is no longer addressed; and
// once the compositor is gone the requests do nothing rather than fail.
void TestWaylandPower::outputsComeAndGo()
{
    QFETCH(QByteArray, manager);
    QFETCH(QByteArray, control);
    QFETCH(QList<quint32>, modes);

    const QString socket = m_dir.filePath(QStringLiteral("hotplug-%1").arg(QTest::currentDataTag()));
    std::optional<FakeCompositor> compositor(std::in_place, socket, QList<QByteArray>{manager, "wl_output"});
    QVERIFY(compositor->isListening());
    const quint32 first = compositor->globalNames().at(1);

    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"),
                                                 QDBusConnection(QStringLiteral("no bus")), socket);
    QVERIFY(power);
    QTRY_COMPARE(compositor->boundOutputs(), 1);

    const quint32 second = compositor->addGlobal("wl_output");
    QTRY_COMPARE(compositor->boundOutputs(), 2);
    power->setPower(DisplayPower::Off);
    QTRY_COMPARE(compositor->requests(),
                 (Requests{{control, first, modes.at(0)}, {control, second, modes.at(0)}}));

    // The third output's bind shows that the removal before it has been read, too.
    compositor->removeGlobal(first);
    const quint32 third = compositor->addGlobal("wl_output");
    QTRY_COMPARE(compositor->boundOutputs(), 3);
    power->setPower(DisplayPower::On);
    QTRY_COMPARE(compositor->requests().mid(2),
                 (Requests{{control, second, modes.at(2)}, {control, third, modes.at(2)}}));
    QCOMPARE(compositor->protocolErrors(), QStringList());

    compositor.reset();
    // With the compositor gone, requests do nothing, and nothing crashes.
    for (const DisplayPower state : {DisplayPower::Off, DisplayPower::Standby, DisplayPower::On})
        power->setPower(state);
}

// An X11 client of a Wayland desktop (XWayland, no DPMS): the compositor is asked all the same.
void TestWaylandPower::x11ClientOnWayland()
{
    const QString socket = m_dir.filePath(QStringLiteral("xwayland"));
    FakeCompositor compositor(socket, {"wl_output", "zwlr_output_power_manager_v1"});
    QVERIFY(compositor.isListening());
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY"); // no X server that could have DPMS
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(socket));
    const auto power = createDisplayPowerControl(QStringLiteral("xcb"), [] { return quintptr(0); });
    const QString chosen = power->backend(); // chosen now, in this environment
    const auto restore = [](const char* name, const QByteArray& value) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    };
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
    QCOMPARE(chosen, QStringLiteral("wlroots"));
    QCOMPARE(compositor.protocolErrors(), QStringList());
}

// A socket that takes the connection and never answers (a hung compositor, or something else
// listening there) does not stop the program: no compositor is found, and the next way is taken.
void TestWaylandPower::silentCompositor()
{
    const QString socket = m_dir.filePath(QStringLiteral("silent"));
    QLocalServer server;
    QVERIFY(server.listen(socket));
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(socket));
    const auto power = createDisplayPowerControl(QStringLiteral("xcb"), [] { return quintptr(0); });
    const QString chosen = power->backend();
    const auto restore = [](const char* name, const QByteArray& value) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    };
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
    QCOMPARE(chosen, QStringLiteral("none"));
}

// Mutter's power-save mode through a stand-in on a private session bus: the property is set with
// Mutter's own numbers, in the order asked.
void TestWaylandPower::gnome()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus)");
    FakeMutter mutter(m_busAddress);
    QVERIFY(mutter.ok());

    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"), clientBus(),
                                                 m_dir.filePath(QStringLiteral("no-compositor")));
    QVERIFY(power);
    QCOMPARE(power->backend(), QStringLiteral("gnome"));

    power->setPower(DisplayPower::Off);
    power->setPower(DisplayPower::Standby);
    power->setPower(DisplayPower::On);
    // Mutter: 0 on, 1 standby, 2 suspend, 3 off.
    QTRY_COMPARE(mutter.config.modes, (QList<int>{3, 1, 0}));
}

void TestWaylandPower::refusalToldOnce_data()
{
    QTest::addColumn<QByteArray>("manager");
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("KWin: supported 0")
        << QByteArray("org_kde_kwin_dpms_manager")
        << QByteArray(
               "Bildschirmsteuerung: KWin kann die Anzeige nicht schalten (org_kde_kwin_dpms: supported 0)");
    QTest::addRow("wlroots: failed") << QByteArray("zwlr_output_power_manager_v1")
                                     << QByteArray(
                                            "Bildschirmsteuerung: der Compositor kann die Anzeige nicht "
                                            "schalten (zwlr_output_power_v1: failed)");
}

// A compositor that answers it cannot switch is told on standard error, once however often it says
// so; the requests still go out, and every control is released after the answer.
void TestWaylandPower::refusalToldOnce()
{
    QFETCH(QByteArray, manager);
    QFETCH(QByteArray, line);

    const QString socket = m_dir.filePath(QStringLiteral("refusing-%1").arg(QTest::currentDataTag()));
    FakeCompositor compositor(socket, {"wl_output", manager, "wl_output"});
    QVERIFY(compositor.isListening());
    compositor.refuse();
    StderrCapture err;
    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"),
                                                 QDBusConnection(QStringLiteral("no bus")), socket);
    QVERIFY(power);
    QCOMPARE(err.lines(), QByteArrayList()); // nothing refused before the first request

    for (const DisplayPower state :
         {DisplayPower::Off, DisplayPower::Standby, DisplayPower::On, DisplayPower::Off})
        power->setPower(state);
    QTRY_COMPARE(compositor.requests().size(), 8);
    QTRY_COMPARE(compositor.openControls(), 0);
    QCOMPARE(err.lines(), QByteArrayList{line});
    QCOMPARE(compositor.protocolErrors(), QStringList());
}

void TestWaylandPower::mutterRefusalToldOnce()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus)");
    FakeMutter mutter(m_busAddress, true);
    QVERIFY(mutter.ok());
    StderrCapture err;
    const auto power = createWaylandDisplayPower(QStringLiteral("wayland"), clientBus(),
                                                 m_dir.filePath(QStringLiteral("no-compositor")));
    QVERIFY(power);
    QCOMPARE(power->backend(), QStringLiteral("gnome"));
    for (const DisplayPower state : {DisplayPower::Off, DisplayPower::Standby, DisplayPower::On})
        power->setPower(state);
    QTRY_COMPARE(err.lines().size(), 1);
    QVERIFY2(err.lines().first().startsWith("Bildschirmsteuerung: Mutter schaltet die Anzeige nicht "
                                            "(org.freedesktop.DBus.Error."),
             err.lines().first().constData());
    // The replies to the later requests come in order on the same connection: once an answer to a
    // call made after them is in, they have been read too.
    QDBusPendingCall ping = clientBus().asyncCall(
        QDBusMessage::createMethodCall(mutterService, QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QTRY_VERIFY(ping.isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(err.lines().size(), 1);
}

namespace {

// The power state of each of sway's outputs, by name, as swaymsg reports it.
QMap<QString, bool> swayOutputPower(const QProcessEnvironment& env)
{
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(env);
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-t"), QStringLiteral("get_outputs"), QStringLiteral("-r")});
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0)
        return {};
    QMap<QString, bool> power;
    const QJsonArray outputs = QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array();
    for (const QJsonValue& value : outputs) {
        const QJsonObject output = value.toObject();
        // sway 1.8 names the field "power"; 1.7 (Debian 12) still calls it "dpms".
        const QJsonValue on = output.contains(QStringLiteral("power")) ? output.value(QStringLiteral("power"))
                                                                       : output.value(QStringLiteral("dpms"));
        power.insert(output.value(QStringLiteral("name")).toString(), on.toBool());
    }
    return power;
}

} // namespace

// The wlroots protocol against a real compositor: a headless sway with two outputs.
void TestWaylandPower::sway()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("swaymsg")).isEmpty())
        QSKIP("sway is not installed (Debian package sway)");
    // sway refuses to start as root, so as root it runs as nobody.
    const bool root = ::geteuid() == 0;
    if (root && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root, and setpriv (util-linux) is missing to start sway as another user");

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString config = runtime.filePath(QStringLiteral("config"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("xwayland disable\n");
    }
    if (root) {
        const uid_t nobody = 65534;
        QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), nobody, nobody) == 0);
        QVERIFY(::chown(QFile::encodeName(config).constData(), nobody, nobody) == 0);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name :
         {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY"), QStringLiteral("SWAYSOCK")})
        env.remove(name);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));

    QProcess sway;
    sway.setProcessEnvironment(env);
    sway.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("sway"), QStringLiteral("-c"), config};
    if (root)
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")} +
                    arguments;
    sway.start(root ? QStringLiteral("setpriv") : arguments.takeFirst(), arguments);
    QVERIFY(sway.waitForStarted(5000));
    const auto stopSway = qScopeGuard([&sway] {
        sway.terminate();
        if (!sway.waitForFinished(10000))
            sway.kill();
    });

    // sway is ready once its IPC socket answers.
    const QDir dir(runtime.path());
    QTRY_VERIFY_WITH_TIMEOUT(!dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System).isEmpty() ||
                                 sway.state() != QProcess::Running,
                             20000);
    QVERIFY2(sway.state() == QProcess::Running, sway.readAll().constData());
    env.insert(QStringLiteral("SWAYSOCK"),
               dir.filePath(dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System).first()));
    QTRY_COMPARE_WITH_TIMEOUT(swayOutputPower(env).size(), 1, 10000);
    // A second output, so the request must reach more than one.
    QProcess createOutput;
    createOutput.setProcessEnvironment(env);
    createOutput.start(QStringLiteral("swaymsg"), {QStringLiteral("create_output")});
    QVERIFY(createOutput.waitForFinished(10000));
    QCOMPARE(createOutput.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(swayOutputPower(env).size(), 2, 10000);

    const QStringList sockets = dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
    const auto socket = std::find_if(sockets.cbegin(), sockets.cend(),
                                     [](const QString& name) { return !name.endsWith(u".lock"); });
    QVERIFY(socket != sockets.cend());
    const auto power = createWaylandDisplayPower(
        QStringLiteral("wayland"), QDBusConnection(QStringLiteral("no bus")), dir.filePath(*socket));
    QVERIFY(power);
    QCOMPARE(power->backend(), QStringLiteral("wlroots"));

    const auto all = [&env](bool on) {
        const QMap<QString, bool> states = swayOutputPower(env);
        return states.size() == 2 &&
               std::all_of(states.cbegin(), states.cend(), [on](bool state) { return state == on; });
    };
    // Either both outputs go off, or sway tries and its headless backend cannot commit the change:
    // Debian 12's sway 1.7 fails the same way for its own "output * dpms off" command.
    QByteArray log;
    const auto triedBoth = [&sway, &log] {
        log += sway.readAll();
        return log.contains("Failed to commit output HEADLESS-1") &&
               log.contains("Failed to commit output HEADLESS-2");
    };
    power->setPower(DisplayPower::Off);
    QTRY_VERIFY_WITH_TIMEOUT(all(false) || triedBoth(), 10000);
    if (!all(false))
        QSKIP("sway received the request for both outputs, but its headless backend cannot switch an output "
              "off "
              "here (\"Failed to commit output\"), so the power state cannot be read back");
    power->setPower(DisplayPower::On);
    QTRY_VERIFY_WITH_TIMEOUT(all(true), 10000);
    power->setPower(DisplayPower::Standby); // no standby in this protocol: off
    QTRY_VERIFY_WITH_TIMEOUT(all(false), 10000);
    power->setPower(DisplayPower::On);
    QTRY_VERIFY_WITH_TIMEOUT(all(true), 10000);
}

QTEST_GUILESS_MAIN(TestWaylandPower)
#include "tst_waylandpower.moc"
