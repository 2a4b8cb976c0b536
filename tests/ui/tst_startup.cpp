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
    void firstStartAndSave();
    void readsTheFile();
    void interval_data();
    void interval();
    void emptyIntervalRoundTrip();
    void saveKeepsTheUsersFile_data();
    void saveKeepsTheUsersFile();
    void saveThatCannotWrite();
    void closingWithoutSavingWritesNothing();
    void brokenFileStarts();
};

namespace {
const QString savedMessage = QStringLiteral("Gespeichert! Neustarten damit die Änderungen wirksam werden!");

QStringList editTexts(const MainWindow& window)
{
    return {controls(window).miniserverAddressEdit->text(),
            controls(window).miniserverPortEdit->text(),
            controls(window).prefixEdit->text(),
            controls(window).intervalEdit->text(),
            controls(window).localPortEdit->text(),
            controls(window).onCommandEdit->text(),
            controls(window).offCommandEdit->text(),
            controls(window).standbyCommandEdit->text()};
}
} // namespace

void TestStartup::firstStartAndSave()
{
    WindowFixture f;
    MainWindow& window = f.create();
    QCOMPARE(editTexts(window), (QStringList{"192.168.1.202", "4711", "Batt_Tablet_EG", "60", "4712",
                                             "Tablet_ON", "Tablet_OFF", "Tablet_STBY"}));
    QVERIFY(!controls(window).sendReportsCheck->isChecked() &&
            !controls(window).receiveCommandsCheck->isChecked() &&
            !controls(window).startMinimisedCheck->isChecked());
    QVERIFY(!window.reportTimer().isEnabled());
    QVERIFY(!window.endpoint().isOpen());
    QVERIFY(!window.startSettings().startMinimised);
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY2(!QFile::exists(f.iniPath()), "reading created the file");

    window.show();
    bool fileCompleteWhenShown = false;
    f.boxes.onShow = [&](const FakeBoxes::Shown&) {
        fileCompleteWhenShown = f.readIni().contains("minimize=0");
    };
    QTest::keyClick(controls(window).saveButton, Qt::Key_Return); // the focus starts on Speichern
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(!f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Vindrel"));
    QCOMPARE(f.boxes.shown[0].text, savedMessage);
    QVERIFY(fileCompleteWhenShown);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.settingsFile());

    IniFile saved(f.iniPath());
    const QList<std::array<const char*, 3>> expected{{"Remote", "IP", "192.168.1.202"},
                                                     {"Remote", "Port", "4711"},
                                                     {"Battery", "Prefix", "Batt_Tablet_EG"},
                                                     {"Battery", "Intervall", "60"},
                                                     {"Battery", "aktiv", "0"},
                                                     {"Empfang", "Port", "4712"},
                                                     {"Empfang", "MonON", "Tablet_ON"},
                                                     {"Empfang", "MonOFF", "Tablet_OFF"},
                                                     {"Empfang", "MonSTBY", "Tablet_STBY"},
                                                     {"Empfang", "aktiv", "0"},
                                                     {"APP", "minimize", "0"}};
    for (const auto& [section, key, value] : expected)
        QCOMPARE(saved.readString(section, key, "<missing>"), QString::fromUtf8(value));
    // A new file takes the keys in the order of the save.
    const QByteArray text = f.readIni();
    qsizetype at = 0;
    for (const char* line :
         {"[Remote]", "IP=", "Port=", "[Battery]", "Prefix=", "Intervall=", "aktiv=", "[Empfang]",
          "Port=", "MonON=", "MonOFF=", "MonSTBY=", "aktiv=", "[APP]", "minimize="}) {
        const qsizetype next = text.indexOf(line, at);
        QVERIFY2(
            next >= at,
            qPrintable(
                QStringLiteral("%1 out of order in:\n%2").arg(QLatin1String(line), QString::fromUtf8(text))));
        at = next + 1;
    }
}

void TestStartup::readsTheFile()
{
    WindowFixture f;
    f.writeIni(
        "[Remote]\nIP=127.0.0.1\nPort=\n[Battery]\nPrefix=Küche_\nIntervall=5\naktiv=1\n[Empfang]\nPort=0\n"
        "MonON=an\nMonOFF=aus\nMonSTBY=\naktiv=1\n[APP]\nminimize=-1\n");
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    QCOMPARE(editTexts(window), (QStringList{"127.0.0.1", "", "Küche_", "5", "0", "an", "aus", ""}));
    QCOMPARE(window.startSettings().miniserverAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(window.startSettings().miniserverPort, QString()); // empty, not the default
    QCOMPARE(window.startSettings().reportPrefix, QStringLiteral("Küche_"));
    QCOMPARE(window.startSettings().reportInterval, QStringLiteral("5"));
    QCOMPARE(window.startSettings().localPort, QStringLiteral("0"));
    QVERIFY(controls(window).sendReportsCheck->isChecked() &&
            controls(window).receiveCommandsCheck->isChecked() &&
            controls(window).startMinimisedCheck->isChecked());
    QVERIFY(window.startSettings().startMinimised);
    QVERIFY(window.reportTimer().isEnabled());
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
    QTest::addRow("hex") << QByteArray("0x3C") << 60000 << "";
    QTest::addRow("leading blank") << QByteArray("\" 60\"") << 60000 << "";
    QTest::addRow("zero") << QByteArray("0") << 0 << "";
    QTest::addRow("largest") << QByteArray("2147483") << 2147483000 << "";
    QTest::addRow("unit") << QByteArray("60 s") << 0 << "'60 s' ist kein gültiger Integerwert.";
    QTest::addRow("empty") << QByteArray("") << 0 << "'' ist kein gültiger Integerwert.";
    QTest::addRow("too long") << QByteArray("2147484") << 0
                              << "'2147484' ist kein gültiges Intervall (0 bis 2147483 Sekunden)";
    QTest::addRow("negative") << QByteArray("-5") << 0
                              << "'-5' ist kein gültiges Intervall (0 bis 2147483 Sekunden)";
}

void TestStartup::interval()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, ms);
    QFETCH(QString, report);
    WindowFixture f;
    f.writeIni("[Battery]\nIntervall=" + stored + "\naktiv=0\n[APP]\nminimize=1\n");
    MainWindow& window = f.create();
    if (report.isEmpty()) {
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(window.reportTimer().interval(), ms);
        QVERIFY(!controls(window).sendReportsCheck->isChecked());
        QVERIFY(controls(window).startMinimisedCheck->isChecked());
    } else {
        QCOMPARE(f.boxes.errors(), QStringList{report});
        // The rest of the start-up is skipped: design states stay.
        QCOMPARE(window.reportTimer().interval(), 30000);
        QVERIFY(controls(window).sendReportsCheck->isChecked());
        QVERIFY(!controls(window).startMinimisedCheck->isChecked());
        QVERIFY(!window.startSettings().startMinimised);
    }
}

