#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

#include "fakeservices.h"
#include "refreshtimer.h"
#include "reporttimer.h"
#include "terminationsignals.h"
#include "udpendpoint.h"

// The end of the program: a termination signal reaches the event loop, and the window stops its
// timers and its endpoint before its widgets go.
class TestShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalsReachTheEventLoop_data();
    void terminationSignalsReachTheEventLoop();
    void endStopsTimersAndEndpoint();
};

void TestShutdown::terminationSignalsReachTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGINT") << SIGINT;
    QTest::addRow("SIGHUP") << SIGHUP;
}

// The signal does not end the process: it arrives on the main thread through the event loop, where
// the program ends in order. The old handling comes back with the object.
void TestShutdown::terminationSignalsReachTheEventLoop()
{
    QFETCH(int, signal);
    struct sigaction before = {};
    QCOMPARE(::sigaction(signal, nullptr, &before), 0);
    // A test runner may have started us with the signal ignored; the program would leave it so.
    ::signal(signal, SIG_DFL);
    {
        TerminationSignals termination;
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signal);
        QVERIFY(termination.received());
        // Again, also twice before the event loop comes round: it wakes it at least once.
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(spy.wait(5000));
        QTest::qWait(50);
        QCOMPARE(spy.size(), 2);
    }
    struct sigaction after = {};
    QCOMPARE(::sigaction(signal, nullptr, &after), 0);
    QVERIFY(after.sa_handler == SIG_DFL);

    // One that the process was started with ignored (nohup) stays ignored.
    ::signal(signal, SIG_IGN);
    {
        TerminationSignals termination;
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(!spy.wait(200));
        QVERIFY(!termination.received());
    }
    QCOMPARE(::sigaction(signal, &before, nullptr), 0);
}

// At the end the timers and the endpoint stop before the widgets go: a tick or a datagram that is
// due while the window is being destroyed must not reach a half-destroyed window.
void TestShutdown::endStopsTimersAndEndpoint()
{
    WindowFixture f;
    f.writeIni("[Empfang]\naktiv=1\nPort=0\n[Battery]\naktiv=1\nIntervall=1\n");
    MainWindow& window = f.create();
    QVERIFY(window.endpoint().isOpen());
    QVERIFY(window.reportTimer().isEnabled());
    const int readsBefore = f.power.reads;
    QTRY_VERIFY(f.power.reads > readsBefore);
    const quint16 port = window.endpoint().localPort();

    // Seen when the first widget goes: by then nothing may run any more.
    struct Seen
    {
        bool timersStopped = false, endpointClosed = false;
    } seen;
    const QPointer<RefreshTimer> display = &window.refreshTimer();
    const QPointer<ReportTimer> send = &window.reportTimer();
    const QPointer<UdpEndpoint> endpoint = &window.endpoint();
    connect(controls(window).saveButton, &QObject::destroyed, this, [&] {
        seen.timersStopped = (!display || !display->isEnabled()) && (!send || !send->isEnabled());
        seen.endpointClosed = !endpoint || !endpoint->isOpen();
    });
    window.close();
    QVERIFY(!window.settingsFile()); // released on close
    f.window.reset();
    QVERIFY(seen.timersStopped);
    QVERIFY(seen.endpointClosed);

    // The port is free again, and nothing reads the power any more.
    UdpEndpoint again;
    again.setPort(port);
    again.setOpen(true);
    QCOMPARE(again.localPort(), port);
    const int reads = f.power.reads;
    QTest::qWait(1200);
    QCOMPARE(f.power.reads, reads);
}

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
