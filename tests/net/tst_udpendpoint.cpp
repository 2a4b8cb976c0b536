#include <QEventLoop>
#include <QHostAddress>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "commandmatch.h"
#include "datagramtext.h"
#include "senderfilter.h"
#include "plainsocket.h"
#include "socketerror.h"
#include "udpendpoint.h"

namespace {

// Delivered datagrams as (payload, sender) pairs.
QList<QByteArray> payloads(const QSignalSpy& spy)
{
    QList<QByteArray> list;
    for (const QList<QVariant>& args : spy)
        list << args.at(0).toByteArray();
    return list;
}

IpAddress ipOf(const QHostAddress& address)
{
    return IpAddress::fromString(address.toString().toStdString());
}

// What a handler that opens a modal box does to the event loop: runs a loop of its own, here for ms.
void waitAsInABox(int ms)
{
    QEventLoop box;
    QTimer::singleShot(ms, &box, &QEventLoop::quit);
    box.exec();
}

// Once opened again after a handler closed it, the endpoint reads a datagram that comes alone, as
// before; handled is what the test's handler has taken so far.
void readsAloneWhenOpenedAgain(UdpEndpoint& server, PlainSocket& sender, const QList<QByteArray>& handled)
{
    server.setOpen(true);
    const qsizetype before = handled.size();
    QCOMPARE(sender.sendTo("alone", loopback4, server.localPort(0)), 0);
    QTRY_COMPARE(handled.size(), before + 1);
    QCOMPARE(handled.last(), QByteArray("alone"));
}

} // namespace

class TestUdpEndpoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensOnThePortInBothFamilies();
    void portIsNotShared_data();
    void portIsNotShared();
    void portZeroLetsTheSystemChoose();
    void deliversWholeDatagrams_data();
    void deliversWholeDatagrams();
    void handlesOneDatagramAtATime();
    void burstIsReadInFewWakeUps();
    void streamKeepsTheRules();
    void floodKeepsTheRules();
    void paceAfterAClockRead_data();
    void paceAfterAClockRead();
    void addressTexts_data();
    void addressTexts();
    void bindFailureLeavesItClosed_data();
    void bindFailureLeavesItClosed();
    void socketCreationFailure_data();
    void socketCreationFailure();
    void closingReleasesThePorts_data();
    void closingReleasesThePorts();
    void broadcastStaysOff();
};

void TestUdpEndpoint::opensOnThePortInBothFamilies()
{
    const quint16 port = freePort();
    QVERIFY(port);
    UdpEndpoint server;
    QSignalSpy opened(&server, &UdpEndpoint::opened);
    server.setPort(port);
    server.setOpen(true);
    QVERIFY(server.isOpen());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(server.localPort(0), port);
    if (!systemHasIPv6()) {
        QCOMPARE(server.bindingCount(), 1);
        return;
    }
    // Both on the same number: the IPv6 socket carries IPv6 alone, or it could not share it.
    QCOMPARE(server.bindingCount(), 2);
    QCOMPARE(server.localPort(1), port);

    QSignalSpy read(&server, &UdpEndpoint::datagramReceived);
    PlainSocket v4(AF_INET), v6(AF_INET6);
    QCOMPARE(v4.sendTo("over IPv4", loopback4, port), 0);
    QCOMPARE(v6.sendTo("over IPv6", loopback6, port), 0);
    QTRY_COMPARE(read.count(), 2);
    QHash<QByteArray, IpAddress> senders;
    for (const QList<QVariant>& args : read)
        senders.insert(args.at(0).toByteArray(), args.at(1).value<IpAddress>());
    QCOMPARE(senders.value("over IPv4"), IpAddress::loopback(IpFamily::IPv4));
    QCOMPARE(senders.value("over IPv6"), IpAddress::loopback(IpFamily::IPv6));
}

