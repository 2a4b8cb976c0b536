#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "exceptions.h"
#include "inifile.h"

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void readsValuesAndDefaults();
    void readBool_data();
    void readBool();
    void cutsLongValues();
    void writeKeepsTheRestOfTheFile();
    void writeRoundTrip_data();
    void writeRoundTrip();
    void everyCallGoesToTheFile();
    void unwritableFile_data();
    void unwritableFile();
    void anotherUser_data();
    void anotherUser();
    void brokenFilesStillRead();
    void windowsEncodings_data();
    void windowsEncodings();

private:
    QString write(const QByteArray& content);
    QByteArray contents() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("vindrel.ini"));
}

QString TestIniFile::write(const QByteArray& content)
{
    QFile file(m_path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return m_path;
}

QByteArray TestIniFile::contents() const
{
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestIniFile::readsValuesAndDefaults()
{
    IniFile missing(m_path);
    QCOMPARE(missing.ReadString("Remote", "IP", "192.168.1.202"), "192.168.1.202");
    QVERIFY2(!QFile::exists(m_path), "reading must not create the file");

    write("[Remote]\nIP=10.0.0.5\nPort=\n[empfang]\nMonON=Licht an\n");
    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("Remote", "IP", "x"), "10.0.0.5");
    QCOMPARE(ini.ReadString("Remote", "Port", "4711"), ""); // present but empty: not the default
    QCOMPARE(ini.ReadString("REMOTE", "ip", "x"), "10.0.0.5");
    QCOMPARE(ini.ReadString("Empfang", "MONON", "x"), "Licht an");
    QCOMPARE(ini.ReadString("Remote", "Missing", "def"), "def");

    write("[Remote]\nIP=1.1.1.1\nIP=2.2.2.2\n");
    QCOMPARE(ini.ReadString("Remote", "IP", "x"), "2.2.2.2"); // a key written twice: the last counts
    ini.WriteString("Remote", "IP", "3.3.3.3");
    QCOMPARE(contents().count("IP="), 1);
    QCOMPARE(ini.ReadString("Remote", "IP", "x"), "3.3.3.3");
    QCOMPARE(ini.ReadString("Missing", "IP", "def"), "def");
}

void TestIniFile::readBool_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("on");
    for (const char* v : {"1", "-1", "7", "$1", "0x1"})
        QTest::addRow("%s on", v) << QByteArray(v) << true;
    for (const char* v : {"0", "", "true", "ja", "1.0"})
        QTest::addRow("'%s' off", v) << QByteArray(v) << false;
}

void TestIniFile::readBool()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, on);
    write("[Battery]\naktiv=" + value + "\n");
    IniFile ini(m_path);
    QCOMPARE(ini.ReadBool("Battery", "aktiv", false), on);
    QCOMPARE(ini.ReadBool("Battery", "missing", true), true);
}

void TestIniFile::cutsLongValues()
{
    write("[Battery]\nPrefix=" + QByteArray(3000, 'a') + "\nUmlaut=" + QByteArray(2046, 'b') +
          "\xc3\xbc\xc3\xbc\n");
    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("Battery", "Prefix", ""), QString(2047, u'a'));
    QCOMPARE(ini.ReadString("Battery", "Umlaut", ""), QString(2046, u'b') + u'ü');
}

void TestIniFile::writeKeepsTheRestOfTheFile()
{
    write("; Vindrel settings\n[Remote]\n; the Miniserver\nIP=1.2.3.4\nFoo=bar\n\n[Other]\nKeep=me\n");
    IniFile ini(m_path);
    ini.WriteString("remote", "ip", "5.6.7.8");
    ini.WriteString("Empfang", "MonON", "");
    ini.WriteBool("APP", "minimize", true);

    const QByteArray text = contents();
    QVERIFY2(text.contains("; Vindrel settings"), text);
    QVERIFY2(text.contains("; the Miniserver"), text);
    QVERIFY2(text.contains("Foo=bar"), text);
    QVERIFY2(text.contains("[Other]") && text.contains("Keep=me"), text);
    QVERIFY2(text.contains("MonON=\n") || text.contains("MonON=\r\n"), text);
    QVERIFY2(text.indexOf("[Remote]") < text.indexOf("[Other]"), text);
    QCOMPARE(ini.ReadString("Remote", "IP", ""), "5.6.7.8");
    QCOMPARE(ini.ReadString("Empfang", "MonON", "def"), "");
    QCOMPARE(ini.ReadString("APP", "minimize", ""), "1");
    QCOMPARE(text.count("IP="), 1);
}

void TestIniFile::writeRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("plain") << "Batt_Tablet_EG";
    QTest::addRow("umlauts") << "Küche Süd ÄÖÜß";
    QTest::addRow("equals and semicolon") << "a=b;c";
    QTest::addRow("brackets") << "[Remote]";
    QTest::addRow("inner blanks") << "Tablet  ON";
    QTest::addRow("outside the BMP") << "Akku \U0001F50B";
    QTest::addRow("blanks at the ends") << " 60 ";
    QTest::addRow("in quotes") << "\"an\"";
    QTest::addRow("one quote") << "\"";
}

