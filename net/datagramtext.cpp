#include "datagramtext.h"

#include <ctime>
#include <iterator>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

QChar* writeDatagramText(const QByteArray& data, QChar* out)
{
    for (const char byte : data) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b < 0x80 ? QChar(char16_t(b)) : QChar(QChar::ReplacementCharacter);
    }
    return out;
}

} // namespace

QString datagramText(const QByteArray& data)
{
    QString text(data.size(), Qt::Uninitialized);
    writeDatagramText(data, text.data());
    return text;
}

namespace {

// A log line's date and time are the same text for every datagram within one second, and a stream
// brings thousands a second: each text is formatted once per second of the clock and then reused.
// The date and the time each keep their own reading of the clock, as when both were formatted anew.
struct FormattedSecond
{
    bool valid = false;
#ifdef _WIN32
    SYSTEMTIME second{}; // to the second: wMilliseconds is left 0
#else
    std::time_t second = 0;
#endif
    QString text;
};

#ifdef _WIN32
// Windows keeps the C library in the "C" locale (Qt applies the user's locale on Unix only), where
// %x and %X give 12/14/17 and 14:05:33 whatever the regional settings say; the user's short date
// and long time formats come from the system instead.
SYSTEMTIME nowToTheSecond()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    return now;
}

bool sameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wSecond == b.wSecond && a.wMinute == b.wMinute && a.wHour == b.wHour && a.wDay == b.wDay &&
           a.wMonth == b.wMonth && a.wYear == b.wYear;
}

QString formatDate(const SYSTEMTIME& at)
{
    wchar_t buffer[128];
    // https://learn.microsoft.com/windows/win32/api/datetimeapi/nf-datetimeapi-getdateformatex
    const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &at, nullptr, buffer,
                                  int(std::size(buffer)), nullptr);
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

QString formatTime(const SYSTEMTIME& at)
{
    wchar_t buffer[128];
    // No flags: the long time format.
    // https://learn.microsoft.com/windows/win32/api/datetimeapi/nf-datetimeapi-gettimeformatex
    const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &at, nullptr, buffer, int(std::size(buffer)));
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

const QString& formatted(FormattedSecond& cache, QString (*format)(const SYSTEMTIME&))
{
    const SYSTEMTIME now = nowToTheSecond();
    if (!cache.valid || !sameSecond(now, cache.second)) {
        cache.text = format(now);
        cache.second = now;
        cache.valid = true;
    }
    return cache.text;
}
#else
QString format(std::time_t at, const char* format)
{
    // The C library formats by the user's locale (LC_TIME, which QCoreApplication takes from the
    // environment); Qt's own formats differ from the regional ones the user is used to.
    // localtime_r keeps the time zone it first read; the system's may have changed since (a new
    // TZ, or /etc/localtime where TZ is unset), and tzset reads it again. A second's texts are
    // made once.
    tzset();
    std::tm local{};
    localtime_r(&at, &local);
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}

QString formatDate(std::time_t at)
{
    return format(at, "%x");
}

QString formatTime(std::time_t at)
{
    return format(at, "%X");
}

const QString& formatted(FormattedSecond& cache, QString (*format)(std::time_t))
{
    const std::time_t now = std::time(nullptr);
    if (!cache.valid || now != cache.second) {
        cache.text = format(now);
        cache.second = now;
        cache.valid = true;
    }
    return cache.text;
}
#endif

} // namespace

namespace {

// "<date> <time> : " with room for `room` characters more: one allocation for the whole line.
QString receiveLogLinePrefix(qsizetype room)
{
    // Lines are made on the main thread alone.
    static FormattedSecond date, time;
    const QString& dateText = formatted(date, formatDate);
    const QString& timeText = formatted(time, formatTime);
    QString line;
    line.reserve(dateText.size() + 1 + timeText.size() + 3 + room);
    line.append(dateText).append(u' ').append(timeText).append(u" : ");
    return line;
}

} // namespace

QString receiveLogLine(const QString& text)
{
    return receiveLogLinePrefix(text.size()).append(text);
}

QString receiveLogLine(const QByteArray& data)
{
    QString line = receiveLogLinePrefix(data.size());
    const qsizetype prefix = line.size();
    line.resize(prefix + data.size());
    writeDatagramText(data, line.data() + prefix);
    return line;
}

QString ignoredNote(const IpAddress& sender)
{
    return QStringLiteral("  (ignoriert: ") + QString::fromStdString(sender.toString()) +
           QStringLiteral(" ist nicht der Miniserver)");
}
