#include "appicon.h"

#include <QFile>
#include <QtEndian>

namespace {

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

} // namespace

QList<QImage> icoBitmaps(const QByteArray& ico)
{
    // ICONDIR (6 bytes), one ICONDIRENTRY (16 bytes) per image; each 32-bit image is a
    // BITMAPINFOHEADER with the height doubled, BGRA rows bottom-up, then the AND mask, which the
    // alpha channel makes redundant.
    QList<QImage> images;
    const char* const data = ico.constData();
    const qsizetype size = ico.size();
    if (size < 6 || le16(data) != 0 || le16(data + 2) != 1)
        return images;
    const int count = le16(data + 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        if (entry + 16 > size)
            break;
        const quint32 length = le32(data + entry + 8);
        const quint32 offset = le32(data + entry + 12);
        if (offset > quint64(size) || length > quint64(size) - offset || length < 40)
            continue;
        const char* const dib = data + offset;
        const auto width = qint32(le32(dib + 4));
        const auto doubledHeight = qint32(le32(dib + 8));
        if (le32(dib) != 40 || le16(dib + 14) != 32 || le32(dib + 16) != 0 || width <= 0 || width > 256 ||
            doubledHeight != 2 * width)
            continue;
        const qsizetype bytes = qsizetype(width) * width * 4;
        if (40 + bytes > qsizetype(length))
            continue;
        // Little-endian BGRA bytes are QImage's ARGB32 words; the rows run bottom-up.
        const QImage stored(reinterpret_cast<const uchar*>(dib + 40), width, width, width * 4,
                            QImage::Format_ARGB32);
        images.append(stored.mirrored());
    }
    return images;
}

QList<QImage> applicationIconImages()
{
    QFile file(QStringLiteral(":/vindrel.ico"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return icoBitmaps(file.readAll());
}
