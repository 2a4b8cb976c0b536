// The receive log of the real window, drawn offscreen: each datagram on a row of its own, control
// characters as visible marks within the row, long lines cut at the log's edge, no scroll bars; rows
// 13 pixels apart at 100 % and scaled with the display (ctest runs this at 1, 1.5 and 2).
#include <QAccessible>
#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>

#include "fakeservices.h"
#include "logrowdelegate.h"
#include "receivelog.h"
#include "windowcontrols.h"

Q_DECLARE_METATYPE(LogRowDelegate::Marks)

using namespace Qt::StringLiterals;

namespace {

const QString plain = u"15.12.2026 05:51:21 : Tablet_ON"_s;

// A window whose log shows `lines`, and its log's viewport as drawn, in device pixels.
struct LogPicture
{
    explicit LogPicture(const QStringList& lines)
    {
        MainWindow& window = fixture.create();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return;
        log = WindowControls(window).receiveLog;
        for (const QString& line : lines)
            log->addItem(line);
        // Drawn once the view has taken the lines and laid them out: every row then shows ink.
        drawn = QTest::qWaitFor([&] {
            image = log->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            scale = image.devicePixelRatio();
            const int shown = std::min(int(lines.size()), int(log->viewport()->height() / 13));
            for (int row = 0; row < shown; ++row) {
                if (inkInRow(row) == 0)
                    return false;
            }
            return log->model()->rowCount() == lines.size();
        });
    }

    // Device pixels of row `row` (13 logical pixels high) that differ from the empty log's background.
    int inkInRow(int row, int fromX = 0) const
    {
        const int top = qRound(13 * row * scale),
                  bottom = std::min(qRound(13 * (row + 1) * scale), image.height());
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        int ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = fromX; x < image.width(); ++x)
                ink += image.pixel(x, y) != background;
        return ink;
    }

    QImage rows(int first, int count) const
    {
        return image.copy(0, qRound(13 * first * scale), image.width(), qRound(13 * count * scale));
    }

    WindowFixture fixture;
    ReceiveLog* log = nullptr;
    bool drawn = false;
    QImage image;
    qreal scale = 1;
};

} // namespace

class TestReceiveLogRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachDatagramOnItsOwnRow_data();
    void eachDatagramOnItsOwnRow();
    void longLineCutAtTheEdgeWithoutScrollBars();
    void fullLogWithoutScrollBars();
    void controlCharactersShownAsPictures_data();
    void controlCharactersShownAsPictures();
    void marksDrawnByTheSystemsFaces();
};

void TestReceiveLogRows::eachDatagramOnItsOwnRow_data()
{
    QTest::addColumn<QString>("datagram");
    QTest::newRow("ends in a line feed") << u"15.12.2026 05:51:22 : Tablet_OFF\n"_s;
    QTest::newRow("ends in CR LF") << u"15.12.2026 05:51:22 : Tablet_OFF\r\n"_s;
    QTest::newRow("starts with a line feed") << u"\n15.12.2026 05:51:22 : Tablet_OFF"_s;
    QTest::newRow("line feeds inside") << u"15.12.2026 05:51:22 : a\nb\nc\nd"_s;
    QTest::newRow("line separator") << u"15.12.2026 05:51:22 : a\u2028b"_s;
    QTest::newRow("tab, escape, NUL") << u"15.12.2026 05:51:22 : a\tb\x1b[0m\0c"_s;
    QTest::newRow("2000 bytes") << u"15.12.2026 05:51:22 : "_s + QString(2000, u'W');
}

// The rows above and below a datagram are drawn exactly as without it: nothing of it reaches beyond
// its own row, and it draws something within it.
void TestReceiveLogRows::eachDatagramOnItsOwnRow()
{
    QFETCH(QString, datagram);
    const LogPicture alone({plain, u"placeholder"_s, plain});
    const LogPicture with({plain, datagram, plain});
    QVERIFY(alone.drawn && with.drawn);
    QCOMPARE(with.rows(0, 1), alone.rows(0, 1));
    QCOMPARE(with.rows(2, 1), alone.rows(2, 1));
    QVERIFY(alone.inkInRow(0) > 0 && alone.inkInRow(2) > 0);
    QVERIFY(with.inkInRow(1) > 0);
    QCOMPARE(with.inkInRow(3), 0);

    // Its row is 13 pixels (scaled with the display), and a screen reader reads the datagram itself,
    // a NUL as its picture: the accessibility bus would end the text there.
    const QModelIndex index = with.log->model()->index(1, 0);
    QCOMPARE(with.log->visualRect(index).height(), 13);
    QCOMPARE(with.log->visualRect(index).top(), 13);
    QCOMPARE(index.data().toString(), datagram);
    QCOMPARE(QAccessible::queryAccessibleInterface(with.log)->child(1)->text(QAccessible::Name),
             QString(datagram).replace(QChar(0), QChar(0x2400)));
}

