#include <QTest>

#include "fakeservices.h"

// The battery labels: refreshed every second from the power record, also after a failed read and
// behind a modal box.
class TestBatteryRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batteryLabels_data();
    void batteryLabels();
    void refreshGoesOnAfterAFailureAndBehindABox();
};

void TestBatteryRefresh::batteryLabels_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("charge");
    QTest::addColumn<QString>("state");
    QTest::addRow("discharging 50") << 0 << 50 << "50%"
                                    << "";
    QTest::addRow("high") << 1 << 87 << "87%"
                          << "Hoher Ladezustand";
    QTest::addRow("low") << 2 << 20 << "20%"
                         << "Niedriger Ladezustand";
    QTest::addRow("critical") << 4 << 3 << "3%"
                              << "Kritischer Ladezustand";
    QTest::addRow("charging alone") << 8 << 50 << "50%"
                                    << "Die Batterie wird geladen";
    QTest::addRow("high and charging") << 9 << 90 << "90%"
                                       << "";
    QTest::addRow("low and charging") << 10 << 7 << "7%"
                                      << "";
    QTest::addRow("critical and charging") << 12 << 2 << "2%"
                                           << "";
    QTest::addRow("no battery") << 128 << 255 << "0%"
                                << "Es existiert keine System-Batterie";
    QTest::addRow("unknown") << 255 << 255 << "0%"
                             << "Unbekannter Status";
    QTest::addRow("full") << 1 << 100 << "100%"
                          << "Hoher Ladezustand";
    QTest::addRow("empty") << 4 << 0 << "0%"
                           << "Kritischer Ladezustand";
}

// The labels follow the power record within about a second, and the charge holds the digits.
void TestBatteryRefresh::batteryLabels()
{
    QFETCH(int, flag);
    QFETCH(int, percent);
    QFETCH(QString, charge);
    QFETCH(QString, state);
    WindowFixture f;
    f.power.record = {8, 61};
    MainWindow& window = f.create();
    QCOMPARE(controls(window).chargeLabel->text(), QString()); // until the event loop first serves the timer
    QTRY_COMPARE(controls(window).chargeLabel->text(), QStringLiteral("61%"));
    QCOMPARE(controls(window).batteryStateLabel->text(), QStringLiteral("Die Batterie wird geladen"));

    f.power.record = {std::uint8_t(flag), std::uint8_t(percent)};
    QTRY_COMPARE_WITH_TIMEOUT(controls(window).chargeLabel->text(), charge, 2500);
    QCOMPARE(controls(window).batteryStateLabel->text(), state);
    QCOMPARE(window.batteryStatus().charge, charge.chopped(1));
    QCOMPARE(window.batteryStatus().state, state);
    QCOMPARE(controls(window).chargeLabel->size(), controls(window).chargeLabel->sizeHint());
}

void TestBatteryRefresh::refreshGoesOnAfterAFailureAndBehindABox()
{
    WindowFixture f;
    MainWindow& window = f.create();
    QTRY_COMPARE(controls(window).chargeLabel->text(), QStringLiteral("87%"));
    f.power.failNext = true;
    f.power.record = {1, 90};
    QTRY_COMPARE_WITH_TIMEOUT(controls(window).chargeLabel->text(), QStringLiteral("90%"), 3500);
    QVERIFY(f.boxes.shown.isEmpty()); // a failed refresh shows nothing

    // Behind a modal box the refresh goes on.
    f.boxes.stayOpenFor(2500);
    f.power.record = {2, 30};
    f.boxes.showMessage(QStringLiteral("Vindrel"), QStringLiteral("open"));
    QCOMPARE(controls(window).chargeLabel->text(), QStringLiteral("30%"));
}

QTEST_MAIN(TestBatteryRefresh)
#include "tst_batteryrefresh.moc"
