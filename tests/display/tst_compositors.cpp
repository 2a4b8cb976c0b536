// The built Vindrel on the desktops that switch screens here: a headless GNOME Mutter (the program
// on Wayland, and on Mutter's Xwayland as an X11 client), a KWin nested in a headless Mutter, and
// an Xvfb whose missing DPMS a stand-in for libXext's DPMS calls makes up for.
// Each case starts its own session bus and compositor, runs a copy of the program beside a settings
// file, presses its three monitor buttons through the accessibility bus as a screen reader would,
// sends it the three commands over loopback, and reads the display's power state back from the
// compositor itself: Mutter's PowerSaveMode on org.gnome.Mutter.DisplayConfig, KWin's
// org_kde_kwin_dpms mode event.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <signal.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wayland-client.h>

#include "kde-dpms-client-protocol.h"

namespace {

constexpr int startTimeoutMs = 30000;
constexpr int stepTimeoutMs = 15000;

// Stops a child by its process id: first asked, then killed.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Every child dies with the test, even when the test itself is killed.
void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// What the session bus started for the session (the accessibility bus and its registry) is left
// behind when the bus goes; the test, their subreaper, ends each by its process id and reaps it.
void endOrphans()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the command may hold blanks and parentheses, so read after the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(1).toInt() != ::getpid())
            continue;
        if (fields.at(0) != "Z")
            ::kill(pid, SIGTERM);
        QElapsedTimer clock;
        clock.start();
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (clock.elapsed() > 5000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            ::usleep(20000);
        }
    }
}

// A session of the test's own: a runtime and home folder and a session bus on which Mutter and the
// accessibility bus live.
class Session
{
public:
    ~Session()
    {
        stop(m_bus);
        endOrphans();
    }

    bool start(QString& why)
    {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("runtime")) ||
            !QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            why = QStringLiteral("no temporary folder");
            return false;
        }
        m_bus.setProcessEnvironment(environment());
        dieWithParent(m_bus);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000)) {
            why = QStringLiteral("dbus-daemon could not start (Debian package dbus)");
            return false;
        }
        (void)QTest::qWaitFor([this] { return m_bus.canReadLine() || m_bus.state() != QProcess::Running; },
                              10000);
        m_address = QString::fromLocal8Bit(m_bus.readLine().trimmed());
        if (m_address.isEmpty()) {
            why = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        return true;
    }

    QString runtime() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString home() const { return m_dir.path(); }
    QString busAddress() const { return m_address; }

    // What every process of the session sees: nothing of the machine's own desktop.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
             {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XAUTHORITY"),
              QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("SWAYSOCK")})
            env.remove(name);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        if (!m_address.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return env;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

// A headless Mutter with one virtual monitor; with Xwayland, the X display it offers.
class Mutter
{
public:
    ~Mutter() { stop(m_process); }

    bool start(const Session& session, bool xwayland, QString& why)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty()) {
            why = QStringLiteral("mutter is not installed (Debian package mutter)");
            return false;
        }
        if (xwayland && QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
            why = QStringLiteral("Xwayland is not installed (Debian package xwayland)");
            return false;
        }
        m_socket = QStringLiteral("vindrel-mutter-%1").arg(::getpid());
        QStringList arguments{QStringLiteral("--headless"),        QStringLiteral("--wayland"),
                              QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
                              QStringLiteral("--wayland-display"), m_socket};
        if (!xwayland)
            arguments << QStringLiteral("--no-x11");
        // Mutter runs this once it is ready, with the displays in its environment; it lives as long
        // as Mutter does.
        arguments << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("printf 'ready %s %s\\n' \"${DISPLAY:--}\" \"${XAUTHORITY:--}\"; "
                                    "exec tail --pid=$PPID -f /dev/null");
        m_process.setProcessEnvironment(session.environment());
        dieWithParent(m_process);
        m_process.start(QStringLiteral("mutter"), arguments);
        if (!m_process.waitForStarted(5000)) {
            why = QStringLiteral("mutter could not start: ") + m_process.errorString();
            return false;
        }
        QByteArray line;
        (void)QTest::qWaitFor(
            [&] {
                if (m_process.canReadLine())
                    line = m_process.readLine();
                return line.startsWith("ready") || m_process.state() != QProcess::Running;
            },
            startTimeoutMs);
        if (!line.startsWith("ready")) {
            why = QStringLiteral("headless Mutter did not start: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError().right(2000));
            return false;
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (xwayland) {
            if (words.size() != 3 || words.at(1) == "-") {
                why = QStringLiteral("Mutter started no Xwayland");
                return false;
            }
            m_x11Display = QString::fromLocal8Bit(words.at(1));
            m_xauthority = QString::fromLocal8Bit(words.at(2));
        }
        return true;
    }

    QString socket() const { return m_socket; }
    QString x11Display() const { return m_x11Display; }
    QString xauthority() const { return m_xauthority; }

private:
    QProcess m_process;
    QString m_socket;
    QString m_x11Display;
    QString m_xauthority;
};

// Mutter's own record of the display's power: PowerSaveMode (0 on, 1 standby, 2 suspend, 3 off).
int mutterPowerSaveMode(const QString& busAddress)
{
    // One connection per bus: a name already in use would give the connection to an earlier bus.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("watcher ") + busAddress);
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.gnome.Mutter.DisplayConfig") << QStringLiteral("PowerSaveMode");
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 5000);
    if (!reply.isValid())
        qWarning() << "PowerSaveMode:" << reply.error().message();
    return reply.isValid() ? reply.value().variant().toInt() : -1;
}

