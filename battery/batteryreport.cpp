#include "batteryreport.h"

QByteArray batteryReport(const QString& prefix, const QString& charge)
{
    const QString text = prefix + charge;
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text)
        *out++ = c.unicode() < 0x80 ? char(c.unicode()) : '?';
    return bytes;
}
