#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "udpsocket.h"

class QSocketNotifier;

Q_DECLARE_METATYPE(IpAddress)

// The program's one UDP endpoint. Opening it binds an IPv4 socket on every local address and,
// where the system offers IPv6, an IPv6-only socket on the same port; address reuse and broadcast
// stay off, and on Windows no other socket may bind the port (udpsocket.h). Datagrams are read on
// the main thread, one at a time; every send leaves through the IPv4 socket.
class UdpEndpoint : public QObject
{
    Q_OBJECT

public:
    static constexpr int BufferSize = 8192; // the largest datagram taken; a longer one is dropped whole
    // The most datagrams handled in one turn of the event loop; then clicks and timers get theirs.
    static constexpr int DatagramsPerWakeUp = 64;
    // How the sockets are read depends on how fast datagrams come:
    // - One that comes alone is read at once: its arrival wakes the event loop.
    // - Under a steady stream (a wake-up that found several datagrams, or one that came less than
    //   StreamGapUs after the last), a clock reads the sockets every StreamPollMs until a read finds
    //   them empty: a stream costs at most 1000 / StreamPollMs wake-ups a second, and a datagram in
    //   it waits StreamPollMs at most, less than one frame of a 60 Hz display.
    // - Under a flood (a wake-up that reached DatagramsPerWakeUp, or more than StreamBatchMax
    //   datagrams in one read of a stream: over 4000 a second), the clock reads every FloodPollMs
    //   what waits, up to FloodBatchMax datagrams from each socket, and reads again at the next turn
    //   when that did not empty them, or when datagrams came so fast since the last read
    //   (FloodRereadAt or more in FloodPollMs) that the socket's buffer (about 512 short ones,
    //   udpsocket.h) could fill before the clock's next read. Waking at every arrival, the loop
    //   would take a datagram or two a turn, and the turn would cost more than they; meanwhile the
    //   socket's buffer holds what comes. When a read finds datagrams coming at less than a stream's
    //   highest rate, each arrival wakes the loop again, and for FloodQuietMs no stream is read by
    //   the clock, so that a flood that pauses does not fill the buffer while the clock waits
    //   StreamPollMs.
    static constexpr int StreamGapUs = 1000;
    static constexpr int StreamPollMs = 10;
    static constexpr int StreamBatchMax = 40;
    static constexpr int FloodPollMs = 1;
    static constexpr int FloodBatchMax = 1024;
    static constexpr int FloodRereadAt = 128;
    static constexpr int FloodQuietMs = 100;

    // What wakes the loop to read the sockets: each arrival, or a clock.
    enum class Pace
    {
        EachArrival,
        Stream,
        Flood
    };
    struct NextPace
    {
        Pace pace;
        int pollMs;       // the clock's period (0: the next turn of the event loop); 0 at each arrival
        bool floodGoesOn; // the read was part of a flood, which holds streams off for FloodQuietMs
    };
    // Where a read by the clock at the given pace leaves it: handled datagrams taken, every socket
    // left empty or not, sinceLastNs since the clock's last read ended (the rules above).
    static NextPace paceAfterClockRead(Pace pace, int handled, bool emptied, qint64 sinceLastNs);

    explicit UdpEndpoint(QObject* parent = nullptr);
    ~UdpEndpoint() override;

    // The local port the endpoint opens on; 0 lets the system choose.
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }

    bool isOpen() const { return !m_sockets.empty(); }
    // true opens the endpoint (raising BindError or SocketError, and staying closed,
    // when that fails); false closes it.
    void setOpen(bool open);

    // Opens the endpoint if it is closed, and sends data as one datagram from the IPv4 socket to
    // an IPv4 address. Raises SocketError (or the opening's failure).
    void send(const IpAddress& address, quint16 port, const QByteArray& data);

    // The local port of binding 0 (IPv4) or 1 (IPv6); 0 when that binding is not open.
    quint16 localPort(int binding = 0) const;
    int bindingCount() const { return int(m_sockets.size()); }

Q_SIGNALS:
    // One datagram of 0 to BufferSize bytes, and the address it came from.
    void datagramReceived(const QByteArray& data, const IpAddress& sender);
    void opened();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Binding;
    struct Received;
    void open();
    void close();
    struct Batch
    {
        int handled = 0;
        bool emptied = false; // the socket had no more
        bool closed = false;  // the handler closed the endpoint
    };
    void readPending(Binding& binding);
    void readByClock();
    // Reads and hands on up to limit datagrams; with untilShort, stops (as emptied) once the system
    // gives fewer than were asked for at once, rather than asking again for those that came since.
    Batch readBatch(Binding& binding, int limit, bool untilShort = false);
    void watch(Binding& binding);
    void setPace(Pace pace, int pollMs);

    quint16 m_port = 0;
    std::vector<std::unique_ptr<Binding>> m_sockets;
    bool m_reading = false;
    Pace m_pace = Pace::EachArrival;
    int m_pollMs = 0;
    QBasicTimer m_poll;
    QElapsedTimer m_sinceWakeUp; // since the last read at an arrival
    QElapsedTimer m_sinceClockRead;
    QElapsedTimer m_sinceFlood;
    unsigned m_openings = 0;              // tells a reader that the endpoint was closed under it
    std::unique_ptr<Received> m_received; // made at the first read
};

// The IPv4 address a host text names without a lookup: "localhost" in any letter case is
// 127.0.0.1, a dotted IPv4 address is taken as it stands; nothing for anything else, which is a
// name to look up for IPv4 only (lookUpHost), its first address the one to use.
std::optional<IpAddress> literalIPv4Address(const QString& host);

// The address a host text names without a lookup: "localhost" in any letter case (127.0.0.1), a
// dotted IPv4 address or an IPv6 address; nothing for a host name.
std::optional<IpAddress> literalHostAddress(const QString& host);