// KWin as its own Wayland client nested in Mutter: a window of Mutter's is KWin's output.
class KWin
{
public:
    ~KWin() { stop(m_process); }

    // Nested in mutter, or without one on KWin's virtual backend (which cannot switch anything).
    bool start(const Session& session, const Mutter* mutter, QString& why)
    {
        // /usr/bin/kwin_wayland carries a file capability (cap_sys_resource) that a container cannot
        // grant: exec fails with "Operation not permitted". A plain copy runs without it.
        const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
        if (installed.isEmpty()) {
            why = QStringLiteral("kwin_wayland is not installed (Debian package kwin-wayland)");
            return false;
        }
        const QString copy = session.home() + QStringLiteral("/kwin_wayland");
        if (!QFile::copy(installed, copy)) {
            why = QStringLiteral("kwin_wayland could not be copied");
            return false;
        }
        m_socket = QStringLiteral("vindrel-kwin-%1").arg(::getpid());
        QProcessEnvironment env = session.environment();
        if (mutter)
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), mutter->socket());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q")); // no GPU here
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        dieWithParent(m_process);
        QStringList arguments{QStringLiteral("--socket"),
                              m_socket,
                              QStringLiteral("--no-lockscreen"),
                              QStringLiteral("--no-global-shortcuts"),
                              QStringLiteral("--no-kactivities"),
                              QStringLiteral("--width"),
                              QStringLiteral("800"),
                              QStringLiteral("--height"),
                              QStringLiteral("600")};
        if (!mutter)
            arguments << QStringLiteral("--virtual");
        m_process.start(copy, arguments);
        if (!m_process.waitForStarted(5000)) {
            why = QStringLiteral("kwin_wayland could not start: ") + m_process.errorString();
            return false;
        }
        // Ready once a client of its socket sees the DPMS manager.
        (void)QTest::qWaitFor(
            [&] {
                if (m_process.state() != QProcess::Running)
                    return true;
                m_watcher = DpmsWatcher::connect(session.runtime() + u'/' + m_socket);
                return m_watcher != nullptr;
            },
            startTimeoutMs);
        if (!m_watcher) {
            why = QStringLiteral("KWin did not start: ") +
                  QString::fromLocal8Bit(m_process.readAll().right(2000));
            return false;
        }
        return true;
    }

    QString socket() const { return m_socket; }
    // Whether KWin can switch its output, and the output's mode as KWin reports it (0 on,
    // 1 standby, 2 suspend, 3 off); -1 before KWin has said.
    std::optional<bool> supported() { return m_watcher->supported(); }
    int mode() { return m_watcher->mode(); }
    QByteArray log() { return m_process.readAll(); }

