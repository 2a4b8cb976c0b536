#pragma once

#include <QByteArray>
#include <QString>

// The battery datagram: the prefix followed by the charge digits, one byte per UTF-16 code unit,
// units up to U+007F as their value and every other unit as '?' (so a character outside the
// Basic Multilingual Plane gives two). No terminator.
QByteArray batteryReport(const QString& prefix, const QString& charge);
