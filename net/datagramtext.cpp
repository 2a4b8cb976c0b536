#include "datagramtext.h"

#include <ctime>
#include <iterator>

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

QString ignoredNote(const IpAddress& sender)
{
    return QStringLiteral("  (ignoriert: ") + QString::fromStdString(sender.toString()) +
           QStringLiteral(" ist nicht der Miniserver)");
}
