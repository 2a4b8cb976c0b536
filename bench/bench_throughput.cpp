// Datagrams handled per second under a flood: the window's endpoint and read handler (with the
// fake display and battery) against a plain blocking recvfrom loop, on a bare socket (the system's
// default receive buffer) and on one set up as the endpoint sets up its own (the buffer it asks
// for). All three are flooded by the same sender processes for the same time, in turns, several
// runs. Two senders by default, a flood from two hosts; where two cannot outrun the receivers (many
// fast cores), the figure measures the senders, and three or four show what faster ones would do.
// While the window is flooded, another thread clicks its "Monitor ON" button ten times a second
// (a press and a release queued to the window's thread, as input from the display server arrives)
// and the time to the click's handler is taken. The receiving thread's own CPU time gives what a
// datagram costs it under the flood.
//   bench_throughput <udpflood> [seconds] [runs] [senders]
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <thread>

#include <time.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "benchcommon.h"
#include "fakeservices.h"
#include "udpendpoint.h"

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Result
{
    long long handled = 0;
    long long sent = 0;
    double seconds = 0;          // from the first datagram handled to the last
    double cpuSeconds = 0;       // the receiving thread's own CPU time meanwhile
    std::vector<double> clickMs; // from each click's posting to its handler
    double perSecond() const { return seconds > 0 ? double(handled) / seconds : 0; }
    double cpuMicroseconds() const { return handled > 0 ? cpuSeconds * 1e6 / double(handled) : 0; }
};

long long sentBy(QProcess& flood)
{
    const QList<QByteArray> lines = flood.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("sent "))
            return line.mid(5).toLongLong();
    return -1;
}

// What all the senders sent; -1 where one of them did not say.
long long sentByAll(const std::vector<std::unique_ptr<QProcess>>& flood)
{
    long long sent = 0;
    for (const auto& process : flood) {
        const long long one = sentBy(*process);
        if (one < 0)
            return -1;
        sent += one;
    }
    return sent;
}

QStringList floodArgs(quint16 port, const QString& seconds)
{
    return {QString::number(port), seconds, QStringLiteral("100000000"), QStringLiteral("Tablet_XX")};
}