private:
    // A client of KWin's of the test's own, holding one org_kde_kwin_dpms for KWin's output and
    // keeping what KWin says on it.
    class DpmsWatcher
    {
    public:
        static std::unique_ptr<DpmsWatcher> connect(const QString& socket)
        {
            if (!QFile::exists(socket))
                return nullptr;
            wl_display* display = wl_display_connect(QFile::encodeName(socket).constData());
            if (!display)
                return nullptr;
            std::unique_ptr<DpmsWatcher> watcher(new DpmsWatcher(display));
            wl_registry* registry = wl_display_get_registry(display);
            wl_registry_add_listener(registry, &registryListener, watcher.get());
            wl_display_roundtrip(display);
            wl_registry_destroy(registry);
            if (!watcher->m_manager || !watcher->m_output)
                return nullptr;
            watcher->m_dpms = org_kde_kwin_dpms_manager_get(watcher->m_manager, watcher->m_output);
            org_kde_kwin_dpms_add_listener(watcher->m_dpms, &dpmsListener, watcher.get());
            wl_display_roundtrip(display);
            return watcher;
        }
        ~DpmsWatcher()
        {
            if (m_dpms)
                org_kde_kwin_dpms_release(m_dpms);
            if (m_manager)
                org_kde_kwin_dpms_manager_destroy(m_manager);
            if (m_output)
                wl_output_destroy(m_output);
            wl_display_disconnect(m_display);
        }
        std::optional<bool> supported()
        {
            wl_display_roundtrip(m_display);
            return m_supported;
        }
        int mode()
        {
            wl_display_roundtrip(m_display);
            return m_mode;
        }

    private:
        explicit DpmsWatcher(wl_display* display) : m_display(display) {}

        static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
        {
            auto* self = static_cast<DpmsWatcher*>(data);
            if (qstrcmp(interface, wl_output_interface.name) == 0 && !self->m_output)
                self->m_output =
                    static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            else if (qstrcmp(interface, org_kde_kwin_dpms_manager_interface.name) == 0)
                self->m_manager = static_cast<org_kde_kwin_dpms_manager*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_dpms_manager_interface, 1));
        }
        static void globalRemove(void*, wl_registry*, uint32_t) {}
        static constexpr wl_registry_listener registryListener = {&global, &globalRemove};

        static void supportedEvent(void* data, org_kde_kwin_dpms*, uint32_t supported)
        {
            static_cast<DpmsWatcher*>(data)->m_supported = supported != 0;
        }
        static void modeEvent(void* data, org_kde_kwin_dpms*, uint32_t mode)
        {
            static_cast<DpmsWatcher*>(data)->m_mode = int(mode);
        }
        static void doneEvent(void*, org_kde_kwin_dpms*) {}
        static constexpr org_kde_kwin_dpms_listener dpmsListener = {&supportedEvent, &modeEvent, &doneEvent};

        wl_display* m_display;
        wl_output* m_output = nullptr;
        org_kde_kwin_dpms_manager* m_manager = nullptr;
        org_kde_kwin_dpms* m_dpms = nullptr;
        std::optional<bool> m_supported;
        int m_mode = -1;
    };

    QProcess m_process;
    QString m_socket;
    std::unique_ptr<DpmsWatcher> m_watcher;
};

