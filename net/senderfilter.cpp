#include "senderfilter.h"

#include <algorithm>

#include "udpendpoint.h"
#include "wsaerror.h"

SenderFilter::SenderFilter(QString remoteHost, int periodMs, QObject* parent)
    : QObject(parent), m_host(std::move(remoteHost)), m_lookup(this)
{
    m_period.setInterval(periodMs);
    connect(&m_period, &QTimer::timeout, this, &SenderFilter::lookUp);
}

void SenderFilter::resolve()
{
    if (m_started)
        return;
    m_started = true;
    if (const auto literal = literalHostAddress(m_host)) {
        take({*literal});
        return;
    }
    // A name can take the resolver seconds to answer; the window must not wait for it. And it may
    // give another address tomorrow: it is asked again at every period.
    lookUp();
    m_period.start();
}

void SenderFilter::reportAddressFound(const IpAddress& address)
{
    if (!m_started || literalHostAddress(m_host) || holds(address))
        return;
    lookUp();
}

void SenderFilter::lookUp()
{
    if (m_lookup.busy()) {
        // The answer under way may be older than the news: ask once more when it is in.
        m_again = true;
        return;
    }
    m_again = false;
    m_lookup.start(m_host.toStdString(), false, [this](int error, std::vector<IpAddress> addresses) {
        lookedUp(error, std::move(addresses));
    });
}

void SenderFilter::lookedUp(int error, std::vector<IpAddress> addresses)
{
    if (error == 0)
        take(std::move(addresses));
    else if (error == WsaError::HostNotFound || error == WsaError::NoData)
        take({}); // the name no longer gives an address: nobody is the Miniserver
    // Any other failure (no name server reachable, ...) says nothing about the name: the addresses
    // known stay until the next answer.
    if (m_again)
        lookUp();
}

void SenderFilter::take(std::vector<IpAddress> addresses)
{
    for (IpAddress& address : addresses)
        address = address.unmapped();
    // The machine's own loopback is one machine, whichever family a local sender uses.
    for (const IpFamily family : {IpFamily::IPv4, IpFamily::IPv6}) {
        const IpAddress self = IpAddress::loopback(family);
        const IpAddress other =
            IpAddress::loopback(family == IpFamily::IPv4 ? IpFamily::IPv6 : IpFamily::IPv4);
        if (std::find(addresses.begin(), addresses.end(), self) != addresses.end() &&
            std::find(addresses.begin(), addresses.end(), other) == addresses.end())
            addresses.push_back(other);
    }
    m_addresses = std::move(addresses);
}

bool SenderFilter::holds(const IpAddress& address) const
{
    return std::find(m_addresses.begin(), m_addresses.end(), address.unmapped()) != m_addresses.end();
}

bool SenderFilter::accepts(const IpAddress& sender) const
{
    return holds(sender);
}
