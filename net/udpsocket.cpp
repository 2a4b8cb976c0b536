#include "udpsocket.h"

#include <cstring>
#include <utility>

#include "wsaerror.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h> // SIO_UDP_CONNRESET (Windows SDK)
#include <mswsock.h> // SIO_UDP_CONNRESET (MinGW-w64)
using SocketHandle = SOCKET;
using SockLen = int;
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
#endif

#include <algorithm>
#include <iterator>
#include <string>

static_assert(sizeof(sockaddr_storage) <= 128, "SocketAddress keeps a sockaddr_storage");

namespace {

SocketHandle native(std::intptr_t handle)
{
    return static_cast<SocketHandle>(handle);
}

void closeNative(std::intptr_t handle)
{
#ifdef _WIN32
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-closesocket
    closesocket(native(handle));
#else
    ::close(native(handle));
#endif
}

int setOption(std::intptr_t handle, int level, int name, int value)
{
    // https://man7.org/linux/man-pages/man2/setsockopt.2.html
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-setsockopt
    const int rc =
        setsockopt(native(handle), level, name, reinterpret_cast<const char*>(&value), sizeof value);
    return rc == 0 ? 0 : lastSocketError();
}

// The options that every socket of the endpoint carries, set before it is bound.
int setEndpointOptions(std::intptr_t handle, IpFamily family)
{
    // Another program must not be able to share the port, and no broadcast may leave.
    if (const int e = setOption(handle, SOL_SOCKET, SO_REUSEADDR, 0))
        return e;
    if (const int e = setOption(handle, SOL_SOCKET, SO_BROADCAST, 0))
        return e;
    if (family == IpFamily::IPv6) {
        // Without it the socket would take IPv4 too and the port could quietly differ from ours.
        if (const int e = setOption(handle, IPPROTO_IPV6, IPV6_V6ONLY, 1))
            return e;
    }
#ifdef _WIN32
    // Without reuse Windows still lets another socket bind the same port for one address of its
    // own and take our datagrams; the exclusive use refuses that bind.
    // https://learn.microsoft.com/windows/win32/winsock/using-so-reuseaddr-and-so-exclusiveaddruse
    if (const int e = setOption(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1))
        return e;
    // Keep a port-unreachable answer to an earlier send from failing the next receive.
    // https://learn.microsoft.com/windows/win32/winsock/winsock-ioctls (SIO_UDP_CONNRESET)
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    if (WSAIoctl(native(handle), SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
                 nullptr, nullptr) != 0)
        return lastSocketError();
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-ioctlsocket
    u_long nonBlocking = 1;
    if (ioctlsocket(native(handle), FIONBIO, &nonBlocking) != 0)
        return lastSocketError();
#else
    // A system that refuses the size keeps its own, which only holds fewer datagrams.
    setOption(handle, SOL_SOCKET, SO_RCVBUF, UdpSocket::ReceiveBufferRequest);
    // https://man7.org/linux/man-pages/man2/fcntl.2.html
    const int flags = fcntl(native(handle), F_GETFL);
    if (flags < 0 || fcntl(native(handle), F_SETFL, flags | O_NONBLOCK) != 0)
        return lastSocketError();
#endif
    return 0;
}

} // namespace

int startSockets()
{
#ifdef _WIN32
    // Winsock must be started once per process before any socket call.
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-wsastartup
    static const int result = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
#else
    return 0;
#endif
}

int lastSocketError()
{
#ifdef _WIN32
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-wsagetlasterror
    return WSAGetLastError();
#else
    return wsaErrorFromErrno(errno);
#endif
}

bool systemHasIPv6()
{
    if (startSockets() != 0)
        return false;
    const SocketHandle s = ::socket(AF_INET6, SOCK_DGRAM, 0);
#ifdef _WIN32
    if (s == INVALID_SOCKET)
        return false;
#else
    if (s < 0)
        return false;
#endif
    closeNative(static_cast<std::intptr_t>(s));
    return true;
}

IpAddress IpAddress::ipv4(std::uint32_t hostOrder)
{
    IpAddress address;
    address.m_set = true;
    address.m_family = IpFamily::IPv4;
    for (int i = 0; i < 4; ++i)
        address.m_bytes[std::size_t(i)] = std::uint8_t(hostOrder >> (24 - 8 * i));
    return address;
}

IpAddress IpAddress::ipv6(const std::array<std::uint8_t, 16>& bytes)
{
    IpAddress address;
    address.m_set = true;
    address.m_family = IpFamily::IPv6;
    address.m_bytes = bytes;
    return address;
}

IpAddress IpAddress::loopback(IpFamily family)
{
    if (family == IpFamily::IPv4)
        return ipv4(INADDR_LOOPBACK);
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = 1;
    return ipv6(bytes);
}

