// The reference for the steady stream: a bare blocking recvfrom loop on a socket set up like the
// program's endpoint (IPv4, every local address, address reuse and broadcast off, the system's
// default buffer). It only takes each datagram off the socket.
//   bench_recvloop <port>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_recvloop <port>\n");
        return 2;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int off = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }
    char buffer[8192 + 1];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        if (recvfrom(s, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength) <
            0)
            return 1;
    }
}
