#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <netdb.h>
#endif

#include "batteryreport.h"
#include "digitsedit.h"
#include "receivelog.h"
#include "rotatedlabel.h"
#include "fakeservices.h"
#include "socketerror.h"
#include "reporttimer.h"
#include "udpendpoint.h"

namespace {

// Generous: the sender ticks once a second, and this machine may be busy with other builds.
constexpr int patience = 15000;

// The Miniserver's stand-in: a socket on loopback that keeps every datagram it gets.
class Miniserver
{
public:
    Miniserver()
    {
        bound = socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams())
                datagrams << socket.receiveDatagram();
        });
    }

    quint16 port() const { return socket.localPort(); }
    QByteArray portText() const { return QByteArray::number(port()); }

    QUdpSocket socket;
    bool bound = false;
    QList<QNetworkDatagram> datagrams;
};

// The settings file of a window under test. Everything sends to loopback unless a test says
// otherwise, so that a fault can never reach the machine's own network.
struct Settings
{
    QByteArray ip = "127.0.0.1";
    QByteArray port;
    std::optional<QByteArray> prefix; // no key: the default prefix
    QByteArray interval = "1";
    bool sending = true;
    bool receiving = false;
    QByteArray localPort = "0";

    QByteArray text() const
    {
        QByteArray ini = "[Remote]\nIP=" + ip + "\nPort=" + port + "\n[Battery]\nIntervall=" + interval +
                         "\naktiv=" + (sending ? "1" : "0") + "\n";
        if (prefix)
            ini += "Prefix=" + *prefix + "\n";
        ini += "[Empfang]\naktiv=" + QByteArray(receiving ? "1" : "0") + "\nPort=" + localPort + "\n";
        return ini;
    }
};

// Counts the report timer's ticks, and logs them among other events of a test.
void watchTicks(MainWindow& window, QStringList& log)
{
    auto tick = window.reportTimer().handler();
    window.reportTimer().setHandler([tick, &log] {
        log << QStringLiteral("tick");
        tick();
    });
}

// An event at a fixed distance from now, for checking the order of the timer's ticks against it.
void markAfter(int ms, QStringList& log, const QString& name)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, [&log, name] { log << name; });
}

const char ownNetworkVariable[] = "VINDREL_TEST_OWN_NETWORK";
const char hostsFileVariable[] = "VINDREL_TEST_HOSTS_FILE"; // the own network's hosts file

// Gives the Miniserver's name another address in the own network's hosts file (none: the name
// is gone).
bool nameMiniserver(const QByteArray& address)
{
    // Written in place: the file is mounted over /etc/hosts, and the resolver reads it at every lookup.
    QFile hosts(qEnvironmentVariable(hostsFileVariable));
    const QByteArray line = address.isEmpty() ? QByteArray() : address + " miniserver.test\n";
    return hosts.open(QIODevice::WriteOnly | QIODevice::Truncate) && hosts.write(line) == line.size();
}

// A name server of the test's own, in the own network, that answers only when the test tells it
// to: an A query with the address given, any other query with no address.
class SlowNameServer
{
public:
    bool listen() { return socket.bind(QHostAddress(QStringLiteral("127.0.0.53")), 53); }
    bool queried() { return queries() > 0; }
    // The questions asked so far, answered or not.
    int queries()
    {
        while (socket.hasPendingDatagrams())
            unanswered.append(socket.receiveDatagram());
        return asked + int(unanswered.size());
    }

    void answer(quint32 ipv4)
    {
        queries();
        asked += int(unanswered.size());
        for (const QNetworkDatagram& query : std::exchange(unanswered, {})) {
            const QByteArray q = query.data();
            // The header, then one question: labels up to an empty one, type and class.
            qsizetype end = 12;
            while (end < q.size() && q[end] != 0)
                end += 1 + quint8(q[end]);
            end += 1 + 4;
            if (q.size() < end)
                continue;
            const bool typeA = q[end - 4] == 0 && q[end - 3] == 1;
            QByteArray reply = q.left(2);         // the query's id
            reply += QByteArray::fromHex("8180"); // an answer, recursion done, no error
            reply += QByteArray::fromHex(typeA ? "00010001" : "00010000"); // one question, answers
            reply += QByteArray::fromHex("00000000");                      // no other records
            reply += q.mid(12, end - 12);                                  // the question
            if (typeA) {
                reply += QByteArray::fromHex("c00c00010001000000040004"); // the name, A, IN, TTL, length
                for (int shift = 24; shift >= 0; shift -= 8)
                    reply += char(ipv4 >> shift);
            }
            socket.writeDatagram(reply, query.senderAddress(), quint16(query.senderPort()));
        }
    }

    QUdpSocket socket;
    QList<QNetworkDatagram> unanswered;
    int asked = 0; // answered
};

// From here on, this process's names go to the test's own name server (SlowNameServer) and to no
// hosts file. Only inside a network and mount namespace of the test's own: only this process sees
// the files, kept in etc.
bool askOnlyTheTestsNameServer(const QTemporaryDir& etc)
{
    const auto mountFile = [&etc](const char* name, const QByteArray& content) {
        QFile file(etc.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        file.close();
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("--bind"), file.fileName(),
                                  QStringLiteral("/etc/") + QString::fromLatin1(name)}) == 0;
    };
    return etc.isValid() &&
           mountFile("resolv.conf", "nameserver 127.0.0.53\noptions timeout:30 attempts:1\n") &&
           mountFile("nsswitch.conf", "hosts: files dns\n");
}

