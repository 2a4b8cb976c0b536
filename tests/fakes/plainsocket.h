#pragma once

// A plain BSD socket of the test's own beside the endpoint: it plays the Miniserver, a stranger or
// another program that holds a port, and tells a free port.

#include <QByteArray>
#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "udpserver.h"

// How QCOMPARE prints the program's addresses.
inline char* toString(const IpAddress& address)
{
    return qstrdup(address.isNull() ? "(null)" : address.toString().c_str());
}

inline const QHostAddress loopback4(QHostAddress::LocalHost);
inline const QHostAddress loopback6(QHostAddress::LocalHostIPv6);

inline socklen_t toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage& storage)
{
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
        return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof *a;
}

inline QHostAddress anyOf(int family)
{
    return QHostAddress(family == AF_INET6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
}

class PlainSocket
{
public:
    explicit PlainSocket(int family) : m_fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        if (family == AF_INET6)
            setOption(IPPROTO_IPV6, IPV6_V6ONLY, 1); // holds the IPv6 port only, as the endpoint does
    }
    ~PlainSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;

    int fd() const { return m_fd; }
    void setOption(int level, int name, int value) { ::setsockopt(m_fd, level, name, &value, sizeof value); }

    // 0, or the errno of the failure.
    int bind(const QHostAddress& address, quint16 port)
    {
        sockaddr_storage local;
        const socklen_t length = toSockaddr(address, port, local);
        return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), length) == 0 ? 0 : errno;
    }
    int sendTo(const QByteArray& data, const QHostAddress& to, quint16 port)
    {
        sockaddr_storage target;
        const socklen_t length = toSockaddr(to, port, target);
        const auto sent = ::sendto(m_fd, data.constData(), size_t(data.size()), 0,
                                   reinterpret_cast<const sockaddr*>(&target), length);
        return sent == data.size() ? 0 : errno;
    }
    // The next datagram (waiting up to 5 s for it) and the port it came from; empty when none came.
    QByteArray receive(quint16* fromPort)
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1)
            return QByteArray();
        char buffer[65536];
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const auto n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        *fromPort = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
        return n < 0 ? QByteArray() : QByteArray(buffer, n);
    }
    quint16 port() const
    {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return 0;
        return ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    }

private:
    int m_fd;
};

// 0 when a plain socket of the family can bind the port on every local address, else the errno.
inline int bindError(int family, quint16 port)
{
    PlainSocket s(family);
    return s.bind(anyOf(family), port);
}

// A port that is free for IPv4 and, where the system has it, for IPv6: the system picks it.
inline quint16 freePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        PlainSocket v4(AF_INET);
        if (v4.bind(anyOf(AF_INET), 0) != 0)
            continue;
        const quint16 port = v4.port();
        if (!systemHasIPv6() || bindError(AF_INET6, port) == 0)
            return port;
    }
    return 0;
}
