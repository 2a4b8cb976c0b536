#include "commandreceiver.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "monitorpower.h"
#include "udpserver.h"
#include "wsaerror.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

QString datagramText(const QByteArray& data)
{
    QString text(data.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : data) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b < 0x80 ? QChar(char16_t(b)) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

namespace {

#ifdef _WIN32
// Windows keeps the C library in the "C" locale (Qt applies the user's locale on Unix only), where
// %x and %X give 12/14/17 and 14:05:33 whatever the regional settings say; the user's short date
// and long time formats come from the system instead.
QString dateNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t buffer[128];
    // https://learn.microsoft.com/windows/win32/api/datetimeapi/nf-datetimeapi-getdateformatex
    const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, buffer,
                                  int(std::size(buffer)), nullptr);
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

QString timeNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t buffer[128];
    // No flags: the long time format.
    // https://learn.microsoft.com/windows/win32/api/datetimeapi/nf-datetimeapi-gettimeformatex
    const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, buffer, int(std::size(buffer)));
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}
#else
QString formatNow(const char* format)
{
    // The C library formats by the user's locale (LC_TIME, which QCoreApplication takes from the
    // environment); Qt's own formats differ from the regional ones the user is used to.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

QString dateNow()
{
    return formatNow("%x");
}

QString timeNow()
{
    return formatNow("%X");
}
#endif

} // namespace

QString receiveLogLine(const QString& text)
{
    // Date and time each read the clock on their own.
    const QString date = dateNow();
    const QString time = timeNow();
    return date + u' ' + time + u" : " + text;
}

int matchCommand(const QString& text, const QString& monOn, const QString& monOff, const QString& monStby)
{
    if (text == monOn)
        return MONITOR_ON;
    if (text == monOff)
        return MONITOR_OFF;
    if (text == monStby)
        return MONITOR_STANDBY;
    return 0;
}

QString ignoredNote(const IpAddress& sender)
{
    return QStringLiteral("  (ignoriert: ") + QString::fromStdString(sender.toString()) +
           QStringLiteral(" ist nicht der Miniserver)");
}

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

void SenderFilter::nameLookedUp(const IpAddress& address)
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
    ++m_answers;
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
