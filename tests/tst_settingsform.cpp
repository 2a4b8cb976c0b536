#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "fakeplatform.h"
#include "timers.h"
#include "udpserver.h"

class TestSettingsForm : public QObject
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

QStringList editTexts(const TForm1& form)
{
    return {form.JvEdit1->text(), form.Edit1->text(), form.Edit3->text(), form.Edit4->text(),
            form.Edit2->text(),   form.Edit5->text(), form.Edit6->text(), form.Edit7->text()};
}
} // namespace

void TestSettingsForm::firstStartAndSave()
{
    FormFixture f;
    TForm1& form = f.create();
    QCOMPARE(editTexts(form), (QStringList{"192.168.1.202", "4711", "Batt_Tablet_EG", "60", "4712",
                                           "Tablet_ON", "Tablet_OFF", "Tablet_STBY"}));
    QVERIFY(!form.CheckBox1->isChecked() && !form.CheckBox2->isChecked() && !form.CheckBox3->isChecked());
    QVERIFY(!form.Batt_Timer->isEnabled());
    QVERIFY(!form.IdUDPServer1->Active());
    QVERIFY(!form.minimize);
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY2(!QFile::exists(f.iniPath()), "reading created the file");

    form.show();
    bool fileCompleteWhenShown = false;
    f.boxes.onShow = [&](const FakeBoxes::Shown&) {
        fileCompleteWhenShown = f.readIni().contains("minimize=0");
    };
    QTest::keyClick(form.Button4, Qt::Key_Return); // the focus starts on Speichern
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(!f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Vindrel"));
    QCOMPARE(f.boxes.shown[0].text, savedMessage);
    QVERIFY(fileCompleteWhenShown);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Ini);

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
        QCOMPARE(saved.ReadString(section, key, "<missing>"), QString::fromUtf8(value));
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

void TestSettingsForm::readsTheFile()
{
    FormFixture f;
    f.writeIni(
        "[Remote]\nIP=127.0.0.1\nPort=\n[Battery]\nPrefix=Küche_\nIntervall=5\naktiv=1\n[Empfang]\nPort=0\n"
        "MonON=an\nMonOFF=aus\nMonSTBY=\naktiv=1\n[APP]\nminimize=-1\n");
    TForm1& form = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    QCOMPARE(editTexts(form), (QStringList{"127.0.0.1", "", "Küche_", "5", "0", "an", "aus", ""}));
    QCOMPARE(form.RemoteIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(form.RemotePort, QString()); // empty, not the default
    QCOMPARE(form.BatteryPrefix, QStringLiteral("Küche_"));
    QCOMPARE(form.BatteryIntervall, QStringLiteral("5"));
    QCOMPARE(form.LocalPort, QStringLiteral("0"));
    QVERIFY(form.CheckBox1->isChecked() && form.CheckBox2->isChecked() && form.CheckBox3->isChecked());
    QVERIFY(form.minimize);
    QVERIFY(form.Batt_Timer->isEnabled());
    QCOMPARE(form.Batt_Timer->interval(), 5000);
    QVERIFY(form.IdUDPServer1->Active());

    // What the user changes in the window counts only after a save and a new start.
    form.JvEdit1->setText(QStringLiteral("10.1.1.1"));
    form.Edit3->setText(QStringLiteral("other"));
    QCOMPARE(form.RemoteIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(form.BatteryPrefix, QStringLiteral("Küche_"));
}

void TestSettingsForm::interval_data()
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

void TestSettingsForm::interval()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, ms);
    QFETCH(QString, report);
    FormFixture f;
    f.writeIni("[Battery]\nIntervall=" + stored + "\naktiv=0\n[APP]\nminimize=1\n");
    TForm1& form = f.create();
    if (report.isEmpty()) {
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(form.Batt_Timer->interval(), ms);
        QVERIFY(!form.CheckBox1->isChecked());
        QVERIFY(form.CheckBox3->isChecked());
    } else {
        QCOMPARE(f.boxes.errors(), QStringList{report});
        // The rest of the start-up is skipped: design states stay.
        QCOMPARE(form.Batt_Timer->interval(), 30000);
        QVERIFY(form.CheckBox1->isChecked());
        QVERIFY(!form.CheckBox3->isChecked());
        QVERIFY(!form.minimize);
    }
}

void TestSettingsForm::emptyIntervalRoundTrip()
{
    FormFixture f;
    {
        TForm1& form = f.create();
        form.Edit4->clear();
        form.Button4->click();
    }
    QVERIFY(f.readIni().contains("Intervall=\n"));
    f.boxes.shown.clear();
    TForm1& again = f.create();
    QCOMPARE(again.Edit4->text(), QString());
    QCOMPARE(f.boxes.errors(), QStringList{QStringLiteral("'' ist kein gültiger Integerwert.")});
}

void TestSettingsForm::saveKeepsTheUsersFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addRow("nothing changed") << "" << QByteArray() << QByteArray();
    QTest::addRow("one text changed") << "Edit5" << QByteArray("MonON=an") << QByteArray("MonON=Licht_AN");
    QTest::addRow("one switch changed")
        << "CheckBox3" << QByteArray("minimize=0") << QByteArray("minimize=1");
}

// A file written by hand, with Windows line ends, comments as its first and last lines, a line
// without "=", and a key and a section of the user's own: a save changes the lines of the values
// that changed and not one byte more.
void TestSettingsForm::saveKeepsTheUsersFile()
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
    FormFixture f;
    f.writeIni(file);
    TForm1& form = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    form.show();
    if (change == u"Edit5")
        form.Edit5->setText(QStringLiteral("Licht_AN"));
    else if (change == u"CheckBox3")
        form.CheckBox3->setChecked(true);
    form.Button4->click();

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, savedMessage);
    QVERIFY(!form.isVisible());
    QByteArray expected = file;
    QCOMPARE(f.readIni(), expected.replace(from, to));
}

void TestSettingsForm::saveThatCannotWrite()
{
    FormFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), f.iniPath()}) != 0)
        QSKIP("chattr +i is not available here");
    TForm1& form = f.create();
    form.show();
    form.JvEdit1->setText(QStringLiteral("10.0.0.10"));
    form.Button4->click();
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), f.iniPath()});

    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("In %1 kann nicht geschrieben werden.").arg(f.iniPath()));
    QVERIFY(form.isVisible());
    QVERIFY(form.Ini);
    QCOMPARE(f.readIni(), before);
}

void TestSettingsForm::closingWithoutSavingWritesNothing()
{
    FormFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    TForm1& form = f.create();
    form.show();
    form.JvEdit1->setText(QStringLiteral("10.0.0.10"));
    form.close();
    QVERIFY(!form.Ini);
    f.form.reset();
    QCOMPARE(f.readIni(), before);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestSettingsForm::brokenFileStarts()
{
    FormFixture f;
    static const char damaged[] =
        "\xef\xbb\xbf[Remote\n\x00\xff\xfe garbage\nIP\n[Battery]\nPrefix=Gr\xfc\xdf\n"
        "Intervall=7\n[Empfang]\nMonON=on\n";
    f.writeIni(QByteArray(damaged, sizeof damaged - 1)); // a NUL, bytes that are no UTF-8, a broken section
    TForm1& form = f.create();
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(form.Edit4->text(), QStringLiteral("7"));
    QCOMPARE(form.Edit5->text(), QStringLiteral("on"));
    QVERIFY(form.Edit3->text().startsWith(u"Gr"));
}

QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
