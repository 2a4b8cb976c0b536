// Watches programs from outside. CPU time is each thread's own clock (schedstat), in nanoseconds.
// Program and reference take turns, and every ratio is printed as the median of the runs' ratios
// with the lowest and the highest.
//
//   bench_process footprint <seconds> <runs> <sink-port> <program> [reference]
//     Runs each program for the given time and samples its resident memory every 100 ms; a UDP
//     socket on 127.0.0.1:<sink-port> counts the datagrams the program sends there. Peak memory is
//     the kernel's high-water mark; idle memory, CPU and wake-ups (the times a thread was put on a
//     CPU, all threads) are taken over the second half of the run.
//   bench_process startup <runs> <rounds> <program> [reference]
//     Time from exec to the first mapping of a top-level window of that process on the X server
//     in DISPLAY, and to the first frame drawn into it (DAMAGE extension), with the process's CPU
//     time by then (all threads); each round takes the median and the fastest of its runs, after
//     one warm-up run.
//   bench_process stream <rate> <seconds> <runs> <port> <program> [reference]
//     Starts both programs at once, waits until a socket is bound on UDP <port> (the program, as
//     its settings say) and on <port> + 1 (the reference) and both have settled, then sends each a
//     paced stream of <rate> command datagrams a second over the same seconds from 127.0.0.1, and
//     reads the CPU time of all their threads before and after. Prints the CPU time per datagram
//     sent and the datagrams the sockets dropped.
// Programs are started in the folder that holds them, with no arguments, except in stream mode,
// where each gets its port as its one argument (the program ignores it; the reference binds it).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "benchcommon.h"

extern char** environ;