// Whatever the other socket asks for, it gets no share of the endpoint's port: the endpoint sets
// no reuse option, and Linux shares a port only when both sockets ask.
void TestUdpEndpoint::portIsNotShared_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("option");
    QTest::addRow("IPv4") << AF_INET << 0;
    QTest::addRow("IPv4 with SO_REUSEADDR") << AF_INET << SO_REUSEADDR;
    QTest::addRow("IPv4 with SO_REUSEPORT") << AF_INET << SO_REUSEPORT;
    QTest::addRow("IPv6 with SO_REUSEADDR") << AF_INET6 << SO_REUSEADDR;
    QTest::addRow("IPv6 with SO_REUSEPORT") << AF_INET6 << SO_REUSEPORT;
}

void TestUdpEndpoint::portIsNotShared()
{
    QFETCH(int, family);
    QFETCH(int, option);
    if (family == AF_INET6 && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    const quint16 port = freePort();
    UdpEndpoint server;
    server.setPort(port);
    server.setOpen(true);

    PlainSocket other(family);
    if (option)
        other.setOption(SOL_SOCKET, option, 1);
    QCOMPARE(other.bind(anyOf(family), port), EADDRINUSE);

    UdpEndpoint second;
    second.setPort(port);
    QVERIFY_THROWS_EXCEPTION(BindError, second.setOpen(true));
    QVERIFY(!second.isOpen());
    QVERIFY(server.isOpen());
}

void TestUdpEndpoint::portZeroLetsTheSystemChoose()
{
    UdpEndpoint server;
    server.setOpen(true);
    QVERIFY(server.localPort(0) != 0);

    QSignalSpy read(&server, &UdpEndpoint::datagramReceived);
    PlainSocket v4(AF_INET);
    QCOMPARE(v4.sendTo("four", loopback4, server.localPort(0)), 0);
    int expected = 1;
    if (systemHasIPv6()) {
        QVERIFY(server.localPort(1) != 0); // its own choice; it may differ from the IPv4 port
        PlainSocket v6(AF_INET6);
        QCOMPARE(v6.sendTo("six", loopback6, server.localPort(1)), 0);
        ++expected;
    }
    QTRY_COMPARE(read.count(), expected);
}

void TestUdpEndpoint::deliversWholeDatagrams_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("delivered");
    for (const int family : {AF_INET, AF_INET6}) {
        const char* name = family == AF_INET ? "IPv4" : "IPv6";
        QTest::addRow("%s, empty", name) << family << 0 << true;
        QTest::addRow("%s, 1 byte", name) << family << 1 << true;
        QTest::addRow("%s, 8192 bytes", name) << family << 8192 << true;
        QTest::addRow("%s, 8193 bytes", name) << family << 8193 << false;
        QTest::addRow("%s, 65000 bytes", name) << family << 65000 << false;
    }
}

void TestUdpEndpoint::deliversWholeDatagrams()
{
    QFETCH(int, family);
    QFETCH(int, size);
    QFETCH(bool, delivered);
    if (family == AF_INET6 && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(family == AF_INET6 ? 1 : 0);
    const QHostAddress target = family == AF_INET6 ? loopback6 : loopback4;

    QByteArray payload(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 7 % 256); // every byte value, NUL and 0xFF included

    QSignalSpy read(&server, &UdpEndpoint::datagramReceived);
    PlainSocket sender(family);
    QCOMPARE(sender.sendTo(payload, target, port), 0);
    // The same socket, so the marker queues behind the payload: once it is in, the payload has
    // had its turn.
    QCOMPARE(sender.sendTo("marker", target, port), 0);
    QTRY_VERIFY(payloads(read).contains("marker"));

    const QList<QByteArray> expected =
        delivered ? QList<QByteArray>{payload, "marker"} : QList<QByteArray>{"marker"};
    QCOMPARE(payloads(read), expected);
    for (const QList<QVariant>& args : read)
        QCOMPARE(args.at(1).value<IpAddress>(), ipOf(target));
    QVERIFY(server.isOpen());
}

// While the handler of one datagram runs, even when it serves events as a modal box does, the next
// datagram waits; it comes once the handler has returned.
void TestUdpEndpoint::handlesOneDatagramAtATime()
{
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);

    PlainSocket sender(AF_INET);
    PlainSocket probe(AF_INET);
    QCOMPARE(probe.bind(loopback4, 0), 0);
    QSocketNotifier probeReadable(qintptr(probe.fd()), QSocketNotifier::Read);
    probeReadable.setEnabled(false);

    QList<QByteArray> handled;
    int depth = 0, deepest = 0;
    bool secondWhileBusy = false;
    bool probeArrived = false;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        deepest = std::max(deepest, ++depth);
        handled << data;
        if (data == "first") {
            // The probe goes out after the second datagram; when it is readable, the second one
            // has long been waiting at the endpoint.
            sender.sendTo("second", loopback4, port);
            sender.sendTo("probe", loopback4, probe.port());
            QEventLoop loop;
            connect(&probeReadable, &QSocketNotifier::activated, &loop, [&] {
                probeArrived = true;
                loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a safety net, not a wait
            probeReadable.setEnabled(true);
            loop.exec();
            probeReadable.setEnabled(false);
            QCoreApplication::processEvents();
            secondWhileBusy = handled.size() > 1;
        }
        --depth;
    });

    QCOMPARE(sender.sendTo("first", loopback4, port), 0);
    QTRY_COMPARE(handled.size(), 2);
    QVERIFY(probeArrived);
    QVERIFY(!secondWhileBusy);
    QCOMPARE(deepest, 1);
    QCOMPARE(handled, (QList<QByteArray>{"first", "second"}));
}