// The log line of a datagram that did not come from the Miniserver.
QString ignoredLineEnd(const QString& text, const QString& from)
{
    return QStringLiteral(" : ") + text + QStringLiteral("  (ignoriert: ") + from +
           QStringLiteral(" ist nicht der Miniserver)");
}

bool insideOwnNetwork()
{
    return qEnvironmentVariableIsSet(ownNetworkVariable);
}

} // namespace

class TestBatteryReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payloadBytes_data();
    void payloadBytes();
    void socketErrors_data();
    void socketErrors();
    void pacing_data();
    void pacing();
    void lateTickMakesNothingUp();
    void rhythmKeepsTime();
    void sendsThePayload_data();
    void sendsThePayload();
    void emptyPayloadIsAnEmptyDatagram();
    void sourcePort_data();
    void sourcePort();
    void badPortIsReportedAtEveryTick_data();
    void badPortIsReportedAtEveryTick();
    void openReportHoldsTheTicksBack();
    void sendsNothing_data();
    void sendsNothing();
    void inOwnNetwork_data();
    void inOwnNetwork();
    void refusedDestinations_data();
    void refusedDestinations();
    void miniserverByName_data();
    void miniserverByName();
    void movedMiniserverIsFollowed_data();
    void movedMiniserverIsFollowed();
    void slowNameServerHoldsNothingUp();
    void slowNameServerHoldsNoReportUp();
    void closingDropsAReportWaitingForItsName();
    void closedWindowSendsNoReport();

private:
    void runInOwnNetwork();
};

void TestBatteryReport::payloadBytes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("charge");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("defaults, charge 87")
        << "Batt_Tablet_EG"
        << "87" << QByteArray::fromHex("42 61 74 74 5F 54 61 62 6C 65 74 5F 45 47 38 37");
    QTest::addRow("empty prefix") << ""
                                  << "100" << QByteArray("100");
    QTest::addRow("no charge yet") << "Batt_"
                                   << "" << QByteArray("Batt_");
    QTest::addRow("nothing at all") << ""
                                    << "" << QByteArray();
    QTest::addRow("last ASCII and first beyond")
        << QStringLiteral("\u007f\u0080") << "5" << QByteArray("\x7f?5");
    QTest::addRow("umlaut") << QStringLiteral("K\u00fcche") << "0" << QByteArray("K?che0");
    QTest::addRow("outside the BMP") << QStringLiteral("Akku\U0001F50B") << "9" << QByteArray("Akku??9");
    QTest::addRow("NUL kept") << QString(QChar(u'\0')) + u'A' << "1" << QByteArray("\0A1", 3);
}

void TestBatteryReport::payloadBytes()
{
    QFETCH(QString, prefix);
    QFETCH(QString, charge);
    QFETCH(QByteArray, bytes);
    QCOMPARE(batteryReport(prefix, charge), bytes);
}

void TestBatteryReport::socketErrors_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("report");

    // What the user reads for a number; a number without a text keeps the line end alone, and
    // the report adds no full stop to either window.
    QTest::addRow("10013") << 10013 << "Socket-Fehler # 10013\r\nZugriff verweigert.";
    QTest::addRow("10049") << 10049
                           << "Socket-Fehler # 10049\r\nAngeforderte Adresse kann nicht zugewiesen werden.";
    QTest::addRow("10051") << 10051 << "Socket-Fehler # 10051\r\nNetzwerk ist nicht erreichbar.";
    QTest::addRow("10065") << 10065 << "Socket-Fehler # 10065\r\nKeine Route zum Host.";
    QTest::addRow("11001") << 11001 << "Socket-Fehler # 11001\r\nHost nicht gefunden.";
    QTest::addRow("10022, no text") << 10022 << "Socket-Fehler # 10022\r\n";
    QTest::addRow("11002, no text") << 11002 << "Socket-Fehler # 11002\r\n";

#ifndef _WIN32
    // The system's failures as the numbers above.
    QTest::addRow("EACCES") << wsaErrorFromErrno(EACCES) << "Socket-Fehler # 10013\r\nZugriff verweigert.";
    QTest::addRow("EPERM") << wsaErrorFromErrno(EPERM) << "Socket-Fehler # 10013\r\nZugriff verweigert.";
    QTest::addRow("EADDRNOTAVAIL")
        << wsaErrorFromErrno(EADDRNOTAVAIL)
        << "Socket-Fehler # 10049\r\nAngeforderte Adresse kann nicht zugewiesen werden.";
    QTest::addRow("ENETUNREACH") << wsaErrorFromErrno(ENETUNREACH)
                                 << "Socket-Fehler # 10051\r\nNetzwerk ist nicht erreichbar.";
    QTest::addRow("EHOSTUNREACH") << wsaErrorFromErrno(EHOSTUNREACH)
                                  << "Socket-Fehler # 10065\r\nKeine Route zum Host.";
    QTest::addRow("EADDRINUSE") << wsaErrorFromErrno(EADDRINUSE) << "Socket-Fehler # 10048\r\n";
    QTest::addRow("EINVAL") << wsaErrorFromErrno(EINVAL) << "Socket-Fehler # 10022\r\n";
    QTest::addRow("EAI_NONAME") << wsaErrorFromGai(EAI_NONAME, 0)
                                << "Socket-Fehler # 11001\r\nHost nicht gefunden.";
    QTest::addRow("EAI_AGAIN") << wsaErrorFromGai(EAI_AGAIN, 0) << "Socket-Fehler # 11002\r\n";
    QTest::addRow("EAI_SYSTEM with ENETUNREACH") << wsaErrorFromGai(EAI_SYSTEM, ENETUNREACH)
                                                 << "Socket-Fehler # 10051\r\nNetzwerk ist nicht erreichbar.";
