// The built Vindrel, run as a user runs it. The test starts a virtual X server of its own, runs a copy
// of the executable in a temporary folder beside a settings file, and watches the program only from
// outside: the datagrams it sends (to loopback), the settings file, its windows and boxes (xdotool,
// xprop, a grab of the receive log), its sockets (ss) and its exit code.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QMap>
#include <QNetworkDatagram>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString mainTitle = QStringLiteral("^UDP zum/vom Miniserver   1\\.1$");
// Boxes carry the application title, which the executable's file name "Vindrel" gives.
const QString boxTitle = QStringLiteral("^Vindrel$");

constexpr int startTimeoutMs = 20000;
constexpr int stepTimeoutMs = 10000;

// An Xvfb of the test's own, on a display number the server picks (-displayfd). It is started with
// fork/exec before the test's QGuiApplication exists, since that application connects to it.
class VirtualDisplay
{
public:
    ~VirtualDisplay() { stop(); }

    bool start(QByteArray& error)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = QByteArray("pipe2: ") + std::strerror(errno);
            return false;
        }
        m_pid = ::fork();
        if (m_pid < 0) {
            error = QByteArray("fork: ") + std::strerror(errno);
            return false;
        }
        if (m_pid == 0) {
            // The server goes with the test, even when the test itself is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::fcntl(fds[1], F_SETFD, 0);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const QByteArray fd = QByteArray::number(fds[1]);
            // A black root, so that a window not yet painted grabs as plain black; a long autorepeat
            // delay, so that a key left down by a tool that died mid-press is not repeated into the next
            // box.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", "-br", "-ardelay", "60000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);

        // The server writes its display number once it accepts clients.
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.isEmpty()) {
            error = "Xvfb reported no display number (is the package xvfb installed?)";
            stop();
            return false;
        }
        m_name = ':' + number;
        return true;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        QElapsedTimer clock;
        clock.start();
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (clock.elapsed() > 5000) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            ::usleep(20000);
        }
        m_pid = -1;
    }

    QByteArray name() const { return m_name; }

private:
    pid_t m_pid = -1;
    QByteArray m_name;
};

// Runs one of the tools that watch or drive the program, on the test's display; gives its output. A
// tool that cannot run fails the test, so that an empty answer never passes for "nothing there".
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    const bool finished = tool.waitForStarted(stepTimeoutMs) && tool.waitForFinished(stepTimeoutMs);
    if (!finished || tool.exitStatus() != QProcess::NormalExit) {
        tool.kill();
        tool.waitForFinished();
        const QString message =
            QStringLiteral("%1 %2: %3").arg(program, arguments.join(u' '), tool.errorString());
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        return {};
    }
    return tool.readAllStandardOutput();
}

// Ids of the mapped windows whose title matches the pattern.
QStringList visibleWindows(const QString& titlePattern)
{
    const QByteArray ids =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), titlePattern});
    return QString::fromUtf8(ids).split(u'\n', Qt::SkipEmptyParts);
}

// Focuses the window and presses Return through XTEST, as a keyboard would. (xdotool's --window sends
// synthetic events aimed at one window; when that window closes on the press, xdotool fails before
// the release and the key stays down.)
void pressEnter(const QString& window)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
}

// Whether the window asked to come up minimised. There is no window manager to iconify it, so the
// request shows only in its hints.
bool isIconic(const QString& window)
{
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_HINTS")})
        .contains("Iconic State");
}

// The local addresses of the UDP sockets that the process holds, as ss prints them.
QStringList boundSockets(qint64 pid)
{
    const QByteArray table = runTool(QStringLiteral("ss"), {QStringLiteral("-H"), QStringLiteral("-uanp")});
    const QString tag = QStringLiteral("pid=%1,").arg(pid);
    QStringList local;
    for (const QString& line : QString::fromUtf8(table).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.contains(tag))
            continue;
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() > 3)
            local << fields.at(3);
    }
    local.sort();
    return local;
}

