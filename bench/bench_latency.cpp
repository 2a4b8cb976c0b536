// Latency from a command datagram's send to the display request: another thread sends
// "Tablet_ON" to the window's port and waits for the request, one command at a time with a gap
// between them, so that the window is idle when each one arrives. Reference: the same send to a
// plain socket whose thread waits in a blocking recvfrom (one way through loopback).
//   bench_latency [samples]
#include <QApplication>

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

std::vector<double> program(int samples)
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
    std::thread sender([&] {
        const int s = loopbackSender();
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(gap);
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
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    sender.join();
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

    const std::vector<double> p = program(samples);
    const std::vector<double> r = reference(samples);
    std::printf("%d commands, one at a time, %lld ms apart; %zu and %zu answered\n", samples,
                static_cast<long long>(gap.count()), p.size(), r.size());
    printRow("send to display request, median", quantile(p, 0.5), quantile(r, 0.5), "us");
    printRow("send to display request, p99", quantile(p, 0.99), quantile(r, 0.99), "us");
    return 0;
}
