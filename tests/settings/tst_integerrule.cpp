/*
 * Checks how strings are turned into integers, ports and millisecond intervals, comparing both the
 * results and the German error texts. Qt Test pairs each test slot with the slot of the same name
 * plus _data, runs the latter first to build a table, then calls the test once per row. QFETCH
 * reads the row by column name, so names and types must match on both sides. No state is shared
 * between the tests.
 */
#include <QTest>

#include "exception.h"
#include "integerrule.h"

class TestIntegerRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void portAndInterval_data();
    void portAndInterval();
};

void TestIntegerRule::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addRow("decimal") << "60" << 60;
    QTest::addRow("leading blanks") << "   60" << 60;
    QTest::addRow("plus") << "+7" << 7;
    QTest::addRow("minus") << "-1" << -1;
    QTest::addRow("leading zeros") << "0007" << 7;
    QTest::addRow("int max") << "2147483647" << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type than the column's int.
    QTest::addRow("int min") << "-2147483648" << int(-2147483647 - 1);
    QTest::addRow("dollar hex") << "$1" << 1;
    QTest::addRow("x hex") << "x3c" << 60;
    QTest::addRow("X hex") << "X3C" << 60;
    QTest::addRow("0x hex") << "0x3C" << 60;
    QTest::addRow("0X hex") << "0Xff" << 255;
    // Eight hex digits are taken as a 32-bit two's complement pattern, so FFFFFFFF is -1, whereas
    // decimal 2147483648 is refused as too large.
    QTest::addRow("hex pattern") << "$FFFFFFFF" << -1;
    QTest::addRow("hex high bit") << "0x80000000" << int(-2147483647 - 1);
    QTest::addRow("negative hex") << "-$10" << -16;
    QTest::addRow("blanks then sign then hex") << "  -0x1" << -1;
}

void TestIntegerRule::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(toInteger(text), value);
}

void TestIntegerRule::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("empty") << "";
    QTest::addRow("blank only") << " ";
    QTest::addRow("sign only") << "-";
    QTest::addRow("trailing blank") << "60 ";
    QTest::addRow("trailing unit") << "60 s";
    QTest::addRow("letters") << "abc";
    QTest::addRow("word true") << "true";
    QTest::addRow("two signs") << "+-1";
    QTest::addRow("prefix only") << "$";
    QTest::addRow("0x only") << "0x";
    QTest::addRow("hex digit in decimal") << "1a";
    QTest::addRow("above int max") << "2147483648";
    QTest::addRow("below int min") << "-2147483649";
    // Nine digits need 33 bits, one more than the pattern may have.
    QTest::addRow("hex beyond 32 bits") << "$100000000";
    QTest::addRow("tab before") << "\t1";
    QTest::addRow("decimal comma") << "1,5";
}

void TestIntegerRule::refused()
{
    QFETCH(QString, text);
    // Both entry points must agree: parseInteger reports failure through its result, toInteger by
    // throwing.
    QVERIFY(!parseInteger(text));
    try {
        toInteger(text);
        // Reached only if toInteger returned normally; without it a wrongly accepted text would
        // pass unnoticed.
        QFAIL("no exception");
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    }
}

// Ports must lie in 0..65535 and intervals in 0..2147483 seconds; otherwise their own message.
void TestIntegerRule::portAndInterval_data()
{
    QTest::addColumn<bool>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // An empty message marks a row that must be accepted. In refused rows the 0 under value is a
    // filler that is not compared.
    QTest::addColumn<QString>("message");
    const QString noInt = QStringLiteral("'%1' ist kein gültiger Integerwert");
    const QString badPort = QStringLiteral("'%1' ist keine gültige Portnummer (0 bis 65535)");
    const QString badInterval = QStringLiteral("'%1' ist kein gültiges Intervall (0 bis 2147483 Sekunden)");
    QTest::addRow("port 4712") << true << "4712" << 4712 << "";
    QTest::addRow("port 0") << true << "0" << 0 << "";
    QTest::addRow("port 65535") << true << "65535" << 65535 << "";
    QTest::addRow("port 70000") << true << "70000" << 0 << badPort.arg(u"70000");
    QTest::addRow("port -1") << true << "-1" << 0 << badPort.arg(u"-1");
    // Text that is no integer at all gets the general integer message; the port message is for
    // integers out of range.
    QTest::addRow("port empty") << true << "" << 0 << noInt.arg(u"");
    QTest::addRow("interval 60") << false << "60" << 60000 << "";
    QTest::addRow("interval 0x3C") << false << "0x3C" << 60000 << "";
    QTest::addRow("interval 0") << false << "0" << 0 << "";
    // The limit comes from milliseconds in an int: 2147483 * 1000 = 2147483000 fits below
    // 2147483647, but 2147484 * 1000 does not.
    QTest::addRow("interval max") << false << "2147483" << 2147483000 << "";
    QTest::addRow("interval too long") << false << "2147484" << 0 << badInterval.arg(u"2147484");
    QTest::addRow("interval negative") << false << "-1" << 0 << badInterval.arg(u"-1");
    QTest::addRow("interval 60 s") << false << "60 s" << 0 << noInt.arg(u"60 s");
}

void TestIntegerRule::portAndInterval()
{
    QFETCH(bool, port);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, message);
    try {
        const int result = port ? toPort(text) : toIntervalMs(text);
        QVERIFY2(message.isEmpty(), "accepted a value that should be refused");
        QCOMPARE(result, value);
    } catch (const ConversionError& e) {
        // Also catches a wrongly refused row, since its expected message is empty and the
        // comparison fails.
        QCOMPARE(e.message(), message);
    }
}

// Runs the tests without creating an application object. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestIntegerRule)
#include "tst_integerrule.moc"
