// Datagrams handled per second under a flood: the window's endpoint and read handler (with the
// fake display and battery) against a plain blocking recvfrom loop on a socket set up the same way.
// Both are flooded by the same sender process for the same time.
//   bench_throughput <udpflood> [seconds]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "benchcommon.h"
#include "fakeservices.h"
#include "udpendpoint.h"

namespace {

struct Result
{
    long long handled = 0;
    long long sent = 0;
    double seconds = 0; // from the first datagram handled to the last
    double perSecond() const { return seconds > 0 ? double(handled) / seconds : 0; }
};

long long sentBy(QProcess& flood)
{
    const QList<QByteArray> lines = flood.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("sent "))
            return line.mid(5).toLongLong();
    return -1;
}

QStringList floodArgs(quint16 port, const QString& seconds)
{
    return {QString::number(port), seconds, QStringLiteral("100000000"), QStringLiteral("Tablet_XX")};
}

Result program(const QString& udpflood, const QString& seconds)
{
    WindowFixture f;
    f.writeIni("[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=0\n");
    MainWindow& window = f.create();
    window.show();
    Result r;
    BenchClock::time_point first, last;
    QObject::connect(&window.endpoint(), &UdpEndpoint::datagramReceived, &window, [&] {
        last = BenchClock::now();
        if (r.handled++ == 0)
            first = last;
    });
    QProcess flood;
    flood.start(udpflood, floodArgs(window.endpoint().localPort(), seconds));
    flood.waitForStarted();
    QEventLoop loop;
    QObject::connect(&flood, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // What is still in the socket's buffer is handled too.
    long long before = -1;
    while (before != r.handled) {
        before = r.handled;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    r.sent = sentBy(flood);
    r.seconds = microseconds(last - first) / 1e6;
    return r;
}

Result reference(const QString& udpflood, const QString& seconds)
{
    const int s = referenceSocket(0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    timeval timeout{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    QProcess flood;
    flood.start(udpflood, floodArgs(ntohs(local.sin_port), seconds));
    flood.waitForStarted();
    Result r;
    BenchClock::time_point first, last;
    char buffer[UdpEndpoint::BufferSize + 1];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(s, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (flood.state() == QProcess::NotRunning || flood.waitForFinished(0))
                break;
            continue;
        }
        last = BenchClock::now();
        if (r.handled++ == 0)
            first = last;
    }
    flood.waitForFinished();
    ::close(s);
    r.sent = sentBy(flood);
    r.seconds = microseconds(last - first) / 1e6;
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_throughput <udpflood> [seconds]\n");
        return 2;
    }
    const QString udpflood = QString::fromLocal8Bit(argv[1]);
    const QString seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("3");

    const Result p = program(udpflood, seconds);
    const Result r = reference(udpflood, seconds);
    std::printf("flood of %s s from another process, 9-byte datagrams to 127.0.0.1\n", qPrintable(seconds));
    std::printf("  program:   %lld of %lld sent handled in %.2f s\n", p.handled, p.sent, p.seconds);
    std::printf("  reference: %lld of %lld sent received in %.2f s\n", r.handled, r.sent, r.seconds);
    printRow("datagrams handled per second", p.perSecond(), r.perSecond(), "1/s");
    return 0;
}