#endif
}

void TestBatteryReport::socketErrors()
{
    QFETCH(int, number);
    QFETCH(QString, report);
    const SocketError error(number);
    QCOMPARE(error.lastError(), number);
    QCOMPARE(error.message(), report);
    QCOMPARE(reportText(error), report);
}

void TestBatteryReport::pacing_data()
{
    QTest::addColumn<bool>("postponed"); // the first tick's work ends later, else a box holds it
    QTest::addColumn<int>("busy");       // how long the first tick's work takes
    QTest::addColumn<int>("mark");       // a mark set this long after the first tick
    QTest::addColumn<QStringList>("order");
    const QString half = QStringLiteral("half an interval"), tick = QStringLiteral("tick"),
                  mark = QStringLiteral("mark");
    // The interval is 400 ms. No tick at once; the first one interval after the start; the next one
    // interval after the start of the first (not after its end), and so on.
    QTest::addRow("a box, shorter than the interval")
        << false << 300 << 550 << QStringList{half, tick, tick, mark, tick};
    QTest::addRow("work that ends later, shorter than the interval")
        << true << 300 << 550 << QStringList{half, tick, tick, mark, tick};
    // Work that takes longer than the interval holds the next tick back until it is done, which
    // then comes at once.
    QTest::addRow("a box, longer than the interval")
        << false << 600 << 500 << QStringList{half, tick, mark, tick, tick};
    QTest::addRow("work that ends later, longer than the interval")
        << true << 600 << 500 << QStringList{half, tick, mark, tick, tick};
}

void TestBatteryReport::pacing()
{
    // Checked by the order of the ticks against marks set at known distances, so that a busy
    // machine cannot change the outcome: Qt fires timers in the order in which they fall due.
    QFETCH(bool, postponed);
    QFETCH(int, busy);
    QFETCH(int, mark);
    QFETCH(QStringList, order);
    constexpr int interval = 400;
    QStringList log;
    ReportTimer timer;
    int ticks = 0;
    timer.setHandler([&] {
        log << QStringLiteral("tick");
        if (++ticks == 1) {
            markAfter(mark, log, QStringLiteral("mark"));
            if (postponed) {
                // A tick whose work is done later, as a report waiting for a name's answer.
                timer.postpone();
                QTimer::singleShot(busy, Qt::PreciseTimer, &timer, [&timer] { timer.resume(); });
                return;
            }
            // A tick that keeps the main thread's loop running for a while, as a box would.
            QEventLoop loop;
            QTimer::singleShot(busy, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
    timer.setInterval(interval);
    timer.setEnabled(true);
    markAfter(interval / 2, log, QStringLiteral("half an interval"));

    QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, patience);
    QCOMPARE(log, order);
    timer.setEnabled(false);
}

void TestBatteryReport::lateTickMakesNothingUp()
{
    // The whole thread held up for longer than an interval (the program stopped, a virtual machine
    // paused) before the first tick: that tick comes late and once, and the next one an interval
    // after it, not at once to make up for the one missed.
    constexpr int interval = 200;
    QStringList log;
    ReportTimer timer;
    int ticks = 0;
    timer.setHandler([&] {
        log << QStringLiteral("tick");
        if (++ticks == 1)
            markAfter(interval / 2, log, QStringLiteral("mark"));
    });
    timer.setInterval(interval);
    timer.setEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * interval));
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 2, patience);
    QCOMPARE(log, (QStringList{QStringLiteral("tick"), QStringLiteral("mark"), QStringLiteral("tick")}));
    timer.setEnabled(false);
}

