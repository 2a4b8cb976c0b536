#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "udpsocket.h"

using BenchClock = std::chrono::steady_clock;

inline double microseconds(BenchClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The q-quantile (0 to 1) of the samples, by the nearest rank.
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(q * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// One line of figures: what was measured, the program's figure, the reference's, and their ratio.
inline void printRow(const char* what, double program, double reference, const char* unit)
{
    std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6.2f\n", what, program, unit,
                reference, unit, reference != 0 ? program / reference : 0.0);
}

// The same line for a figure taken in several runs: the medians of both, and the ratio of each
// run's pair as median [lowest-highest] over n runs. A goal must hold in the worst run.
inline void printRowSpread(const char* what, double program, double reference, const char* unit, double ratio,
                           double lowest, double highest, int runs)
{
    std::printf("%-34s program %12.1f %-6s reference %12.1f %-6s ratio %6.2f [%.2f-%.2f] n=%d\n", what,
                program, unit, reference, unit, ratio, lowest, highest, runs);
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
