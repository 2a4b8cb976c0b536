#include "commandreceiver.h"

#include <ctime>
#include <iterator>

#include "monitorpower.h"
#include "udpserver.h"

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

SenderFilter::SenderFilter(QString remoteHost, int retryMs, QObject* parent)
    : QObject(parent), m_host(std::move(remoteHost))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &SenderFilter::resolve);
}

SenderFilter::~SenderFilter()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

void SenderFilter::resolve()
{
    if (m_lookupId >= 0 || !m_addresses.isEmpty())
        return;
    if (const auto literal = literalHostAddress(m_host)) {
        m_addresses = {*literal};
        return;
    }
    // A name can take the resolver seconds to answer; the window must not wait for it.
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) { lookedUp(info); });
}

void SenderFilter::lookedUp(const QHostInfo& info)
{
    m_lookupId = -1;
    m_addresses = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    if (m_addresses.isEmpty())
        m_retry.start();
}

bool SenderFilter::accepts(const QHostAddress& sender) const
{
    const QHostAddress plain(sender.toString().section(u'%', 0, 0)); // ignore an IPv6 scope
    // Only an IPv4-mapped IPv6 form counts as its IPv4 address. TolerantConversion would also take
    // ::1 for 127.0.0.1 (and back), letting any local IPv6 sender through for an IPv4 Miniserver.
    for (const QHostAddress& address : m_addresses) {
        if (address.isEqual(plain, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}