void TestBatteryReport::rhythmKeepsTime()
{
    // Tick n must start at n intervals after the start, however late the timer fires and however
    // long the handler keeps the loop busy: the lateness of the last ticks is that of the first
    // ones, not the sum of all before. Medians, so that a moment the machine is busy elsewhere
    // changes nothing; a timer that is late by a millisecond or two per tick ends some hundred
    // milliseconds behind.
    constexpr int interval = 50;
    constexpr int ticks = 80;
    constexpr int sample = 20;
    ReportTimer timer;
    QElapsedTimer clock;
    std::vector<double> lateMs;
    timer.setHandler([&] {
        lateMs.push_back(double(clock.nsecsElapsed()) / 1e6 - double(lateMs.size() + 1) * interval);
        if (lateMs.size() % 3 == 0) {
            // A slow send: the loop runs on for part of the interval, as during a name lookup.
            QEventLoop loop;
            QTimer::singleShot(interval / 2, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
    timer.setInterval(interval);
    clock.start();
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(lateMs.size() >= size_t(ticks), patience);
    timer.setEnabled(false);

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double first = median({lateMs.begin(), lateMs.begin() + sample});
    const double last = median({lateMs.end() - sample, lateMs.end()});
    QVERIFY2(first >= 0, qPrintable(QStringLiteral("ticks come %1 ms early").arg(-first)));
    QVERIFY2(
        last - first < interval,
        qPrintable(
            QStringLiteral("the first ticks come %1 ms late, the last ones %2 ms").arg(first).arg(last)));
}

void TestBatteryReport::sendsThePayload_data()
{
    QTest::addColumn<bool>("setPrefix"); // else the default
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("defaults, charge 87")
        << false << QByteArray() << 87
        << QByteArray::fromHex("42 61 74 74 5F 54 61 62 6C 65 74 5F 45 47 38 37");
    QTest::addRow("empty prefix") << true << QByteArray() << 87 << QByteArray("87");
    QTest::addRow("umlaut") << true
                            << QByteArray("K\xc3\xbc"
                                          "che")
                            << 100 << QByteArray("K?che100");
    QTest::addRow("outside the BMP") << true << QByteArray("Akku\xf0\x9f\x94\x8b") << 5
                                     << QByteArray("Akku??5");
    QTest::addRow("charge unknown") << false << QByteArray() << 255 << QByteArray("Batt_Tablet_EG0");
}

void TestBatteryReport::sendsThePayload()
{
    QFETCH(bool, setPrefix);
    QFETCH(QByteArray, prefix);
    QFETCH(int, percent);
    QFETCH(QByteArray, bytes);

    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    WindowFixture f;
    Settings settings;
    settings.port = miniserver.portText();
    if (setPrefix)
        settings.prefix = prefix;
    f.writeIni(settings.text());
    f.power.record = {0, std::uint8_t(percent)};
    MainWindow& window = f.create();
    QStringList ticks;
    watchTicks(window, ticks);

    // One datagram per tick, every one the same bytes, sent to the Miniserver's address and port.
    QTRY_COMPARE_WITH_TIMEOUT(miniserver.datagrams.size(), 3, patience);
    QCOMPARE(ticks.size(), 3);
    for (const QNetworkDatagram& d : std::as_const(miniserver.datagrams))
        QCOMPARE(d.data(), bytes);
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
}

void TestBatteryReport::emptyPayloadIsAnEmptyDatagram()
{
    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    UdpEndpoint endpoint;
    endpoint.send(IpAddress::loopback(IpFamily::IPv4), miniserver.port(), QByteArray());
    endpoint.send(IpAddress::loopback(IpFamily::IPv4), miniserver.port(), QByteArray("x"));
    QTRY_COMPARE(miniserver.datagrams.size(), 2);
    QCOMPARE(miniserver.datagrams[0].data(), QByteArray());
    QCOMPARE(miniserver.datagrams[1].data(), QByteArray("x"));
}

void TestBatteryReport::sourcePort_data()
{
    QTest::addColumn<bool>("receiving");
    QTest::addRow("receiving on: the local port") << true;
    QTest::addRow("receiving off: a port the system chose") << false;
}

void TestBatteryReport::sourcePort()
{
    QFETCH(bool, receiving);

    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    quint16 localPort = 0;
    if (receiving) {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
        localPort = probe.localPort();
    }
    WindowFixture f;
    Settings settings;
    settings.port = miniserver.portText();
    settings.receiving = receiving;
    settings.localPort = QByteArray::number(localPort);
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    QCOMPARE(window.endpoint().isOpen(), receiving); // the sender opens nothing before its first tick

    QTRY_COMPARE_WITH_TIMEOUT(miniserver.datagrams.size(), 2, patience);
    QVERIFY(window.endpoint().isOpen());
    const quint16 port = window.endpoint().localPort(0);
    QVERIFY(port != 0);
    if (receiving)
        QCOMPARE(port, localPort);
    for (const QNetworkDatagram& d : std::as_const(miniserver.datagrams)) {
        QCOMPARE(d.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(d.senderPort(), int(port));
    }

    // The endpoint the sender opened also takes the Miniserver's commands.
    miniserver.socket.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, port);
    QTRY_COMPARE(f.display.requests, QList<DisplayPower>{DisplayPower::Off});
}

void TestBatteryReport::badPortIsReportedAtEveryTick_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("report");
    // The report adds a full stop after a letter or a digit, not after ')'.
    QTest::addRow("no number") << QByteArray("abc") << "'abc' ist kein gültiger Integerwert.";
    QTest::addRow("empty") << QByteArray() << "'' ist kein gültiger Integerwert.";
    QTest::addRow("above 65535") << QByteArray("70000")
                                 << "'70000' ist keine gültige Portnummer (0 bis 65535)";
    QTest::addRow("negative") << QByteArray("-1") << "'-1' ist keine gültige Portnummer (0 bis 65535)";
}

void TestBatteryReport::badPortIsReportedAtEveryTick()
{
    QFETCH(QByteArray, port);
    QFETCH(QString, report);

    WindowFixture f;
    Settings settings;
    settings.port = port;
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY(f.boxes.shown.isEmpty());

    // The timer goes on after a report: the next tick reports again.
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), 2, patience);
    for (const FakeBoxes::Shown& box : std::as_const(f.boxes.shown)) {
        QVERIFY(box.error);
        QCOMPARE(box.title, QStringLiteral("Vindrel"));
        QCOMPARE(box.text, report);
    }
    QVERIFY2(!window.endpoint().isOpen(), "a port that is refused must not open the endpoint");
}

void TestBatteryReport::openReportHoldsTheTicksBack()
{
    // The local port is taken at start, so the start-up and every tick fail to open the endpoint.
    // The first tick's report stays open for several intervals, and the port comes free meanwhile.
    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    auto blocker = std::make_unique<QUdpSocket>();
    QVERIFY(blocker->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    const quint16 localPort = blocker->localPort();

    WindowFixture f;
    Settings settings;
    settings.port = miniserver.portText();
    settings.receiving = true;
    settings.localPort = QByteArray::number(localPort);
    f.writeIni(settings.text());

    const QString bindFailure =
        QStringLiteral("Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet.");
    QStringList log;
    qsizetype datagramsWhileOpen = -1;
    qsizetype boxesWhileOpen = -1;
    f.boxes.onShow = [&](const FakeBoxes::Shown&) {
        if (f.boxes.shown.size() != 2)
            return; // the start-up report closes at once
        blocker.reset();
        QEventLoop loop;
        QTimer::singleShot(3500, &loop, &QEventLoop::quit); // three intervals and a half
        loop.exec();
        datagramsWhileOpen = miniserver.datagrams.size();
        boxesWhileOpen = f.boxes.shown.size();
        log << QStringLiteral("closed");
        markAfter(500, log, QStringLiteral("half an interval"));
    };
    MainWindow& window = f.create();
    QCOMPARE(f.boxes.errors(), QStringList{bindFailure});
    watchTicks(window, log);

    QTRY_COMPARE_WITH_TIMEOUT(miniserver.datagrams.size(), 2, patience);
    f.boxes.onShow = nullptr;
    QCOMPARE(f.boxes.errors(), QStringList({bindFailure, bindFailure}));
    QCOMPARE(datagramsWhileOpen, 0);
    QCOMPARE(boxesWhileOpen, 2);
    // No tick while the report was open; one at once when it closed; none made up for the
    // intervals missed; then the rhythm again.
    QCOMPARE(log.mid(0, 5), QStringList({"tick", "closed", "tick", "half an interval", "tick"}));
    for (const QNetworkDatagram& d : std::as_const(miniserver.datagrams))
        QCOMPARE(d.senderPort(), int(localPort));
}

void TestBatteryReport::sendsNothing_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<QStringList>("reports");
    QTest::addRow("interval 0") << QByteArray("0") << true << QStringList();
    QTest::addRow("sending off") << QByteArray("1") << false << QStringList();
    QTest::addRow("interval no number")
        << QByteArray("abc") << true << QStringList{"'abc' ist kein gültiger Integerwert."};
}

void TestBatteryReport::sendsNothing()
{
    QFETCH(QByteArray, interval);
    QFETCH(bool, sending);
    QFETCH(QStringList, reports);

    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    WindowFixture f;
    Settings settings;
    settings.port = miniserver.portText();
    settings.interval = interval;
    settings.sending = sending;
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QCOMPARE(f.boxes.errors(), reports);

    // A window that does send, started after the one under test, marks how long to watch: by
    // its second datagram the window under test would have sent one too.
    Miniserver witness;
    QVERIFY2(witness.bound, qPrintable(witness.socket.errorString()));
    WindowFixture g;
    Settings sender;
    sender.port = witness.portText();
    g.writeIni(sender.text());
    g.create();
    QTRY_COMPARE_WITH_TIMEOUT(witness.datagrams.size(), 2, patience);

    QCOMPARE(miniserver.datagrams.size(), 0);
    QVERIFY2(!window.endpoint().isOpen(), "a sender that is off must not open the endpoint");
    QCOMPARE(f.boxes.errors(), reports);
}

void TestBatteryReport::inOwnNetwork_data()
{
    // Run inside a network namespace of the test's own (see runInOwnNetwork): loopback is up and
    // also carries 10.9.9.1/24, 198.51.100.0/24 is marked unreachable, nothing else has a route,
    // and names are looked up in a hosts file that knows "miniserver.test" (127.0.0.1) alone.
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("report"); // empty: the datagrams arrive
    QTest::addColumn<bool>("opened");
    QTest::addRow("localhost") << QByteArray("localhost") << QString() << true;
    QTest::addRow("LOCALHOST") << QByteArray("LOCALHOST") << QString() << true;
    QTest::addRow("LocalHost") << QByteArray("LocalHost") << QString() << true;
    QTest::addRow("name in the hosts file") << QByteArray("miniserver.test") << QString() << true;
    QTest::addRow("unknown name") << QByteArray("miniserver.invalid")
                                  << "Socket-Fehler # 11001\r\nHost nicht gefunden." << false;
    QTest::addRow("no address") << QByteArray() << "Socket-Fehler # 11001\r\nHost nicht gefunden." << false;
    QTest::addRow("not dotted IPv4") << QByteArray("256.1.1.1")
                                     << "Socket-Fehler # 11001\r\nHost nicht gefunden." << false;
    QTest::addRow("network without a route")
        << QByteArray("192.0.2.1") << "Socket-Fehler # 10051\r\nNetzwerk ist nicht erreichbar." << true;
    QTest::addRow("host unreachable")
        << QByteArray("198.51.100.1") << "Socket-Fehler # 10065\r\nKeine Route zum Host." << true;
    QTest::addRow("broadcast address")
        << QByteArray("10.9.9.255") << "Socket-Fehler # 10013\r\nZugriff verweigert." << true;
}

void TestBatteryReport::inOwnNetwork()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }

    QFETCH(QByteArray, host);
    QFETCH(QString, report);
    QFETCH(bool, opened);

    Miniserver miniserver;
    QVERIFY2(miniserver.bound, qPrintable(miniserver.socket.errorString()));
    WindowFixture f;
    Settings settings;
    settings.ip = host;
    settings.port = miniserver.portText();
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY(f.boxes.shown.isEmpty());

    if (report.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(miniserver.datagrams.size(), 2, patience);
        QCOMPARE(miniserver.datagrams[0].data(), QByteArray("Batt_Tablet_EG87"));
        QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    } else {
        // Reported at every tick; the timer goes on.
        QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), 2, patience);
        QCOMPARE(f.boxes.errors(), QStringList({report, report}));
        QCOMPARE(miniserver.datagrams.size(), 0);
    }
    // A name that cannot be resolved leaves the endpoint closed; a failed send does not.
    QCOMPARE(window.endpoint().isOpen(), opened);
}