bool systemHasIPv6()
{
    return QFile::exists(QStringLiteral("/proc/net/if_inet6"));
}

quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress);
    return probe.localPort();
}

// "Section/key" -> value, as the file holds them.
QMap<QString, QString> readIni(const QString& path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QString section;
    for (QString line; !(line = QString::fromUtf8(file.readLine())).isEmpty();) {
        line = line.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']'))
            section = line.mid(1, line.size() - 2);
        else if (const qsizetype eq = line.indexOf(u'='); eq > 0)
            values.insert(section + u'/' + line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QByteArray settings(quint16 remotePort, const QByteArray& intervall, bool sending, quint16 localPort,
                    bool receiving, bool minimize)
{
    const auto flag = [](bool on) { return QByteArray(on ? "1" : "0"); };
    const QByteArrayList lines = {
        "[Remote]",
        "IP=127.0.0.1",
        "Port=" + QByteArray::number(remotePort),
        "[Battery]",
        "Prefix=Batt_Tablet_EG",
        "Intervall=" + intervall,
        "aktiv=" + flag(sending),
        "[Empfang]",
        "Port=" + QByteArray::number(localPort),
        "MonON=Tablet_ON",
        "MonOFF=Tablet_OFF",
        "MonSTBY=Tablet_STBY",
        "aktiv=" + flag(receiving),
        "[APP]",
        "minimize=" + flag(minimize),
    };
    return lines.join('\n') + '\n';
}

// Ink in the receive log, found in a grab of the window. The log lies at (94, 448) in the window
// (at 78, 224 in the receiving panel, which lies at 16, 224), 407 x 97 pixels; its frame stays out.
// The line for a short text stays in the left half; the line for a long one reaches the right quarter.
struct LogInk
{
    bool painted = false; // the log has been drawn: its background is not the black of the root
    bool left = false;
    bool right = false;
};

LogInk receiveLogInk(const QString& window)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(window.toULongLong(), 94 + 4, 448 + 4, 407 - 8, 97 - 8)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    LogInk ink;
    if (image.isNull())
        return ink;
    // The background: the colour most pixels have.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    ink.painted = background != qRgb(0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background)
                continue;
            if (x < image.width() / 3)
                ink.left = true;
            else if (x > image.width() * 3 / 4)
                ink.right = true;
        }
    }
    return ink;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void firstStartWithoutFile();
    void sendingReachesMiniserver_data();
    void sendingReachesMiniserver();
    void commandsOnlyFromMiniserver();
    void badIntervalReportedBeforeWindow();
    void takenPortReportedBeforeWindow_data();
    void takenPortReportedBeforeWindow();
    void folderNameNotUtf8();
    void terminationSignalEndsLikeClosing_data();
    void terminationSignalEndsLikeClosing();

