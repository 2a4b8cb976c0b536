#include "udpserver.h"

#include <QScopeGuard>
#include <QSocketNotifier>

#include <optional>

#include "socketerror.h"

namespace {

std::optional<IpAddress> literalIPv4(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return IpAddress::loopback(IpFamily::IPv4);
    const IpAddress address = IpAddress::fromString(host.toStdString());
    if (address.isNull() || address.family() != IpFamily::IPv4)
        return std::nullopt;
    return address;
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

IpAddress resolveIPv4(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return *literal;
    std::vector<IpAddress> addresses;
    if (const int e = lookUpHost(host.toStdString(), true, &addresses))
        throw EIdSocketError(e);
    return addresses.front();
}

std::optional<IpAddress> literalHostAddress(const QString& host)
{
    if (const auto literal = literalIPv4(host))
        return literal;
    const IpAddress literal = IpAddress::fromString(host.toStdString());
    if (literal.isNull())
        return std::nullopt;
    return literal;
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
    ++m_openings;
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
    if (!m_sockets.empty())
        ++m_openings;
    m_sockets.clear();
}

void UdpServer::readPending(Binding& binding)
{
    if (m_reading)
        return;

    // Datagrams are handled one at a time: no other is read while the handler runs, even when it
    // opens a modal box.
    m_reading = true;
    for (const auto& b : m_sockets)
        b->notifier->setEnabled(false);
    const unsigned opening = m_openings;
    // Whatever the handler does, the endpoint must go on listening afterwards.
    const auto resume = qScopeGuard([this] {
        for (const auto& b : m_sockets)
            b->notifier->setEnabled(true);
        m_reading = false;
    });

    // What waits on the socket is read in this turn, one datagram after the other, so that a
    // burst costs one wake-up instead of one each; the bound keeps clicks and timers served.
    char buffer[BufferSize];
    for (int n = 0; n < DatagramsPerWakeUp; ++n) {
        std::size_t size = 0;
        SocketAddress from;
        const int error = binding.socket.receive(buffer, sizeof buffer, &size, &from);
        if (error == WsaError::WouldBlock)
            break;
        if (error != 0)
            continue; // a receive error or an oversized datagram: dropped, the endpoint goes on
        Q_EMIT UDPRead(QByteArray(buffer, qsizetype(size)), from.address());
        if (m_openings != opening)
            break; // the handler closed the endpoint, and the binding with it
    }
}

void UdpServer::Send(const QString& host, quint16 port, const QByteArray& data)
{
    const std::optional<IpAddress> literal = literalIPv4(host);
    const IpAddress address = literal ? *literal : resolveIPv4(host);
    if (!literal)
        Q_EMIT nameLookedUp(host, address);
    if (!Active())
        open();

    if (const int e = m_sockets.front()->socket.sendTo(SocketAddress::of(address, port), data.constData(),
                                                       std::size_t(data.size())))
        throw EIdSocketError(e);
}