// The program's accessible objects, reached over the accessibility bus that the session bus
// starts (at-spi2-core), as a screen reader reaches them.
class Accessibility
{
public:
    explicit Accessibility(const QString& sessionBus) : m_sessionBus(sessionBus) {}
    ~Accessibility()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y-session"));
    }

    // Presses the button named name (its "Press" action); false when no such button is found.
    bool press(const QString& name)
    {
        const auto button = find(name);
        if (!button)
            return false;
        QDBusMessage doAction = QDBusMessage::createMethodCall(button->first, button->second,
                                                               QStringLiteral("org.a11y.atspi.Action"),
                                                               QStringLiteral("DoAction"));
        doAction << 0;
        const QDBusReply<bool> reply = bus().call(doAction, QDBus::Block, 5000);
        return reply.isValid() && reply.value();
    }

    // Finds an object of the program's by its accessible name.
    std::optional<std::pair<QString, QString>> find(const QString& name)
    {
        return find([&name](const QString& candidate) { return candidate == name; });
    }
    std::optional<std::pair<QString, QString>> find(const std::function<bool(const QString&)>& matches)
    {
        if (!bus().isConnected())
            return std::nullopt;
        return findBelow(QStringLiteral("org.a11y.atspi.Registry"),
                         QStringLiteral("/org/a11y/atspi/accessible/root"), matches, 0);
    }

private:
    QDBusConnection bus()
    {
        if (m_address.isEmpty()) {
            QDBusConnection session =
                QDBusConnection::connectToBus(m_sessionBus, QStringLiteral("a11y-session"));
            const QDBusReply<QString> address =
                session.call(QDBusMessage::createMethodCall(
                                 QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                 QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                             QDBus::Block, 10000);
            if (!address.isValid())
                return QDBusConnection(QStringLiteral("none"));
            m_address = address.value();
        }
        return QDBusConnection::connectToBus(m_address, QStringLiteral("a11y"));
    }

    std::optional<std::pair<QString, QString>> findBelow(const QString& service, const QString& path,
                                                         const std::function<bool(const QString&)>& matches,
                                                         int depth)
    {
        if (depth == 1) {
            // Only the program's own tree: other applications (KWin) are not walked.
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
            const QDBusReply<QDBusVariant> app = bus().call(get, QDBus::Block, 5000);
            if (!app.isValid() || app.value().variant().toString() != u"Vindrel")
                return std::nullopt;
        } else if (depth > 0) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
            const QDBusReply<QDBusVariant> own = bus().call(get, QDBus::Block, 5000);
            if (own.isValid() && matches(own.value().variant().toString()))
                return std::pair{service, path};
        }
        if (depth > 10)
            return std::nullopt;
        const QDBusMessage reply = bus().call(
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                           QStringLiteral("GetChildren")),
            QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        std::vector<std::pair<QString, QString>> children;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            children.emplace_back(childService, childPath.path());
        }
        list.endArray();
        for (const auto& [childService, childPath] : children) {
            if (childPath == u"/org/a11y/atspi/null")
                continue;
            if (auto found = findBelow(childService, childPath, matches, depth + 1))
                return found;
        }
        return std::nullopt;
    }

    QString m_sessionBus;
    QString m_address;
};

} // namespace

class TestCompositors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void gnome_data();
    void gnome();
    void kdeNestedInMutter();
    void kdeRefusalToldOnce();
    void x11DpmsGivenBack_data();
    void x11DpmsGivenBack();

private:
    void stopProgram();
    // Starts the program in the session; false (and a failure) when it does not come up.
    void startProgram(const Session& session, const QProcessEnvironment& display);
    // The line the program wrote at start naming its display power backend.
    QByteArray backendLine();
    // The three buttons, then the three commands: after each the compositor's state is state(),
    // read back with read().
    void switchAndWatch(const Session& session, const std::function<int()>& read,
                        const QList<int>& offOnStandby);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
    QByteArray m_output;
    quint16 m_port = 0;
};

