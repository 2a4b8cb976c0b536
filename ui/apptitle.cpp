#include "apptitle.h"

QString applicationTitle(const QString& exePath)
{
    const qsizetype slash = std::max(exePath.lastIndexOf(u'\\'), exePath.lastIndexOf(u'/'));
    QString name = exePath.mid(slash + 1);
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}
