#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "fakeservices.h"
#include "digitsedit.h"
#include "receivelog.h"
#include "rotatedlabel.h"
#include "messageboxes.h"
#include "displaypowercontrol.h"
#include "plainsocket.h"
#include "udpendpoint.h"

namespace {

const QString bindFailure =
    QStringLiteral("Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet.");

int familyOf(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
}

// The process's open sockets, as /proc lists them.
int openSockets()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(name)).contains(u"socket:"))
            ++count;
    return count;
}

QString strftimeText(const char* format, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

// Display power requests, each with the log's last line at the moment it was made.
class WatchingDisplay final : public DisplayPowerControl
{
public:
    void setPower(DisplayPower state) override
    {
        requests.append(state);
        lastLineAtRequest.append(log && log->count() ? log->text(log->count() - 1) : QString());
    }
    QString backend() const override { return QStringLiteral("watching"); }

    ReceiveLog* log = nullptr;
    QList<DisplayPower> requests;
    QStringList lastLineAtRequest;
};

} // namespace

class TestReceiver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void editedBoxCountsAtOnce();
    void logKeepsAtMostElevenLines();
    void logLineFormat_data();
    void logLineFormat();
    void largestDatagram();
    void onlyTheMiniserverIsHeard_data();
    void onlyTheMiniserverIsHeard();
    void startFailures_data();
    void startFailures();
    void portZeroGetsASystemPort();
    void replyToABatteryDatagramIsACommand();
    void nothingStaysBoundAfterTheWindow();
    void handledBehindAModalBox();

private:
    // The window, started with receiving on, the Miniserver at remoteIp and the local port given
    // (the free port of the test when empty).
    // The window, started on a settings file that receives on `port` (null: the test's free port)
    // and names the Miniserver `remoteIp` (and `remotePort` where it is not 0).
    MainWindow& start(const QString& remoteIp = QStringLiteral("127.0.0.1"), const QString& port = QString(),
                      const QByteArray& moreIni = QByteArray(), quint16 remotePort = 0);
    // Sends data from `from` to the endpoint's port at `to` and waits until the endpoint has
    // handed it on (whether the window then takes it or not).
    bool deliver(const QByteArray& data, const QHostAddress& from = loopback4,
                 const QHostAddress& to = loopback4);
    MainWindow& window() const { return *m_fixture->window; }

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<WatchingDisplay> m_display;
    quint16 m_port = 0;
    QtMessageBoxes m_realBoxes;
    QTemporaryDir m_locales;
};

void TestReceiver::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_display = std::make_unique<WatchingDisplay>();
    m_fixture->services.display = m_display.get();
    m_port = freePort();
    QVERIFY(m_port);
}

void TestReceiver::cleanup()
{
    m_fixture.reset();
}

MainWindow& TestReceiver::start(const QString& remoteIp, const QString& port, const QByteArray& moreIni,
                                quint16 remotePort)
{
    const QByteArray remotePortLine =
        remotePort ? "Port=" + QByteArray::number(remotePort) + "\n" : QByteArray();
    m_fixture->writeIni("[Remote]\nIP=" + remoteIp.toUtf8() + "\n" + remotePortLine +
                        "[Empfang]\naktiv=1\nPort=" +
                        (port.isNull() ? QByteArray::number(m_port) : port.toUtf8()) + "\n" + moreIni);
    MainWindow& window = m_fixture->create();
    m_display->log = controls(window).receiveLog;
    return window;
}

bool TestReceiver::deliver(const QByteArray& data, const QHostAddress& from, const QHostAddress& to)
{
    UdpEndpoint* endpoint = &window().endpoint();
    QSignalSpy handedOn(endpoint, &UdpEndpoint::datagramReceived);
    PlainSocket sender(familyOf(from));
    const quint16 port = endpoint->localPort(familyOf(to) == AF_INET6 ? 1 : 0);
    if (!port || sender.bind(from, 0) != 0 || sender.sendTo(data, to, port) != 0)
        return false;
    return handedOn.wait(5000);
}

