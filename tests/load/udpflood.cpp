// Sends one datagram after another to a loopback port, as fast as the system takes them, until
// the time or the count runs out. Prints "started" before the first and "sent <n>" at the end.
//   udpflood <port> <seconds> <max-count> [payload]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: udpflood <port> <seconds> <max-count> [payload]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const long long maxCount = std::atoll(argv[3]);
    const std::string payload = argc > 4 ? argv[4] : "flood";

    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        std::perror("socket");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, whatever the caller wants

    std::printf("started\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long long sent = 0;
    while (sent < maxCount) {
        // The clock is read every 256 sends, so it costs the loop next to nothing.
        if ((sent & 0xff) == 0 && std::chrono::steady_clock::now() >= end)
            break;
        if (::sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) >= 0)
            ++sent;
        else if ((sent & 0xff) == 0 && std::chrono::steady_clock::now() >= end)
            break;
    }
    ::close(s);
    std::printf("sent %lld\n", sent);
    return 0;
}