// Datagrams that wait together are read in the same wake-up, in their order, but never more than
// a bound: a timer that falls due during a burst runs before the burst is through.
void TestUdpEndpoint::burstIsReadInFewWakeUps()
{
    constexpr int burst = 140; // well within the socket's buffer
    static_assert(burst > 2 * UdpEndpoint::DatagramsPerWakeUp);
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);
    PlainSocket sender(AF_INET);

    QList<QByteArray> handled;
    qsizetype handledWhenTimerRan = -1;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        handled << data;
        if (handled.size() == 1) {
            // The rest of the burst queues up while the first datagram is handled.
            for (int i = 1; i < burst; ++i)
                sender.sendTo(QByteArray::number(i), loopback4, port);
            QTimer::singleShot(0, this, [&] { handledWhenTimerRan = handled.size(); });
        }
    });
    QCOMPARE(sender.sendTo("0", loopback4, port), 0);
    QTRY_COMPARE(handled.size(), burst);

    QList<QByteArray> expected;
    for (int i = 0; i < burst; ++i)
        expected << QByteArray::number(i);
    QCOMPARE(handled, expected);
    // One at a time per wake-up would let the timer in after a datagram or two; no bound at all,
    // only after the whole burst. The event loop may serve the socket once more before it.
    QVERIFY2(handledWhenTimerRan >= 32 && handledWhenTimerRan < burst,
             qPrintable(QString::number(handledWhenTimerRan)));
}

// Under a steady stream the sockets are read by a clock rather than at each datagram (how often the
// loop wakes is the benchmarks' business); the rules stay: one datagram at a time, none read while a
// handler waits in a box, in their order, and a handler may close the endpoint while the clock
// reads.
void TestUdpEndpoint::streamKeepsTheRules()
{
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);
    PlainSocket sender(AF_INET);
    const auto send = [&](const QByteArray& data) { QCOMPARE(sender.sendTo(data, loopback4, port), 0); };

    QList<QByteArray> handled;
    int depth = 0, deepest = 0;
    qsizetype handledWhileInBox = -1;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        deepest = std::max(deepest, ++depth);
        handled << data;
        if (data == "1") {
            // Sent when this wake-up is over: the clock reads it, as two came together.
            QTimer::singleShot(0, this, [&] { send("2"); });
        } else if (data == "2") {
            for (const char* next : {"3", "4", "5"})
                send(next);
            waitAsInABox(5 * UdpEndpoint::StreamPollMs); // longer than the clock's period
            handledWhileInBox = handled.size();
        } else if (data == "6") {
            server.setOpen(false);
        }
        --depth;
    });

    send("0");
    send("1");
    QTRY_COMPARE(handled.size(), 6);
    QCOMPARE(handledWhileInBox, 3);
    send("6");
    send("7"); // goes with the endpoint that "6" closes
    QTRY_VERIFY(!server.isOpen());
    QTest::qWait(3 * UdpEndpoint::StreamPollMs); // no tick reads a closed endpoint
    QCOMPARE(handled, (QList<QByteArray>{"0", "1", "2", "3", "4", "5", "6"}));
    QCOMPARE(deepest, 1);

    readsAloneWhenOpenedAgain(server, sender, handled);
}