// Windows refuses a destination that names no host or no port with 10049; so does the program
// everywhere. The sender resolves IPv4 only, so "::" is no address it can send to.
void TestBatteryReport::refusedDestinations_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port"); // empty: the Miniserver's
    QTest::addColumn<QString>("report");
    const QString notAvailable =
        QStringLiteral("Socket-Fehler # 10049\r\nAngeforderte Adresse kann nicht zugewiesen werden.");
    QTest::addRow("0.0.0.0") << QByteArray("0.0.0.0") << QByteArray() << notAvailable;
    QTest::addRow("port 0") << QByteArray("127.0.0.1") << QByteArray("0") << notAvailable;
    QTest::addRow("port 0, Miniserver by name")
        << QByteArray("miniserver.test") << QByteArray("0") << notAvailable;
    QTest::addRow("IPv6 any address")
        << QByteArray("::") << QByteArray() << "Socket-Fehler # 11001\r\nHost nicht gefunden.";
}

void TestBatteryReport::refusedDestinations()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);
    QFETCH(QString, report);

    // Bound on every address: Linux would hand it a datagram sent to 0.0.0.0.
    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress::AnyIPv4, 0));
    WindowFixture f;
    Settings settings;
    settings.ip = host;
    settings.port = port.isEmpty() ? QByteArray::number(miniserver.localPort()) : port;
    f.writeIni(settings.text());
    f.create();
    QVERIFY(f.boxes.shown.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), 2, patience);
    QCOMPARE(f.boxes.errors(), QStringList({report, report}));
    QVERIFY(!miniserver.hasPendingDatagrams());
}

