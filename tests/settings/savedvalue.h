#pragma once

#include <QString>

// The values the saver writes: number n gives "<n>:" and a run of letters whose length grows with
// n, closed by "|". A value is either exactly one of these or damaged.

inline QString savedSection()
{
    return QStringLiteral("Battery");
}

inline QString savedKey()
{
    return QStringLiteral("Prefix");
}

inline QString savedValue(int n)
{
    return QString::number(n) + u':' + QString((n * 37) % 1900 + 1, QChar(u'a' + n % 26)) + u'|';
}

// The number of a saved value, 0 for none, -1 for a value that no save wrote.
inline int savedNumber(const QString& value)
{
    if (value.isEmpty())
        return 0;
    bool ok = false;
    const int n = value.section(u':', 0, 0).toInt(&ok);
    return ok && n > 0 && value == savedValue(n) ? n : -1;
}
