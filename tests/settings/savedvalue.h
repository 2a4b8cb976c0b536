#pragma once

#include <QString>

// The values the saver writes: number n gives "<n>:" and a run of letters, closed by "|". Odd
// numbers have long runs and even ones short runs, so that every other save makes the file
// shorter and the next one longer again. A value is either exactly one of these or damaged.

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
    const int letters = n % 2 ? 1000 + (n * 37) % 900 : 1 + (n * 37) % 100;
    return QString::number(n) + u':' + QString(letters, QChar(u'a' + n % 26)) + u'|';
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
