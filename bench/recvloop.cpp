// The reference for the steady stream: a bare blocking recvfrom loop on a socket set up like the
// program's endpoint (IPv4, every local address, address reuse and broadcast off, and the receive
// buffer the endpoint asks for). It only takes each datagram off the socket.
//   bench_recvloop <port>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "benchcommon.h"

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_recvloop <port>\n");
        return 2;
    }
    const int s = referenceSocket(static_cast<uint16_t>(std::atoi(argv[1])));
    if (s < 0) {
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