IpAddress IpAddress::fromString(const std::string& text)
{
    // Dotted IPv4: four decimal numbers of one to three digits, each up to 255 (a leading zero
    // does not make a number octal).
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned part = 0;
        while (i < text.size() && digits < 3 && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + unsigned(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || part > 255)
            break;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                break;
            ++i;
        }
    }
    if (parts == 4 && i == text.size())
        return ipv4(value);

    if (text.find(':') == std::string::npos)
        return {};
    const std::string plain = text.substr(0, text.find('%'));
    std::array<std::uint8_t, 16> bytes{};
    // https://man7.org/linux/man-pages/man3/inet_pton.3.html
    // https://learn.microsoft.com/windows/win32/api/ws2tcpip/nf-ws2tcpip-inet_pton
    if (inet_pton(AF_INET6, plain.c_str(), bytes.data()) != 1)
        return {};
    return ipv6(bytes);
}

std::uint32_t IpAddress::toIPv4() const
{
    if (!m_set || m_family != IpFamily::IPv4)
        return 0;
    return std::uint32_t(m_bytes[0]) << 24 | std::uint32_t(m_bytes[1]) << 16 |
           std::uint32_t(m_bytes[2]) << 8 | std::uint32_t(m_bytes[3]);
}

bool IpAddress::isAny() const
{
    const std::size_t length = m_family == IpFamily::IPv4 ? 4 : 16;
    return m_set && std::all_of(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(length),
                                [](std::uint8_t b) { return b == 0; });
}

IpAddress IpAddress::unmapped() const
{
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!m_set || m_family != IpFamily::IPv6 ||
        !std::equal(std::begin(mapped), std::end(mapped), m_bytes.begin()))
        return *this;
    return ipv4(std::uint32_t(m_bytes[12]) << 24 | std::uint32_t(m_bytes[13]) << 16 |
                std::uint32_t(m_bytes[14]) << 8 | std::uint32_t(m_bytes[15]));
}

std::string IpAddress::toString() const
{
    if (!m_set)
        return {};
    char text[64] = {};
    // https://man7.org/linux/man-pages/man3/inet_ntop.3.html
    // https://learn.microsoft.com/windows/win32/api/ws2tcpip/nf-ws2tcpip-inet_ntop
    if (!inet_ntop(m_family == IpFamily::IPv4 ? AF_INET : AF_INET6, m_bytes.data(), text, sizeof text))
        return {};
    return text;
}

SocketAddress SocketAddress::any(IpFamily family, std::uint16_t port)
{
    SocketAddress address;
    if (family == IpFamily::IPv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(port);
        std::memcpy(address.m_storage, &a, sizeof a);
        address.m_length = sizeof a;
        return address;
    }
    return ipv4(INADDR_ANY, port);
}

SocketAddress SocketAddress::loopback(IpFamily family, std::uint16_t port)
{
    if (family == IpFamily::IPv6) {
        SocketAddress address = any(IpFamily::IPv6, port);
        reinterpret_cast<sockaddr_in6*>(address.m_storage)->sin6_addr = in6addr_loopback;
        return address;
    }
    return ipv4(INADDR_LOOPBACK, port);
}

SocketAddress SocketAddress::ipv4(std::uint32_t hostOrder, std::uint16_t port)
{
    SocketAddress address;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(port);
    std::memcpy(address.m_storage, &a, sizeof a);
    address.m_length = sizeof a;
    return address;
}

SocketAddress SocketAddress::of(const IpAddress& address, std::uint16_t port)
{
    if (address.family() == IpFamily::IPv4)
        return ipv4(address.toIPv4(), port);
    SocketAddress socketAddress = any(IpFamily::IPv6, port);
    std::memcpy(&reinterpret_cast<sockaddr_in6*>(socketAddress.m_storage)->sin6_addr,
                address.ipv6Bytes().data(), 16);
    return socketAddress;
}

IpAddress SocketAddress::address() const
{
    if (!isValid())
        return {};
    if (family() == IpFamily::IPv4)
        return IpAddress::ipv4(ntohl(reinterpret_cast<const sockaddr_in*>(m_storage)->sin_addr.s_addr));
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(m_storage)->sin6_addr, 16);
    return IpAddress::ipv6(bytes);
}

IpFamily SocketAddress::family() const
{
    return data()->sa_family == AF_INET6 ? IpFamily::IPv6 : IpFamily::IPv4;
}

std::uint16_t SocketAddress::port() const
{
    if (!isValid())
        return 0;
    return ntohs(family() == IpFamily::IPv6 ? reinterpret_cast<const sockaddr_in6*>(m_storage)->sin6_port
                                            : reinterpret_cast<const sockaddr_in*>(m_storage)->sin_port);
}

const sockaddr* SocketAddress::data() const
{
    return reinterpret_cast<const sockaddr*>(m_storage);
}

sockaddr* SocketAddress::data()
{
    return reinterpret_cast<sockaddr*>(m_storage);
}

UdpSocket::~UdpSocket()
{
    close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, -1))
{}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

bool UdpSocket::isOpen() const
{
    return m_handle != -1;
}

void UdpSocket::close()
{
    if (isOpen())
        closeNative(std::exchange(m_handle, -1));
}