void TestReceiver::commands_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("boxes"); // the on, off and standby commands; the defaults when empty
    QTest::addColumn<QList<DisplayPower>>("requests");
    QTest::addColumn<QString>("text"); // the command text taken, and the end of the log line

    const QList<DisplayPower> none;
    QTest::addRow("on") << QByteArray("Tablet_ON") << QStringList() << QList<DisplayPower>{DisplayPower::On}
                        << "Tablet_ON";
    QTest::addRow("off") << QByteArray("Tablet_OFF") << QStringList()
                         << QList<DisplayPower>{DisplayPower::Off} << "Tablet_OFF";
    QTest::addRow("standby") << QByteArray("Tablet_STBY") << QStringList()
                             << QList<DisplayPower>{DisplayPower::Standby} << "Tablet_STBY";
    QTest::addRow("lower case") << QByteArray("tablet_on") << QStringList() << none << "tablet_on";
    QTest::addRow("trailing LF") << QByteArray("Tablet_ON\n") << QStringList() << none << "Tablet_ON\n";
    QTest::addRow("trailing CR LF") << QByteArray("Tablet_OFF\r\n") << QStringList() << none
                                    << "Tablet_OFF\r\n";
    QTest::addRow("leading blank") << QByteArray(" Tablet_ON") << QStringList() << none << " Tablet_ON";
    QTest::addRow("blank in the box too")
        << QByteArray(" Tablet_ON") << QStringList{" Tablet_ON", "Tablet_OFF", "Tablet_STBY"}
        << QList<DisplayPower>{DisplayPower::On} << " Tablet_ON";
    QTest::addRow("on and off alike: on wins")
        << QByteArray("Licht") << QStringList{"Licht", "Licht", "Tablet_STBY"}
        << QList<DisplayPower>{DisplayPower::On} << "Licht";
    QTest::addRow("off and standby alike: off wins")
        << QByteArray("Licht") << QStringList{"Tablet_ON", "Licht", "Licht"}
        << QList<DisplayPower>{DisplayPower::Off} << "Licht";
    QTest::addRow("empty box passed over") << QByteArray("Tablet_OFF") << QStringList{"", "Tablet_OFF", ""}
                                           << QList<DisplayPower>{DisplayPower::Off} << "Tablet_OFF";
    QTest::addRow("empty datagram") << QByteArray("") << QStringList() << none << "";
    QTest::addRow("empty datagram, empty off box")
        << QByteArray("") << QStringList{"Tablet_ON", "", "Tablet_STBY"}
        << QList<DisplayPower>{DisplayPower::Off} << "";
    QTest::addRow("empty datagram, empty boxes")
        << QByteArray("") << QStringList{"", "", ""} << QList<DisplayPower>{DisplayPower::On} << "";
    QTest::addRow("NUL inside") << QByteArray("Tablet_ON\0x", 11) << QStringList() << none
                                << QString::fromUtf16(u"Tablet_ON\0x", 11);
    QTest::addRow("NUL at the end") << QByteArray("Tablet_ON\0", 10) << QStringList() << none
                                    << QString::fromUtf16(u"Tablet_ON\0", 10);
    QTest::addRow("umlaut as UTF-8") << QByteArray("K\xc3\xbc"
                                                   "che an")
                                     << QStringList{QStringLiteral("Küche an"), "Tablet_OFF", "Tablet_STBY"}
                                     << none << QStringLiteral("K\uFFFD\uFFFDche an");
    QTest::addRow("umlaut as Latin-1") << QByteArray("K\xfc"
                                                     "che an")
                                       << QStringList{QStringLiteral("Küche an"), "Tablet_OFF", "Tablet_STBY"}
                                       << none << QStringLiteral("K\uFFFDche an");
    QTest::addRow("ASCII ends at 0x7F") << QByteArray("\x01\x7f\x80\xff") << QStringList() << none
                                        << QStringLiteral("\u0001\u007F\uFFFD\uFFFD");
}

