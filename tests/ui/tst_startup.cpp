/*
 * Each test writes an ini file through a WindowFixture, then has the fixture create the
 * MainWindow, and the file must be there first because the start-up reads it while the window is
 * made. The result is checked from several sides: the controls, the values in startSettings(), the
 * report timer, the endpoint and the message boxes the fixture recorded. A stored interval that is
 * no integer ends the start-up part way, and the tests pin down what has been applied by then and
 * what has not.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "fakeservices.h"
#include "reporttimer.h"
#include "udpendpoint.h"

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheFile();
    // Qt Test finds this by its name and runs interval() once for every row it adds.
    void interval_data();
    void interval();
    void brokenFileStarts();
    void startupFailureIsReportedAndTheWindowOpens();
};

void TestStartup::readsTheFile()
{
    WindowFixture f;
    f.writeIni(
        "[Remote]\nIP=127.0.0.1\nPort=\n[Battery]\nPrefix=Küche_\nIntervall=5\naktiv=1\n[Empfang]\nPort=0\n"
        "MonON=an\nMonOFF=aus\nMonSTBY=\naktiv=1\n[APP]\nminimize=-1\n");
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    // The texts come in the order of the keys in the file: address, port, prefix, interval, local
    // port, then the on, off and standby commands.
    QCOMPARE(editTexts(window), (QStringList{"127.0.0.1", "", "Küche_", "5", "0", "an", "aus", ""}));
    QCOMPARE(window.startSettings().miniserverAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(window.startSettings().miniserverPort, QString()); // empty, not the default
    QCOMPARE(window.startSettings().reportPrefix, QStringLiteral("Küche_"));
    QCOMPARE(window.startSettings().reportInterval, QStringLiteral("5"));
    QCOMPARE(window.startSettings().localPort, QStringLiteral("0"));
    QVERIFY(controls(window).sendReportsCheck->isChecked() &&
            controls(window).receiveCommandsCheck->isChecked() &&
            controls(window).startMinimisedCheck->isChecked());
    // The file has minimize=-1, so -1 counts as set just as the 1 in the other tests does.
    QVERIFY(window.startSettings().startMinimised);
    QVERIFY(window.reportTimer().isEnabled());
    // Seconds in the file, milliseconds in the timer: 5 becomes 5000.
    QCOMPARE(window.reportTimer().interval(), 5000);
    QVERIFY(window.endpoint().isOpen());

    // What the user changes in the window counts only after a save and a new start.
    controls(window).miniserverAddressEdit->setText(QStringLiteral("10.1.1.1"));
    controls(window).prefixEdit->setText(QStringLiteral("other"));
    QCOMPARE(window.startSettings().miniserverAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(window.startSettings().reportPrefix, QStringLiteral("Küche_"));
}

void TestStartup::interval_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("skipsTheRest");
    // Hexadecimal is accepted: 0x3C is 60 seconds, so 60000 ms.
    QTest::addRow("hex") << QByteArray("0x3C") << 60000 << "" << false;
    QTest::addRow("leading blank") << QByteArray("\" 60\"") << 60000 << "" << false;
    // Zero is a valid interval: the timer runs with 0 ms and nothing is reported.
    QTest::addRow("zero") << QByteArray("0") << 0 << "" << false;
    // 2147483 s is 2147483000 ms, which still fits a 32-bit int (at most 2147483647); one second
    // more would not.
    QTest::addRow("largest") << QByteArray("2147483") << 2147483000 << "" << false;
    // In the rows with a report, 30000 is the interval the timer keeps when the stored one is
    // refused.
    QTest::addRow("unit") << QByteArray("60 s") << 30000 << "'60 s' ist kein gültiger Integerwert." << true;
    QTest::addRow("empty") << QByteArray("") << 30000 << "'' ist kein gültiger Integerwert." << true;
    // A number the timer cannot take turns the reports off, and nothing else.
    QTest::addRow("too long") << QByteArray("2147484") << 30000
                              << "'2147484' ist kein gültiges Intervall (0 bis 2147483 Sekunden)" << false;
    QTest::addRow("negative") << QByteArray("-5") << 30000
                              << "'-5' ist kein gültiges Intervall (0 bis 2147483 Sekunden)" << false;
}

void TestStartup::interval()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, ms);
    QFETCH(QString, report);
    QFETCH(bool, skipsTheRest);
    WindowFixture f;
    f.writeIni("[Remote]\nIP=127.0.0.1\nPort=9\n[Battery]\nIntervall=" + stored +
               "\naktiv=1\n[Empfang]\naktiv=1\nPort=0\n[APP]\nminimize=1\n");
    MainWindow& window = f.create();
    QCOMPARE(f.boxes.errors(), report.isEmpty() ? QStringList() : QStringList{report});
    QCOMPARE(window.reportTimer().interval(), ms);
    // The box shows aktiv=1 even where the interval is refused; only the timer stays off.
    QVERIFY(controls(window).sendReportsCheck->isChecked());
    QCOMPARE(window.reportTimer().isEnabled(), report.isEmpty());
    // Where the rest of the start-up is skipped, the controls stay as they are made.
    QCOMPARE(controls(window).receiveCommandsCheck->isChecked(), !skipsTheRest);
    QCOMPARE(window.endpoint().isOpen(), !skipsTheRest);
    QCOMPARE(controls(window).startMinimisedCheck->isChecked(), !skipsTheRest);
    QCOMPARE(window.startSettings().startMinimised, !skipsTheRest);
}

void TestStartup::brokenFileStarts()
{
    WindowFixture f;
    static const char damaged[] =
        "\xef\xbb\xbf[Remote\n\x00\xff\xfe garbage\nIP\n[Battery]\nPrefix=Gr\xfc\xdf\n"
        "Intervall=7\n[Empfang]\nMonON=on\n";
    // The length is passed explicitly because the data holds a NUL; the minus one leaves out the
    // literal's own terminator.
    f.writeIni(QByteArray(damaged, sizeof damaged - 1)); // a NUL, bytes that are no UTF-8, a broken section
    MainWindow& window = f.create();
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(controls(window).intervalEdit->text(), QStringLiteral("7"));
    QCOMPARE(controls(window).onCommandEdit->text(), QStringLiteral("on"));
    // Only the readable start is compared, not what the two undecodable bytes turn into.
    QVERIFY(controls(window).prefixEdit->text().startsWith(u"Gr"));
}

void TestStartup::startupFailureIsReportedAndTheWindowOpens()
{
    WindowFixture f;
    f.writeIni("[Battery]\nIntervall=abc\naktiv=1\n[Empfang]\naktiv=1\n[APP]\nminimize=1\n");
    // Starts as true, so the check below also fails if the callback never runs.
    bool visibleWhenReported = true;
    f.boxes.onShow = [&](const FakeBoxes::Shown&) {
        // The box can appear while create() is still running, when the fixture may have no window
        // yet; that counts as not visible.
        visibleWhenReported = f.window && f.window->isVisible();
    };
    MainWindow& window = f.create();
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Vindrel"));
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("'abc' ist kein gültiger Integerwert."));
    QVERIFY(!visibleWhenReported);

    // The rest of the start-up was skipped: the controls as they are made, nothing started, not
    // minimised.
    QCOMPARE(controls(window).intervalEdit->text(), QStringLiteral("abc"));
    QVERIFY(controls(window).sendReportsCheck->isChecked());
    // The file asks for both of these with a 1, so unchecked boxes prove that their keys were not
    // applied.
    QVERIFY(!controls(window).receiveCommandsCheck->isChecked());
    QVERIFY(!controls(window).startMinimisedCheck->isChecked());
    QVERIFY(!window.reportTimer().isEnabled());
    QCOMPARE(window.reportTimer().interval(), 30000);
    QVERIFY(!window.endpoint().isOpen());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.isMinimized());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
