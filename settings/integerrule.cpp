#include "integerrule.h"

#include "exception.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

constexpr int maxIntervalSeconds = 2147483; // the largest whose milliseconds fit a signed 32-bit int

} // namespace

std::optional<std::int32_t> parseInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == n)
        return std::nullopt;

    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0 || (!hex && digit > 9))
            return std::nullopt;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }

    if (hex) {
        // A two's-complement pattern; the sign then negates it modulo 2^32: "-$1" is -1, "-$FFFFFFFF" is 1.
        const auto pattern = std::uint32_t(value);
        return std::int32_t(negative ? 0u - pattern : pattern);
    }
    if (negative) {
        if (value > 0x80000000ull)
            return std::nullopt;
        return std::int32_t(-std::int64_t(value));
    }
    if (value > 0x7FFFFFFFull)
        return std::nullopt;
    return std::int32_t(value);
}

std::int32_t toInteger(const QString& text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw ConversionError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

quint16 toPort(const QString& text)
{
    const std::int32_t value = toInteger(text);
    if (value < 0 || value > 65535)
        throw RangeError(QStringLiteral("'%1' ist keine gültige Portnummer (0 bis 65535)").arg(text));
    return quint16(value);
}

int toIntervalMs(const QString& text)
{
    const std::int32_t seconds = toInteger(text);
    if (seconds < 0 || seconds > maxIntervalSeconds)
        throw RangeError(
            QStringLiteral("'%1' ist kein gültiges Intervall (0 bis 2147483 Sekunden)").arg(text));
    return seconds * 1000;
}