// A burst of more than one wake-up takes is a flood, which the clock reads in large batches. The
// socket keeps a burst of 400 short datagrams that come while a handler runs (the system's usual
// buffer would hold some 256), and the rules of the stream stay.
void TestUdpEndpoint::floodKeepsTheRules()
{
    constexpr int burst = 400;
    static_assert(burst > 4 * UdpEndpoint::DatagramsPerWakeUp);
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);
    PlainSocket sender(AF_INET);

    QList<QByteArray> handled;
    int depth = 0, deepest = 0;
    qsizetype handledWhileInBox = -1;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        deepest = std::max(deepest, ++depth);
        handled << data;
        if (data == "0") {
            for (int i = 1; i < burst; ++i)
                QCOMPARE(sender.sendTo(QByteArray::number(i), loopback4, port), 0);
        } else if (data == "300") {
            // Read by the clock, well after the first wake-up's DatagramsPerWakeUp.
            waitAsInABox(5 * UdpEndpoint::StreamPollMs); // longer than the clock's period
            handledWhileInBox = handled.size();
        } else if (data == "350") {
            server.setOpen(false);
        }
        --depth;
    });

    QCOMPARE(sender.sendTo("0", loopback4, port), 0);
    QTRY_VERIFY2(!server.isOpen(), qPrintable(QStringLiteral("%1 of the burst handled").arg(handled.size())));
    QTest::qWait(3 * UdpEndpoint::StreamPollMs); // no tick reads a closed endpoint
    QList<QByteArray> expected;
    for (int i = 0; i <= 350; ++i)
        expected << QByteArray::number(i);
    QCOMPARE(handled, expected);
    QCOMPARE(handledWhileInBox, 301);
    QCOMPARE(deepest, 1);

    readsAloneWhenOpenedAgain(server, sender, handled);
}

// How fast the clock reads, after each of its reads, from how many datagrams came since the last.
void TestUdpEndpoint::paceAfterAClockRead_data()
{
    using Pace = UdpEndpoint::Pace;
    QTest::addColumn<Pace>("pace");
    QTest::addColumn<int>("handled");
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<double>("sinceLastMs");
    QTest::addColumn<Pace>("nextPace");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<bool>("floodGoesOn");
    static_assert(UdpEndpoint::StreamPollMs == 10 && UdpEndpoint::StreamBatchMax == 40 &&
                  UdpEndpoint::FloodPollMs == 1 && UdpEndpoint::FloodRereadAt == 128);
    QTest::addRow("stream goes on") << Pace::Stream << 5 << true << 10.0 << Pace::Stream << 10 << false;
    QTest::addRow("stream at its highest rate")
        << Pace::Stream << 40 << true << 10.0 << Pace::Stream << 10 << false;
    QTest::addRow("stream ended") << Pace::Stream << 0 << true << 10.0 << Pace::EachArrival << 0 << false;
    QTest::addRow("stream too fast") << Pace::Stream << 41 << true << 10.0 << Pace::Flood << 1 << true;
    QTest::addRow("stream left some") << Pace::Stream << 64 << false << 10.0 << Pace::Flood << 0 << true;
    QTest::addRow("flood left some") << Pace::Flood << 1024 << false << 1.0 << Pace::Flood << 0 << true;
    QTest::addRow("flood at the re-read rate")
        << Pace::Flood << 128 << true << 1.0 << Pace::Flood << 0 << true;
    QTest::addRow("flood just below it") << Pace::Flood << 127 << true << 1.0 << Pace::Flood << 1 << true;
    QTest::addRow("clock late, flood slower")
        << Pace::Flood << 1000 << true << 10.0 << Pace::Flood << 1 << true;
    QTest::addRow("flood above a stream's rate")
        << Pace::Flood << 5 << true << 1.0 << Pace::Flood << 1 << true;
    QTest::addRow("flood at a stream's rate")
        << Pace::Flood << 4 << true << 1.0 << Pace::EachArrival << 0 << false;
    QTest::addRow("flood paused") << Pace::Flood << 0 << true << 1.0 << Pace::EachArrival << 0 << false;
    QTest::addRow("many after a long pause")
        << Pace::Flood << 1024 << true << 10000.0 << Pace::EachArrival << 0 << false;
}

