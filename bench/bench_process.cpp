// Watches programs from outside. CPU time is the process's CPU clock (clock_getcpuclockid): every
// thread's own clock, in nanoseconds, those of threads that have ended included. Program and
// reference take turns, and every ratio is printed as the median of the runs' ratios with the lowest
// and the highest. A program that ends before its run is over, or a figure that is not seen, ends
// the benchmark with a message and exit status 1.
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
//     reads their CPU time before and after. Prints the CPU time per datagram handled. A port that
//     is bound before the programs start, or a datagram that a socket drops, ends the benchmark.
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
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "benchcommon.h"

extern char** environ;

namespace {

// The children started and not yet waited for. Those still running when the benchmark ends, by a
// failure too, are stopped then.
std::vector<pid_t> children;

void forget(pid_t pid)
{
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
}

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
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        benchFailed("cannot start %s: %s", program.c_str(), std::strerror(error));
    children.push_back(pid);
    return pid;
}

void stop(pid_t pid)
{
    // kill(-1) would reach every process of the user, and a child already waited for may have passed
    // its process id on: only a child that was started and is not yet waited for is stopped.
    if (pid <= 0 || std::find(children.begin(), children.end(), pid) == children.end())
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    forget(pid);
}

void stopChildren()
{
    while (!children.empty())
        stop(children.back());
}

// Ends the benchmark if the child has ended (and waits for it): its figures would be missing.
void failIfEnded(pid_t pid, const std::string& program, const char* when)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return;
    forget(pid);
    if (WIFSIGNALED(status))
        benchFailed("%s ended %s, by signal %d", program.c_str(), when, WTERMSIG(status));
    benchFailed("%s ended %s, with exit status %d", program.c_str(), when, WEXITSTATUS(status));
}

long pageKiB()
{
    return sysconf(_SC_PAGESIZE) / 1024;
}

// The resident memory of a running child; 0 where it could not be read (the process is gone).
long residentKiB(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * pageKiB();
}

// The threads a process has now, and the times each one was put on a CPU so far (wake-ups, near
// enough), by thread id, from /proc/<pid>/task/<tid>/schedstat.
std::map<pid_t, unsigned long long> slicesByThread(pid_t pid)
{
    std::map<pid_t, unsigned long long> slices;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0, waiting = 0, count = 0;
        if (schedstat >> onCpu >> waiting >> count)
            slices[std::atoi(task.path().filename().c_str())] = count;
    }
    return slices;
}

// The wake-ups of all a process's threads over an interval, read every sample. A thread that ends
// takes its count with it, so each thread keeps what it had at its last sample: a thread that ends
// within the interval loses only what it did after that (samples are 100 ms apart), and one that
// starts within it counts from 0.
class WakeUps
{
public:
    void sample(pid_t pid)
    {
        for (const auto& [thread, count] : slicesByThread(pid))
            latest_[thread] = count;
    }
    // The interval starts at the last sample.
    void mark() { atMark_ = latest_; }
    unsigned long long sinceMark() const
    {
        unsigned long long sum = 0;
        for (const auto& [thread, count] : latest_) {
            const auto before = atMark_.find(thread);
            // A thread id taken over by a new thread counts from 0.
            sum += before != atMark_.end() && before->second <= count ? count - before->second : count;
        }
        return sum;
    }

private:
    std::map<pid_t, unsigned long long> latest_, atMark_;
};

// The CPU time of a process, every thread's own clock summed, those that have ended included; -1
// where it cannot be read. Clock ticks (utime and stime in /proc/<pid>/stat) would count in steps
// of 10 ms, coarser than the reference's whole stream.
double processCpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The same for a running child; the benchmark ends where it cannot be read.
double childCpuSeconds(pid_t pid, const std::string& program)
{
    const double seconds = processCpuSeconds(pid);
    if (seconds < 0) {
        failIfEnded(pid, program, "while it was measured");
        benchFailed("the CPU time of %s cannot be read", program.c_str());
    }
    return seconds;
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
    // No figure until it is taken: a run too short for one prints none.
    double peakKiB = noFigure, idleKiB = noFigure, cpuPercent = noFigure, cpuStartSeconds = noFigure,
           wakeUpsPerSecond = noFigure;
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
    const char* const during = "before its footprint run was over";
    std::vector<double> idle;
    double cpuAtHalf = 0;
    WakeUps wakeUps;
    bool half = false, startTaken = false;
    BenchClock::time_point halfTime;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (recv(sink, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ++f.datagrams;
        failIfEnded(pid, program, during);
        const double elapsed = microseconds(BenchClock::now() - start) / 1e6;
        if (elapsed >= 2 && !startTaken) {
            // CPU time of the first two seconds, start-up included (and its threads that have ended).
            f.cpuStartSeconds = childCpuSeconds(pid, program);
            startTaken = true;
        }
        if (!half && elapsed >= seconds / 2) {
            half = true;
            cpuAtHalf = childCpuSeconds(pid, program);
            wakeUps.sample(pid);
            wakeUps.mark();
            halfTime = BenchClock::now();
        } else if (half) {
            wakeUps.sample(pid);
        }
        if (half) {
            const long resident = residentKiB(pid);
            if (resident <= 0) {
                failIfEnded(pid, program, during);
                benchFailed("the resident memory of %s cannot be read", program.c_str());
            }
            idle.push_back(double(resident));
        }
        if (elapsed >= seconds)
            break;
    }
    failIfEnded(pid, program, during);
    const double cpuAtEnd = childCpuSeconds(pid, program);
    wakeUps.sample(pid);
    const double halfSeconds = microseconds(BenchClock::now() - halfTime) / 1e6;
    if (half && halfSeconds > 0) {
        f.cpuPercent = 100 * (cpuAtEnd - cpuAtHalf) / halfSeconds;
        f.wakeUpsPerSecond = double(wakeUps.sinceMark()) / halfSeconds;
    }
    const long peak = highWaterKiB(pid);
    if (peak <= 0)
        benchFailed("the peak resident memory of %s cannot be read", program.c_str());
    f.peakKiB = double(peak);
    f.idleKiB = median(idle);
    stop(pid);
    return f;
}

// Seconds from spawn to the first MapNotify of a top-level window that belongs to the process, and
// to the first frame drawn into it: the first damage after the mapping that covers at least half of
// the window (the window's content, not a cursor or a single control). A start in which either is
// not seen, or the process ends first, ends the benchmark.
struct StartTimes
{
    double mapped = -1;
    double drawn = -1;
    double cpuAtFrame = -1; // the process's CPU time by then, its ended threads included
};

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
            failIfEnded(pid, program,
                        result.mapped < 0 ? "before its window was seen" : "before its first frame was seen");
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
                result.cpuAtFrame = childCpuSeconds(pid, program);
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
    if (result.mapped < 0)
        benchFailed("no window of %s was mapped within 30 s of its start", program.c_str());
    if (result.drawn < 0)
        benchFailed("no first frame of %s was seen within 5 s of its window's mapping", program.c_str());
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
    int threads = 0;
    long long handled() const { return sent - static_cast<long long>(drops); }
    double microsecondsPerDatagram() const
    {
        return handled() > 0 ? cpuSeconds * 1e6 / double(handled()) : noFigure;
    }
};

