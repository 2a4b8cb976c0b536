#include "commandreceiver.h"

#include <QDateTime>

#include <ctime>

#include "monitorpower.h"
#include "udpserver.h"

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

QString formatNow(const char* format)
{
    // The C library formats by the user's locale (LC_TIME); Qt's own formats differ from the
    // regional ones the user is used to. Each part reads the clock on its own.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

} // namespace

QString receiveLogLine(const QString& text)
{
    const QString date = formatNow("%x");
    const QString time = formatNow("%X");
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

SenderFilter::SenderFilter(QString remoteHost, int retryMs) : m_host(std::move(remoteHost)), m_retryMs(retryMs) {}

void SenderFilter::resolve()
{
    m_lastAttempt = QDateTime::currentMSecsSinceEpoch();
    m_addresses = resolveHost(m_host);
    m_resolved = !m_addresses.isEmpty();
}

bool SenderFilter::accepts(const QHostAddress& sender)
{
    if (!m_resolved && (m_lastAttempt < 0 || QDateTime::currentMSecsSinceEpoch() - m_lastAttempt >= m_retryMs))
        resolve();
    const QHostAddress plain(sender.toString().section(u'%', 0, 0)); // ignore an IPv6 scope
    for (const QHostAddress& address : m_addresses) {
        if (address.isEqual(plain, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}
