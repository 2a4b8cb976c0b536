#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "exception.h"

// A text that should have been a number.
class ConversionError : public Exception
{
public:
    using Exception::Exception;
};

// A number outside the range of what it is used for.
class RangeError : public ConversionError
{
public:
    using ConversionError::ConversionError;
};

// The one rule by which a settings text becomes a number: leading blanks, an optional sign, then
// decimal digits or hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after them.
// Decimal values must lie in the signed 32-bit range; hexadecimal ones must fit in 32 bits and
// are taken as a two's-complement pattern.
std::optional<std::int32_t> parseInteger(const QString& text);

// parseInteger, raising ConversionError "'<text>' ist kein gültiger Integerwert" on failure.
std::int32_t toInteger(const QString& text);

// A port number for a socket: toInteger, and then 0 to 65535 or RangeError.
quint16 toPort(const QString& text);

// The send interval in milliseconds: toInteger seconds, 0 to 2147483, or RangeError.
int toIntervalMs(const QString& text);