void TestBatteryReport::miniserverByName_data()
{
    // In the test's own network, as above: "miniserver.test" is 127.0.0.1, nothing else has a name.
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("taken");
    QTest::addRow("from the named Miniserver") << QByteArray("miniserver.test") << "127.0.0.1" << true;
    QTest::addRow("from ::1, the same machine") << QByteArray("miniserver.test") << "::1" << true;
    QTest::addRow("from another address") << QByteArray("miniserver.test") << "127.0.0.2" << false;
    QTest::addRow("name that does not resolve") << QByteArray("miniserver.invalid") << "127.0.0.1" << false;
}

// A Miniserver given by name: its commands count once the name is looked up (in the background,
// started when the endpoint opens); anyone else's, and everything while the name is unknown, are
// logged with a note and do nothing.
void TestBatteryReport::miniserverByName()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    QFETCH(QByteArray, host);
    QFETCH(QString, from);
    QFETCH(bool, taken);

    WindowFixture f;
    Settings settings;
    settings.ip = host;
    settings.port = "9";
    settings.sending = false;
    settings.receiving = true;
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    QVERIFY(window.endpoint().isOpen());

    const QHostAddress sender(from);
    const bool ipv6 = sender.protocol() == QAbstractSocket::IPv6Protocol;
    QUdpSocket peer;
    QVERIFY(peer.bind(sender, 0));
    const QHostAddress endpoint(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    const quint16 port = window.endpoint().localPort(ipv6 ? 1 : 0);
    if (taken) {
        // Sent again until the lookup has answered; the first one may come before it.
        QTRY_VERIFY_WITH_TIMEOUT((peer.writeDatagram("Tablet_OFF", endpoint, port), QTest::qWait(50),
                                  !f.display.requests.isEmpty()),
                                 patience);
        QCOMPARE(f.display.requests.first(), DisplayPower::Off);
        QVERIFY(controls(window)
                    .receiveLog->text(controls(window).receiveLog->count() - 1)
                    .endsWith(u" : Tablet_OFF"));
    } else {
        QSignalSpy handled(&window.endpoint(), &UdpEndpoint::datagramReceived);
        for (int i = 0; i < 20; ++i) {
            peer.writeDatagram("Tablet_OFF", endpoint, port);
            QTest::qWait(50);
        }
        QTRY_COMPARE(handled.size(), 20);
        QVERIFY(f.display.requests.isEmpty());
        QCOMPARE(controls(window).receiveLog->count(), 20 - 11); // cleared at the twelfth
        for (int i = 0; i < controls(window).receiveLog->count(); ++i)
            QVERIFY(controls(window).receiveLog->text(i).endsWith(
                ignoredLineEnd(QStringLiteral("Tablet_OFF"), from)));
    }
}

void TestBatteryReport::movedMiniserverIsFollowed_data()
{
    QTest::addColumn<bool>("sending");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<QByteArray>("newAddress"); // empty: the name is gone
    // The name is looked up again at every period; a send tick that finds it elsewhere has it
    // looked up at once, long before the period is over.
    QTest::addRow("by the next lookup") << false << 1000 << QByteArray("127.0.0.2");
    QTest::addRow("by the next send tick")
        << true << SenderFilter::DefaultPeriodMs << QByteArray("127.0.0.2");
    QTest::addRow("name gone") << false << 1000 << QByteArray();
}