private:
    void startProgram(const QByteArray& ini, std::optional<int> batteryPercent = std::nullopt);
    bool waitForWindow(const QString& titlePattern, QString& window, int timeoutMs);
    void saveAndQuit(const std::function<void()>& whileConfirming = {});
    void reportThenWindow();
    qint64 pid() const { return m_program->processId(); }
    QString iniPath() const { return m_dir->filePath(QStringLiteral("app/vindrel.ini")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_program;
};

// A copy of the executable in a folder of its own (the settings file is looked for beside the resolved
// executable, so a link would lead back to the build folder), started from another working folder, in
// a mount namespace whose /sys/class/power_supply is a folder of the test: empty, or one battery.
void TestEndToEnd::startProgram(const QByteArray& ini, std::optional<int> batteryPercent)
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("app")));
    QVERIFY(root.mkpath(QStringLiteral("power_supply")));
    const QString exe = root.filePath(QStringLiteral("app/Vindrel"));
    QVERIFY2(QFile::copy(QStringLiteral(VINDREL_EXE), exe), VINDREL_EXE);

    if (!ini.isNull()) {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ini), ini.size());
    }
    if (batteryPercent) {
        const QDir battery(root.filePath(QStringLiteral("power_supply/BAT0")));
        QVERIFY(root.mkpath(battery.path()));
        const QList<std::pair<const char*, QByteArray>> attributes = {
            {"type", "Battery"},
            {"scope", "System"},
            {"present", "1"},
            {"capacity", QByteArray::number(*batteryPercent)},
            {"status", "Discharging"}};
        for (const auto& [name, value] : attributes) {
            QFile file(battery.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(value + '\n');
        }
    }

    m_program = std::make_unique<QProcess>();
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    m_program->setWorkingDirectory(root.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program->setProcessEnvironment(env);
    m_program->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // As a desktop session starts it: a test runner in the background may ignore these.
        for (const int s : {SIGTERM, SIGINT, SIGHUP})
            ::signal(s, SIG_DFL);
    });

    // unshare makes the new namespace's mounts private, so the bind stays inside it; sh then replaces
    // itself with the program, which keeps the pid that ss is asked about.
    QStringList arguments;
    if (::geteuid() != 0)
        arguments << QStringLiteral("--map-root-user");
    arguments << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("mount --bind \"$1\" /sys/class/power_supply && exec \"$2\"")
              << QStringLiteral("sh") << root.filePath(QStringLiteral("power_supply")) << exe;
    m_program->start(QStringLiteral("unshare"), arguments);
    QVERIFY2(m_program->waitForStarted(stepTimeoutMs), qPrintable(m_program->errorString()));
}

void TestEndToEnd::initTestCase()
{
    for (const char* tool : {"xdotool", "xprop", "ss", "unshare", "mount"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
}

void TestEndToEnd::cleanup()
{
    if (m_program) {
        if (m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(stepTimeoutMs);
        }
        if (QTest::currentTestFailed())
            qInfo().noquote() << "Output of the program:\n" << QString::fromLocal8Bit(m_program->readAll());
        m_program.reset();
    }
    m_dir.reset();
}

// Waits until exactly one mapped window matches; gives up early when the program has ended.
bool TestEndToEnd::waitForWindow(const QString& titlePattern, QString& window, int timeoutMs)
{
    QStringList found;
    (void)QTest::qWaitFor(
        [&] {
            found = visibleWindows(titlePattern);
            return !found.isEmpty() || m_program->state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (found.size() != 1) {
        qWarning().noquote() << "windows titled" << titlePattern << ":" << found
                             << "program running:" << (m_program->state() != QProcess::NotRunning);
        return false;
    }
    window = found.first();
    return true;
}

// Enter on the main window clicks "Speichern", which has the focus from the start; the confirmation
// box comes up, Enter closes it, and the program ends with exit code 0. Ending this way also shows that
// the program was still responsive.
// A start-up failure: the error box comes while the main window is still hidden, and after Enter
// the main window opens, not minimised.
void TestEndToEnd::reportThenWindow()
{
    QString box;
    QVERIFY2(waitForWindow(boxTitle, box, startTimeoutMs), "no error box");
    QVERIFY2(visibleWindows(mainTitle).isEmpty(), "the main window opened before the report");
    QCOMPARE(boundSockets(pid()), QStringList());
    pressEnter(box);
    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, stepTimeoutMs),
             "the main window did not open after the report");
    QVERIFY(visibleWindows(boxTitle).isEmpty());
    QVERIFY(!isIconic(window));
}

void TestEndToEnd::saveAndQuit(const std::function<void()>& whileConfirming)
{
    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, stepTimeoutMs), "the main window is not open");
    QVERIFY(visibleWindows(boxTitle).isEmpty());
    pressEnter(window);
    QString box;
    QVERIFY2(waitForWindow(boxTitle, box, stepTimeoutMs),
             "no confirmation box after Enter on the main window");
    QVERIFY2(QFile::exists(iniPath()), "the file is written before the confirmation shows");
    if (whileConfirming) {
        whileConfirming();
        if (QTest::currentTestFailed())
            return;
    }
    pressEnter(box);
    QVERIFY2(m_program->waitForFinished(stepTimeoutMs), "the program did not end after the confirmation");
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
}

