// Every frame of the window whole, at the display scaling this run is given (QT_SCALE_FACTOR: ctest
// runs the test at 1, 1.25, 1.5, 1.75 and 2): the panels, the edits and the receive log show all
// four of their sides. At a fractional scale a control whose place falls between two device pixels
// loses a side if its frame is drawn where the control's own pixels no longer reach.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <cmath>

#include "fakeservices.h"

class TestFrameLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySideDrawn();
};

namespace {

// Whether the frame's line shows at a side: a pixel across the side's middle, within the side's
// outermost logical pixel or a device pixel beyond it, that stands out from the colour outside.
bool lineNear(const QImage& image, QPointF side, QPointF outward, qreal scale)
{
    const QPointF middle = side * scale;
    const QPoint outside = (middle + outward * (2 * scale + 2)).toPoint();
    const int background = qGray(image.pixel(outside));
    for (int step = -int(std::ceil(scale)) - 1; step <= 1; ++step) {
        const QPoint at = (middle + outward * step).toPoint();
        if (image.rect().contains(at) && std::abs(qGray(image.pixel(at)) - background) >= 12)
            return true;
    }
    return false;
}

} // namespace

void TestFrameLines::everySideDrawn()
{
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    qInfo("display scaling %g", scale);

    QList<QWidget*> framed;
    for (QFrame* frame : window.findChildren<QFrame*>())
        if (frame->frameShape() != QFrame::NoFrame && frame->isVisible())
            framed << frame;
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        framed << edit;
    QVERIFY(framed.contains(window.findChild<QAbstractItemView*>()));

    QStringList missing;
    for (QWidget* w : std::as_const(framed)) {
        const QRectF r(w->mapTo(&window, QPoint(0, 0)), QSizeF(w->size()));
        const qreal midX = r.left() + r.width() / 2, midY = r.top() + r.height() / 2;
        const struct
        {
            const char* name;
            QPointF side, outward;
        } sides[] = {
            {"left", {r.left(), midY}, {-1, 0}},
            {"right", {r.right(), midY}, {1, 0}},
            {"top", {midX, r.top()}, {0, -1}},
            {"bottom", {midX, r.bottom()}, {0, 1}},
        };
        for (const auto& s : sides)
            if (!lineNear(image, s.side, s.outward, scale))
                missing << w->objectName() + u' ' + QLatin1String(s.name);
    }
    if (!missing.isEmpty())
        image.save(QDir::temp().filePath(QStringLiteral("framelines-%1.png").arg(scale)));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestFrameLines)
#include "tst_framelines.moc"
