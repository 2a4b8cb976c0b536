// Latency from a command datagram's send to the display request: another thread sends
// "Tablet_ON" to the window's port and waits for the request, one command at a time with a gap
// between them, so that the window is idle when each one arrives. Reference: the same send to a
// plain socket whose thread waits in a blocking recvfrom (one way through loopback).
// Then the same commands amid a steady stream of other texts (2000 a second), which the window reads
// by a clock: a command must still reach the display within one frame (16.7 ms at 60 Hz).
//   bench_latency [samples] [runs]
#include <QApplication>
#include <QEventLoop>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "benchcommon.h"
#include "fakeservices.h"
#include "udpendpoint.h"

namespace {

constexpr auto gap = std::chrono::milliseconds(2);

// Stamps each display request.
class StampingMonitor final : public DisplayPowerControl
{
public:
    void setPower(DisplayPower) override
    {
        stamp.store(BenchClock::now().time_since_epoch().count());
        count.fetch_add(1);
    }
    QString backend() const override { return QStringLiteral("stamping"); }
    std::atomic<BenchClock::rep> stamp{0};
    std::atomic<int> count{0};
};

int loopbackSender()
{
    return ::socket(AF_INET, SOCK_DGRAM, 0);
}

void sendTo(int s, quint16 port, const char* text)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, text, strlen(text), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Waits for the counter to pass `seen`, for a second at most; false on timeout.
bool awaitCount(const std::atomic<int>& count, int seen)
{
    const auto end = BenchClock::now() + std::chrono::seconds(1);
    while (count.load() <= seen) {
        if (BenchClock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<double> program(int samples, int streamRate = 0)
{
    StampingMonitor monitor;
    FakePower power;
    FakeBoxes boxes;
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("vindrel.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=0\n");
    }
    MainWindow::Services services;
    services.display = &monitor;
    services.power = &power;
    services.boxes = &boxes;
    services.exePath = dir.filePath(QStringLiteral("Vindrel"));
    services.settingsPath = dir.filePath(QStringLiteral("vindrel.ini"));
    MainWindow window(services);
    window.show();
    const quint16 port = window.endpoint().localPort();

    std::vector<double> latencies;
    std::atomic<bool> done{false};
    // The window's thread waits in its event loop, as the program's does, until the sender is done.
    QEventLoop loop;
    std::thread stream([&] {
        if (streamRate <= 0)
            return;
        const int s = loopbackSender();
        const auto period = std::chrono::nanoseconds(1000000000 / streamRate);
        auto next = BenchClock::now();
        while (!done) {
            std::this_thread::sleep_until(next);
            next += period;
            sendTo(s, port, "Tablet_XX");
        }
        ::close(s);
    });
    std::thread sender([&] {
        const int s = loopbackSender();
        // Amid a stream the window reads by a clock: a fixed gap after each answer would send every
        // command at the same point of the clock's period. A varying gap spreads them over it.
        unsigned spread = 12345;
        for (int i = 0; i < samples; ++i) {
            spread = spread * 1103515245u + 12345u;
            std::this_thread::sleep_for(streamRate > 0 ? gap + std::chrono::microseconds(spread % 10000)
                                                       : gap);
            const int seen = monitor.count.load();
            const auto sent = BenchClock::now();
            sendTo(s, port, "Tablet_ON");
            if (!awaitCount(monitor.count, seen))
                continue; // lost: not counted
            latencies.push_back(
                microseconds(BenchClock::duration(monitor.stamp.load()) - sent.time_since_epoch()));
        }
        ::close(s);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    sender.join();
    stream.join();
    return latencies;
}

std::vector<double> reference(int samples)
{
    const int r = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(r, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(r, reinterpret_cast<sockaddr*>(&local), &length);
    const quint16 port = ntohs(local.sin_port);

    std::atomic<BenchClock::rep> stamp{0};
    std::atomic<int> count{0};
    std::thread receiver([&] {
        char buffer[UdpEndpoint::BufferSize + 1];
        for (int i = 0; i < samples; ++i) {
            if (recv(r, buffer, sizeof buffer, 0) < 0)
                break;
            stamp.store(BenchClock::now().time_since_epoch().count());
            count.fetch_add(1);
        }
    });
    std::vector<double> latencies;
    const int s = loopbackSender();
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(gap);
        const int seen = count.load();
        const auto sent = BenchClock::now();
        sendTo(s, port, "Tablet_ON");
        if (!awaitCount(count, seen))
            continue;
        latencies.push_back(microseconds(BenchClock::duration(stamp.load()) - sent.time_since_epoch()));
    }
    ::shutdown(r, SHUT_RDWR);
    receiver.join();
    ::close(r);
    ::close(s);
    return latencies;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    std::vector<double> medians[2], p99s[2], streamMedians, streamP99s, streamSlowest;
    size_t answered[3] = {0, 0, 0};
    for (int i = 0; i < runs; ++i) {
        const std::vector<double> p = program(samples);
        const std::vector<double> r = reference(samples);
        const std::vector<double> s = program(samples, 2000);
        if (p.empty() || r.empty() || s.empty())
            benchFailed("run %d: no command answered (%zu by the idle window, %zu by the bare receiver, %zu "
                        "amid the stream)",
                        i + 1, p.size(), r.size(), s.size());
        medians[0].push_back(median(p));
        medians[1].push_back(median(r));
        p99s[0].push_back(quantile(p, 0.99));
        p99s[1].push_back(quantile(r, 0.99));
        streamMedians.push_back(median(s));
        streamP99s.push_back(quantile(s, 0.99));
        streamSlowest.push_back(quantile(s, 1));
        answered[0] += p.size();
        answered[1] += r.size();
        answered[2] += s.size();
    }
    std::printf("%d commands a run, one at a time, %lld ms apart, %d runs; %zu, %zu and %zu (amid a stream) "
                "answered\n",
                samples, static_cast<long long>(gap.count()), runs, answered[0], answered[1], answered[2]);
    printRuns("send to display request, median", medians[0], medians[1], "us");
    printRuns("send to display request, p99", p99s[0], p99s[1], "us");
    std::printf(
        "amid a 2000/s stream: median %.0f us, p99 %.0f us, slowest %.0f us (worst run; goal: one frame, "
        "16667 us)\n",
        quantile(streamMedians, 1), quantile(streamP99s, 1), quantile(streamSlowest, 1));
    return 0;
}
