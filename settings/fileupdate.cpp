#include "fileupdate.h"

QByteArray paddedWithLineBreaks(const QByteArray& text, qsizetype size)
{
    const QByteArray lineBreak = text.startsWith("\xFF\xFE")   ? QByteArray("\n\0", 2)
                                 : text.startsWith("\xFE\xFF") ? QByteArray("\0\n", 2)
                                                               : QByteArray("\n");
    QByteArray padded = text;
    while (padded.size() + lineBreak.size() <= size)
        padded += lineBreak;
    return padded;
}