void TestStartup::emptyIntervalRoundTrip()
{
    WindowFixture f;
    {
        MainWindow& window = f.create();
        controls(window).intervalEdit->clear();
        controls(window).saveButton->click();
    }
    QVERIFY(f.readIni().contains("Intervall=\n"));
    f.boxes.shown.clear();
    MainWindow& again = f.create();
    QCOMPARE(controls(again).intervalEdit->text(), QString());
    QCOMPARE(f.boxes.errors(), QStringList{QStringLiteral("'' ist kein gültiger Integerwert.")});
}

void TestStartup::saveKeepsTheUsersFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addRow("nothing changed") << "" << QByteArray() << QByteArray();
    QTest::addRow("one text changed")
        << "onCommandEdit" << QByteArray("MonON=an") << QByteArray("MonON=Licht_AN");
    QTest::addRow("one switch changed")
        << "startMinimisedCheck" << QByteArray("minimize=0") << QByteArray("minimize=1");
}

// A file written by hand, with Windows line ends, comments as its first and last lines, a line
// without "=", and a key and a section of the user's own: a save changes the lines of the values
// that changed and not one byte more.
void TestStartup::saveKeepsTheUsersFile()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    const QByteArray file =
        "; Vindrel, set up by hand\r\n"
        "[Remote]\r\nIP=127.0.0.1\r\nPort=4711\r\nNote=mine\r\n"
        "[Battery]\r\nPrefix=Batt_\r\nIntervall=60\r\naktiv=0\r\n"
        "a line without an equals sign\r\n\r\n"
        "[Empfang]\r\nPort=4712\r\nMonON=an\r\nMonOFF=aus\r\nMonSTBY=standby\r\naktiv=0\r\n"
        "[Mine]\r\nx=1\r\n"
        "[APP]\r\nminimize=0\r\n"
        "; the end\r\n";
    WindowFixture f;
    f.writeIni(file);
    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    window.show();
    if (change == u"onCommandEdit")
        controls(window).onCommandEdit->setText(QStringLiteral("Licht_AN"));
    else if (change == u"startMinimisedCheck")
        controls(window).startMinimisedCheck->setChecked(true);
    controls(window).saveButton->click();

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, savedMessage);
    QVERIFY(!window.isVisible());
    QByteArray expected = file;
    QCOMPARE(f.readIni(), expected.replace(from, to));
}

void TestStartup::saveThatCannotWrite()
{
    WindowFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), f.iniPath()}) != 0)
        QSKIP("chattr +i is not available here");
    MainWindow& window = f.create();
    window.show();
    controls(window).miniserverAddressEdit->setText(QStringLiteral("10.0.0.10"));
    controls(window).saveButton->click();
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), f.iniPath()});

    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("In %1 kann nicht geschrieben werden.").arg(f.iniPath()));
    QVERIFY(window.isVisible());
    QVERIFY(window.settingsFile());
    QCOMPARE(f.readIni(), before);
}

void TestStartup::closingWithoutSavingWritesNothing()
{
    WindowFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    MainWindow& window = f.create();
    window.show();
    controls(window).miniserverAddressEdit->setText(QStringLiteral("10.0.0.10"));
    window.close();
    QVERIFY(!window.settingsFile());
    f.window.reset();
    QCOMPARE(f.readIni(), before);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestStartup::brokenFileStarts()
{
    WindowFixture f;
    static const char damaged[] =
        "\xef\xbb\xbf[Remote\n\x00\xff\xfe garbage\nIP\n[Battery]\nPrefix=Gr\xfc\xdf\n"
        "Intervall=7\n[Empfang]\nMonON=on\n";
    f.writeIni(QByteArray(damaged, sizeof damaged - 1)); // a NUL, bytes that are no UTF-8, a broken section
    MainWindow& window = f.create();
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(controls(window).intervalEdit->text(), QStringLiteral("7"));
    QCOMPARE(controls(window).onCommandEdit->text(), QStringLiteral("on"));
    QVERIFY(controls(window).prefixEdit->text().startsWith(u"Gr"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
