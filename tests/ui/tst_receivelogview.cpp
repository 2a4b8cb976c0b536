#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include "fakeservices.h"

using namespace Qt::StringLiterals;

// The receive log in the window: what its view shows and paints, and what a screen reader reads.
class TestReceiveLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receiveLog_data();
    void receiveLog();
    void receiveLogDrawsItsRows();
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void TestReceiveLogView::receiveLog_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("oneByOne"); // each line shown before the next comes, or all in one burst
    QTest::newRow("3 one by one") << 3 << true;
    QTest::newRow("12 one by one: the twelfth clears") << 12 << true;
    QTest::newRow("23 one by one") << 23 << true;
    QTest::newRow("burst of 11") << 11 << false;
    QTest::newRow("burst of 12") << 12 << false;
    QTest::newRow("burst of 500") << 500 << false;
}

// What the log's view shows, and what a screen reader reads from it, are the log's lines: oldest
// first, at most eleven, the twelfth clearing them, in rows 13 pixels high, never scrolled. However
// many lines come at once, the view takes them in one step and paints once.
void TestReceiveLogView::receiveLog()
{
    QFETCH(int, lines);
    QFETCH(bool, oneByOne);

    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ReceiveLog* const log = controls(window).receiveLog;
    QAbstractItemModel* const shown = log->model();
    const auto lineText = [](int n) { return QStringLiteral("15.12.2026 05:51:21 : Datagram %1").arg(n); };
    const auto expected = [](int n) { return (n - 1) % 11 + 1; };
    QTRY_VERIFY(!log->viewport()->size().isEmpty());
    QTest::qWait(50); // the window's first paints are over

    int steps = 0;
    const auto step = [&steps] { ++steps; };
    connect(shown, &QAbstractItemModel::rowsInserted, log, step);
    connect(shown, &QAbstractItemModel::modelReset, log, step);
    PaintCounter counter(log->viewport());
    for (int n = 1; n <= lines; ++n) {
        log->addItem(lineText(n));
        QCOMPARE(log->count(), expected(n));
        if (oneByOne)
            QTRY_COMPARE(shown->rowCount(), expected(n));
    }
    QTRY_COMPARE(shown->rowCount(), expected(lines));
    QTRY_VERIFY(counter.paints > 0);
    QTest::qWait(50); // whatever else would be painted
    if (!oneByOne) {
        QCOMPARE(steps, 1);
        QCOMPARE(counter.paints, 1);
    }

    const int count = expected(lines);
    QAccessibleInterface* const reader = QAccessible::queryAccessibleInterface(log);
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::List);
    QVERIFY(reader->state().disabled);
    QCOMPARE(reader->childCount(), count);
    for (int row = 0; row < count; ++row) {
        const QString line = lineText(lines - count + 1 + row);
        QCOMPARE(log->text(row), line);
        QCOMPARE(shown->index(row, 0).data().toString(), line);
        QAccessibleInterface* const item = reader->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), line);
        QCOMPARE(log->visualRect(shown->index(row, 0)),
                 QRect(0, 13 * row, log->visualRect(shown->index(row, 0)).width(), 13));
    }
    QCOMPARE(log->verticalScrollBar()->value(), 0);
    QCOMPARE(log->indexAt(QPoint(1, 1)).row(), 0);
}

// Each line is drawn in its own row of 13 pixels, and nothing below the rows there are, not even
// the second line of a datagram that holds a line feed.
void TestReceiveLogView::receiveLogDrawsItsRows()
{
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ReceiveLog* const log = controls(window).receiveLog;
    log->addItem(u"15.12.2026 05:51:21 : Tablet_ON"_s);
    log->addItem(u"15.12.2026 05:51:22 : two\nlines"_s);
    QTRY_COMPARE(log->model()->rowCount(), 2);

    const QImage image = log->viewport()->grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    const auto inkIn = [&](int top) {
        int ink = 0;
        for (int y = top; y < top + 13 && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixel(x, y) != background;
        return ink;
    };
    QVERIFY2(inkIn(0) > 20, qPrintable(QString::number(inkIn(0))));
    QVERIFY2(inkIn(13) > 20, qPrintable(QString::number(inkIn(13))));
    QCOMPARE(inkIn(26), 0);
}

QTEST_MAIN(TestReceiveLogView)
#include "tst_receivelogview.moc"
