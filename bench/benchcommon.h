#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "udpsocket.h"

using BenchClock = std::chrono::steady_clock;

inline double microseconds(BenchClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Ends the benchmark with a message and exit status 1: a figure that could not be taken (a program
// that died, a sample that never came) must not be printed as though it had been.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void benchFailed(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("benchmark failed: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(1);
}

// No figure: what a set of no samples gives, and what the rows refuse to print.
inline constexpr double noFigure = std::numeric_limits<double>::quiet_NaN();

// The q-quantile (0 to 1) of the samples, by the nearest rank; 0 is the lowest, 1 the highest.
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return noFigure;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(q * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// The median: the middle sample, or the mean of the two middle ones for an even count.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return noFigure;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 != 0 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// One line of figures: what was measured, the program's figure, the reference's, and their ratio
// ("n/a" where the reference's figure is 0).
inline void printRow(const char* what, double program, double reference, const char* unit)
{
    if (!std::isfinite(program) || !std::isfinite(reference))
        benchFailed("%s: no figure was taken (program %g, reference %g)", what, program, reference);
    if (reference == 0) {
        std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6s\n", what, program, unit,
                    reference, unit, "n/a");
        return;
    }
    std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6.2f\n", what, program, unit,
                reference, unit, program / reference);
}

// The same line for a figure taken in several runs: the medians of both, and the ratio of each
// run's pair as median [lowest-highest] over n runs. A goal must hold in the worst run.
inline void printRowSpread(const char* what, double program, double reference, const char* unit, double ratio,
                           double lowest, double highest, int runs)
{
    std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6.2f [%.2f-%.2f] n=%d\n", what,
                program, unit, reference, unit, ratio, lowest, highest, runs);
}

// Whether a reference's figure of 0 is a figure (a bare window that never wakes) or a sign that it was
// never taken (a start-up time, a memory size).
enum class ZeroReference
{
    Missing,
    Possible
};

// A figure taken in several runs, one value of each program a run (none of them negative), printed
// with printRowSpread: the ratio of each run's pair, taken one right after the other so that both
// met the same load. A run without a figure ends the benchmark; where a run's reference is 0 and
// may be, the ratio is "n/a". With no reference run at all, only the program's figure is printed.
inline void printRuns(const char* what, const std::vector<double>& program,
                      const std::vector<double>& reference, const char* unit,
                      ZeroReference zero = ZeroReference::Missing)
{
    if (program.empty())
        benchFailed("%s: no run gave a figure", what);
    if (!reference.empty() && reference.size() != program.size())
        benchFailed("%s: %zu runs of the program but %zu of the reference", what, program.size(),
                    reference.size());
    const auto check = [what](const char* whose, double value, size_t run) {
        if (!std::isfinite(value) || value < 0)
            benchFailed("%s: no figure of the %s in run %zu (%g)", what, whose, run + 1, value);
    };
    std::vector<double> ratios;
    bool undefined = false;
    for (size_t i = 0; i < program.size(); ++i) {
        check("program", program[i], i);
        if (reference.empty())
            continue;
        check("reference", reference[i], i);
        if (reference[i] == 0) {
            if (zero == ZeroReference::Missing)
                benchFailed("%s: the reference's figure is 0 in run %zu, so it was not taken", what, i + 1);
            undefined = true;
            continue;
        }
        ratios.push_back(program[i] / reference[i]);
    }
    if (reference.empty()) {
        std::printf("%-34s program %12.1f %-6s reference %12s %-6s ratio %6s\n", what, median(program), unit,
                    "n/a", unit, "n/a");
        return;
    }
    if (undefined) {
        std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6s\n", what, median(program),
                    unit, median(reference), unit, "n/a");
        return;
    }
    printRowSpread(what, median(program), median(reference), unit, median(ratios), quantile(ratios, 0),
                   quantile(ratios, 1), int(ratios.size()));
}

// The receive buffer a reference socket asks for.
enum class ReceiveBuffer
{
    Program, // the size the program's endpoint asks for
    System   // none asked for: the system's default, as a bare socket has it
};

// The reference's socket, set up as the program's endpoint sets up its own: IPv4, every local
// address, address reuse and broadcast off, and the given receive buffer. Port 0: the system
// chooses. The socket, or -1 when it cannot be bound.
inline int referenceSocket(uint16_t port, ReceiveBuffer buffer = ReceiveBuffer::Program)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int off = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
    if (buffer == ReceiveBuffer::Program) {
        const int bytes = UdpSocket::ReceiveBufferRequest;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? s : -1;
}
