#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// A datagram as text, one character per byte: bytes up to 0x7F keep their code, every byte from
// 0x80 becomes U+FFFD. Nothing is trimmed; NUL, CR and LF stay.
QString datagramText(const QByteArray& data);

// "<date> <time> : <text>", date and time in the user's regional short date and long time format
// (e.g. 14.12.2017 14:05:33 under German settings): the C library's %x and %X, and on Windows,
// whose C library keeps the "C" locale, the system's own short date and long time.
QString receiveLogLine(const QString& text);

// The state whose command text equals the datagram's text, checked in the order on, off, standby,
// exactly (case and blanks count); 0 when none matches.
int matchCommand(const QString& text, const QString& monOn, const QString& monOff, const QString& monStby);

// Commands are taken from the Miniserver's address only. The address comes from the Miniserver
// setting: "localhost" in any letter case is 127.0.0.1, an IPv4 or IPv6 address is taken as it
// stands, a host name is looked up (IPv4 and IPv6). A failed lookup is tried again, at most once
// every retryMs, when the next datagram arrives.
class SenderFilter
{
public:
    explicit SenderFilter(QString remoteHost, int retryMs = 30000);

    void resolve();
    bool accepts(const QHostAddress& sender);
    const QList<QHostAddress>& addresses() const { return m_addresses; }

private:
    QString m_host;
    int m_retryMs;
    QList<QHostAddress> m_addresses;
    qint64 m_lastAttempt = -1;
    bool m_resolved = false;
};
