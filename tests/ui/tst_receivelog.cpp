// The receive log and the commands under a stream of datagrams: the endpoint reads a stream in
// batches and the log shows it a few times a second, and none of that may change what is handled,
// logged and shown. Real sockets on loopback, the real window.
#include <QApplication>
#include <QListView>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "datagramtext.h"
#include "fakeservices.h"
#include "plainsocket.h"
#include "udpendpoint.h"

namespace {

QString strftimeText(const char* format, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[128];
    return QString::fromLocal8Bit(buffer, qsizetype(std::strftime(buffer, sizeof buffer, format, &local)));
}

// What the log's view shows, row by row, as a screen reader reads it too.
QStringList shownLines(const QListView& view)
{
    QStringList lines;
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(); ++row)
        lines << model->data(model->index(row, 0), Qt::DisplayRole).toString();
    return lines;
}

} // namespace

class TestReceiveLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void streamEndsAsLineByLine_data();
    void streamEndsAsLineByLine();
    void commandsInAStreamKeepTheirOrder();
    void lineCarriesTheClockOfItsSecond();
    void lineFollowsTheTimeZone();

private:
    // The window, receiving on a port of the system's choice, and a sender of the Miniserver's.
    std::unique_ptr<WindowFixture> m_fixture;
    MainWindow* m_window = nullptr;
    QListView* m_view = nullptr;
    quint16 m_port = 0;

    // Sends the texts at `perSecond` from a thread of its own, as a sender on the network would,
    // while the window goes on serving its event loop; returns once every one is handled.
    void stream(const QList<QByteArray>& texts, int perSecond, int* handled);
};

void TestReceiveLog::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->writeIni("[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=0\n");
    m_window = &m_fixture->create();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_view = m_window->findChild<QListView*>(QStringLiteral("receiveLog"));
    QVERIFY(m_view);
    m_port = m_window->endpoint().localPort(0);
    QVERIFY(m_port != 0);
}

void TestReceiveLog::cleanup()
{
    m_fixture.reset();
}

void TestReceiveLog::stream(const QList<QByteArray>& texts, int perSecond, int* handled)
{
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        PlainSocket socket(AF_INET);
        const auto period = std::chrono::microseconds(1000000 / perSecond);
        auto next = std::chrono::steady_clock::now();
        for (const QByteArray& text : texts) {
            std::this_thread::sleep_until(next);
            next += period;
            socket.sendTo(text, loopback4, m_port);
        }
        sent = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(sent, 60000);
    sender.join();
    QTRY_COMPARE_WITH_TIMEOUT(*handled, int(texts.size()), 10000);
}

// However fast the datagrams come, the log ends up as if each had been added on its own: the last
// ((n - 1) mod 11) + 1 lines, in their order, and the view shows exactly those.
void TestReceiveLog::streamEndsAsLineByLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perSecond");
    QTest::addRow("one") << 1 << 1000;
    QTest::addRow("eleven, a full log") << 11 << 1000;
    QTest::addRow("twelve, cleared once") << 12 << 1000;
    // Few enough that the socket's buffer holds them all even when the window falls behind.
    QTest::addRow("a stream of 1000 at 2000/s") << 1000 << 2000;
    QTest::addRow("a flood of 151 at 8000/s") << 151 << 8000;
}

void TestReceiveLog::streamEndsAsLineByLine()
{
    QFETCH(int, count);
    QFETCH(int, perSecond);
    int handled = 0;
    QStringList handledTexts;
    connect(&m_window->endpoint(), &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        ++handled;
        handledTexts << QString::fromLatin1(data);
    });
    QList<QByteArray> texts;
    for (int i = 0; i < count; ++i)
        texts << "line " + QByteArray::number(i);
    stream(texts, perSecond, &handled);

    // Every datagram handled, in the order sent.
    QStringList expectedHandled;
    for (const QByteArray& text : std::as_const(texts))
        expectedHandled << QString::fromLatin1(text);
    QCOMPARE(handledTexts, expectedHandled);

    const int kept = (count - 1) % 11 + 1;
    QStringList expectedEnds;
    for (int i = count - kept; i < count; ++i)
        expectedEnds << QStringLiteral(" : line %1").arg(i);
    const auto ends = [](const QStringList& lines) {
        QStringList tails;
        for (const QString& line : lines)
            tails << line.mid(line.indexOf(QStringLiteral(" : ")));
        return tails;
    };
    // The view may take a frame or two to catch up; then it shows what the log holds.
    QTRY_COMPARE(ends(shownLines(*m_view)), expectedEnds);
    QCOMPARE(m_window->lastCommandText(), QStringLiteral("line %1").arg(count - 1));
}