void TestCompositors::initTestCase()
{
    // Orphans of the session's processes come to the test, which ends them (see endOrphans()).
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

// The program goes before the compositor and the bus it uses.
void TestCompositors::stopProgram()
{
    if (m_program)
        stop(*m_program);
}

void TestCompositors::cleanup()
{
    if (m_program) {
        stop(*m_program);
        if (QTest::currentTestFailed())
            qInfo().noquote() << "Output of the program:\n"
                              << QString::fromLocal8Bit(m_output + m_program->readAll());
        m_program.reset();
    }
    m_output.clear();
    m_dir.reset();
}

void TestCompositors::startProgram(const Session& session, const QProcessEnvironment& display)
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString exe = m_dir->filePath(QStringLiteral("Vindrel"));
    QVERIFY2(QFile::copy(QStringLiteral(VINDREL_EXE), exe), VINDREL_EXE);
    // The Wayland backends' library, which the program loads from beside itself.
    QVERIFY2(QFile::copy(QStringLiteral(VINDREL_WAYLAND_LIBRARY),
                         m_dir->filePath(QStringLiteral("vindrel-wayland.so"))),
             VINDREL_WAYLAND_LIBRARY);
    {
        // A free port for the program's commands.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        m_port = probe.localPort();
    }
    QFile ini(m_dir->filePath(QStringLiteral("vindrel.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(
        QStringLiteral("[Remote]\nIP=127.0.0.1\nPort=9\n[Battery]\naktiv=0\n[Empfang]\naktiv=1\nPort=%1\n"
                       "MonON=Tablet_ON\nMonOFF=Tablet_OFF\nMonSTBY=Tablet_STBY\n[APP]\nminimize=0\n")
            .arg(m_port)
            .toUtf8());
    ini.close();

    QProcessEnvironment env = session.environment();
    for (const QString& name : display.keys())
        env.insert(name, display.value(name));
    // The window shows itself to the accessibility bus, as for a screen reader.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(env);
    m_program->setWorkingDirectory(m_dir->path());
    dieWithParent(*m_program);
    m_program->start(exe, {});
    QVERIFY2(m_program->waitForStarted(stepTimeoutMs), qPrintable(m_program->errorString()));
}

QByteArray TestCompositors::backendLine()
{
    QByteArray line;
    (void)QTest::qWaitFor(
        [&] {
            m_output += m_program->readAllStandardError();
            QList<QByteArray> lines = m_output.split('\n');
            lines.removeLast(); // not yet ended
            for (const QByteArray& candidate : lines) {
                if (candidate.startsWith("Bildschirmsteuerung: "))
                    line = candidate;
            }
            return !line.isEmpty() || m_program->state() != QProcess::Running;
        },
        startTimeoutMs);
    return line;
}

void TestCompositors::switchAndWatch(const Session& session, const std::function<int()>& read,
                                     const QList<int>& offOnStandby)
{
    const int off = offOnStandby.at(0), on = offOnStandby.at(1), standby = offOnStandby.at(2);
    Accessibility a11y(session.busAddress());
    const QList<std::pair<QString, int>> buttons = {{QStringLiteral("Monitor OFF"), off},
                                                    {QStringLiteral("Monitor ON"), on},
                                                    {QStringLiteral("Monitor STBY"), standby},
                                                    {QStringLiteral("Monitor ON"), on}};
    QVERIFY2(
        QTest::qWaitFor([&] { return a11y.find(QStringLiteral("Monitor OFF")).has_value(); }, startTimeoutMs),
        "the window's buttons did not show on the accessibility bus");
    for (const auto& [button, state] : buttons) {
        QVERIFY2(a11y.press(button), qPrintable(button));
        QTRY_COMPARE_WITH_TIMEOUT(read(), state, stepTimeoutMs);
    }

    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress::LocalHost, 0));
    const QList<std::pair<QByteArray, int>> commands = {
        {"Tablet_OFF", off}, {"Tablet_ON", on}, {"Tablet_STBY", standby}, {"Tablet_ON", on}};
    for (const auto& [command, state] : commands) {
        QCOMPARE(miniserver.writeDatagram(command, QHostAddress::LocalHost, m_port), command.size());
        QTRY_COMPARE_WITH_TIMEOUT(read(), state, stepTimeoutMs);
    }
    QVERIFY2(m_program->state() == QProcess::Running, "the program ended");
    // Nothing was refused on the way.
    m_output += m_program->readAllStandardError();
    QCOMPARE(m_output.count("Bildschirmsteuerung:"), 1);
}

void TestCompositors::gnome_data()
{
    QTest::addColumn<bool>("xwayland");
    // On GNOME's Wayland, and as an X11 client on Mutter's Xwayland, which has no DPMS: either way
    // the program asks Mutter.
    QTest::newRow("Wayland") << false;
    QTest::newRow("Xwayland") << true;
}

