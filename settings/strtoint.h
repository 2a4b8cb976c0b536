#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The one rule by which a settings text becomes a number: leading blanks, an optional sign, then
// decimal digits or hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after them.
// Decimal values must lie in the signed 32-bit range; hexadecimal ones must fit in 32 bits and
// are taken as a two's-complement pattern.
std::optional<std::int32_t> tryStrToInt(const QString& text);

// tryStrToInt, raising EConvertError "'<text>' ist kein gültiger Integerwert" on failure.
std::int32_t StrToInt(const QString& text);

// A port number for a socket: StrToInt, and then 0 to 65535 or EConvertError.
quint16 StrToPort(const QString& text);

// The send interval in milliseconds: StrToInt seconds, 0 to 2147483, or EConvertError.
int StrToIntervalMs(const QString& text);