void TestReceiver::commands()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, boxes);
    QFETCH(QList<DisplayPower>, requests);
    QFETCH(QString, text);
    MainWindow& window = start();
    QVERIFY2(m_fixture->boxes.shown.isEmpty(), qPrintable(m_fixture->boxes.errors().join(u'\n')));
    if (!boxes.isEmpty()) {
        controls(window).onCommandEdit->setText(boxes.at(0));
        controls(window).offCommandEdit->setText(boxes.at(1));
        controls(window).standbyCommandEdit->setText(boxes.at(2));
    }

    QVERIFY(deliver(datagram));
    QCOMPARE(window.lastCommandText(), text);
    QCOMPARE(controls(window).receiveLog->count(), 1);
    const QString line = controls(window).receiveLog->text(0);
    QVERIFY2(line.endsWith(QStringLiteral(" : ") + text), qPrintable(line));
    QCOMPARE(m_display->requests, requests);
    // The line is in the log before the request goes out.
    for (const QString& atRequest : std::as_const(m_display->lastLineAtRequest))
        QCOMPARE(atRequest, line);
}

void TestReceiver::editedBoxCountsAtOnce()
{
    MainWindow& window = start();
    const QByteArray saved = m_fixture->readIni();
    controls(window).onCommandEdit->selectAll();
    QTest::keyClicks(controls(window).onCommandEdit, QStringLiteral("Licht_an"));
    QCOMPARE(controls(window).onCommandEdit->text(), "Licht_an");

    QVERIFY(deliver("Licht_an"));
    QVERIFY(deliver("Tablet_ON"));
    QCOMPARE(m_display->requests, QList<DisplayPower>{DisplayPower::On});
    QCOMPARE(controls(window).receiveLog->count(), 2);
    QCOMPARE(m_fixture->readIni(), saved); // nothing saved on the way
}

void TestReceiver::logKeepsAtMostElevenLines()
{
    // Every third datagram comes from a stranger: its line counts like any other.
    MainWindow& window = start();
    const QHostAddress stranger(QStringLiteral("127.0.0.2"));
    const auto lineEnd = [](int n) {
        return QStringLiteral(" : ") + QString::number(n) +
               (n % 3 == 0 ? QStringLiteral("  (ignoriert: 127.0.0.2 ist nicht der Miniserver)") : QString());
    };
    for (int n = 1; n <= 23; ++n) {
        QVERIFY(deliver(QByteArray::number(n), n % 3 == 0 ? stranger : loopback4));
        const int lines = (n - 1) % 11 + 1;
        QCOMPARE(controls(window).receiveLog->count(), lines);
        // Oldest first: the run that began with the last clearing, the newest line at the end.
        QVERIFY(controls(window).receiveLog->text(0).endsWith(lineEnd(n - lines + 1)));
        QVERIFY(controls(window).receiveLog->text(lines - 1).endsWith(lineEnd(n)));
    }
    QVERIFY(m_display->requests.isEmpty());
}

// The log line is the C library's %x and %X of the user's locale. C.UTF-8 is what the test runs
// under; the German window needs a de_DE locale, which the test builds for itself where localedef
// and the locale sources are at hand.
void TestReceiver::logLineFormat_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("shape");
    QTest::addRow("C.UTF-8") << QByteArray("C.UTF-8")
                             << R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d : Tablet_ON$)"; // 12/15/26 05:51:21
    QTest::addRow("de_DE.UTF-8")
        << QByteArray("de_DE.UTF-8")
        << R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : Tablet_ON$)"; // 15.12.2026 05:51:21
}

