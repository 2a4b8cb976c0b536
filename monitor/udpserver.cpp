#include "udpserver.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <optional>

#include "socketerror.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace {

QHostAddress addressOf(const SocketAddress& from)
{
    return QHostAddress(from.data());
}

std::optional<QHostAddress> literalIPv4(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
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
    if (const int e = startSockets()) {
        *error = e;
        return {};
    }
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
    UdpSocket socket;
    quint16 port = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Binding()
    {
        notifier.reset(); // before the socket it watches is closed
    }
};

QHostAddress resolveIPv4(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return *literal;
    int error = 0;
    const QList<QHostAddress> addresses = lookUp(host, AF_INET, &error);
    if (addresses.isEmpty())
        throw EIdSocketError(error ? error : WsaError::HostNotFound);
    return addresses.first();
}

std::optional<QHostAddress> literalHostAddress(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return literal;
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    return std::nullopt;
}

UdpServer::UdpServer(QObject* parent) : QObject(parent)
{}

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
    std::vector<std::unique_ptr<Binding>> sockets;
    std::vector<IpFamily> families{IpFamily::IPv4};
    if (systemHasIPv6())
        families.push_back(IpFamily::IPv6);

    for (const IpFamily family : families) {
        auto binding = std::make_unique<Binding>();
        // The sockets made so far close with `sockets`.
        if (const int e = binding->socket.open(family))
            throw EIdSocketError(e);
        if (binding->socket.bind(SocketAddress::any(family, DefaultPort)) != 0)
            throw EIdCouldNotBindSocket();
        binding->port = binding->socket.localPort();
        sockets.push_back(std::move(binding));
    }

    m_sockets = std::move(sockets);
    for (const auto& binding : m_sockets) {
        binding->notifier =
            std::make_unique<QSocketNotifier>(qintptr(binding->socket.handle()), QSocketNotifier::Read);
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

    char buffer[BufferSize];
    std::size_t size = 0;
    SocketAddress from;
    if (binding.socket.receive(buffer, sizeof buffer, &size, &from) != 0)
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
    Q_EMIT UDPRead(QByteArray(buffer, qsizetype(size)), addressOf(from));
}

void UdpServer::Send(const QString& host, quint16 port, const QByteArray& data)
{
    const QHostAddress address = resolveIPv4(host);
    if (!Active())
        open();

    if (const int e = m_sockets.front()->socket.sendTo(SocketAddress::ipv4(address.toIPv4Address(), port),
                                                       data.constData(), std::size_t(data.size())))
        throw EIdSocketError(e);
}