// Both receivers run at once, each on its own port (the reference on <port> + 1), and take their
// streams from one sender over the same seconds: whatever else the machine does meanwhile weighs
// on both alike, where runs taken in turn gave ratios 0.5 apart on this machine.
std::vector<Stream> stream(const std::vector<std::string>& programs, int port, double rate, double seconds)
{
    std::vector<Stream> s(programs.size());
    std::vector<pid_t> pids;
    const auto portOf = [port](size_t which) { return port + int(which); };
    // A socket on the port is taken for the program's own: one that is there before it starts would
    // pass for it and take its datagrams.
    for (size_t which = 0; which < programs.size(); ++which)
        if (udpPort(portOf(which)).sockets != 0)
            benchFailed("UDP port %d is already bound, before %s is started", portOf(which),
                        programs[which].c_str());
    for (size_t which = 0; which < programs.size(); ++which)
        pids.push_back(spawn(programs[which], std::to_string(portOf(which))));
    const auto stopAll = [&pids] {
        for (const pid_t pid : pids)
            stop(pid);
    };
    const auto deadline = BenchClock::now() + std::chrono::seconds(30);
    for (size_t which = 0; which < programs.size(); ++which) {
        const std::string before = "before it bound UDP port " + std::to_string(portOf(which));
        while (udpPort(portOf(which)).sockets == 0 && BenchClock::now() < deadline) {
            failIfEnded(pids[which], programs[which], before.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (udpPort(portOf(which)).sockets == 0)
            benchFailed("%s bound no socket on UDP port %d within 30 s", programs[which].c_str(),
                        portOf(which));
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
        cpuBefore.push_back(childCpuSeconds(pids[which], programs[which]));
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
        failIfEnded(pids[which], programs[which], "during the stream");
        s[which].seconds = elapsed;
        s[which].cpuSeconds = childCpuSeconds(pids[which], programs[which]) - cpuBefore[which];
        s[which].threads = int(slicesByThread(pids[which]).size());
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
    std::atexit(stopChildren);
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
        // A bare window may spend no CPU and wake up never while idle: its 0 is a figure.
        printRuns("CPU while idle (second half)", figure(p, &Footprint::cpuPercent, 1),
                  figure(r, &Footprint::cpuPercent, 1), "%", ZeroReference::Possible);
        printRuns("wake-ups while idle, all threads", figure(p, &Footprint::wakeUpsPerSecond, 1),
                  figure(r, &Footprint::wakeUpsPerSecond, 1), "1/s", ZeroReference::Possible);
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
                    times[which].push_back(t.mapped * 1000);
                    frames[which].push_back(t.drawn * 1000);
                    cpu[which].push_back(t.cpuAtFrame * 1000);
                }
            }
            for (int which = 0; which < (reference.empty() ? 1 : 2); ++which) {
                medians[which].push_back(median(times[which]));
                fastest[which].push_back(quantile(times[which], 0));
                frameMedians[which].push_back(median(frames[which]));
                frameFastest[which].push_back(quantile(frames[which], 0));
                cpuMedians[which].push_back(median(cpu[which]));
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
                // The CPU time would be for fewer datagrams than were sent, and one that was not read
                // costs less than one that was.
                if (s.drops > 0)
                    benchFailed(
                        "run %d: the socket on UDP port %d dropped %llu of the %lld datagrams sent to "
                        "%s in the steady stream",
                        i + 1, port + int(which), s.drops, s.sent, programs[which].c_str());
                perDatagram[which].push_back(s.microsecondsPerDatagram());
                load[which].push_back(100 * s.cpuSeconds / s.seconds);
                threadCount[which].push_back(s.threads);
                drops[which] += s.drops;
                sent[which] += s.sent;
            }
        }
        std::printf("%.0f datagrams/s for %.0f s, %d runs, both at once; CPU time of every thread; the "
                    "program took %lld (%llu dropped) with %.0f threads, the reference %lld (%llu dropped)\n",
                    rate, seconds, runs, sent[0], drops[0], median(threadCount[0]), sent[1], drops[1]);
        printRuns("CPU time per datagram, stream", perDatagram[0], perDatagram[1], "us");
        printRuns("CPU load during the stream", load[0], load[1], "%");
        return 0;
    }
    return usage();
}