// The program on GNOME: the GNOME backend, and Mutter's PowerSaveMode follows.
void TestCompositors::gnome()
{
    QFETCH(bool, xwayland);
    Session session;
    Mutter mutter;
    const auto programFirst = qScopeGuard([this] { stopProgram(); });
    QString why;
    if (!session.start(why) || !mutter.start(session, xwayland, why))
        QSKIP(qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(mutterPowerSaveMode(session.busAddress()), 0, stepTimeoutMs);

    QProcessEnvironment display;
    display.insert(QStringLiteral("WAYLAND_DISPLAY"), mutter.socket());
    if (xwayland) {
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        display.insert(QStringLiteral("DISPLAY"), mutter.x11Display());
        display.insert(QStringLiteral("XAUTHORITY"), mutter.xauthority());
    } else {
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    }
    startProgram(session, display);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(backendLine(),
             QByteArray("Bildschirmsteuerung: GNOME (Mutter, org.gnome.Mutter.DisplayConfig)"));
    // Mutter: 0 on, 1 standby, 3 off.
    switchAndWatch(session, [&] { return mutterPowerSaveMode(session.busAddress()); }, {3, 0, 1});
}

// The program on a KWin nested in Mutter: the KDE backend, and KWin's output follows.
void TestCompositors::kdeNestedInMutter()
{
    Session session;
    Mutter mutter;
    KWin kwin;
    const auto programFirst = qScopeGuard([this] { stopProgram(); });
    QString why;
    if (!session.start(why) || !mutter.start(session, false, why) || !kwin.start(session, &mutter, why))
        QSKIP(qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(kwin.supported().has_value(), stepTimeoutMs);
    QVERIFY2(*kwin.supported(), "KWin nested in Mutter says it cannot switch its output");
    QCOMPARE(kwin.mode(), 0);

    QProcessEnvironment display;
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    display.insert(QStringLiteral("WAYLAND_DISPLAY"), kwin.socket());
    startProgram(session, display);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(backendLine(), QByteArray("Bildschirmsteuerung: KDE (KWin, org_kde_kwin_dpms_manager)"));
    // KWin: 0 on, 1 standby, 3 off.
    switchAndWatch(session, [&] { return kwin.mode(); }, {3, 0, 1});
}

// KWin's virtual backend says it cannot switch its output (supported 0): the program says so on
// standard error, once, and goes on.
void TestCompositors::kdeRefusalToldOnce()
{
    Session session;
    KWin kwin;
    const auto programFirst = qScopeGuard([this] { stopProgram(); });
    QString why;
    if (!session.start(why) || !kwin.start(session, nullptr, why))
        QSKIP(qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(kwin.supported().has_value(), stepTimeoutMs);
    if (*kwin.supported())
        QSKIP("this KWin's virtual backend can switch its output, so no KWin here refuses");

    QProcessEnvironment display;
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    display.insert(QStringLiteral("WAYLAND_DISPLAY"), kwin.socket());
    startProgram(session, display);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(backendLine(), QByteArray("Bildschirmsteuerung: KDE (KWin, org_kde_kwin_dpms_manager)"));

    const QByteArray refusal =
        "Bildschirmsteuerung: KWin kann die Anzeige nicht schalten (org_kde_kwin_dpms: supported 0)\n";
    Accessibility a11y(session.busAddress());
    QVERIFY2(
        QTest::qWaitFor([&] { return a11y.find(QStringLiteral("Monitor OFF")).has_value(); }, startTimeoutMs),
        "the window's buttons did not show on the accessibility bus");
    QVERIFY(a11y.press(QStringLiteral("Monitor OFF")));
    QTRY_VERIFY_WITH_TIMEOUT((m_output += m_program->readAllStandardError()).contains(refusal),
                             stepTimeoutMs);
    for (const QString& button : {QStringLiteral("Monitor STBY"), QStringLiteral("Monitor ON")})
        QVERIFY(a11y.press(button));
    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(miniserver.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, m_port), 10);
    // The command is in the receive log, so its request has gone out; one more question to the
    // window lets the program read KWin's answers to it.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return a11y.find([](const QString& name) { return name.endsWith(u" : Tablet_OFF"); })
                         .has_value();
                 },
                 stepTimeoutMs),
             "the command did not reach the receive log");
    QVERIFY(a11y.find(QStringLiteral("Monitor ON")).has_value());
    QCOMPARE(m_program->state(), QProcess::Running);
    m_output += m_program->readAllStandardError();
    QCOMPARE(m_output.count(refusal), 1);
}