void TestEndToEnd::firstStartWithoutFile()
{
    startProgram(QByteArray());
    if (QTest::currentTestFailed())
        return;
    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, startTimeoutMs), "the main window did not open");
    QVERIFY2(visibleWindows(boxTitle).isEmpty(), "a missing file is no error");
    QVERIFY(!isIconic(window));
    // Sending and receiving are off by default: the program holds no socket, so it cannot have sent
    // anything (the default Miniserver is not on loopback, so this is what shows it).
    QCOMPARE(boundSockets(pid()), QStringList());
    QVERIFY2(!QFile::exists(iniPath()), "reading must not create the file");

    saveAndQuit();
    if (QTest::currentTestFailed())
        return;

    const QMap<QString, QString> defaults = {
        {QStringLiteral("Remote/IP"), QStringLiteral("192.168.1.202")},
        {QStringLiteral("Remote/Port"), QStringLiteral("4711")},
        {QStringLiteral("Battery/Prefix"), QStringLiteral("Batt_Tablet_EG")},
        {QStringLiteral("Battery/Intervall"), QStringLiteral("60")},
        {QStringLiteral("Battery/aktiv"), QStringLiteral("0")},
        {QStringLiteral("Empfang/Port"), QStringLiteral("4712")},
        {QStringLiteral("Empfang/MonON"), QStringLiteral("Tablet_ON")},
        {QStringLiteral("Empfang/MonOFF"), QStringLiteral("Tablet_OFF")},
        {QStringLiteral("Empfang/MonSTBY"), QStringLiteral("Tablet_STBY")},
        {QStringLiteral("Empfang/aktiv"), QStringLiteral("0")},
        {QStringLiteral("APP/minimize"), QStringLiteral("0")},
    };
    QCOMPARE(readIni(iniPath()), defaults);
}

void TestEndToEnd::sendingReachesMiniserver_data()
{
    QTest::addColumn<std::optional<int>>("battery");
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<bool>("minimize");
    QTest::addColumn<QByteArray>("payload");

    QTest::addRow("battery at 87 percent, receiving on, minimised")
        << std::optional<int>(87) << true << true << QByteArray("Batt_Tablet_EG87");
    QTest::addRow("no battery, receiving off")
        << std::optional<int>() << false << false << QByteArray("Batt_Tablet_EG0");
}

void TestEndToEnd::sendingReachesMiniserver()
{
    QFETCH(std::optional<int>, battery);
    QFETCH(bool, receiving);
    QFETCH(bool, minimize);
    QFETCH(QByteArray, payload);

    QUdpSocket miniserver;
    QVERIFY2(miniserver.bind(QHostAddress::LocalHost, 0), qPrintable(miniserver.errorString()));
    const quint16 localPort = freePort();
    startProgram(settings(miniserver.localPort(), "1", true, localPort, receiving, minimize), battery);
    if (QTest::currentTestFailed())
        return;
    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, startTimeoutMs), "the main window did not open");
    QCOMPARE(isIconic(window), minimize);

    // Datagrams that waited while the window was looked for are checked, but not timed.
    QList<QNetworkDatagram> datagrams;
    QList<qint64> arrivals;
    QElapsedTimer clock;
    const auto receive = [&] {
        while (miniserver.hasPendingDatagrams()) {
            datagrams << miniserver.receiveDatagram();
            arrivals << clock.elapsed();
        }
    };
    receive();
    const qsizetype waited = datagrams.size();
    clock.start();
    QVERIFY2(
        QTest::qWaitFor(
            [&] {
                receive();
                return datagrams.size() >= waited + 3;
            },
            15000),
        qPrintable(
            QStringLiteral("%1 datagrams in 15 s at a 1-second interval").arg(datagrams.size() - waited)));

    const quint16 from = datagrams.first().senderPort();
    for (const QNetworkDatagram& datagram : std::as_const(datagrams)) {
        QCOMPARE(datagram.data(), payload);
        QCOMPARE(datagram.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        // Every datagram leaves from the endpoint's one IPv4 socket: LocalPort when it was opened for
        // receiving, else the port the system chose at the first send.
        QCOMPARE(datagram.senderPort(), receiving ? localPort : from);
    }
    const QStringList sockets = boundSockets(pid());
    QVERIFY2(sockets.contains(QStringLiteral("0.0.0.0:%1").arg(from)), qPrintable(sockets.join(u' ')));
    // One a second, not a burst: the first and the third of those timed lie about two intervals apart.
    const qint64 span = arrivals.at(waited + 2) - arrivals.at(waited);
    QVERIFY2(span >= 1000, qPrintable(QStringLiteral("three datagrams within %1 ms").arg(span)));

    // The sender goes on while the confirmation box of the save is open.
    saveAndQuit([&] {
        const qsizetype before = datagrams.size();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         receive();
                         return datagrams.size() > before;
                     },
                     5000),
                 "no datagram while the confirmation box was open");
        QCOMPARE(datagrams.last().data(), payload);
    });
}

