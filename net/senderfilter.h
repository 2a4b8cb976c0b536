#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

#include "hostlookup.h"
#include "udpsocket.h"

// Commands are taken from the Miniserver's address only. The address comes from the Miniserver
// setting: "localhost" in any letter case is 127.0.0.1, an IPv4 or IPv6 address is taken as it
// stands, a host name is looked up (IPv4 and IPv6) in the background, never on a datagram's path,
// and looked up again every periodMs, so that a Miniserver that moves (a new DHCP lease) is
// followed; each answer replaces the addresses before it. Until the first answer nothing is
// accepted. The machine's own loopback is one machine: where 127.0.0.1 or ::1 is the Miniserver,
// both are.
class SenderFilter : public QObject
{
public:
    static constexpr int DefaultPeriodMs = 60000;

    explicit SenderFilter(QString remoteHost, int periodMs = DefaultPeriodMs, QObject* parent = nullptr);

    // Takes a literal address at once, or starts looking the name up (once; later calls do nothing).
    void resolve();
    bool accepts(const IpAddress& sender) const;
    // What the battery sender's own lookup of the name gave for a send: an address that is not
    // among ours means the Miniserver has moved, and the name is looked up again at once.
    void reportAddressFound(const IpAddress& address);

private:
    void lookUp();
    void lookedUp(int error, std::vector<IpAddress> addresses);
    void take(std::vector<IpAddress> addresses);
    bool holds(const IpAddress& address) const;

    QString m_host;
    bool m_started = false;
    bool m_again = false; // asked for a fresh answer while a lookup was under way
    std::vector<IpAddress> m_addresses;
    QTimer m_period;
    HostLookup m_lookup;
};
