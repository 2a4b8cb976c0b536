#pragma once

// The endpoint's datagram sockets over BSD sockets or Winsock, without Qt. Every failure is a
// Windows Sockets error number (wsaerror.h), on every system; 0 means success.

#include <cstddef>
#include <cstdint>

struct sockaddr;

enum class IpFamily
{
    IPv4,
    IPv6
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

    bool isValid() const { return m_length > 0; }
    IpFamily family() const;
    std::uint16_t port() const;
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
// for a single address.
class UdpSocket
{
public:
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
    // Sends data as one datagram.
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