void TestUdpEndpoint::paceAfterAClockRead()
{
    QFETCH(UdpEndpoint::Pace, pace);
    QFETCH(int, handled);
    QFETCH(bool, emptied);
    QFETCH(double, sinceLastMs);
    QFETCH(UdpEndpoint::Pace, nextPace);
    QFETCH(int, pollMs);
    QFETCH(bool, floodGoesOn);
    const UdpEndpoint::NextPace next =
        UdpEndpoint::paceAfterClockRead(pace, handled, emptied, qint64(sinceLastMs * 1e6));
    QCOMPARE(next.pace, nextPace);
    QCOMPARE(next.pollMs, pollMs);
    QCOMPARE(next.floodGoesOn, floodGoesOn);
}

// Addresses as the program reads them from the settings and writes them into the log.
void TestUdpEndpoint::addressTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // empty: not an address
    QTest::addRow("IPv4") << "192.168.1.77"
                          << "192.168.1.77";
    QTest::addRow("IPv4 with leading zeros, decimal") << "010.001.000.009"
                                                      << "10.1.0.9";
    QTest::addRow("IPv4 extremes") << "255.255.255.255"
                                   << "255.255.255.255";
    QTest::addRow("IPv6 compressed") << "2001:0db8:0000:0000:0000:0000:0000:0001"
                                     << "2001:db8::1";
    QTest::addRow("IPv6 loopback") << "::1"
                                   << "::1";
    QTest::addRow("IPv6 scope ignored") << "fe80::1%eth0"
                                        << "fe80::1";
    QTest::addRow("IPv4-mapped IPv6") << "::ffff:192.0.2.1"
                                      << "::ffff:192.0.2.1";
    QTest::addRow("part above 255") << "256.1.1.1"
                                    << "";
    QTest::addRow("three parts") << "1.2.3"
                                 << "";
    QTest::addRow("four digits") << "1.2.3.0004"
                                 << "";
    QTest::addRow("trailing blank") << "1.2.3.4 "
                                    << "";
    QTest::addRow("trailing dot") << "1.2.3.4."
                                  << "";
    QTest::addRow("name") << "miniserver"
                          << "";
    QTest::addRow("empty") << ""
                           << "";
}

void TestUdpEndpoint::addressTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    const IpAddress address = IpAddress::fromString(text.toStdString());
    QCOMPARE(QString::fromStdString(address.toString()), written);
    QCOMPARE(address.isNull(), written.isEmpty());
    if (address.isNull())
        return;
    // What the system reads and writes agrees with ours.
    const QHostAddress system(written);
    QCOMPARE(ipOf(system), address);
    QCOMPARE(ignoredNote(address),
             QStringLiteral("  (ignoriert: ") + written + QStringLiteral(" ist nicht der Miniserver)"));
}

void TestUdpEndpoint::bindFailureLeavesItClosed_data()
{
    QTest::addColumn<int>("heldFamily");
    QTest::addRow("IPv4 port held") << AF_INET;
    QTest::addRow("IPv6 port held, IPv4 free") << AF_INET6;
}