// The Miniserver given by name gets a new address (a new DHCP lease): its commands from the new
// address are obeyed soon after, and those from the old one are no longer.
void TestBatteryReport::movedMiniserverIsFollowed()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    QFETCH(bool, sending);
    QFETCH(int, periodMs);
    QFETCH(QByteArray, newAddress);

    QUdpSocket before, after; // the Miniserver at its old and its new address, on the same port
    QVERIFY(before.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QVERIFY(after.bind(QHostAddress(QStringLiteral("127.0.0.2")), before.localPort()));
    WindowFixture f;
    f.services.nameLookupPeriodMs = periodMs;
    Settings settings;
    settings.ip = "miniserver.test";
    settings.port = QByteArray::number(before.localPort());
    settings.sending = sending;
    settings.receiving = true;
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    const quint16 port = window.endpoint().localPort();
    const QHostAddress endpoint(QHostAddress::LocalHost);

    const auto obeyed = [&](QUdpSocket& from, const QByteArray& command, DisplayPower state) {
        return QTest::qWaitFor(
            [&] {
                from.writeDatagram(command, endpoint, port);
                QTest::qWait(50);
                return f.display.requests.contains(state);
            },
            patience);
    };
    QVERIFY(obeyed(before, "Tablet_OFF", DisplayPower::Off));

    QVERIFY(nameMiniserver(newAddress));
    if (!newAddress.isEmpty())
        QVERIFY(obeyed(after, "Tablet_ON", DisplayPower::On));

    // The old address is no longer trusted: logged with the note, and nothing else. Where the name
    // has gone, that shows once the next lookup has answered; where it moved, the same answer
    // that let the new address in has already shut the old one out.
    const QString note = ignoredLineEnd(QStringLiteral("Tablet_STBY"), QStringLiteral("127.0.0.1"));
    QSignalSpy handled(&window.endpoint(), &UdpEndpoint::datagramReceived);
    const auto ignored = [&] {
        handled.clear();
        before.writeDatagram("Tablet_STBY", endpoint, port);
        return handled.wait(patience) &&
               controls(window).receiveLog->text(controls(window).receiveLog->count() - 1).endsWith(note);
    };
    if (newAddress.isEmpty())
        QVERIFY(QTest::qWaitFor(ignored, patience));
    const QList<DisplayPower> requests = f.display.requests;
    QVERIFY(ignored());
    QCOMPARE(f.display.requests, requests);
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
}

// Looking the Miniserver's name up holds up neither the window nor the datagrams: while the name
// server keeps the answer back, datagrams are handled (as a stranger's: the name has no address
// yet); once it answers, the Miniserver's commands count.
void TestBatteryReport::slowNameServerHoldsNothingUp()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    QTemporaryDir etc;
    QVERIFY(askOnlyTheTestsNameServer(etc));
    SlowNameServer dns;
    QVERIFY(dns.listen());

    WindowFixture f;
    Settings settings;
    settings.ip = "miniserver.example";
    settings.port = "9";
    settings.sending = false;
    settings.receiving = true;
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    QVERIFY(QTest::qWaitFor([&] { return dns.queried(); }, patience));

    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = window.endpoint().localPort();
    QSignalSpy handled(&window.endpoint(), &UdpEndpoint::datagramReceived);
    miniserver.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, port);
    QVERIFY(handled.wait(patience));
    QVERIFY(dns.queried()); // still unanswered
    QVERIFY(controls(window).receiveLog->text(0).endsWith(
        ignoredLineEnd(QStringLiteral("Tablet_OFF"), QStringLiteral("127.0.0.1"))));
    QVERIFY(f.display.requests.isEmpty());

    QVERIFY(QTest::qWaitFor(
        [&] {
            dns.answer(0x7F000001);
            miniserver.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, port);
            QTest::qWait(50);
            return f.display.requests.contains(DisplayPower::Off);
        },
        patience));
}

namespace {

// A window that sends a report every second to the Miniserver's name, which the test's own name
// server holds back, and receives commands; the Miniserver is a socket on loopback.
struct NamedMiniserver
{
    QTemporaryDir etc;
    SlowNameServer dns;
    QUdpSocket miniserver;
    WindowFixture f;

    bool start()
    {
        if (!askOnlyTheTestsNameServer(etc) || !dns.listen() ||
            !miniserver.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return false;
        Settings settings;
        settings.ip = "miniserver.example";
        settings.port = QByteArray::number(miniserver.localPort());
        settings.receiving = true;
        f.writeIni(settings.text());
        f.create();
        return f.boxes.shown.isEmpty();
    }
    MainWindow& window() { return *f.window; }
    // The receiver's lookup (IPv4 and IPv6) is asked at once, the first report's (IPv4) a second on.
    bool reportAsked() { return dns.queries() >= 3; }
};

} // namespace

// A report to the Miniserver's name waits for the name server without holding up the window:
// datagrams are handled while the answer is kept back, and once it comes the report goes to the
// address it gives, with no error, also while a box opened meanwhile is still open.
void TestBatteryReport::slowNameServerHoldsNoReportUp()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    NamedMiniserver m;
    QVERIFY2(m.start(), qPrintable(m.f.boxes.errors().join(u'|')));
    MainWindow& window = m.window();

