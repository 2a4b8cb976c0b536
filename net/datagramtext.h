#pragma once

#include <QByteArray>
#include <QString>

#include "udpsocket.h"

// A datagram as text, one character per byte: bytes up to 0x7F keep their code, every byte from
// 0x80 becomes U+FFFD. Nothing is trimmed; NUL, CR and LF stay.
QString datagramText(const QByteArray& data);

// "<date> <time> : <text>", date and time in the user's regional short date and long time format
// (e.g. 14.12.2017 14:05:33 under German settings): the C library's %x and %X, and on Windows,
// whose C library keeps the "C" locale, the system's own short date and long time.
QString receiveLogLine(const QString& text);
// The same for a datagram, its text as datagramText() gives it: the line ends in exactly
// data.size() characters of it, made in the line itself.
QString receiveLogLine(const QByteArray& data);

// The note behind the log line of a datagram that did not come from the Miniserver: two blanks,
// then "(ignoriert: <address> ist nicht der Miniserver)", the address as the system writes it.
QString ignoredNote(const IpAddress& sender);