namespace {

pid_t spawn(const std::string& givenProgram, const std::string& argument = std::string())
{
    // The child starts in the program's folder, so a relative path would no longer lead to it.
    const std::string program = std::filesystem::absolute(givenProgram).string();
    const std::string folder = program.substr(0, program.rfind('/'));
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* const argv[] = {const_cast<char*>(program.c_str()),
                          argument.empty() ? nullptr : const_cast<char*>(argument.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    // kill(-1) would reach every process of the user: only a child that was started is stopped.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

long pageKiB()
{
    return sysconf(_SC_PAGESIZE) / 1024;
}

long residentKiB(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * pageKiB();
}

// What the process's threads have run so far, each read from its own clock: the time on a CPU in
// nanoseconds and the times it was put on one (from /proc/<pid>/task/<tid>/schedstat). Clock ticks
// (utime and stime in /proc/<pid>/stat) would count in steps of 10 ms, coarser than the reference's
// whole stream. A thread that ends takes its figures with it; the program's threads outlive the runs.
struct Threads
{
    double cpuSeconds = 0;
    unsigned long long slices = 0; // wake-ups, near enough: each one puts a thread on a CPU
    int count = 0;
};

Threads threads(pid_t pid)
{
    Threads t;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0, waiting = 0, slices = 0;
        if (schedstat >> onCpu >> waiting >> slices) {
            t.cpuSeconds += double(onCpu) / 1e9;
            t.slices += slices;
            ++t.count;
        }
    }
    return t;
}

double cpuSeconds(pid_t pid)
{
    return threads(pid).cpuSeconds;
}

// The median and the spread of a figure over the runs.
struct Spread
{
    double median = 0, low = 0, high = 0;
};

Spread spread(const std::vector<double>& values)
{
    return {quantile(values, 0.5), quantile(values, 0), quantile(values, 1)};
}

// One line of a figure taken in several runs: the program's and the reference's medians, and the
// ratio of each run's pair (taken one right after the other, so both met the same load) as median,
// lowest and highest.
void printRuns(const char* what, const std::vector<double>& program, const std::vector<double>& reference,
               const char* unit)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < program.size() && i < reference.size(); ++i)
        ratios.push_back(reference[i] != 0 ? program[i] / reference[i] : 0.0);
    const Spread p = spread(program), r = spread(reference), q = spread(ratios);
    printRowSpread(what, p.median, r.median, unit, q.median, q.low, q.high, int(ratios.size()));
}

long highWaterKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Footprint
{
    double peakKiB = 0, idleKiB = 0, cpuPercent = 0, cpuStartSeconds = 0, wakeUpsPerSecond = 0;
    long datagrams = 0;
};

Footprint footprint(const std::string& program, double seconds, int sink)
{
    Footprint f;
    char buffer[65536];
    while (recv(sink, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
    const auto start = BenchClock::now();
    const pid_t pid = spawn(program);
    std::vector<double> idle;
    Threads atHalf;
    bool half = false;
    BenchClock::time_point halfTime;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (recv(sink, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ++f.datagrams;
        const double elapsed = microseconds(BenchClock::now() - start) / 1e6;
        if (elapsed >= 2 && f.cpuStartSeconds == 0)
            f.cpuStartSeconds = cpuSeconds(pid); // CPU time of the first two seconds, start-up included
        if (!half && elapsed >= seconds / 2) {
            half = true;
            atHalf = threads(pid);
            halfTime = BenchClock::now();
        }
        if (half)
            idle.push_back(double(residentKiB(pid)));
        if (elapsed >= seconds)
            break;
    }
    const Threads atEnd = threads(pid);
    const double halfSeconds = microseconds(BenchClock::now() - halfTime) / 1e6;
    f.cpuPercent = 100 * (atEnd.cpuSeconds - atHalf.cpuSeconds) / halfSeconds;
    f.wakeUpsPerSecond = double(atEnd.slices - atHalf.slices) / halfSeconds;
    f.peakKiB = double(highWaterKiB(pid));
    f.idleKiB = quantile(idle, 0.5);
    stop(pid);
    return f;
}

// Seconds from spawn to the first MapNotify of a top-level window that belongs to the process, and
// to the first frame drawn into it: the first damage after the mapping that covers at least half of
// the window (the window's content, not a cursor or a single control). -1 where it was not seen.
struct StartTimes
{
    double mapped = -1;
    double drawn = -1;
    double cpuAtFrame = -1; // the process's CPU time by then, its ended threads included
};

// The CPU time of a process, every thread's own clock summed, those that have ended included.
double processCpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

StartTimes startup(Display* display, int damageEvents, const std::string& program)
{
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    XSync(display, True); // drop what is queued
    const auto start = BenchClock::now();
    const pid_t pid = spawn(program);
    StartTimes result;
    Window window = 0;
    long long drawnArea = 0;
    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    const auto seconds = [&start] { return microseconds(BenchClock::now() - start) / 1e6; };
    while (result.drawn < 0 && seconds() < (result.mapped < 0 ? 30 : result.mapped + 5)) {
        if (!XPending(display)) {
            poll(&pfd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            // Watched from its creation: the first frame follows the mapping within a millisecond or
            // two, too soon to start watching once the mapping is seen. A window's damage object goes
            // with the window.
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
            continue;
        }
        if (event.type == damageEvents + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (window == 0 || damage.drawable != window)
                continue;
            drawnArea += static_cast<long long>(damage.area.width) * damage.area.height;
            if (2 * drawnArea >= static_cast<long long>(damage.geometry.width) * damage.geometry.height) {
                result.drawn = seconds();
                result.cpuAtFrame = processCpuSeconds(pid);
            }
            continue;
        }
        if (event.type != MapNotify || event.xmap.event != root || window != 0)
            continue;
        const double mapped = seconds();
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, event.xmap.window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            const long windowPid = *reinterpret_cast<long*>(data);
            XFree(data);
            if (windowPid == pid) {
                result.mapped = mapped;
                window = event.xmap.window;
            }
        }
    }
    stop(pid);
    return result;
}

// The sockets bound on a local UDP port (IPv4 and IPv6), and the datagrams they have dropped so far.
struct PortState
{
    int sockets = 0;
    unsigned long long drops = 0;
};

PortState udpPort(int port)
{
    PortState state;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, field;
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            ++state.sockets;
            std::string last;
            while (fields >> field)
                last = field;
            state.drops += std::stoull(last);
        }
    }
    return state;
}

struct Stream
{
    long long sent = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    unsigned long long drops = 0;
    bool ready = false;
    int threads = 0;
    double microsecondsPerDatagram() const { return sent > 0 ? cpuSeconds * 1e6 / double(sent) : 0; }
};

// Both receivers run at once, each on its own port (the reference on <port> + 1), and take their
// streams from one sender over the same seconds: whatever else the machine does meanwhile weighs
// on both alike, where runs taken in turn gave ratios 0.5 apart on this machine.
std::vector<Stream> stream(const std::vector<std::string>& programs, int port, double rate, double seconds)
{
    std::vector<Stream> s(programs.size());
    std::vector<pid_t> pids;
    const auto portOf = [port](size_t which) { return port + int(which); };
    for (size_t which = 0; which < programs.size(); ++which)
        pids.push_back(spawn(programs[which], std::to_string(portOf(which))));
    const auto stopAll = [&pids] {
        for (const pid_t pid : pids)
            stop(pid);
    };
    const auto deadline = BenchClock::now() + std::chrono::seconds(30);
    for (size_t which = 0; which < programs.size(); ++which) {
        while (udpPort(portOf(which)).sockets == 0 && BenchClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (udpPort(portOf(which)).sockets == 0) {
            stopAll();
            return s;
        }
        s[which].ready = true;
    }
    // Start-up work (the first paint, fonts, the first display refresh) is over before the stream.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<sockaddr_in> to(programs.size());
    std::vector<unsigned long long> dropsBefore;
    std::vector<double> cpuBefore;
    for (size_t which = 0; which < programs.size(); ++which) {
        to[which].sin_family = AF_INET;
        to[which].sin_port = htons(static_cast<uint16_t>(portOf(which)));
        to[which].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        dropsBefore.push_back(udpPort(portOf(which)).drops);
        cpuBefore.push_back(cpuSeconds(pids[which]));
    }
    // A command-shaped text that the default command texts do not match: logged and compared, no
    // display request.
    static const char payload[] = "Tablet_XX";

    const auto start = BenchClock::now();
    const auto period =
        std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(1 / rate));
    const auto total = static_cast<long long>(rate * seconds);
    long long ticks = 0;
    auto next = start;
    while (ticks < total) {
        std::this_thread::sleep_until(next);
        // Behind after a late wake-up: catch up, so that the rate holds on average.
        while (ticks < total && BenchClock::now() >= next) {
            for (size_t which = 0; which < programs.size(); ++which) {
                // Each in turn goes first, so that neither always waits for the other's datagram.
                const size_t k = (which + size_t(ticks)) % programs.size();
                if (::sendto(sender, payload, sizeof payload - 1, 0,
                             reinterpret_cast<const sockaddr*>(&to[k]), sizeof to[k]) >= 0)
                    ++s[k].sent;
            }
            ++ticks;
            next += period;
        }
    }
    const double elapsed = microseconds(BenchClock::now() - start) / 1e6;
    // What the stream left queued is handled and counted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (size_t which = 0; which < programs.size(); ++which) {
        const Threads after = threads(pids[which]);
        s[which].seconds = elapsed;
        s[which].cpuSeconds = after.cpuSeconds - cpuBefore[which];
        s[which].threads = after.count;
        s[which].drops = udpPort(portOf(which)).drops - dropsBefore[which];
    }
    ::close(sender);
    stopAll();
    return s;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_process footprint <seconds> <runs> <sink-port> <program> [reference]\n"
                 "       bench_process startup <runs> <rounds> <program> [reference]\n"
                 "       bench_process stream <rate> <seconds> <runs> <port> <program> [reference]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5)
        return usage();
    const std::string mode = argv[1];
    if (mode == "footprint" && argc >= 6) {
        const double seconds = std::atof(argv[2]);
        const int runs = std::max(1, std::atoi(argv[3]));
        const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[4])));
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(sink, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            return 1;
        }
        const bool withReference = argc > 6;
        std::vector<Footprint> p, r;
        for (int i = 0; i < runs; ++i) {
            p.push_back(footprint(argv[5], seconds, sink));
            if (withReference)
                r.push_back(footprint(argv[6], seconds, sink));
        }
        const auto figure = [](const std::vector<Footprint>& f, double Footprint::*member, double scale) {
            std::vector<double> values;
            for (const Footprint& one : f)
                values.push_back(one.*member * scale);
            return values;
        };
        std::printf(
            "%.0f s each, %d runs; in the last the program sent %ld datagrams to the sink, the reference "
            "%ld\n",
            seconds, runs, p.back().datagrams, withReference ? r.back().datagrams : 0L);
        printRuns("peak resident memory", figure(p, &Footprint::peakKiB, 1.0 / 1024),
                  figure(r, &Footprint::peakKiB, 1.0 / 1024), "MiB");
        printRuns("idle resident memory (median)", figure(p, &Footprint::idleKiB, 1.0 / 1024),
                  figure(r, &Footprint::idleKiB, 1.0 / 1024), "MiB");
        printRuns("CPU time, first 2 s", figure(p, &Footprint::cpuStartSeconds, 1000),
                  figure(r, &Footprint::cpuStartSeconds, 1000), "ms");
        printRuns("CPU while idle (second half)", figure(p, &Footprint::cpuPercent, 1),
                  figure(r, &Footprint::cpuPercent, 1), "%");
        printRuns("wake-ups while idle, all threads", figure(p, &Footprint::wakeUpsPerSecond, 1),
                  figure(r, &Footprint::wakeUpsPerSecond, 1), "1/s");
        return 0;
    }
    if (mode == "startup") {
        const int runs = std::max(1, std::atoi(argv[2]));
        const int rounds = std::max(1, std::atoi(argv[3]));
        const std::string program = argv[4];
        const std::string reference = argc > 5 ? argv[5] : std::string();
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "no X server in DISPLAY\n");
            return 1;
        }
        int damageEvents = 0, damageErrors = 0;
        if (!XDamageQueryExtension(display, &damageEvents, &damageErrors)) {
            std::fprintf(stderr, "the X server has no DAMAGE extension\n");
            return 1;
        }
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        startup(display, damageEvents, program); // warm-up: caches filled
        if (!reference.empty())
            startup(display, damageEvents, reference);
        // Program and reference take turns, so that a load that comes and goes meets both alike.
        std::vector<double> medians[2], fastest[2], frameMedians[2], frameFastest[2], cpuMedians[2];
        size_t seen[2] = {0, 0}, drawn[2] = {0, 0};
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> times[2], frames[2], cpu[2];
            for (int i = 0; i < runs; ++i) {
                for (int which = 0; which < (reference.empty() ? 1 : 2); ++which) {
                    const StartTimes t = startup(display, damageEvents, which == 0 ? program : reference);
                    if (t.mapped >= 0)
                        times[which].push_back(t.mapped * 1000);
                    if (t.drawn >= 0)
                        frames[which].push_back(t.drawn * 1000);
                    if (t.cpuAtFrame >= 0)
                        cpu[which].push_back(t.cpuAtFrame * 1000);
                }
            }
            for (int which = 0; which < 2; ++which) {
                medians[which].push_back(quantile(times[which], 0.5));
                fastest[which].push_back(quantile(times[which], 0));
                frameMedians[which].push_back(quantile(frames[which], 0.5));
                frameFastest[which].push_back(quantile(frames[which], 0));
                cpuMedians[which].push_back(quantile(cpu[which], 0.5));
                seen[which] += times[which].size();
                drawn[which] += frames[which].size();
            }
        }
        std::printf(
            "%d rounds of %d runs each after a warm-up, taking turns; %zu and %zu windows seen, %zu and "
            "%zu first frames\n",
            rounds, runs, seen[0], seen[1], drawn[0], drawn[1]);
        printRuns("exec to first window, median", medians[0], medians[1], "ms");
        printRuns("exec to first window, fastest", fastest[0], fastest[1], "ms");
        printRuns("exec to first frame, median", frameMedians[0], frameMedians[1], "ms");
        printRuns("exec to first frame, fastest", frameFastest[0], frameFastest[1], "ms");
        printRuns("CPU time to first frame, median", cpuMedians[0], cpuMedians[1], "ms");
        XCloseDisplay(display);
        return 0;
    }
    if (mode == "stream" && argc >= 7) {
        const double rate = std::atof(argv[2]);
        const double seconds = std::atof(argv[3]);
        const int runs = std::max(1, std::atoi(argv[4]));
        const int port = std::atoi(argv[5]);
        const bool withReference = argc > 7;
        std::vector<double> perDatagram[2], load[2], threadCount[2];
        unsigned long long drops[2] = {0, 0};
        long long sent[2] = {0, 0};
        std::vector<std::string> programs{argv[6]};
        if (withReference)
            programs.emplace_back(argv[7]);
        for (int i = 0; i < runs; ++i) {
            const std::vector<Stream> both = stream(programs, port, rate, seconds);
            for (size_t which = 0; which < both.size(); ++which) {
                const Stream& s = both[which];
                if (!s.ready) {
                    std::fprintf(stderr, "nothing bound UDP port %d\n", port + int(which));
                    return 1;
                }
                perDatagram[which].push_back(s.microsecondsPerDatagram());
                load[which].push_back(100 * s.cpuSeconds / s.seconds);
                threadCount[which].push_back(s.threads);
                drops[which] += s.drops;
                sent[which] += s.sent;
            }
        }
        std::printf("%.0f datagrams/s for %.0f s, %d runs, both at once; CPU time of every thread; the "
                    "program took %lld (%llu dropped) with %.0f threads, the reference %lld (%llu dropped)\n",
                    rate, seconds, runs, sent[0], drops[0], quantile(threadCount[0], 0.5), sent[1], drops[1]);
        printRuns("CPU time per datagram, stream", perDatagram[0], perDatagram[1], "us");
        printRuns("CPU load during the stream", load[0], load[1], "%");
        return 0;
    }
    return usage();
}
