/*
 * Drives the real settings window and checks what a save leaves behind. Each test builds a
 * WindowFixture and, where it needs a file, writes the ini before create(), because the window
 * takes its values from it then. It then alters controls, saves or closes, and compares the
 * recorded message boxes, the window's visibility and the ini bytes. A successful save shows one
 * message, hides the window and lets go of the settings file; a failed one shows an error and
 * keeps both.
 */
#include <QProcess>
#include <QTest>

#include <array>

#include "fakeservices.h"
#include "reporttimer.h"
#include "udpendpoint.h"

// "Speichern": the settings written from the controls, the user's own file kept as it is but for
// the values that changed, a save that cannot write, and a close that saves nothing.
class TestSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartAndSave();
    void emptyIntervalRoundTrip();
    void saveKeepsTheUsersFile_data();
    void saveKeepsTheUsersFile();
    void saveThatCannotWrite();
    void closingWithoutSavingWritesNothing();
};

namespace {
const QString savedMessage = QStringLiteral("Gespeichert! Neustarten damit die Änderungen wirksam werden!");
} // namespace

void TestSave::firstStartAndSave()
{
    WindowFixture f;
    MainWindow& window = f.create();
    // No ini was written, so these texts are the defaults the window falls back on.
    QCOMPARE(editTexts(window), (QStringList{"192.168.1.202", "4711", "Batt_Tablet_EG", "60", "4712",
                                             "Tablet_ON", "Tablet_OFF", "Tablet_STBY"}));
    QVERIFY(!controls(window).sendReportsCheck->isChecked() &&
            !controls(window).receiveCommandsCheck->isChecked() &&
            !controls(window).startMinimisedCheck->isChecked());
    // With both switches off by default, neither the report timer nor the endpoint may be running.
    QVERIFY(!window.reportTimer().isEnabled());
    QVERIFY(!window.endpoint().isOpen());
    QVERIFY(!window.startSettings().startMinimised);
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY2(!QFile::exists(f.iniPath()), "reading created the file");

    window.show();
    bool fileCompleteWhenShown = false;
    // Looks at the file at the moment the box appears, since its text already tells the user to
    // restart. minimize is the last key of a new file, so finding it means the keys before it are
    // there too.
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

    // The fallback "<missing>" tells a key that is absent from one that was saved with another
    // value.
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
    // Each search starts just behind the previous hit, so the second "Port=" has to be the one
    // after [Empfang] and cannot match the one under [Remote] again. A line that is absent gives
    // -1, which is below `at` and fails as well.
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

// An emptied interval is saved as an empty value, not replaced by 60. The next start shows it
// empty and reports it as no valid integer.
void TestSave::emptyIntervalRoundTrip()
{
    WindowFixture f;
    {
        MainWindow& window = f.create();
        controls(window).intervalEdit->clear();
        controls(window).saveButton->click();
    }
    QVERIFY(f.readIni().contains("Intervall=\n"));
    // Drops the boxes of the first window, so that the error below can only come from the second
    // start.
    f.boxes.shown.clear();
    MainWindow& again = f.create();
    QCOMPARE(controls(again).intervalEdit->text(), QString());
    QCOMPARE(f.boxes.errors(), QStringList{QStringLiteral("'' ist kein gültiger Integerwert.")});
}

void TestSave::saveKeepsTheUsersFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addRow("nothing changed") << "" << QByteArray() << QByteArray();
    // The replacement hits every match in the file, so `from` must occur there exactly once. It
    // includes the key for that reason: a bare 0 would also change aktiv=0 and the addresses.
    QTest::addRow("one text changed")
        << "onCommandEdit" << QByteArray("MonON=an") << QByteArray("MonON=Licht_AN");
    QTest::addRow("one switch changed")
        << "startMinimisedCheck" << QByteArray("minimize=0") << QByteArray("minimize=1");
}

// A file written by hand, with Windows line ends, comments as its first and last lines, a line
// without "=", and a key and a section of the user's own: a save changes the lines of the values
// that changed and not one byte more.
void TestSave::saveKeepsTheUsersFile()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    // Holds all eleven keys that a save writes, so the save has none to add and any extra byte is
    // a failure.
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
    // A copy, because replace() works in place and `file` is const.
    QByteArray expected = file;
    QCOMPARE(f.readIni(), expected.replace(from, to));
}

void TestSave::saveThatCannotWrite()
{
    WindowFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    // The immutable flag stops writing, renaming and deleting even for root, whom plain permission
    // bits would not stop. Setting it takes privileges and a file system that supports it, hence
    // the skip.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), f.iniPath()}) != 0)
        QSKIP("chattr +i is not available here");
    MainWindow& window = f.create();
    window.show();
    controls(window).miniserverAddressEdit->setText(QStringLiteral("10.0.0.10"));
    controls(window).saveButton->click();
    // Cleared before the first check: a failing check returns at once and would leave behind a
    // file that cannot be deleted.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), f.iniPath()});

    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("In %1 kann nicht geschrieben werden.").arg(f.iniPath()));
    QVERIFY(window.isVisible());
    QVERIFY(window.settingsFile());
    QCOMPARE(f.readIni(), before);
}

void TestSave::closingWithoutSavingWritesNothing()
{
    WindowFixture f;
    const QByteArray before = "[Remote]\nIP=10.0.0.9\n";
    f.writeIni(before);
    MainWindow& window = f.create();
    window.show();
    controls(window).miniserverAddressEdit->setText(QStringLiteral("10.0.0.10"));
    window.close();
    QVERIFY(!window.settingsFile());
    // Destroys the window before the file is read, so that a write during destruction would be
    // noticed too.
    f.window.reset();
    QCOMPARE(f.readIni(), before);
    QVERIFY(f.boxes.shown.isEmpty());
}

QTEST_MAIN(TestSave)
#include "tst_save.moc"