Result program(const QString& udpflood, const QString& seconds, int floods)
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

    auto* const button = window.findChild<QPushButton*>(QStringLiteral("displayOnButton"));
    // The posting time of the click being delivered, set on the window's thread by the click's own
    // queued call: clicks queued behind a stall are each measured from their own posting.
    BenchClock::time_point clickPosted;
    QObject::connect(button, &QPushButton::clicked, &window,
                     [&] { r.clickMs.push_back(microseconds(BenchClock::now() - clickPosted) / 1000); });

    std::vector<std::unique_ptr<QProcess>> flood;
    int running = floods;
    QEventLoop loop;
    for (int i = 0; i < floods; ++i) {
        flood.push_back(std::make_unique<QProcess>());
        QObject::connect(flood.back().get(), &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        flood.back()->start(udpflood, floodArgs(window.endpoint().localPort(), seconds));
        flood.back()->waitForStarted();
    }
    std::atomic<bool> flooding{true};
    const QPointF centre(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(centre);
    std::thread clicker([&] {
        while (flooding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!flooding)
                break;
            const auto posted = BenchClock::now();
            // The events are made on the window's thread (a pointing device is looked up for them),
            // delivered through its event queue, where input from the display server comes in.
            QMetaObject::invokeMethod(
                button,
                [button, centre, global, posted, &clickPosted] {
                    clickPosted = posted;
                    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, global, Qt::LeftButton,
                                      Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(button, &press);
                    QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, global, Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(button, &release);
                },
                Qt::QueuedConnection);
        }
    });
    const double cpuBefore = threadCpuSeconds();
    loop.exec();
    r.cpuSeconds = threadCpuSeconds() - cpuBefore;
    flooding = false;
    clicker.join();
    // What is still in the socket's buffer is handled too.
    long long before = -1;
    while (before != r.handled) {
        before = r.handled;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    r.sent = sentByAll(flood);
    r.seconds = microseconds(last - first) / 1e6;
    return r;
}

Result reference(const QString& udpflood, const QString& seconds, int floods, ReceiveBuffer receiveBuffer)
{
    const int s = referenceSocket(0, receiveBuffer);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    timeval timeout{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::vector<std::unique_ptr<QProcess>> flood;
    for (int i = 0; i < floods; ++i) {
        flood.push_back(std::make_unique<QProcess>());
        flood.back()->start(udpflood, floodArgs(ntohs(local.sin_port), seconds));
        flood.back()->waitForStarted();
    }
    const auto allEnded = [&flood] {
        for (const auto& process : flood)
            if (process->state() != QProcess::NotRunning && !process->waitForFinished(0))
                return false;
        return true;
    };
    Result r;
    BenchClock::time_point first, last;
    char buffer[UdpEndpoint::BufferSize + 1];
    const double cpuBefore = threadCpuSeconds();
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(s, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (allEnded())
                break;
            continue;
        }
        last = BenchClock::now();
        if (r.handled++ == 0)
            first = last;
    }
    r.cpuSeconds = threadCpuSeconds() - cpuBefore;
    ::close(s);
    for (const auto& process : flood)
        process->waitForFinished();
    r.sent = sentByAll(flood);
    r.seconds = microseconds(last - first) / 1e6;
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_throughput <udpflood> [seconds] [runs] [senders]\n");
        return 2;
    }
    const QString udpflood = QString::fromLocal8Bit(argv[1]);
    const QString seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("3");
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int floods = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;

    std::vector<double> program, bare, same, clicks, programCpu, bareCpu;
    std::printf("flood of %s s from %d processes, 9-byte datagrams to 127.0.0.1, %d runs taking turns\n",
                qPrintable(seconds), floods, runs);
    for (int i = 0; i < runs; ++i) {
        const Result p = ::program(udpflood, seconds, floods);
        const Result b = ::reference(udpflood, seconds, floods, ReceiveBuffer::System);
        const Result r = ::reference(udpflood, seconds, floods, ReceiveBuffer::Program);
        std::printf(
            "  run %d: program %lld of %lld sent handled in %.2f s (%.2f s CPU, %.2f us each), %zu "
            "clicks answered;\n"
            "    bare loop, system's buffer: %lld of %lld received in %.2f s (%.2f s CPU, %.2f us each);\n"
            "    bare loop, the program's buffer: %lld of %lld received in %.2f s (%.2f s CPU, %.2f us "
            "each)\n",
            i + 1, p.handled, p.sent, p.seconds, p.cpuSeconds, p.cpuMicroseconds(), p.clickMs.size(),
            b.handled, b.sent, b.seconds, b.cpuSeconds, b.cpuMicroseconds(), r.handled, r.sent, r.seconds,
            r.cpuSeconds, r.cpuMicroseconds());
        // A receiver that handled nothing, or a sender that did not say what it sent, gives no figure.
        const struct
        {
            const char* what;
            const Result& result;
        } receivers[] = {{"the program", p},
                         {"the bare loop, system's buffer", b},
                         {"the bare loop, the program's buffer", r}};
        for (const auto& receiver : receivers) {
            if (receiver.result.handled < 2 || receiver.result.seconds <= 0)
                benchFailed("run %d: %s handled %lld datagrams of the flood", i + 1, receiver.what,
                            receiver.result.handled);
            if (receiver.result.sent < 0)
                benchFailed("run %d: a flood sender to %s did not say what it sent", i + 1, receiver.what);
        }
        if (p.clickMs.empty())
            benchFailed("run %d: no click was answered under the flood", i + 1);
        program.push_back(p.perSecond());
        bare.push_back(b.perSecond());
        same.push_back(r.perSecond());
        clicks.insert(clicks.end(), p.clickMs.begin(), p.clickMs.end());
        programCpu.push_back(p.cpuMicroseconds());
        bareCpu.push_back(b.cpuMicroseconds());
    }
    printRuns("datagrams handled per second", program, bare, "1/s");
    printRuns("same, the program's buffer", program, same, "1/s");
    printRuns("CPU per datagram under the flood", programCpu, bareCpu, "us");
    std::printf(
        "click to its handler under the flood: %zu clicks, median %.1f ms, slowest %.1f ms (goal: 200 ms)\n",
        clicks.size(), median(clicks), quantile(clicks, 1));
    return 0;
}
