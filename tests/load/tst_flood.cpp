#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>

#include "fakeservices.h"
#include "digitsedit.h"
#include "receivelog.h"
#include "rotatedlabel.h"
#include "displaypowercontrol.h"
#include "udpendpoint.h"

// Another process floods the receiving port while the window runs: the window keeps refreshing its
// display and serving clicks, its memory stays where it was, and it closes cleanly afterwards.
class TestFlood : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staysResponsiveUnderFlood();
};

namespace {

// Resident memory of this process in KiB.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

constexpr int floodSeconds = 3;
constexpr int floodMaxCount = 3000000;

} // namespace

void TestFlood::staysResponsiveUnderFlood()
{
    WindowFixture f;
    f.writeIni("[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=0\n");
    MainWindow& window = f.create();
    window.show();
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(window.endpoint().isOpen());
    const quint16 port = window.endpoint().localPort();
    QVERIFY(port != 0);

    // A plain counter: a signal spy would keep a copy of every datagram and grow with the flood.
    qsizetype handledCount = 0;
    QObject::connect(&window.endpoint(), &UdpEndpoint::datagramReceived, &window,
                     [&handledCount] { ++handledCount; });

    // A first datagram and a first refresh, so that what is allocated once is allocated before
    // the memory is measured.
    QUdpSocket probe;
    probe.writeDatagram(QByteArray("warm-up"), QHostAddress::LocalHost, port);
    QTRY_COMPARE(handledCount, 1);
    QTRY_VERIFY(f.power.reads > 0);
    const qint64 rssBefore = residentKiB();

    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QStringLiteral(UDPFLOOD_PATH), {QString::number(port), QString::number(floodSeconds),
                                                QString::number(floodMaxCount), QStringLiteral("Tablet_XX")});
    QVERIFY2(flood.waitForStarted(), qPrintable(flood.errorString()));
    QTRY_VERIFY(flood.canReadLine());
    QCOMPARE(flood.readLine().trimmed(), QByteArray("started"));

    // While the flood lasts: datagrams are handled, the display refresh ticks twice and a click
    // queued behind the datagrams is served.
    const int readsAtStart = f.power.reads;
    const qsizetype handledAtStart = handledCount;
    QMetaObject::invokeMethod(controls(window).displayOnButton, &QPushButton::click, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(f.display.requests, QList<DisplayPower>{DisplayPower::On}, floodSeconds * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(f.power.reads >= readsAtStart + 2, floodSeconds * 1000);
    QVERIFY2(flood.state() == QProcess::Running, "the flood ended before the window was shown responsive");
    QVERIFY(handledCount > handledAtStart);
    QVERIFY(controls(window).receiveLog->count() <= 11);
    const qint64 rssDuring = residentKiB();

    QVERIFY(flood.waitForFinished(floodSeconds * 1000 + 10000));
    QCOMPARE(flood.exitStatus(), QProcess::NormalExit);
    QCOMPARE(flood.exitCode(), 0);
    const QByteArray sent = flood.readAll().trimmed();
    qInfo("%s, %lld handled by the window", sent.constData(), qlonglong(handledCount));

    // The handler still works once the flood is over: a command comes through. The socket's
    // buffer may still be full of the flood, and what does not fit is lost, so the command is
    // repeated until one arrives.
    for (int attempt = 0; attempt < 40 && f.display.requests.size() < 2; ++attempt) {
        probe.writeDatagram(QByteArray("Tablet_OFF"), QHostAddress::LocalHost, port);
        if (QTest::qWaitFor([&] { return f.display.requests.size() >= 2; }, 500))
            break;
    }
    QVERIFY(f.display.requests.size() >= 2);
    QCOMPARE(f.display.requests.first(), DisplayPower::On);
    QVERIFY(std::all_of(f.display.requests.begin() + 1, f.display.requests.end(),
                        [](DisplayPower state) { return state == DisplayPower::Off; }));

    // The flood leaves no memory behind: the log holds its 11 lines at most and nothing queues up.
    // Generous bound: allocator noise and glyph caches may move a few MiB.
    const qint64 rssAfter = residentKiB();
    qInfo("resident KiB: before %lld, during %lld, after %lld", rssBefore, rssDuring, rssAfter);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in its quarantine (up to 256 MiB), so resident
    // memory says nothing about the program there; its leak check covers that build.
#else
    QVERIFY2(rssAfter - rssBefore < 16 * 1024,
             qPrintable(QStringLiteral("grew by %1 KiB").arg(rssAfter - rssBefore)));
#endif

    // It ends cleanly: the window closes, and the port is free again.
    window.close();
    QVERIFY(!window.settingsFile());
    f.window.reset();
    QUdpSocket rebind;
    QVERIFY2(rebind.bind(QHostAddress::AnyIPv4, port), qPrintable(rebind.errorString()));
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
