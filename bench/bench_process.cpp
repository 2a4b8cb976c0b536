// Watches programs from outside.
//
//   bench_process footprint <seconds> <sink-port> <program> [reference]
//     Runs each program for the given time and samples its resident memory and CPU time from
//     /proc every 100 ms; a UDP socket on 127.0.0.1:<sink-port> counts the datagrams the program
//     sends there. Peak memory is the kernel's high-water mark; idle memory and CPU are taken
//     over the second half of the run.
//   bench_process startup <runs> <program> [reference]
//     Time from exec to the first mapping of a top-level window of that process on the X server
//     in DISPLAY, the median and the fastest of the runs after one warm-up run.
//   bench_process stream <rate> <seconds> <port> <program> [reference]
//     Starts each program, waits until a socket is bound on UDP <port> and the program has settled,
//     then sends it a paced stream of <rate> command datagrams a second for the given time from
//     127.0.0.1, and reads its CPU time (all threads, from /proc) before and after. Prints the CPU
//     time per datagram sent and the datagrams the socket dropped.
// Programs are started in the folder that holds them, with no arguments, except in stream mode,
// where each gets the port as its one argument (the program ignores it; the reference binds it).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// utime + stime in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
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
    double peakKiB = 0, idleKiB = 0, cpuPercent = 0, cpuStartSeconds = 0;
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
    double cpuHalf = 0;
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
            cpuHalf = cpuSeconds(pid);
            halfTime = BenchClock::now();
        }
        if (half)
            idle.push_back(double(residentKiB(pid)));
        if (elapsed >= seconds)
            break;
    }
    f.cpuPercent = 100 * (cpuSeconds(pid) - cpuHalf) / (microseconds(BenchClock::now() - halfTime) / 1e6);
    f.peakKiB = double(highWaterKiB(pid));
    f.idleKiB = quantile(idle, 0.5);
    stop(pid);
    return f;
}

// Seconds from spawn to the first MapNotify of a top-level window that belongs to the process.
double startup(Display* display, const std::string& program)
{
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    XSync(display, True); // drop what is queued
    const auto start = BenchClock::now();
    const pid_t pid = spawn(program);
    double result = -1;
    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    while (result < 0 && microseconds(BenchClock::now() - start) < 30e6) {
        if (!XPending(display)) {
            poll(&pfd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.event != root)
            continue;
        const auto mapped = BenchClock::now();
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, event.xmap.window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            const long windowPid = *reinterpret_cast<long*>(data);
            XFree(data);
            if (windowPid == pid)
                result = microseconds(mapped - start) / 1e6;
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
    double microsecondsPerDatagram() const { return sent > 0 ? cpuSeconds * 1e6 / double(sent) : 0; }
};

Stream stream(const std::string& program, int port, double rate, double seconds)
{
    Stream s;
    const pid_t pid = spawn(program, std::to_string(port));
    const auto deadline = BenchClock::now() + std::chrono::seconds(30);
    while (udpPort(port).sockets == 0 && BenchClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (udpPort(port).sockets == 0) {
        stop(pid);
        return s;
    }
    s.ready = true;
    // Start-up work (the first paint, fonts, the first display refresh) is over before the stream.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A command-shaped text that the default command texts do not match: logged and compared, no
    // display request.
    static const char payload[] = "Tablet_XX";

    const unsigned long long dropsBefore = udpPort(port).drops;
    const double cpuBefore = cpuSeconds(pid);
    const auto start = BenchClock::now();
    const auto period =
        std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(1 / rate));
    const auto total = static_cast<long long>(rate * seconds);
    auto next = start;
    while (s.sent < total) {
        std::this_thread::sleep_until(next);
        // Behind after a late wake-up: catch up, so that the rate holds on average.
        while (s.sent < total && BenchClock::now() >= next) {
            if (::sendto(sender, payload, sizeof payload - 1, 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to) >= 0)
                ++s.sent;
            next += period;
        }
    }
    s.seconds = microseconds(BenchClock::now() - start) / 1e6;
    // What the stream left queued is handled and counted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.cpuSeconds = cpuSeconds(pid) - cpuBefore;
    s.drops = udpPort(port).drops - dropsBefore;
    ::close(sender);
    stop(pid);
    return s;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_process footprint <seconds> <sink-port> <program> [reference]\n"
                         "       bench_process startup <runs> <program> [reference]\n"
                         "       bench_process stream <rate> <seconds> <port> <program> [reference]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    if (mode == "footprint" && argc >= 5) {
        const double seconds = std::atof(argv[2]);
        const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[3])));
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(sink, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            return 1;
        }
        const Footprint p = footprint(argv[4], seconds, sink);
        const Footprint r = argc > 5 ? footprint(argv[5], seconds, sink) : Footprint{};
        std::printf("%.0f s each; the program sent %ld datagrams to the sink, the reference %ld\n", seconds,
                    p.datagrams, r.datagrams);
        printRow("peak resident memory", p.peakKiB / 1024, r.peakKiB / 1024, "MiB");
        printRow("idle resident memory (median)", p.idleKiB / 1024, r.idleKiB / 1024, "MiB");
        printRow("CPU time, first 2 s", p.cpuStartSeconds * 1000, r.cpuStartSeconds * 1000, "ms");
        printRow("CPU while idle (second half)", p.cpuPercent, r.cpuPercent, "%");
        return 0;
    }
    if (mode == "startup") {
        const int runs = std::max(1, std::atoi(argv[2]));
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "no X server in DISPLAY\n");
            return 1;
        }
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        const auto measure = [&](const std::string& program) {
            startup(display, program); // warm-up: caches filled
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                const double t = startup(display, program);
                if (t >= 0)
                    times.push_back(t * 1000);
            }
            return times;
        };
        const std::vector<double> p = measure(argv[3]);
        const std::vector<double> r = argc > 4 ? measure(argv[4]) : std::vector<double>{};
        std::printf("%d runs each after a warm-up; %zu and %zu windows seen\n", runs, p.size(), r.size());
        printRow("exec to first window, median", quantile(p, 0.5), quantile(r, 0.5), "ms");
        printRow("exec to first window, fastest", quantile(p, 0), quantile(r, 0), "ms");
        XCloseDisplay(display);
        return 0;
    }
    if (mode == "stream" && argc >= 6) {
        const double rate = std::atof(argv[2]);
        const double seconds = std::atof(argv[3]);
        const int port = std::atoi(argv[4]);
        const Stream p = stream(argv[5], port, rate, seconds);
        const Stream r = argc > 6 ? stream(argv[6], port, rate, seconds) : Stream{};
        if (!p.ready || (argc > 6 && !r.ready)) {
            std::fprintf(stderr, "nothing bound UDP port %d\n", port);
            return 1;
        }
        std::printf("%.0f datagrams/s for %.0f s each; the program took %lld in %.2f s (%llu dropped), "
                    "the reference %lld in %.2f s (%llu dropped)\n",
                    rate, seconds, p.sent, p.seconds, p.drops, r.sent, r.seconds, r.drops);
        printRow("CPU time per datagram, stream", p.microsecondsPerDatagram(), r.microsecondsPerDatagram(),
                 "us");
        printRow("CPU load during the stream", 100 * p.cpuSeconds / p.seconds,
                 r.seconds > 0 ? 100 * r.cpuSeconds / r.seconds : 0, "%");
        return 0;
    }
    return usage();
}
