#include "batterysender.h"

QByteArray batteryPayload(const QString& prefix, const QString& prozent)
{
    const QString text = prefix + prozent;
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text)
        *out++ = c.unicode() < 0x80 ? char(c.unicode()) : '?';
    return bytes;
}
