#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTimer>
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
// stands, a host name is looked up (IPv4 and IPv6) in the background, never on the datagram's
// path. Until a lookup has succeeded nothing is accepted; a failed one is tried again after retryMs.
class SenderFilter : public QObject
{
public:
    explicit SenderFilter(QString remoteHost, int retryMs = 30000, QObject* parent = nullptr);
    ~SenderFilter() override;

    // Takes a literal address at once, or starts the lookup of a name (unless one is under way).
    void resolve();
    bool accepts(const QHostAddress& sender) const;

private:
    void lookedUp(const QHostInfo& info);

    QString m_host;
    QList<QHostAddress> m_addresses;
    QTimer m_retry;
    int m_lookupId = -1;
};
