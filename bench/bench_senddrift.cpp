// Drift of the send timer's rhythm over a long run: tick n must start n intervals after the start,
// as an ideal clock would have it, even when the handler keeps the main thread busy for part of
// the interval. Each tick's start is set beside the ideal clock's time for it; the drift is the
// difference. Reference: a single-shot timer re-armed after each handler ends, whose drift grows
// by the handler's time and the timer's lateness at every tick.
// Program and reference run at the same time, each on a thread of its own, so that a long run takes
// the time of one.
//   bench_senddrift [ticks] [interval ms] [busy ms]      (default: 600 ticks of 100 ms, 30 ms busy)
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

#include <cstdio>
#include <cstdlib>

#include "benchcommon.h"
#include "reporttimer.h"

namespace {

void keepBusy(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run
{
    double driftMs = 0;
    std::vector<double> driftsMs; // of each tick, against the ideal clock
    std::vector<double> gapsMs;
};

Run record(int ticks, int interval, int busy, bool sendTimer)
{
    std::vector<BenchClock::time_point> starts;
    QEventLoop done;
    const auto handler = [&] {
        starts.push_back(BenchClock::now());
        keepBusy(busy);
        if (int(starts.size()) == ticks)
            done.quit();
    };
    const auto begin = BenchClock::now();
    ReportTimer send;
    QTimer plain;
    if (sendTimer) {
        send.setHandler(handler);
        send.setInterval(interval);
        send.setEnabled(true);
    } else {
        plain.setSingleShot(true);
        plain.setTimerType(Qt::PreciseTimer);
        QObject::connect(&plain, &QTimer::timeout, [&] {
            handler();
            if (int(starts.size()) < ticks)
                plain.start(interval);
        });
        plain.start(interval);
    }
    done.exec();
    send.setEnabled(false);

    Run run;
    for (size_t i = 0; i < starts.size(); ++i)
        run.driftsMs.push_back(microseconds(starts[i] - begin) / 1000.0 - double(i + 1) * interval);
    run.driftMs = run.driftsMs.back();
    for (size_t i = 1; i < starts.size(); ++i)
        run.gapsMs.push_back(microseconds(starts[i] - starts[i - 1]) / 1000.0);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 600;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 100;
    const int busy = argc > 3 ? std::atoi(argv[3]) : 30;
    Run program, reference;
    const std::unique_ptr<QThread> programThread(
        QThread::create([&] { program = record(ticks, interval, busy, true); }));
    const std::unique_ptr<QThread> referenceThread(
        QThread::create([&] { reference = record(ticks, interval, busy, false); }));
    programThread->start();
    referenceThread->start();
    programThread->wait();
    referenceThread->wait();
    std::printf("%d ticks, interval %d ms, handler busy %d ms; both at once, each on its own thread\n", ticks,
                interval, busy);
    std::printf("%8s %16s %18s %20s\n", "tick", "ideal clock (s)", "program drift (ms)",
                "reference drift (ms)");
    // Ticks 1, 10 and 100, then every hundredth, and the last.
    for (int n = 1; n <= ticks;) {
        std::printf("%8d %16.3f %18.1f %20.1f\n", n, double(n) * interval / 1000.0,
                    program.driftsMs[size_t(n - 1)], reference.driftsMs[size_t(n - 1)]);
        if (n == ticks)
            break;
        n = std::min(ticks, n < 100 ? n * 10 : n + 100);
    }
    printRow("drift of the last tick", program.driftMs, reference.driftMs, "ms");
    printRow("gap between starts, median", median(program.gapsMs), median(reference.gapsMs), "ms");
    printRow("gap between starts, 99th pct", quantile(program.gapsMs, 0.99), quantile(reference.gapsMs, 0.99),
             "ms");
}
