#include <QFile>
#include <QImageReader>
#include <QTest>
#include <QtEndian>

#include "appicon.h"

// The window's icon, read from the executable's icon file.
class TestAppIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconBitmaps();
    void iconFileDamaged();
};

namespace {

QByteArray iconFile()
{
    QFile file(QStringLiteral(VINDREL_ICO));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The window's icon: the bitmap images of the executable's icon, pixel for pixel as Qt's own icon
// reader sees them.
void TestAppIcon::iconBitmaps()
{
    const QByteArray ico = iconFile();
    QVERIFY(!ico.isEmpty());
    const QList<QImage> images = icoBitmaps(ico);
    QList<int> sizes;
    for (const QImage& image : images) {
        QCOMPARE(image.width(), image.height());
        sizes << image.width();
    }
    QCOMPARE(sizes, (QList<int>{48, 32, 24, 16}));

    QImageReader reader(QStringLiteral(VINDREL_ICO), "ico");
    if (!reader.canRead())
        QSKIP("Qt's ICO image format plugin is not installed");
    int compared = 0;
    do {
        // Qt's reader premultiplies, which rounds away colour where alpha is low: compared as such.
        const QImage theirs = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (const QImage& ours : images) {
            if (ours.size() == theirs.size()) {
                QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32_Premultiplied), theirs);
                ++compared;
            }
        }
    } while (reader.jumpToNextImage());
    QCOMPARE(compared, 4);
}

// A damaged icon file gives fewer images or none, never a read outside it.
void TestAppIcon::iconFileDamaged()
{
    const QByteArray ico = iconFile();
    QVERIFY(ico.size() > 100);
    QVERIFY(icoBitmaps(QByteArray()).isEmpty());
    QVERIFY(icoBitmaps(QByteArray("\0\0\2\0\1\0", 6)).isEmpty()); // a cursor file, not an icon
    for (qsizetype cut = 0; cut < ico.size(); cut += 97) {
        // A copy of exactly `cut` bytes, so that a read beyond it is caught by the sanitizers.
        const QByteArray head(ico.constData(), cut);
        for (const QImage& image : icoBitmaps(head))
            QVERIFY(!image.isNull() && image.width() <= 48);
    }
    QByteArray offsets = ico;
    for (int i = 0; i < 5; ++i)
        qToLittleEndian<quint32>(0xfffffff0u, offsets.data() + 6 + 16 * i + 12); // image offsets past the end
    QVERIFY(icoBitmaps(offsets).isEmpty());
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