void TestCompositors::x11DpmsGivenBack_data()
{
    QTest::addColumn<QString>("start"); // the server's DPMS setting before the program
    QTest::addColumn<QByteArrayList>("calls");

    // The user switched DPMS off (a wall tablet that must never blank): "Monitor OFF" needs it on,
    // and the end of the program gives it back.
    // The server is asked about DPMS only once the window is on the screen.
    QTest::addRow("user had DPMS off")
        << "off" << QByteArrayList{"query, window shown", "enable", "level 3", "level 1", "disable"};
    QTest::addRow("user had DPMS on") << "on" << QByteArrayList{"query, window shown", "level 3", "level 1"};
}

// The program on an X server with DPMS, through a stand-in for the DPMS calls (no virtual X server
// offers DPMS): "Monitor OFF" and the standby command switch, and after "Speichern" has ended the
// program the server's DPMS setting is the one its user had.
void TestCompositors::x11DpmsGivenBack()
{
    QFETCH(QString, start);
    QFETCH(QByteArrayList, calls);

    Session session;
    QString why;
    if (!session.start(why))
        QSKIP(qPrintable(why));
    QProcess xvfb;
    dieWithParent(xvfb);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24")});
    if (!xvfb.waitForStarted(5000))
        QSKIP("Xvfb could not start (Debian package xvfb)");
    const auto stopXvfb = qScopeGuard([this, &xvfb] {
        stopProgram();
        stop(xvfb);
    });
    QVERIFY(QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() != QProcess::Running; },
                            startTimeoutMs));
    const QByteArray number = xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");

    const QString log = session.home() + QStringLiteral("/dpms.log");
    QProcessEnvironment display;
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    display.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number));
    display.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VINDREL_FAKE_DPMS));
    display.insert(QStringLiteral("VINDREL_FAKE_DPMS"), start);
    display.insert(QStringLiteral("VINDREL_FAKE_DPMS_LOG"), log);
    startProgram(session, display);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(backendLine(), QByteArray("Bildschirmsteuerung: X11 (DPMS)"));

    const auto written = [&log] {
        QFile file(log);
        QByteArrayList lines;
        if (file.open(QIODevice::ReadOnly))
            lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    };
    Accessibility a11y(session.busAddress());
    QVERIFY2(
        QTest::qWaitFor([&] { return a11y.find(QStringLiteral("Monitor OFF")).has_value(); }, startTimeoutMs),
        "the window's buttons did not show on the accessibility bus");
    QVERIFY(a11y.press(QStringLiteral("Monitor OFF")));
    QTRY_VERIFY_WITH_TIMEOUT(written().contains("level 3"), stepTimeoutMs);
    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(miniserver.writeDatagram("Tablet_STBY", QHostAddress::LocalHost, m_port), 11);
    QTRY_VERIFY_WITH_TIMEOUT(written().contains("level 1"), stepTimeoutMs);

    // An orderly end: "Speichern" saves and closes after its confirmation box.
    QVERIFY(a11y.press(QStringLiteral("Speichern")));
    QVERIFY2(QTest::qWaitFor([&] { return a11y.press(QStringLiteral("OK")); }, stepTimeoutMs),
             "no confirmation box to close");
    QVERIFY2(m_program->waitForFinished(stepTimeoutMs), "the program did not end");
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    QCOMPARE(written(), calls);
}

QTEST_GUILESS_MAIN(TestCompositors)
#include "tst_compositors.moc"