void TestReceiver::logLineFormat()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, shape);
    const QByteArray before = std::setlocale(LC_TIME, nullptr);
    const bool german = locale.startsWith("de_DE");
    if (german) {
        const QString built = m_locales.filePath(QString::fromLatin1(locale));
        if (!QFile::exists(built + QStringLiteral("/LC_TIME"))) {
            const int rc = QProcess::execute(QStringLiteral("localedef"),
                                             {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                              QStringLiteral("-f"), QStringLiteral("UTF-8"), built});
            if (rc < 0 || !QFile::exists(built + QStringLiteral("/LC_TIME")))
                QSKIP("no localedef or no de_DE locale source here");
        }
        qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    }
    const bool switched = std::setlocale(LC_TIME, locale.constData()) != nullptr;
    const auto restore = qScopeGuard([&] {
        qunsetenv("LOCPATH");
        std::setlocale(LC_TIME, before.constData());
    });
    QVERIFY2(switched, locale.constData());

    MainWindow& window = start();
    const std::time_t from = std::time(nullptr);
    QVERIFY(deliver("Tablet_ON"));
    const std::time_t to = std::time(nullptr);
    const QString line = controls(window).receiveLog->text(0);

    QVERIFY2(QRegularExpression(shape).match(line).hasMatch(), qPrintable(line));
    // Date and time each read the clock on their own, so either may have moved on a second.
    QStringList expected;
    for (std::time_t d = from; d <= to; ++d)
        for (std::time_t t = from; t <= to; ++t)
            expected << strftimeText("%x", d) + u' ' + strftimeText("%X", t) + QStringLiteral(" : Tablet_ON");
    QVERIFY2(expected.contains(line), qPrintable(line + QStringLiteral(" not in ") + expected.join(u" | ")));
}

void TestReceiver::largestDatagram()
{
    MainWindow& window = start();
    const QByteArray largest(8192, 'A');
    controls(window).standbyCommandEdit->setText(QString(8192, u'A'));

    QVERIFY(deliver(largest));
    QCOMPARE(m_display->requests, QList<DisplayPower>{DisplayPower::Standby}); // compared whole
    QCOMPARE(window.lastCommandText().size(), 8192);

    // One byte more is dropped whole: no log line, no request (cut to 8192 it would switch too).
    PlainSocket sender(AF_INET);
    QCOMPARE(sender.sendTo(largest + 'A', loopback4, m_port), 0);
    QCOMPARE(sender.sendTo("Tablet_ON", loopback4, m_port), 0); // queues behind it
    QTRY_COMPARE(controls(window).receiveLog->count(), 2);
    QVERIFY(controls(window).receiveLog->text(1).endsWith(u" : Tablet_ON"));
    QCOMPARE(m_display->requests, (QList<DisplayPower>{DisplayPower::Standby, DisplayPower::On}));
}

// Commands are taken from the Miniserver's address alone; a datagram from anyone else is logged
// with a note that says why nothing happened, and that is all. 127.0.0.1 and ::1 are one machine.
void TestReceiver::onlyTheMiniserverIsHeard_data()
{
    QTest::addColumn<QString>("remoteIp");
    QTest::addColumn<QHostAddress>("from");
    QTest::addColumn<bool>("taken");
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    const QString spellings[] = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                 QStringLiteral("LOCALHOST"), QStringLiteral("::1"),
                                 QStringLiteral("0:0:0:0:0:0:0:1")};
    for (const QString& address : spellings) {
        QTest::addRow("Miniserver %s, from 127.0.0.1", qPrintable(address)) << address << loopback4 << true;
        QTest::addRow("Miniserver %s, from ::1", qPrintable(address)) << address << loopback6 << true;
        QTest::addRow("Miniserver %s, from 127.0.0.2", qPrintable(address)) << address << other << false;
    }
    QTest::addRow("Miniserver 127.0.0.2, from 127.0.0.2") << "127.0.0.2" << other << true;
    QTest::addRow("Miniserver 127.0.0.2, from 127.0.0.1") << "127.0.0.2" << loopback4 << false;
    QTest::addRow("Miniserver 127.0.0.2, from ::1") << "127.0.0.2" << loopback6 << false;
    QTest::addRow("Miniserver 127.1.2.3, from 127.0.0.1") << "127.1.2.3" << loopback4 << false;
    QTest::addRow("Miniserver IPv6 elsewhere, from ::1") << "2001:db8::1" << loopback6 << false;
    QTest::addRow("Miniserver IPv4-mapped 127.0.0.1, from 127.0.0.1")
        << "::ffff:127.0.0.1" << loopback4 << true;
}