// The display requests themselves cannot be seen here: Xvfb has no DPMS extension, so the program's
// X11 backend does nothing (its requests are covered by the component tests with a recording fake).
// What shows from outside is the receive log: every datagram adds a line to it, and one from
// another address a note behind its text.
void TestEndToEnd::commandsOnlyFromMiniserver()
{
    QUdpSocket miniserver;
    QVERIFY2(miniserver.bind(QHostAddress::LocalHost, 0), qPrintable(miniserver.errorString()));
    QUdpSocket stranger;
    QVERIFY2(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0), qPrintable(stranger.errorString()));
    const quint16 localPort = freePort();
    startProgram(settings(miniserver.localPort(), "60", false, localPort, true, false));
    if (QTest::currentTestFailed())
        return;
    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, startTimeoutMs), "the main window did not open");

    QStringList expected{QStringLiteral("0.0.0.0:%1").arg(localPort)};
    if (systemHasIPv6())
        expected << QStringLiteral("[::]:%1").arg(localPort);
    expected.sort();
    QCOMPARE(boundSockets(pid()), expected);
    QTRY_VERIFY_WITH_TIMEOUT(receiveLogInk(window).painted, stepTimeoutMs);
    const LogInk empty = receiveLogInk(window);
    QVERIFY(!empty.left && !empty.right);

    // A command from the Miniserver gets a short line; the same command from another address gets
    // its line too, with the note behind it that says why it did nothing, which makes the line long
    // enough to reach the right side of the log.
    const QHostAddress program(QHostAddress::LocalHost);
    QCOMPARE(miniserver.writeDatagram("Tablet_OFF", program, localPort), 10);
    QTRY_VERIFY_WITH_TIMEOUT(receiveLogInk(window).left, stepTimeoutMs);
    QVERIFY2(!receiveLogInk(window).right, "the Miniserver's command was logged with more than its text");
    QCOMPARE(stranger.writeDatagram("Tablet_OFF", program, localPort), 10);
    QTRY_VERIFY_WITH_TIMEOUT(receiveLogInk(window).right, stepTimeoutMs);

    QCOMPARE(m_program->state(), QProcess::Running);
    saveAndQuit();
    QVERIFY2(!miniserver.hasPendingDatagrams(), "nothing is sent in reply");
}