int UdpSocket::open(IpFamily family)
{
    close();
    if (const int e = startSockets())
        return e;
    const int af = family == IpFamily::IPv6 ? AF_INET6 : AF_INET;
#ifdef _WIN32
    // Not inherited by child processes, as SOCK_CLOEXEC below.
    // https://learn.microsoft.com/windows/win32/api/winsock2/nf-winsock2-wsasocketw
    const SOCKET s =
        WSASocketW(af, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return lastSocketError();
    m_handle = static_cast<std::intptr_t>(s);
#else
    // https://man7.org/linux/man-pages/man2/socket.2.html
    const int s = ::socket(af, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return lastSocketError();
    m_handle = s;
#endif
    if (const int e = setEndpointOptions(m_handle, family)) {
        close();
        return e;
    }
    return 0;
}

int UdpSocket::bind(const SocketAddress& local)
{
    // https://man7.org/linux/man-pages/man2/bind.2.html
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-bind
    return ::bind(native(m_handle), local.data(), SockLen(local.size())) == 0 ? 0 : lastSocketError();
}

std::uint16_t UdpSocket::localPort() const
{
    SocketAddress bound;
    SockLen length = SockLen(bound.capacity());
    if (!isOpen() || getsockname(native(m_handle), bound.data(), &length) != 0)
        return 0;
    bound.setSize(int(length));
    return bound.port();
}

int UdpSocket::receive(char* buffer, std::size_t capacity, std::size_t* size, SocketAddress* from)
{
    SockLen fromLength = SockLen(from->capacity());
#ifdef _WIN32
    // A datagram longer than the buffer fails with WSAEMSGSIZE and is gone.
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-recvfrom
    const int n = recvfrom(native(m_handle), buffer, int(capacity), 0, from->data(), &fromLength);
    if (n == SOCKET_ERROR)
        return lastSocketError();
#else
    // MSG_TRUNC makes recvfrom give the datagram's real length; the rest of it is gone.
    // https://man7.org/linux/man-pages/man7/udp.7.html
    const ssize_t n = recvfrom(native(m_handle), buffer, capacity, MSG_TRUNC, from->data(), &fromLength);
    if (n < 0)
        return lastSocketError();
    if (std::size_t(n) > capacity)
        return WsaError::MessageTooLong;
#endif
    from->setSize(int(fromLength));
    *size = std::size_t(n);
    return 0;
}

int UdpSocket::sendTo(const SocketAddress& to, const char* data, std::size_t size)
{
    // Windows refuses a destination that names no host or no port with WSAEADDRNOTAVAIL; Linux
    // would hand a datagram for 0.0.0.0 to the machine itself and call port 0 an invalid argument
    // (10022, which has no text for the user). Refused here, the answer is the same everywhere.
    // https://man7.org/linux/man-pages/man2/sendto.2.html
    // https://learn.microsoft.com/windows/win32/api/winsock/nf-winsock-sendto
    if (to.port() == 0 || to.address().isAny())
        return WsaError::AddressNotAvailable;
#ifdef _WIN32
    const int sent = ::sendto(native(m_handle), data, int(size), 0, to.data(), to.size());
#else
    const ssize_t sent = ::sendto(native(m_handle), data, size, 0, to.data(), SockLen(to.size()));
#endif
    return sent < 0 ? lastSocketError() : 0;
}

namespace {

// The IPv4 and IPv6 addresses of a resolver's answer, in its order, without repeats.
template <typename AddressInfo>
void collectAddresses(const AddressInfo* result, std::vector<IpAddress>* addresses)
{
    for (const AddressInfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
            continue;
        SocketAddress found;
        std::memcpy(found.data(), ai->ai_addr, std::min<std::size_t>(std::size_t(ai->ai_addrlen), 128));
        found.setSize(int(ai->ai_addrlen));
        const IpAddress address = found.address();
        if (std::find(addresses->begin(), addresses->end(), address) == addresses->end())
            addresses->push_back(address);
    }
}

} // namespace

int lookUpHost(const std::string& host, bool ipv4Only, std::vector<IpAddress>* addresses)
{
    addresses->clear();
    // No name is no host. (Windows' resolver gives the machine's own addresses for an empty name,
    // glibc's none.)
    if (host.empty())
        return WsaError::HostNotFound;
    if (const int e = startSockets())
        return e;
#ifdef _WIN32
    // The name is UTF-8; Windows' narrow getaddrinfo would read it in the code page, so a name
    // with "ü" would be another name. The wide call takes it as it is (and encodes an
    // internationalised name for DNS).
    // https://learn.microsoft.com/windows/win32/api/ws2tcpip/nf-ws2tcpip-getaddrinfow
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), int(host.size()), nullptr, 0);
    if (length <= 0)
        return WsaError::HostNotFound;
    std::wstring name(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), int(host.size()), name.data(), length);
    ADDRINFOW hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* result = nullptr;
    if (const int rc = GetAddrInfoW(name.c_str(), nullptr, &hints, &result))
        return rc;
    collectAddresses(result, addresses);
    FreeAddrInfoW(result);
#else
    addrinfo hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    // https://man7.org/linux/man-pages/man3/getaddrinfo.3.html
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result))
        return wsaErrorFromGai(rc, errno);
    collectAddresses(result, addresses);
    freeaddrinfo(result);
#endif
    return addresses->empty() ? WsaError::HostNotFound : 0;
}
