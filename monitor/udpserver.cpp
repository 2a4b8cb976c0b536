#include "udpserver.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <optional>

#include "socketerror.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
using SocketHandle = SOCKET;
using SockLen = int;
constexpr SocketHandle invalidSocket = INVALID_SOCKET;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
using SockLen = socklen_t;
constexpr SocketHandle invalidSocket = -1;
#endif

namespace {

// The last socket failure as a Windows Sockets number.
int lastSocketError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return wsaErrorFromErrno(errno);
#endif
}

void closeSocket(SocketHandle s)
{
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
}

#ifdef _WIN32
// Winsock must be started once per process before any socket call.
// https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-wsastartup
void ensureWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}
#else
void ensureWinsock() {}
#endif

QHostAddress addressOf(const sockaddr_storage& from)
{
    return QHostAddress(reinterpret_cast<const sockaddr*>(&from));
}

std::optional<QHostAddress> literalIPv4(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = dotted.match(host);
    if (!m.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        if (part > 255)
            return std::nullopt;
        value = (value << 8) | quint32(part);
    }
    return QHostAddress(value);
}

// getaddrinfo with the given family; the addresses in the resolver's order, or the failure as a
// Windows Sockets number.
QList<QHostAddress> lookUp(const QString& host, int family, int* error)
{
    ensureWinsock();
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    // https://man7.org/linux/man-pages/man3/getaddrinfo.3.html
    const int rc = getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result);
    QList<QHostAddress> addresses;
    if (rc != 0) {
#ifdef _WIN32
        *error = rc;
#else
        *error = wsaErrorFromGai(rc, errno);
#endif
        return addresses;
    }
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        const QHostAddress address(ai->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    freeaddrinfo(result);
    *error = 0;
    return addresses;
}

} // namespace

struct UdpServer::Binding
{
    SocketHandle handle = invalidSocket;
    quint16 port = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Binding()
    {
        notifier.reset();
        if (handle != invalidSocket)
            closeSocket(handle);
    }
};

bool systemHasIPv6()
{
    ensureWinsock();
    const SocketHandle s = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (s == invalidSocket)
        return false;
    closeSocket(s);
    return true;
}

QHostAddress resolveIPv4(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return *literal;
    int error = 0;
    const QList<QHostAddress> addresses = lookUp(host, AF_INET, &error);
    if (addresses.isEmpty())
        throw EIdSocketError(error ? error : 11001);
    return addresses.first();
}

QList<QHostAddress> resolveHost(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return {*literal};
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    int error = 0;
    return lookUp(host, AF_UNSPEC, &error);
}

UdpServer::UdpServer(QObject* parent) : QObject(parent) {}

UdpServer::~UdpServer()
{
    close();
}

void UdpServer::setActive(bool active)
{
    if (active && !Active())
        open();
    else if (!active)
        close();
}

quint16 UdpServer::localPort(int binding) const
{
    return binding >= 0 && binding < bindingCount() ? m_sockets[size_t(binding)]->port : 0;
}

void UdpServer::open()
{
    ensureWinsock();
    std::vector<std::unique_ptr<Binding>> sockets;
    std::vector<int> families{AF_INET};
    if (systemHasIPv6())
        families.push_back(AF_INET6);

    for (const int family : families) {
        auto binding = std::make_unique<Binding>();
        // https://man7.org/linux/man-pages/man2/socket.2.html
        binding->handle = ::socket(family, SOCK_DGRAM, 0);
        if (binding->handle == invalidSocket)
            throw EIdSocketError(lastSocketError()); // the sockets made so far close with `sockets`

        // Another program must not be able to share the port, and no broadcast may leave.
        const int off = 0, on = 1;
        setsockopt(binding->handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&off), sizeof off);
        setsockopt(binding->handle, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&off), sizeof off);
#ifdef _WIN32
        // Keep a port-unreachable answer to an earlier send from failing the next receive.
        // https://learn.microsoft.com/windows/win32/winsock/winsock-ioctls (SIO_UDP_CONNRESET)
        BOOL reportReset = FALSE;
        DWORD returned = 0;
        WSAIoctl(binding->handle, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
                 nullptr, nullptr);
        u_long nonBlocking = 1;
        ioctlsocket(binding->handle, FIONBIO, &nonBlocking);
#else
        fcntl(binding->handle, F_SETFD, FD_CLOEXEC);
        fcntl(binding->handle, F_SETFL, fcntl(binding->handle, F_GETFL) | O_NONBLOCK);
#endif

        sockaddr_storage local{};
        SockLen length = 0;
        if (family == AF_INET6) {
            // Without it the socket would take IPv4 too and the port could quietly differ from ours.
            if (setsockopt(binding->handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                           sizeof on) != 0)
                throw EIdSocketError(lastSocketError());
            auto* a = reinterpret_cast<sockaddr_in6*>(&local);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_any;
            a->sin6_port = htons(DefaultPort);
            length = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&local);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_ANY);
            a->sin_port = htons(DefaultPort);
            length = sizeof(sockaddr_in);
        }
        // https://man7.org/linux/man-pages/man2/bind.2.html
        if (::bind(binding->handle, reinterpret_cast<const sockaddr*>(&local), length) != 0)
            throw EIdCouldNotBindSocket();

        sockaddr_storage bound{};
        SockLen boundLength = sizeof bound;
        if (getsockname(binding->handle, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
            binding->port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        sockets.push_back(std::move(binding));
    }

    m_sockets = std::move(sockets);
    for (const auto& binding : m_sockets) {
        binding->notifier = std::make_unique<QSocketNotifier>(qintptr(binding->handle), QSocketNotifier::Read);
        Binding* b = binding.get();
        connect(binding->notifier.get(), &QSocketNotifier::activated, this, [this, b] { readPending(*b); });
    }
    Q_EMIT opened();
}

void UdpServer::close()
{
    m_sockets.clear();
}

void UdpServer::readPending(Binding& binding)
{
    if (m_reading)
        return;

    // One byte more than we take, so that a longer datagram shows itself and is dropped whole.
    char buffer[BufferSize + 1];
    sockaddr_storage from{};
    SockLen fromLength = sizeof from;
#ifdef _WIN32
    const int n = recvfrom(binding.handle, buffer, BufferSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
#else
    // MSG_TRUNC makes recvfrom give the datagram's real length. https://man7.org/linux/man-pages/man7/udp.7.html
    const ssize_t n = recvfrom(binding.handle, buffer, sizeof buffer, MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
#endif
    if (n < 0 || n > BufferSize)
        return; // a receive error or an oversized datagram: dropped, the endpoint goes on

    // Datagrams are handled one at a time: no other is read while the handler runs, even when it
    // opens a modal box.
    m_reading = true;
    for (const auto& b : m_sockets)
        b->notifier->setEnabled(false);
    // Whatever the handler does, the endpoint must go on listening afterwards.
    const auto resume = qScopeGuard([this] {
        for (const auto& b : m_sockets)
            b->notifier->setEnabled(true);
        m_reading = false;
    });
    Q_EMIT UDPRead(QByteArray(buffer, qsizetype(n)), addressOf(from));
}

void UdpServer::Send(const QString& host, quint16 port, const QByteArray& data)
{
    const QHostAddress address = resolveIPv4(host);
    if (!Active())
        open();

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    to.sin_port = htons(port);
    // https://man7.org/linux/man-pages/man2/sendto.2.html
    const auto sent = ::sendto(m_sockets.front()->handle, data.constData(), int(data.size()), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        throw EIdSocketError(lastSocketError());
}