void TestEndToEnd::badIntervalReportedBeforeWindow()
{
    QUdpSocket miniserver;
    QVERIFY2(miniserver.bind(QHostAddress::LocalHost, 0), qPrintable(miniserver.errorString()));
    // Sending, receiving and minimising all switched on: the failed conversion skips all three.
    startProgram(settings(miniserver.localPort(), "abc", true, freePort(), true, true));
    if (QTest::currentTestFailed())
        return;

    reportThenWindow();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(boundSockets(pid()), QStringList());

    saveAndQuit();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!miniserver.hasPendingDatagrams());
    // The check boxes kept their states from before the read: sending ticked, receiving and minimising
    // clear; the interval box holds the text as read.
    const QMap<QString, QString> saved = readIni(iniPath());
    QCOMPARE(saved.value(QStringLiteral("Battery/Intervall")), QStringLiteral("abc"));
    QCOMPARE(saved.value(QStringLiteral("Battery/aktiv")), QStringLiteral("1"));
    QCOMPARE(saved.value(QStringLiteral("Empfang/aktiv")), QStringLiteral("0"));
    QCOMPARE(saved.value(QStringLiteral("APP/minimize")), QStringLiteral("0"));
}

void TestEndToEnd::takenPortReportedBeforeWindow_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addRow("IPv4 port taken") << false;
    QTest::addRow("IPv6 port taken") << true;
}

void TestEndToEnd::takenPortReportedBeforeWindow()
{
    QFETCH(bool, ipv6);
    if (ipv6 && !systemHasIPv6())
        QSKIP("no IPv6 on this machine");

    QUdpSocket miniserver;
    QVERIFY2(miniserver.bind(QHostAddress::LocalHost, 0), qPrintable(miniserver.errorString()));
    // Held without address sharing; the program's socket on every address of the family cannot bind
    // beside it.
    QUdpSocket holder;
    QVERIFY2(holder.bind(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, 0,
                         QUdpSocket::DontShareAddress),
             qPrintable(holder.errorString()));
    startProgram(settings(miniserver.localPort(), "60", false, holder.localPort(), true, true));
    if (QTest::currentTestFailed())
        return;

    reportThenWindow();
    if (QTest::currentTestFailed())
        return;
    // A socket bound before the failing one is closed again.
    QCOMPARE(boundSockets(pid()), QStringList());

    saveAndQuit();
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> saved = readIni(iniPath());
    QCOMPARE(saved.value(QStringLiteral("Empfang/aktiv")), QStringLiteral("1"));
    QCOMPARE(saved.value(QStringLiteral("APP/minimize")), QStringLiteral("0"));
}

// The executable in a folder whose name is not UTF-8 ("Bücher" in Latin-1, as an old system or a
// copied memory card names it), started from a folder that holds a settings file of its own: that
// file is someone else's, and neither read nor written. The program cannot name its own file in
// such a folder either: it starts with the defaults, and "Speichern" reports that it cannot write.
// No autostart entry could name it (a desktop entry is UTF-8): --autostart on refuses.
void TestEndToEnd::folderNameNotUtf8()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray root = QFile::encodeName(m_dir->path());
    const QByteArray folder = root + "/B\xfc"
                                     "cher";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    // QTemporaryDir cannot name what is in that folder, and leaves it behind.
    const auto removeFolder = qScopeGuard([folder] {
        std::error_code ignored;
        std::filesystem::remove_all(folder.toStdString(), ignored);
    });
    QVERIFY(QFile::copy(QStringLiteral(VINDREL_EXE), m_dir->filePath(QStringLiteral("Vindrel"))));
    QVERIFY(::rename(QFile::encodeName(m_dir->filePath(QStringLiteral("Vindrel"))).constData(),
                     (folder + "/Vindrel").constData()) == 0);
    const QByteArray theirs = "[APP]\nminimize=1\n";
    QFile other(m_dir->filePath(QStringLiteral("vindrel.ini")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    QCOMPARE(other.write(theirs), theirs.size());
    other.close();

    m_program = std::make_unique<QProcess>();
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    m_program->setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program->setProcessEnvironment(env);
    m_program->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // A name that is not UTF-8 cannot be an argument of QProcess: the shell finds it.
    m_program->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec ./B*cher/Vindrel")});
    QVERIFY2(m_program->waitForStarted(stepTimeoutMs), qPrintable(m_program->errorString()));

    QString window;
    QVERIFY2(waitForWindow(mainTitle, window, startTimeoutMs), "the main window did not open");
    QVERIFY2(!isIconic(window), "the working folder's settings were read");
    pressEnter(window);
    QString box;
    QVERIFY2(waitForWindow(boxTitle, box, stepTimeoutMs), "no box after Enter on the main window");
    pressEnter(box);
    // After a failed save the window stays open; after "Gespeichert!" the program would end.
    QVERIFY2(!m_program->waitForFinished(2000), "the save reported success");
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), theirs);
    QVERIFY2(!QFileInfo::exists(m_dir->filePath(QStringLiteral("B\uFFFDcher"))),
             "the save made a folder of the name as it reads");

    QProcess autostart;
    autostart.setWorkingDirectory(m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    autostart.setProcessEnvironment(env);
    autostart.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec ./B*cher/Vindrel --autostart on")});
    QVERIFY(autostart.waitForFinished(stepTimeoutMs));
    const QString error = QString::fromUtf8(autostart.readAllStandardError());
    QCOMPARE(autostart.exitCode(), 1);
    QVERIFY2(error.contains(QStringLiteral("kein UTF-8")), qPrintable(error));
    QVERIFY2(
        !QFileInfo::exists(m_dir->filePath(QStringLiteral("config/autostart/de.vindrel.Vindrel.desktop"))),
        "an entry that cannot start the program was written");
}

