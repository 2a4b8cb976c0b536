#include "udpendpoint.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <optional>

#include "socketerror.h"
#include "wsaerror.h"

#ifdef __linux__
#include <sys/socket.h>

#include <cerrno>
#endif

#ifdef __linux__
// Datagrams taken off a socket with one system call: under a flood that call, not the handling,
// would cost the most. Each datagram still goes to the handler on its own, in its order.
struct UdpEndpoint::Received
{
    static constexpr int Count = 32;
    std::unique_ptr<char[]> buffers{new char[std::size_t(Count) * BufferSize]};
    mmsghdr messages[Count]{};
    iovec parts[Count]{};
    SocketAddress from[Count];

    // Up to `wanted` (at most Count) datagrams into messages; the number taken, or -1 with the
    // socket's error in *error (WsaError::WouldBlock when none waits).
    int take(const UdpSocket& socket, int wanted, int* error)
    {
        for (int i = 0; i < wanted; ++i) {
            parts[i] = {buffers.get() + std::size_t(i) * BufferSize, BufferSize};
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_name = from[i].data();
            messages[i].msg_hdr.msg_namelen = socklen_t(from[i].capacity());
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_TRUNC: a datagram longer than its buffer gives its real length (and MSG_TRUNC in
        // msg_flags), so that it is dropped whole, as a single receive drops it.
        // https://man7.org/linux/man-pages/man2/recvmmsg.2.html
        const int n =
            ::recvmmsg(int(socket.handle()), messages, unsigned(wanted), MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (n < 0)
            *error = errno == EAGAIN || errno == EWOULDBLOCK ? int(WsaError::WouldBlock) : lastSocketError();
        return n;
    }
};
#else
struct UdpEndpoint::Received
{
};
#endif

struct UdpEndpoint::Binding
{
    UdpSocket socket;
    quint16 port = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    bool held = false; // not watched while a handler runs

    ~Binding()
    {
        notifier.reset(); // before the socket it watches is closed
    }
};

std::optional<IpAddress> literalIPv4Address(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return IpAddress::loopback(IpFamily::IPv4);
    const IpAddress address = IpAddress::fromString(host.toStdString());
    if (address.isNull() || address.family() != IpFamily::IPv4)
        return std::nullopt;
    return address;
}

std::optional<IpAddress> literalHostAddress(const QString& host)
{
    if (const auto literal = literalIPv4Address(host))
        return literal;
    const IpAddress literal = IpAddress::fromString(host.toStdString());
    if (literal.isNull())
        return std::nullopt;
    return literal;
}

UdpEndpoint::UdpEndpoint(QObject* parent) : QObject(parent)
{}

UdpEndpoint::~UdpEndpoint()
{
    close();
}

void UdpEndpoint::setOpen(bool open)
{
    if (open && !isOpen())
        this->open();
    else if (!open)
        close();
}

quint16 UdpEndpoint::localPort(int binding) const
{
    return binding >= 0 && binding < bindingCount() ? m_sockets[size_t(binding)]->port : 0;
}

void UdpEndpoint::open()
{
    std::vector<std::unique_ptr<Binding>> sockets;
    std::vector<IpFamily> families{IpFamily::IPv4};
    if (systemHasIPv6())
        families.push_back(IpFamily::IPv6);

    for (const IpFamily family : families) {
        auto binding = std::make_unique<Binding>();
        // The sockets made so far close with `sockets`.
        if (const int e = binding->socket.open(family))
            throw SocketError(e);
        if (binding->socket.bind(SocketAddress::any(family, m_port)) != 0)
            throw BindError();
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

void UdpEndpoint::close()
{
    if (!m_sockets.empty())
        ++m_openings;
    m_sockets.clear();
    m_poll.stop();
    m_pace = Pace::EachArrival;
}

void UdpEndpoint::watch(Binding& binding)
{
    binding.notifier->setEnabled(m_pace == Pace::EachArrival && !binding.held);
}

void UdpEndpoint::setPace(Pace pace, int pollMs)
{
    if (pace == Pace::EachArrival) {
        m_poll.stop();
    } else if (!m_poll.isActive() || pollMs != m_pollMs) {
        if (m_pace == Pace::EachArrival)
            m_sinceClockRead.start(); // the clock's first read counts from here
        m_poll.start(pollMs, Qt::PreciseTimer, this);
    }
    m_pollMs = pollMs;
    if (pace == m_pace)
        return;
    const bool watchChanges = pace == Pace::EachArrival || m_pace == Pace::EachArrival;
    m_pace = pace;
    if (watchChanges)
        for (const auto& b : m_sockets)
            watch(*b);
}

void UdpEndpoint::readPending(Binding& binding)
{
    // Datagrams are handled one at a time: no other is read while the handler runs, even when it
    // opens a modal box. A socket that has more while the handler waits in a box is left unwatched
    // until the handler returns; its datagrams wait in the socket meanwhile. (Switching the watch off
    // and on around every handler would cost the event loop two extra turns per datagram.)
    if (m_reading) {
        binding.held = true;
        watch(binding);
        return;
    }

    const bool soonAfterTheLast =
        m_sinceWakeUp.isValid() && m_sinceWakeUp.nsecsElapsed() < qint64(StreamGapUs) * 1000;
    m_sinceWakeUp.start();
    const Batch batch = readBatch(binding, DatagramsPerWakeUp);
    if (batch.closed)
        return;
    if (!batch.emptied) {
        m_sinceFlood.start();
        setPace(Pace::Flood, 0); // the rest at the next turn
        return;
    }
    const bool floodLongAgo = !m_sinceFlood.isValid() || m_sinceFlood.hasExpired(FloodQuietMs);
    if (batch.handled > 0 && (batch.handled > 1 || soonAfterTheLast) && floodLongAgo)
        setPace(Pace::Stream, StreamPollMs);
}

void UdpEndpoint::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_poll.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Never during a handler: the clock stops while a handler it started runs (Qt fires no timer
    // again before its timerEvent returns), and no handler of a socket runs while the clock goes.
    // Should that ever change, a read must still not start inside another: the datagrams taken
    // together wait in one buffer until each has been handled.
    if (!m_reading)
        readByClock();
}

void UdpEndpoint::readByClock()
{
    // Counted from the end of the last read, which left the sockets empty (or took its most): what
    // this read takes came meanwhile, and gives the rate.
    const qint64 sinceLastNs = m_sinceClockRead.isValid() ? m_sinceClockRead.nsecsElapsed() : 0;
    const int limit = m_pace == Pace::Flood ? FloodBatchMax : DatagramsPerWakeUp;
    int handled = 0;
    bool emptied = true;
    const unsigned opening = m_openings;
    for (size_t i = 0; i < m_sockets.size(); ++i) {
        // Under a flood, what comes while the clock reads waits for its next read.
        const Batch batch = readBatch(*m_sockets[i], limit, m_pace == Pace::Flood);
        if (batch.closed || m_openings != opening)
            return;
        handled += batch.handled;
        emptied = emptied && batch.emptied;
    }
    m_sinceClockRead.start();

    const NextPace next = paceAfterClockRead(m_pace, handled, emptied, sinceLastNs);
    if (next.floodGoesOn)
        m_sinceFlood.start();
    setPace(next.pace, next.pollMs);
}

UdpEndpoint::NextPace UdpEndpoint::paceAfterClockRead(Pace pace, int handled, bool emptied,
                                                      qint64 sinceLastNs)
{
    if (pace == Pace::Stream) {
        if (!emptied || handled > StreamBatchMax)
            return {Pace::Flood, emptied ? FloodPollMs : 0, true};
        if (handled == 0)
            return {Pace::EachArrival, 0, false}; // the stream ended
        return {Pace::Stream, StreamPollMs, false};
    }
    // A flood lasts while datagrams come faster than a stream's highest rate, StreamBatchMax in
    // StreamPollMs.
    const bool flooding =
        !emptied || qint64(handled) * StreamPollMs * 1000000 > qint64(StreamBatchMax) * sinceLastNs;
    if (!flooding)
        return {Pace::EachArrival, 0, false};
    const bool fast = qint64(handled) * FloodPollMs * 1000000 >= qint64(FloodRereadAt) * sinceLastNs;
    return {Pace::Flood, emptied && !fast ? FloodPollMs : 0, true};
}

UdpEndpoint::Batch UdpEndpoint::readBatch(Binding& binding, int limit, bool untilShort)
{
    m_reading = true;
    const unsigned opening = m_openings;
    // Whatever the handler does, the endpoint must go on listening afterwards.
    const auto resume = qScopeGuard([this] {
        m_reading = false;
        for (const auto& b : m_sockets) {
            if (b->held) {
                b->held = false;
                watch(*b);
            }
        }
    });

    // What waits on the socket is read in this turn, one datagram after the other, so that a
    // burst costs one wake-up instead of one each; the bound keeps clicks and timers served.
    Batch batch;
#ifdef __linux__
    if (!m_received)
        m_received = std::make_unique<Received>();
    Received& received = *m_received;
    while (batch.handled < limit) {
        int error = 0;
        const int wanted = std::min(Received::Count, limit - batch.handled);
        const int n = received.take(binding.socket, wanted, &error);
        if (n < 0 && error == WsaError::WouldBlock) {
            batch.emptied = true;
            break;
        }
        if (n < 0) {
            ++batch.handled; // a receive error: the endpoint goes on
            continue;
        }
        for (int i = 0; i < n; ++i) {
            ++batch.handled;
            const mmsghdr& message = received.messages[i];
            if (message.msg_len > unsigned(BufferSize) || (message.msg_hdr.msg_flags & MSG_TRUNC))
                continue; // longer than BufferSize: dropped whole
            received.from[i].setSize(int(message.msg_hdr.msg_namelen));
            Q_EMIT datagramReceived(
                QByteArray(static_cast<const char*>(received.parts[i].iov_base), qsizetype(message.msg_len)),
                received.from[i].address());
            if (m_openings != opening) {
                batch.closed = true; // the handler closed the endpoint: the rest went with it
                return batch;
            }
        }
        if (untilShort && n < wanted) {
            batch.emptied = true;
            break;
        }
    }
#else
    (void)untilShort; // one datagram a call: nothing comes short
    char buffer[BufferSize];
    while (batch.handled < limit) {
        std::size_t size = 0;
        SocketAddress from;
        const int error = binding.socket.receive(buffer, sizeof buffer, &size, &from);
        if (error == WsaError::WouldBlock) {
            batch.emptied = true;
            break;
        }
        ++batch.handled;
        if (error != 0)
            continue; // a receive error or an oversized datagram: dropped, the endpoint goes on
        Q_EMIT datagramReceived(QByteArray(buffer, qsizetype(size)), from.address());
        if (m_openings != opening) {
            batch.closed = true; // the handler closed the endpoint, and the binding with it
            break;
        }
    }
#endif
    return batch;
}

void UdpEndpoint::send(const IpAddress& address, quint16 port, const QByteArray& data)
{
    if (!isOpen())
        open();

    if (const int e = m_sockets.front()->socket.sendTo(SocketAddress::of(address, port), data.constData(),
                                                       std::size_t(data.size())))
        throw SocketError(e);
}
