#pragma once

// The endpoint's datagram sockets over BSD sockets or Winsock, without Qt. Every failure is a
// Windows Sockets error number (wsaerror.h), on every system; 0 means success.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

enum class IpFamily
{
    IPv4,
    IPv6
};

// An IPv4 or IPv6 address without a port (and without an IPv6 scope); null until one is set.
class IpAddress
{
public:
    IpAddress() = default;
    // hostOrder: the address as a number, 127.0.0.1 being 0x7F000001.
    static IpAddress ipv4(std::uint32_t hostOrder);
    static IpAddress ipv6(const std::array<std::uint8_t, 16>& bytes);
    static IpAddress loopback(IpFamily family);
    // An address in the system's text forms: dotted IPv4 (four decimal numbers) or IPv6, where an
    // IPv6 scope ("%eth0") is ignored. A null address for anything else.
    static IpAddress fromString(const std::string& text);

    bool isNull() const { return !m_set; }
    IpFamily family() const { return m_family; }
    // The IPv4 address as a number (0 for IPv6), and the 16 bytes of an IPv6 address.
    std::uint32_t toIPv4() const;
    const std::array<std::uint8_t, 16>& ipv6Bytes() const { return m_bytes; }
    // 0.0.0.0 or ::, which names no host as a destination.
    bool isAny() const;
    // An IPv4-mapped IPv6 address (::ffff:192.0.2.1) as the IPv4 address it stands for.
    IpAddress unmapped() const;
    // As the system writes it: dotted IPv4, compressed IPv6; empty for a null address.
    std::string toString() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    bool m_set = false;
    IpFamily m_family = IpFamily::IPv4;
    std::array<std::uint8_t, 16> m_bytes{}; // IPv4 in the first four, network order
};

// An IPv4 or IPv6 address with a port, kept as the system's socket address.
class SocketAddress
{
public:
    SocketAddress() = default;
    static SocketAddress any(IpFamily family, std::uint16_t port);
    static SocketAddress loopback(IpFamily family, std::uint16_t port);
    // hostOrder: the address as a number, 127.0.0.1 being 0x7F000001.
    static SocketAddress ipv4(std::uint32_t hostOrder, std::uint16_t port);
    static SocketAddress of(const IpAddress& address, std::uint16_t port);

    bool isValid() const { return m_length > 0; }
    IpFamily family() const;
    std::uint16_t port() const;
    IpAddress address() const;
    const sockaddr* data() const;
    sockaddr* data();
    int size() const { return m_length; }
    int capacity() const { return int(sizeof m_storage); }
    void setSize(int length) { m_length = length; }

private:
    alignas(8) unsigned char m_storage[128]{}; // the size of sockaddr_storage
    int m_length = 0;
};

// One non-blocking datagram socket. Address reuse and broadcast are off; an IPv6 socket carries
// IPv6 only; on Windows the port is held exclusively, so no other socket can bind it, not even
// for a single address. On Linux the receive buffer is twice the usual default (below).
class UdpSocket
{
public:
    // The receive buffer asked of Linux, which caps the request at net.core.rmem_max (212992
    // unless raised) and doubles it for its own bookkeeping. Linux charges each datagram with that
    // bookkeeping, about 800 bytes for a short command, so the usual default buffer of 212992 bytes
    // holds only some 256 of them; this one holds twice as many, on every kernel and without
    // privileges.
    // https://man7.org/linux/man-pages/man7/socket.7.html (SO_RCVBUF)
    static constexpr int ReceiveBufferRequest = 212992;

    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Makes the socket and sets its options.
    int open(IpFamily family);
    int bind(const SocketAddress& local);
    void close();

    bool isOpen() const;
    // The system's handle (a file descriptor, or a SOCKET on Windows), for a read notifier.
    std::intptr_t handle() const { return m_handle; }
    // The bound port; 0 when the socket is not bound.
    std::uint16_t localPort() const;

    // Takes one waiting datagram of at most capacity bytes into buffer. A longer datagram is
    // dropped whole and gives WsaError::MessageTooLong; no datagram gives WsaError::WouldBlock.
    int receive(char* buffer, std::size_t capacity, std::size_t* size, SocketAddress* from);
    // Sends data as one datagram. A destination of 0.0.0.0, :: or port 0 fails with
    // WsaError::AddressNotAvailable, as on Windows, on every system.
    int sendTo(const SocketAddress& to, const char* data, std::size_t size);

private:
    std::intptr_t m_handle = -1;
};

// Starts Winsock once for the process (nothing to do elsewhere); 0 or the error number.
int startSockets();

// The last socket failure of this thread as a Windows Sockets number.
int lastSocketError();

// Whether the system's network stack offers IPv6.
bool systemHasIPv6();

// Looks a host name up with the system's resolver (getaddrinfo): IPv4 addresses only, or those
// of both families. Fills addresses in the resolver's order without repeats and gives 0, or gives
// the failure as a Windows Sockets number (11001 for a name that does not exist, and for an empty
// one). It blocks for as long as the resolver takes.
int lookUpHost(const std::string& host, bool ipv4Only, std::vector<IpAddress>* addresses);