// Commands amid a stream of other texts: each one switches the display, in the order sent, none
// lost and none twice.
void TestReceiveLog::commandsInAStreamKeepTheirOrder()
{
    int handled = 0;
    connect(&m_window->endpoint(), &UdpEndpoint::datagramReceived, this, [&handled] { ++handled; });
    const QByteArray commands[] = {"Tablet_ON", "Tablet_OFF", "Tablet_STBY"};
    const DisplayPower powers[] = {DisplayPower::On, DisplayPower::Off, DisplayPower::Standby};
    QList<QByteArray> texts;
    QList<DisplayPower> expected;
    for (int i = 0; i < 1200; ++i) {
        if (i % 37 == 5) {
            // Every now and then two come back to back, so that they share a read.
            for (int k = 0; k < (i % 74 == 5 ? 2 : 1); ++k) {
                const int which = int(expected.size() % 3);
                texts << commands[which];
                expected << powers[which];
            }
        } else {
            texts << "Tablet_XX " + QByteArray::number(i);
        }
    }
    stream(texts, 2000, &handled);
    QCOMPARE(m_fixture->display.requests, expected);
}

// A log line's date and time are the C library's %x and %X of the second it was made in, also when
// the same second has made lines before and when a new second begins between two lines.
void TestReceiveLog::lineCarriesTheClockOfItsSecond()
{
    const auto check = [](const QString& text) {
        const std::time_t before = std::time(nullptr);
        const QString line = receiveLogLine(text);
        const std::time_t after = std::time(nullptr);
        QStringList candidates;
        for (std::time_t t = before; t <= after; ++t)
            candidates << strftimeText("%x", t) + u' ' + strftimeText("%X", t) + QStringLiteral(" : ") + text;
        QVERIFY2(candidates.contains(line),
                 qPrintable(line + QStringLiteral(" / ") + candidates.join(QStringLiteral(" | "))));
    };
    check(QStringLiteral("first"));
    check(QStringLiteral("same second"));
    const std::time_t start = std::time(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(std::time(nullptr) != start, 3000);
    check(QString(QChar(0)) + QStringLiteral("next second"));
    check(QString());
}

// The system's time zone may change while the program runs (a tablet taken abroad, a user who sets
// it): the lines of the next second show the new local time.
void TestReceiveLog::lineFollowsTheTimeZone()
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        hadZone ? qputenv("TZ", zone) : qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", "UTC0");
    (void)receiveLogLine(QStringLiteral("before")); // the zone is in use
    qputenv("TZ", "XYZ-5");                         // five hours ahead of UTC, no summer time
    const std::time_t start = std::time(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(std::time(nullptr) != start, 3000);

    const std::time_t before = std::time(nullptr);
    const QString line = receiveLogLine(QStringLiteral("after"));
    const std::time_t after = std::time(nullptr);
    QStringList candidates;
    for (std::time_t t = before; t <= after; ++t) {
        // Worked out here without the C library's zone, which the line's own formatting shares.
        const std::time_t shifted = t + 5 * 3600;
        std::tm there{};
        gmtime_r(&shifted, &there);
        char date[64], time[64];
        std::strftime(date, sizeof date, "%x", &there);
        std::strftime(time, sizeof time, "%X", &there);
        candidates << QString::fromLocal8Bit(date) + u' ' + QString::fromLocal8Bit(time) +
                          QStringLiteral(" : after");
    }
    QVERIFY2(candidates.contains(line),
             qPrintable(line + QStringLiteral(" / ") + candidates.join(QStringLiteral(" | "))));
}

QTEST_MAIN(TestReceiveLog)
#include "tst_receivelog.moc"