// A line longer than the log is drawn up to its right edge and no further; no scroll bar appears,
// so the rows below it stay in sight.
void TestReceiveLogRows::longLineCutAtTheEdgeWithoutScrollBars()
{
    QStringList lines{u"15.12.2026 05:51:22 : "_s + QString(2000, u'W')};
    for (int i = 0; i < 6; ++i)
        lines.append(plain);
    const LogPicture picture(lines);
    QVERIFY(picture.drawn);
    QVERIFY(!picture.log->horizontalScrollBar()->isVisible());
    QVERIFY(!picture.log->verticalScrollBar()->isVisible());
    // Ink in the last ten pixels of the long row: the text runs to the edge.
    QVERIFY(picture.inkInRow(0, picture.image.width() - qRound(10 * picture.scale)) > 0);
    // The viewport is the log less its frame: the seventh row is drawn whole, not covered.
    const QRect inside = picture.log->contentsRect();
    QCOMPARE(picture.log->viewport()->geometry(), inside);
    QVERIFY(inside.height() >= 7 * 13);
    QVERIFY(picture.inkInRow(6) > 0);
}

// Eleven lines (the log's most) do not ask for a vertical scroll bar either: the log is never scrolled.
void TestReceiveLogRows::fullLogWithoutScrollBars()
{
    const LogPicture picture(QStringList(LogLinesModel::MaxLines, plain));
    QVERIFY(picture.drawn);
    QVERIFY(!picture.log->verticalScrollBar()->isVisible());
    QVERIFY(!picture.log->horizontalScrollBar()->isVisible());
    QCOMPARE(picture.log->verticalScrollBar()->value(), 0);
    QCOMPARE(picture.log->indexAt(QPoint(1, 1)).row(), 0);
}

void TestReceiveLogRows::controlCharactersShownAsPictures_data()
{
    using Marks = LogRowDelegate::Marks;
    QTest::addColumn<QString>("text");
    QTest::addColumn<Marks>("marks");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, const QString& text, const QString& pictures,
                        const QString& carets) {
        QTest::addRow("%s, pictures", name) << text << Marks::Pictures << pictures;
        QTest::addRow("%s, carets", name) << text << Marks::Carets << carets;
    };
    row("line feed, carriage return", u"a\r\n"_s, u"a\u240d\u240a"_s, u"a^M^J"_s);
    row("NUL, tab, escape, unit separator", u"\0\t\x1b\x1f"_s, u"\u2400\u2409\u241b\u241f"_s, u"^@^I^[^_"_s);
    row("delete", u"x\x7f"_s, u"x\u2421"_s, u"x^?"_s);
    row("next line, line and paragraph separators", u"\u0085\u2028\u2029"_s, u"\u2424\u2424\u2424"_s,
        u"<NEL><LS><PS>"_s);
    row("printable, umlauts, blanks unchanged", u" ~Äß€^ "_s, u" ~Äß€^ "_s, u" ~Äß€^ "_s);
}

void TestReceiveLogRows::controlCharactersShownAsPictures()
{
    QFETCH(QString, text);
    QFETCH(LogRowDelegate::Marks, marks);
    QFETCH(QString, shown);
    QCOMPARE(LogRowDelegate::visibleText(text, marks), shown);
}

// Pictures where a face of the system draws them, carets where none does: never a missing glyph.
void TestReceiveLogRows::marksDrawnByTheSystemsFaces()
{
    const QFont font = QApplication::font();
    QTextLayout layout(LogRowDelegate::visibleText(u"\n\r\t\x7f"_s, LogRowDelegate::marksFor(font)), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        QVERIFY(!run.glyphIndexes().contains(0));
}

QTEST_MAIN(TestReceiveLogRows)
#include "tst_receivelogrows.moc"