void TestIniFile::writeRoundTrip()
{
    QFETCH(QString, value);
    IniFile ini(m_path);
    ini.WriteString("Battery", "Prefix", value);
    QCOMPARE(IniFile(m_path).ReadString("Battery", "Prefix", "x"), value);
}

void TestIniFile::everyCallGoesToTheFile()
{
    IniFile ini(m_path);
    ini.WriteString("Remote", "IP", "1.1.1.1");
    write("[Remote]\nIP=2.2.2.2\n"); // changed behind the object's back
    QCOMPARE(ini.ReadString("Remote", "IP", ""), "2.2.2.2");
    ini.WriteString("Remote", "Port", "1");
    QVERIFY(contents().contains("IP=2.2.2.2"));
}

void TestIniFile::unwritableFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("immutable file") << "chattr";
    QTest::addRow("directory in its place") << "directory";
}

void TestIniFile::unwritableFile()
{
    QFETCH(QString, how);
    const QByteArray before = "[Remote]\nIP=1.2.3.4\n";
    if (how == u"directory") {
        QVERIFY(QDir().mkpath(m_path));
    } else {
        write(before);
    }
    if (how == u"chattr") {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) != 0)
            QSKIP("chattr +i is not available on this file system");
    }

    IniFile ini(m_path);
    try {
        ini.WriteString("Remote", "IP", "9.9.9.9");
        QFAIL("the write did not fail");
    } catch (const EIniFileException& e) {
        QCOMPARE(e.message(), QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
    }
    if (how == u"chattr") {
        QCOMPARE(contents(), before);
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    }
    // Nothing of the failed write is left behind in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), how == u"chattr" ? 1 : 0);
}

void TestIniFile::anotherUser_data()
{
    QTest::addColumn<bool>("fileWritable");
    QTest::addRow("file and folder locked") << false;
    QTest::addRow("only the folder locked") << true;
}

// The user who saves may not write the folder. Where the file itself is writable it is written in
// place; otherwise the failure names the file, which stays as it was.
void TestIniFile::anotherUser()
{
    QFETCH(bool, fileWritable);
    // As root, modes stop nothing: the write runs as nobody.
    if (QProcess::execute(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("true")}) != 0)
        QSKIP("setpriv is not available, or this is not root");
    const QByteArray before = "[Remote]\nIP=1.2.3.4\n";
    write(before);
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                      (fileWritable ? QFile::WriteOther : QFile::Permissions()));
    QProcess child;
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("-writeAs"), m_path});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput().trimmed();
    if (fileWritable) {
        QCOMPARE(out, QByteArray("ok"));
        QCOMPARE(IniFile(m_path).ReadString("Remote", "IP", ""), "9.9.9.9");
    } else {
        QCOMPARE(out, QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path).toUtf8());
        QCOMPARE(contents(), before);
    }
}

void TestIniFile::windowsEncodings_data()
{
    QTest::addColumn<QByteArray>("file");
    const QString text = QStringLiteral("[Empfang]\r\nMonON=Küche an €\r\n");
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    for (const QChar c : text) {
        utf16le += char(c.unicode() & 0xFF);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    QTest::addRow("UTF-8") << text.toUtf8();
    QTest::addRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8();
    QTest::addRow("Windows-1252") << QByteArray("[Empfang]\r\nMonON=K\xFC"
                                                "che an \x80\r\n");
    QTest::addRow("UTF-16LE") << utf16le;
    QTest::addRow("UTF-16BE") << utf16be;
}

// Files written on Windows by other tools read as the text they hold, and a save keeps it.
void TestIniFile::windowsEncodings()
{
    QFETCH(QByteArray, file);
    write(file);
    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("Empfang", "MonON", ""), QStringLiteral("Küche an €"));
    ini.WriteString("Empfang", "Port", "4712");
    QCOMPARE(ini.ReadString("Empfang", "MonON", ""), QStringLiteral("Küche an €"));
    QVERIFY(contents().contains("MonON=K\xC3\xBC"
                                "che an \xE2\x82\xAC"));
}

void TestIniFile::brokenFilesStillRead()
{
    write("garbage line without equals\n\xff\xfe\x80 binary\n[Remote\nIP=1.2.3.4\n[Battery]\nPrefix=K\xfc"
          "che\n=novalue\n[Empfang]\nPort=4712\n");
    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("Empfang", "Port", "x"), "4712");
    QVERIFY(!ini.ReadString("Battery", "Prefix", "x").isEmpty()); // latin-1 bytes: read, not crashed
    ini.WriteString("Empfang", "Port", "4713");
    QCOMPARE(IniFile(m_path).ReadString("Empfang", "Port", "x"), "4713");
}

// The writer run as another user by unwritableFile(): prints the failure's message.
static int writeAs(const QString& path)
{
    try {
        IniFile(path).WriteString(QStringLiteral("Remote"), QStringLiteral("IP"), QStringLiteral("9.9.9.9"));
        printf("ok\n");
        return 0;
    } catch (const EIniFileException& e) {
        printf("%s\n", e.message().toUtf8().constData());
        return 0;
    }
}

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "-writeAs") == 0)
        return writeAs(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestIniFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inifile.moc"