void TestReceiver::onlyTheMiniserverIsHeard()
{
    QFETCH(QString, remoteIp);
    QFETCH(QHostAddress, from);
    QFETCH(bool, taken);
    if (familyOf(from) == AF_INET6 && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    MainWindow& window = start(remoteIp);
    QVERIFY(window.endpoint().isOpen());

    QVERIFY(deliver("Tablet_ON", from, familyOf(from) == AF_INET6 ? loopback6 : loopback4));
    QCOMPARE(controls(window).receiveLog->count(), 1);
    const QString line = controls(window).receiveLog->text(0);
    const QString end = taken ? QStringLiteral(" : Tablet_ON")
                              : QStringLiteral(" : Tablet_ON  (ignoriert: ") + from.toString() +
                                    QStringLiteral(" ist nicht der Miniserver)");
    // The line as it is for a command, the note behind it and nothing else.
    QVERIFY2(line.endsWith(end), qPrintable(line));
    QCOMPARE(line.indexOf(QStringLiteral(" : ")), line.size() - end.size());
    QCOMPARE(window.lastCommandText(), taken ? "Tablet_ON" : "");
    QCOMPARE(m_display->requests, taken ? QList<DisplayPower>{DisplayPower::On} : QList<DisplayPower>());
}

void TestReceiver::startFailures_data()
{
    QTest::addColumn<QString>("port");   // the settings text; null: the test's free port
    QTest::addColumn<int>("heldFamily"); // another program holds the free port (0: nobody)
    QTest::addColumn<QString>("message");
    QTest::addRow("port in use") << QString() << AF_INET << bindFailure;
    QTest::addRow("port in use for IPv6 only") << QString() << AF_INET6 << bindFailure;
    QTest::addRow("empty port") << "" << 0 << "'' ist kein gültiger Integerwert.";
    QTest::addRow("not a number") << "47x" << 0 << "'47x' ist kein gültiger Integerwert.";
    QTest::addRow("70000") << "70000" << 0 << "'70000' ist keine gültige Portnummer (0 bis 65535)";
    QTest::addRow("-1") << "-1" << 0 << "'-1' ist keine gültige Portnummer (0 bis 65535)";
}

void TestReceiver::startFailures()
{
    QFETCH(QString, port);
    QFETCH(int, heldFamily);
    QFETCH(QString, message);
    if (heldFamily == AF_INET6 && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    std::unique_ptr<PlainSocket> holder;
    if (heldFamily) {
        holder = std::make_unique<PlainSocket>(heldFamily);
        QCOMPARE(holder->bind(anyOf(heldFamily), m_port), 0);
    }

    PlainSocket miniserver(AF_INET);
    QCOMPARE(miniserver.bind(loopback4, 0), 0);
    MainWindow& window = start(QStringLiteral("127.0.0.1"), port, "[APP]\nminimize=1\n", miniserver.port());
    QCOMPARE(m_fixture->boxes.shown.size(), 1);
    QVERIFY(m_fixture->boxes.shown.at(0).error);
    QCOMPARE(m_fixture->boxes.shown.at(0).title, window.title());
    QCOMPARE(m_fixture->boxes.shown.at(0).text, message);

    // The failing step skips the rest of the start: the minimise option is never read.
    QVERIFY(!controls(window).startMinimisedCheck->isChecked());
    QVERIFY(!window.startSettings().startMinimised);
    QVERIFY(!window.endpoint().isOpen());
    QCOMPARE(controls(window).receiveLog->count(), 0);
    if (heldFamily == AF_INET6)
        QCOMPARE(bindError(AF_INET, m_port), 0); // the IPv4 socket made first was closed again
    window.show();
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    if (!heldFamily) {
        QCOMPARE(window.endpoint().port(), 0);
        return;
    }

    // The port stays what the settings say: once it is free, the next battery send opens it there.
    holder.reset();
    window.sendBatteryReport();
    QVERIFY(window.endpoint().isOpen());
    QCOMPARE(window.endpoint().localPort(0), m_port);
}

void TestReceiver::portZeroGetsASystemPort()
{
    MainWindow& window = start(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    QVERIFY(m_fixture->boxes.shown.isEmpty());
    QVERIFY(window.endpoint().isOpen());
    QVERIFY(window.endpoint().localPort(0) != 0);
    QVERIFY(deliver("Tablet_OFF"));
    QCOMPARE(m_display->requests, QList<DisplayPower>{DisplayPower::Off});
}

// With receiving off, the first battery datagram opens the endpoint on a port the system picks;
// what the Miniserver sends back to that port is a command like any other.
void TestReceiver::replyToABatteryDatagramIsACommand()
{
    PlainSocket miniserver(AF_INET);
    QCOMPARE(miniserver.bind(loopback4, 0), 0);
    m_fixture->writeIni("[Remote]\nIP=127.0.0.1\nPort=" + QByteArray::number(miniserver.port()) +
                        "\n[Empfang]\naktiv=0\nPort=" + QByteArray::number(m_port) + "\n");
    MainWindow& window = m_fixture->create();
    m_display->log = controls(window).receiveLog;
    QVERIFY(!window.endpoint().isOpen());

    window.sendBatteryReport();
    QVERIFY(m_fixture->boxes.shown.isEmpty());
    quint16 endpointPort = 0;
    QVERIFY(miniserver.receive(&endpointPort).startsWith("Batt_Tablet_EG"));
    QCOMPARE(window.endpoint().port(), 0);
    QCOMPARE(endpointPort, window.endpoint().localPort(0));

    QSignalSpy handedOn(&window.endpoint(), &UdpEndpoint::datagramReceived);
    QCOMPARE(miniserver.sendTo("Tablet_STBY", loopback4, endpointPort), 0);
    QVERIFY(handedOn.wait(5000));
    QCOMPARE(controls(window).receiveLog->count(), 1);
    QCOMPARE(m_display->requests, QList<DisplayPower>{DisplayPower::Standby});
}

void TestReceiver::nothingStaysBoundAfterTheWindow()
{
    const int socketsBefore = openSockets();
    MainWindow& window = start();
    QVERIFY(window.endpoint().isOpen());
    QVERIFY(deliver("Tablet_ON"));
    QCOMPARE(bindError(AF_INET, m_port), EADDRINUSE);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    m_fixture->window.reset();

    QCOMPARE(openSockets(), socketsBefore);
    QCOMPARE(bindError(AF_INET, m_port), 0);
    if (systemHasIPv6())
        QCOMPARE(bindError(AF_INET6, m_port), 0);
}

// A real modal box (the one the save button shows) is open while the datagram comes; it is
// handled behind the box, and the box stays until its helper closes it.
void TestReceiver::handledBehindAModalBox()
{
    m_fixture->services.boxes = &m_realBoxes;
    MainWindow& window = start();

    QString boxText;
    bool handledWhileOpen = false;
    QTimer helper;
    helper.setInterval(10);
    connect(&helper, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        helper.stop();
        boxText = box->text();
        handledWhileOpen =
            deliver("Tablet_OFF") && m_display->requests == QList<DisplayPower>{DisplayPower::Off};
        handledWhileOpen = handledWhileOpen && box->isVisible();
        box->defaultButton()->click();
    });
    helper.start();
    controls(window).saveButton->click();
    helper.stop();

    QCOMPARE(boxText, QStringLiteral("Gespeichert! Neustarten damit die Änderungen wirksam werden!"));
    QVERIFY(handledWhileOpen);
    QCOMPARE(controls(window).receiveLog->count(), 1);
    QCOMPARE(m_display->requests, QList<DisplayPower>{DisplayPower::Off});
}

QTEST_MAIN(TestReceiver)
#include "tst_receiver.moc"