void TestEndToEnd::terminationSignalEndsLikeClosing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("duringReport");
    QTest::addRow("SIGTERM, window open") << SIGTERM << false;
    QTest::addRow("SIGINT, window open") << SIGINT << false;
    QTest::addRow("SIGHUP, window open") << SIGHUP << false;
    QTest::addRow("SIGTERM, start-up report open") << SIGTERM << true;
}

// Log-out, shutdown and systemctl stop send SIGTERM: the program ends as when its window is closed,
// with exit code 0, nothing saved and its sockets closed; also while the start-up report is open.
void TestEndToEnd::terminationSignalEndsLikeClosing()
{
    QFETCH(int, signal);
    QFETCH(bool, duringReport);

    QUdpSocket miniserver;
    QVERIFY2(miniserver.bind(QHostAddress::LocalHost, 0), qPrintable(miniserver.errorString()));
    const quint16 localPort = freePort();
    // An interval that is not a number stops the start-up at the report.
    const QByteArray ini =
        settings(miniserver.localPort(), duringReport ? "abc" : "1", true, localPort, true, false);
    startProgram(ini);
    if (QTest::currentTestFailed())
        return;
    if (duringReport) {
        QString box;
        QVERIFY2(waitForWindow(boxTitle, box, startTimeoutMs), "no error box");
    } else {
        QString window;
        QVERIFY2(waitForWindow(mainTitle, window, startTimeoutMs), "the main window did not open");
        QTRY_VERIFY_WITH_TIMEOUT(miniserver.hasPendingDatagrams(), stepTimeoutMs);
        QVERIFY(!boundSockets(pid()).isEmpty());
    }

    QCOMPARE(::kill(pid_t(pid()), signal), 0);
    QVERIFY2(m_program->waitForFinished(stepTimeoutMs), "the program did not end on the signal");
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);

    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ini);
    QUdpSocket again;
    QVERIFY2(again.bind(QHostAddress::AnyIPv4, localPort, QUdpSocket::DontShareAddress),
             qPrintable(again.errorString()));
}

// The virtual X server must run before the test's own QGuiApplication, which connects to it to grab
// the program's window; hence a main of our own around QTest::qExec.
int main(int argc, char* argv[])
{
    VirtualDisplay display;
    QByteArray error;
    if (!display.start(error)) {
        qCritical("%s", error.constData());
        return 1;
    }
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        TestEndToEnd test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    display.stop();
    return result;
}

#include "tst_e2e.moc"