void TestUdpEndpoint::bindFailureLeavesItClosed()
{
    QFETCH(int, heldFamily);
    if (heldFamily == AF_INET6 && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    const quint16 port = freePort();
    auto holder = std::make_unique<PlainSocket>(heldFamily);
    QCOMPARE(holder->bind(anyOf(heldFamily), port), 0);

    UdpEndpoint server;
    QSignalSpy opened(&server, &UdpEndpoint::opened);
    server.setPort(port);
    try {
        server.setOpen(true);
        QFAIL("the opening did not fail");
    } catch (const BindError& e) {
        QCOMPARE(e.message(),
                 "Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet.");
    }
    QVERIFY(!server.isOpen());
    QCOMPARE(server.bindingCount(), 0);
    QCOMPARE(server.localPort(0), 0);
    QCOMPARE(opened.count(), 0);
    // The IPv4 socket that was bound before the IPv6 one failed is closed again.
    QCOMPARE(bindError(AF_INET, port), heldFamily == AF_INET ? EADDRINUSE : 0);

    // The next opening tries the same port again.
    holder.reset();
    server.setOpen(true);
    QVERIFY(server.isOpen());
    QCOMPARE(server.localPort(0), port);
}

// With the process out of file descriptors, socket() itself fails: that is a socket error with
// the system's number (WSAEMFILE), not a bind failure, and a socket made before it is closed.
void TestUdpEndpoint::socketCreationFailure_data()
{
    QTest::addColumn<int>("spare");
    QTest::addRow("no socket at all") << 0;
    QTest::addRow("IPv4 made, IPv6 refused") << 1;
}

void TestUdpEndpoint::socketCreationFailure()
{
    QFETCH(int, spare);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers probe memory through a pipe of their own; without descriptors the probe fails
    // and reports the exception being built as an object with an invalid vptr.
    QSKIP("the sanitizers need file descriptors of their own");
#endif
    if (spare && !systemHasIPv6())
        QSKIP("no IPv6 on this system");
    const quint16 port = freePort();
    UdpEndpoint server;
    server.setPort(port);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest limit that leaves exactly `spare` descriptor numbers free below it.
    rlim_t limit = 0;
    for (int freeNumbers = 0;; ++limit) {
        if (fcntl(int(limit), F_GETFD) == -1 && errno == EBADF && ++freeNumbers > spare)
            break;
    }
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    int error = 0;
    bool bindFailure = false;
    try {
        server.setOpen(true);
    } catch (const SocketError& e) {
        error = e.lastError();
    } catch (const BindError&) {
        bindFailure = true;
    }
    setrlimit(RLIMIT_NOFILE, &saved);

    QVERIFY(!bindFailure);
    QCOMPARE(error, 10024);
    QVERIFY(!server.isOpen());
    QCOMPARE(bindError(AF_INET, port), 0);
    server.setOpen(true);
    QCOMPARE(server.localPort(0), port);
}

void TestUdpEndpoint::closingReleasesThePorts_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::addRow("closed") << false;
    QTest::addRow("destroyed") << true;
}

void TestUdpEndpoint::closingReleasesThePorts()
{
    QFETCH(bool, destroy);
    const quint16 port = freePort();
    auto server = std::make_unique<UdpEndpoint>();
    server->setPort(port);
    server->setOpen(true);
    QCOMPARE(bindError(AF_INET, port), EADDRINUSE);

    if (destroy)
        server.reset();
    else
        server->setOpen(false);
    QCOMPARE(bindError(AF_INET, port), 0);
    if (systemHasIPv6())
        QCOMPARE(bindError(AF_INET6, port), 0);
    if (!destroy) {
        QVERIFY(!server->isOpen());
        QCOMPARE(server->bindingCount(), 0);
    }
}

// 127.255.255.255 is the loopback network's broadcast address: only a socket that switched
// broadcast on may send there.
void TestUdpEndpoint::broadcastStaysOff()
{
    PlainSocket sink(AF_INET);
    QCOMPARE(sink.bind(anyOf(AF_INET), 0), 0);
    const QHostAddress broadcast(QStringLiteral("127.255.255.255"));

    PlainSocket allowed(AF_INET);
    allowed.setOption(SOL_SOCKET, SO_BROADCAST, 1);
    QCOMPARE(allowed.sendTo("x", broadcast, sink.port()), 0);

    UdpEndpoint server;
    server.setOpen(true);
    try {
        server.send(IpAddress::fromString("127.255.255.255"), sink.port(), "x");
        QFAIL("the broadcast went out");
    } catch (const SocketError& e) {
        QCOMPARE(e.lastError(), 10013); // WSAEACCES, as Windows refuses it too
    }
}

QTEST_GUILESS_MAIN(TestUdpEndpoint)
#include "tst_udpendpoint.moc"