    // What follows happens in the events that the window goes on handling while the report waits.
    // Once the report is asked for, a datagram comes; its handler opens a box (a modal loop of its
    // own), and the name server answers while it is open.
    const quint16 port = window.endpoint().localPort();
    bool sent = false;
    QObject::connect(&m.dns.socket, &QUdpSocket::readyRead, &m.dns.socket, [&] {
        if (m.reportAsked() && !std::exchange(sent, true))
            m.miniserver.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, port);
    });
    bool handledBeforeTheAnswer = false;
    bool reportDuringTheBox = false;
    QObject::connect(&window.endpoint(), &UdpEndpoint::datagramReceived, &m.dns.socket, [&] {
        handledBeforeTheAnswer = !m.miniserver.hasPendingDatagrams();
        m.dns.answer(0x7F000001);
        reportDuringTheBox = QTest::qWaitFor([&] { return m.miniserver.hasPendingDatagrams(); }, patience);
    });
    QVERIFY(QTest::qWaitFor([&] { return m.miniserver.hasPendingDatagrams(); }, patience));
    QVERIFY(handledBeforeTheAnswer);
    QVERIFY(reportDuringTheBox);
    QVERIFY(m.miniserver.receiveDatagram().data().startsWith("Batt_Tablet_EG"));
    QVERIFY2(m.f.boxes.shown.isEmpty(), qPrintable(m.f.boxes.errors().join(u'|')));
}

// The window closes while a report waits for its name (as after "Speichern"): the answer that
// comes then sends nothing, and reports nothing.
void TestBatteryReport::closingDropsAReportWaitingForItsName()
{
    if (!insideOwnNetwork()) {
        runInOwnNetwork();
        return;
    }
    NamedMiniserver m;
    QVERIFY2(m.start(), qPrintable(m.f.boxes.errors().join(u'|')));
    MainWindow& window = m.window();
    QVERIFY(QTest::qWaitFor([&] { return m.reportAsked(); }, patience));
    window.close();
    m.dns.answer(0x7F000001);
    // The same answer lets the Miniserver's commands in; once one is obeyed, the report's answer
    // has long been handled.
    QVERIFY(QTest::qWaitFor(
        [&] {
            m.miniserver.writeDatagram("Tablet_OFF", QHostAddress::LocalHost, window.endpoint().localPort());
            QTest::qWait(50);
            return m.f.display.requests.contains(DisplayPower::Off);
        },
        patience));
    QTest::qWait(100);
    QVERIFY(!m.miniserver.hasPendingDatagrams());
    QVERIFY2(m.f.boxes.shown.isEmpty(), qPrintable(m.f.boxes.errors().join(u'|')));
}

// Nor does a tick that comes between the close and the end of the program.
void TestBatteryReport::closedWindowSendsNoReport()
{
    QUdpSocket miniserver;
    QVERIFY(miniserver.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    WindowFixture f;
    Settings settings;
    settings.port = QByteArray::number(miniserver.localPort());
    settings.interval = "0"; // no tick of its own: only those of the test
    f.writeIni(settings.text());
    MainWindow& window = f.create();
    window.reportTimer().handler()();
    QVERIFY(miniserver.waitForReadyRead(patience));
    miniserver.receiveDatagram();
    window.close();
    window.reportTimer().handler()();
    QVERIFY(!miniserver.waitForReadyRead(200));
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
}

// Runs the current row again in a child process of this test, inside new network and mount
// namespaces: the sends that must fail go to addresses that exist only there, and the resolver
// reads only a hosts file of the test's own, so no datagram and no lookup can reach a real network.
void TestBatteryReport::runInOwnNetwork()
{
#ifdef _WIN32
    QSKIP("needs Linux network namespaces");
#else
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        QSKIP("needs unshare --net --mount (root)");

    QTemporaryDir etc;
    QVERIFY(etc.isValid());
    const auto write = [&etc](const char* name, const QByteArray& content) {
        QFile file(etc.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(write("nsswitch.conf", "hosts: files\n"));
    QVERIFY(write("hosts", "127.0.0.1 miniserver.test\n"));
    QVERIFY(etc.isValid());

    // unshare keeps the new mounts private to the child.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount --bind \"$1/nsswitch.conf\" /etc/nsswitch.conf\n"
        "mount --bind \"$1/hosts\" /etc/hosts\n"
        "for d in /run/nscd /var/run/nscd; do if [ -d $d ]; then mount -t tmpfs none $d; fi; done\n"
        "ip link set lo up\n"
        "ip addr add 10.9.9.1/24 broadcast 10.9.9.255 dev lo\n"
        "ip route add unreachable 198.51.100.0/24\n"
        "shift\n"
        "exec \"$@\"\n");
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + u':' +
                        QString::fromLatin1(QTest::currentDataTag());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ownNetworkVariable), QStringLiteral("1"));
    env.insert(QString::fromLatin1(hostsFileVariable), etc.filePath(QStringLiteral("hosts")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), etc.path(),
                 QCoreApplication::applicationFilePath(), row});
    QVERIFY2(child.waitForFinished(120000), "the child did not end");
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The row ran there and passed (a skip would exit with 0 as well).
    const QByteArray passed = "PASS   : TestBatteryReport::" + QByteArray(QTest::currentTestFunction()) +
                              '(' + QByteArray(QTest::currentDataTag()) + ')';
    QVERIFY2(output.contains(passed) && output.contains(" 0 failed, 0 skipped"), output.constData());
#endif
}

QTEST_MAIN(TestBatteryReport)

#include "tst_batteryreport.moc"
