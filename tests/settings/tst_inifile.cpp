#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "exception.h"
#include "fileupdate.h"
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
    void writeEditsOneLine_data();
    void writeEditsOneLine();
    void writeRoundTrip_data();
    void writeRoundTrip();
    void everyCallGoesToTheFile();
    void unwritableFile_data();
    void unwritableFile();
    void anotherUser_data();
    void anotherUser();
    void fileStaysTheUsers_data();
    void fileStaysTheUsers();
    void brokenFilesStillRead();
    void windowsEncodings_data();
    void windowsEncodings();
    void windows1252TakesAnyValue();
    void notASettingsFile_data();
    void notASettingsFile();
    void lineBreaksEndTheValue_data();
    void lineBreaksEndTheValue();
    void lineEndsAgree_data();
    void lineEndsAgree();
    void readOnlyModeForRootToo_data();
    void readOnlyModeForRootToo();
    void keepsAttributesAndAcl();
    void folderAclNotTaken();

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
    QCOMPARE(missing.readString("Remote", "IP", "192.168.1.202"), "192.168.1.202");
    QVERIFY2(!QFile::exists(m_path), "reading must not create the file");

    write("[Remote]\nIP=10.0.0.5\nPort=\n[empfang]\nMonON=Licht an\n");
    IniFile ini(m_path);
    QCOMPARE(ini.readString("Remote", "IP", "x"), "10.0.0.5");
    QCOMPARE(ini.readString("Remote", "Port", "4711"), ""); // present but empty: not the default
    QCOMPARE(ini.readString("REMOTE", "ip", "x"), "10.0.0.5");
    QCOMPARE(ini.readString("Empfang", "MONON", "x"), "Licht an");
    QCOMPARE(ini.readString("Remote", "Missing", "def"), "def");

    // A key written twice: the first counts, as on Windows, also across a section written twice.
    write("[Remote]\nIP=1.1.1.1\nIP=2.2.2.2\n[remote]\nPort=1\nip=3.3.3.3\n");
    QCOMPARE(ini.readString("Remote", "IP", "x"), "1.1.1.1");
    QCOMPARE(ini.readString("Remote", "Port", "x"), "1");
    QCOMPARE(ini.readString("Missing", "IP", "def"), "def");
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
    QCOMPARE(ini.readBool("Battery", "aktiv", false), on);
    QCOMPARE(ini.readBool("Battery", "missing", true), true);
}

void TestIniFile::cutsLongValues()
{
    write("[Battery]\nPrefix=" + QByteArray(3000, 'a') + "\nUmlaut=" + QByteArray(2046, 'b') +
          "\xc3\xbc\xc3\xbc\nEmoji=" + QByteArray(2046, 'c') + "\xf0\x9f\x94\x8b" + "d\n");
    IniFile ini(m_path);
    QCOMPARE(ini.readString("Battery", "Prefix", ""), QString(2047, u'a'));
    QCOMPARE(ini.readString("Battery", "Umlaut", ""), QString(2046, u'b') + u'ü');
    // A character of two units that the cut would halve is left out whole.
    const QString emoji = ini.readString("Battery", "Emoji", "");
    QCOMPARE(emoji, QString(2046, u'c'));
    // What was read saves as it reads: the text, never half a character.
    ini.writeString("Battery", "Emoji", emoji);
    QVERIFY(contents().contains("\nEmoji=" + QByteArray(2046, 'c') + '\n'));
}

// A user's own file, with Windows line ends, comments at both ends, a line without "=", a key and
// a section of the user's own and a key written twice.
static const QByteArray handWritten = "; Vindrel settings\r\n"
                                      "[remote]\r\n"
                                      "IP = 10.0.0.5\r\n"
                                      "Port=4711\r\n"
                                      "ip=10.0.0.6\r\n"
                                      "no equals sign here\r\n"
                                      "\r\n"
                                      "; what follows is mine\r\n"
                                      "[Mine]\r\n"
                                      "own=1\r\n"
                                      "[Empfang]\r\n"
                                      "MonON=\"an\"\r\n"
                                      "\r\n"
                                      "; last line";

void TestIniFile::writeEditsOneLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    const auto with = [](const char* from, const char* to) {
        QByteArray text = handWritten;
        return text.replace(from, to);
    };
    QTest::addRow("same value") << handWritten << "Remote"
                                << "IP"
                                << "10.0.0.5" << handWritten;
    QTest::addRow("same value, quoted") << handWritten << "EMPFANG"
                                        << "monon"
                                        << "an" << handWritten;
    QTest::addRow("changed value") << handWritten << "Remote"
                                   << "IP"
                                   << "192.168.100.200" << with("IP = 10.0.0.5", "IP = 192.168.100.200");
    QTest::addRow("shorter value") << handWritten << "Remote"
                                   << "Port"
                                   << "1" << with("Port=4711", "Port=1");
    QTest::addRow("empty value") << handWritten << "Remote"
                                 << "Port"
                                 << "" << with("Port=4711", "Port=");
    QTest::addRow("blanks at the ends") << handWritten << "Empfang"
                                        << "MonON"
                                        << " an " << with("MonON=\"an\"", "MonON=\" an \"");
    QTest::addRow("new key in its section") << handWritten << "Empfang"
                                            << "MonOFF"
                                            << "aus" << with("\"an\"\r\n", "\"an\"\r\nMonOFF=aus\r\n");
    QTest::addRow("new key after a line without =") << handWritten << "Remote"
                                                    << "Prefix"
                                                    << "x" << with("here\r\n", "here\r\nPrefix=x\r\n");
    QTest::addRow("new section") << handWritten << "APP"
                                 << "minimize"
                                 << "1" << handWritten + "\r\n[APP]\r\nminimize=1\r\n";
    QTest::addRow("new key, no line end at the end") << QByteArray("[APP]\nminimize=0") << "APP"
                                                     << "x"
                                                     << "1" << QByteArray("[APP]\nminimize=0\nx=1");
    QTest::addRow("new file") << QByteArray() << "Remote"
                              << "IP"
                              << "1.2.3.4" << QByteArray("[Remote]\nIP=1.2.3.4\n");
}

// A write changes the line of its key and nothing else; a write that changes no value changes no byte.
void TestIniFile::writeEditsOneLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    if (!file.isNull())
        write(file);
    IniFile ini(m_path);
    ini.writeString(section, key, value);
    QCOMPARE(contents(), expected);
    QCOMPARE(ini.readString(section, key, "<missing>"), value);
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
    QTest::addRow("zero-width no-break space first") << QStringLiteral("\uFEFFBatt");
    QTest::addRow("non-character U+FFFE first") << QStringLiteral("\uFFFEBatt");
}

void TestIniFile::writeRoundTrip()
{
    QFETCH(QString, value);
    IniFile ini(m_path);
    ini.writeString("Battery", "Prefix", value);
    QCOMPARE(IniFile(m_path).readString("Battery", "Prefix", "x"), value);
}

void TestIniFile::everyCallGoesToTheFile()
{
    IniFile ini(m_path);
    ini.writeString("Remote", "IP", "1.1.1.1");
    write("[Remote]\nIP=2.2.2.2\n"); // changed behind the object's back
    QCOMPARE(ini.readString("Remote", "IP", ""), "2.2.2.2");
    ini.writeString("Remote", "Port", "1");
    QVERIFY(contents().contains("IP=2.2.2.2"));
}

void TestIniFile::unwritableFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("immutable file") << "chattr";
    QTest::addRow("directory in its place") << "directory";
    QTest::addRow("would outgrow a settings file") << "limit";
}

void TestIniFile::unwritableFile()
{
    QFETCH(QString, how);
    QByteArray before = "[Remote]\nIP=1.2.3.4\n";
    if (how == u"limit") // a long comment fills the file to the largest size that is still read
        before += ';' + QByteArray(maxSettingsFileSize - before.size() - 2, 'x') + '\n';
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
        ini.writeString("Remote", "IP", "19.19.19.19");
        QFAIL("the write did not fail");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
    }
    if (how != u"directory")
        QCOMPARE(contents(), before);
    if (how == u"chattr")
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    if (how == u"limit")
        QCOMPARE(ini.readString("Remote", "IP", ""), QStringLiteral("1.2.3.4"));
    // Nothing of the failed write is left behind in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), how == u"directory" ? 0 : 1);
}

void TestIniFile::anotherUser_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("fileIsTheUsers");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("written");
    QTest::addRow("file and folder locked") << 0644 << false << 0755 << false;
    QTest::addRow("only the folder locked") << 0646 << false << 0755 << true;
    QTest::addRow("own file, write-only (0200)") << 0200 << true << 0777 << false;
    QTest::addRow("own file, read-only (0400)") << 0400 << true << 0777 << false;
    QTest::addRow("someone else's file, writable") << 0666 << false << 0777 << true;
    // The new file takes the old one's place; that the folder cannot then be opened to sync the
    // rename does not make the save a failure.
    QTest::addRow("folder writable, not readable (0303)") << 0644 << true << 0303 << true;
}

// The save run as an ordinary user (nobody). A file that user may not read, or may not write, is
// refused and stays as it is, even where the folder would let a new file be renamed over it; a
// file the user may write but does not own is written and keeps its owner.
void TestIniFile::anotherUser()
{
    QFETCH(int, fileMode);
    QFETCH(bool, fileIsTheUsers);
    QFETCH(int, folderMode);
    QFETCH(bool, written);
    // As root, modes stop nothing: the write runs as nobody.
    if (QProcess::execute(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("true")}) != 0)
        QSKIP("setpriv is not available, or this is not root");
    const QByteArray before = "; mine\n[Remote]\nIP=1.2.3.4\n";
    write(before);
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_path).constData(), mode_t(fileMode)) == 0);
    if (fileIsTheUsers)
        QVERIFY(::chown(QFile::encodeName(m_path).constData(), 65534, 65534) == 0);
    struct stat was;
    QVERIFY(::stat(QFile::encodeName(m_path).constData(), &was) == 0);

    QProcess child;
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("-writeAs"), m_path});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput().trimmed();
    if (written) {
        QCOMPARE(out, QByteArray("ok"));
        QCOMPARE(contents(), QByteArray("; mine\n[Remote]\nIP=9.9.9.9\n"));
    } else {
        QCOMPARE(out, QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path).toUtf8());
        QCOMPARE(contents(), before);
    }
    struct stat is;
    QVERIFY(::stat(QFile::encodeName(m_path).constData(), &is) == 0);
    QCOMPARE(is.st_uid, was.st_uid);
    QCOMPARE(is.st_gid, was.st_gid);
    QCOMPARE(is.st_mode, was.st_mode);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"vindrel.ini"});
}

void TestIniFile::fileStaysTheUsers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("owner, group and mode") << "owner";
    QTest::addRow("set-group-ID mode") << "setgid";
    QTest::addRow("symbolic link") << "link";
    QTest::addRow("link to a link, relative") << "relative link";
    QTest::addRow("link to a file not there yet") << "dangling link";
    QTest::addRow("hard link") << "hard link";
}

// A save replaces the contents, not the file: owner, group and mode stay, a symbolic link stays a
// link to the file it named, and every name of a file with several names shows the new contents.
void TestIniFile::fileStaysTheUsers()
{
    QFETCH(QString, how);
    const QByteArray before = "[Remote]\r\nIP=1.2.3.4\r\n";
    const QByteArray after = "[Remote]\r\nIP=5.6.7.8\r\n";
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    const QString real = m_dir->filePath(QStringLiteral("real/settings.ini"));
    const QByteArray realName = QFile::encodeName(real), name = QFile::encodeName(m_path);
    if (how != u"dangling link") {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QByteArray linkText;
    if (how == u"owner" || how == u"setgid") {
        if (::geteuid() != 0)
            QSKIP("giving a file to another owner needs root");
        QVERIFY(::chown(realName.constData(), 1234, 5678) == 0);
        QVERIFY(::chmod(realName.constData(), how == u"owner" ? 0640 : 02664) == 0);
        QVERIFY(::rename(realName.constData(), name.constData()) == 0);
    } else if (how == u"link" || how == u"dangling link") {
        linkText = realName;
        QVERIFY(::symlink(linkText.constData(), name.constData()) == 0);
    } else if (how == u"relative link") {
        QVERIFY(::symlink("settings.ini", QFile::encodeName(m_dir->filePath("real/hop")).constData()) == 0);
        linkText = "real/hop";
        QVERIFY(::symlink(linkText.constData(), name.constData()) == 0);
    } else {
        QVERIFY(::link(realName.constData(), name.constData()) == 0);
    }
    const QByteArray file = how == u"owner" || how == u"setgid" ? name : realName;
    struct stat was
    {
    };
    ::stat(file.constData(), &was);

    IniFile ini(m_path);
    ini.writeString("Remote", "IP", "5.6.7.8");

    struct stat is;
    QVERIFY(::stat(file.constData(), &is) == 0);
    QCOMPARE(contents(), how == u"dangling link" ? QByteArray("[Remote]\nIP=5.6.7.8\n") : after);
    if (how == u"owner" || how == u"setgid") {
        QCOMPARE(is.st_uid, uid_t(1234));
        QCOMPARE(is.st_gid, gid_t(5678));
        QCOMPARE(is.st_mode & 07777, how == u"owner" ? 0640u : 02664u);
    } else if (how == u"hard link") {
        QCOMPARE(is.st_ino, was.st_ino);
        QCOMPARE(is.st_nlink, nlink_t(2));
        QFile other(real);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), after);
    } else {
        struct stat link;
        QVERIFY(::lstat(name.constData(), &link) == 0);
        QVERIFY(S_ISLNK(link.st_mode));
        QCOMPARE(QFileInfo(m_path).canonicalFilePath(), real);
        char text[4096];
        const ssize_t n = ::readlink(name.constData(), text, sizeof text);
        QCOMPARE(QByteArray(text, qsizetype(n)), linkText);
    }
    // No copy or new file is left behind.
    QCOMPARE(QDir(m_dir->filePath("real")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             how == u"relative link"               ? 2
             : how == u"owner" || how == u"setgid" ? 0
                                                   : 1);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"vindrel.ini"});
}

void TestIniFile::windowsEncodings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("added");
    const auto utf16 = [](const QString& text, bool le) {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes += char(le ? c.unicode() & 0xFF : c.unicode() >> 8);
            bytes += char(le ? c.unicode() >> 8 : c.unicode() & 0xFF);
        }
        return bytes;
    };
    const QString text = QStringLiteral("[Empfang]\r\nMonON=Küche an €\r\n");
    const QString added = QStringLiteral("Port=4712\r\n");
    QTest::addRow("UTF-8") << text.toUtf8() << added.toUtf8();
    QTest::addRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8() << added.toUtf8();
    QTest::addRow("Windows-1252") << QByteArray("[Empfang]\r\nMonON=K\xFC"
                                                "che an \x80\r\n")
                                  << added.toLatin1();
    QTest::addRow("UTF-16LE") << "\xFF\xFE" + utf16(text, true) << utf16(added, true);
    QTest::addRow("UTF-16BE") << "\xFE\xFF" + utf16(text, false) << utf16(added, false);
}

// Files written on Windows by other tools read as the text they hold, and a save adds its line in
// the file's own encoding, leaving the rest as it was.
void TestIniFile::windowsEncodings()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, added);
    write(file);
    IniFile ini(m_path);
    QCOMPARE(ini.readString("Empfang", "MonON", ""), QStringLiteral("Küche an €"));
    ini.writeString("Empfang", "Port", "4712");
    QCOMPARE(contents(), file + added);
    QCOMPARE(ini.readString("Empfang", "MonON", ""), QStringLiteral("Küche an €"));
    QCOMPARE(ini.readString("Empfang", "Port", ""), QStringLiteral("4712"));
    // A value that begins with what could pass for a byte-order mark reads back whole.
    for (const QString& marked : {QStringLiteral("\uFEFF\uFFFEaus"), QStringLiteral("\uFFFEaus")}) {
        ini.writeString("Empfang", "MonOFF", marked);
        QCOMPARE(ini.readString("Empfang", "MonOFF", ""), marked);
    }
}

// Windows-1252 has no byte for some characters a value may hold; then the file goes over to UTF-8
// as a whole, and every value still reads as it did.
void TestIniFile::windows1252TakesAnyValue()
{
    write("[Empfang]\nMonON=K\xFC"
          "che an \x80\n");
    IniFile ini(m_path);
    ini.writeString("Empfang", "MonOFF", QStringLiteral("Küche aus ✓"));
    QCOMPARE(contents(), QStringLiteral("[Empfang]\nMonON=Küche an €\nMonOFF=Küche aus ✓\n").toUtf8());
    QCOMPARE(ini.readString("Empfang", "MonON", ""), QStringLiteral("Küche an €"));
}

void TestIniFile::brokenFilesStillRead()
{
    write("garbage line without equals\n\xff\xfe\x80 binary\n[Remote\nIP=1.2.3.4\n[Battery]\nPrefix=K\xfc"
          "che\n=novalue\n[Empfang]\nPort=4712\n");
    IniFile ini(m_path);
    QCOMPARE(ini.readString("Empfang", "Port", "x"), "4712");
    QCOMPARE(ini.readString("Battery", "Prefix", "x"), QStringLiteral("Küche")); // the Windows code page
    ini.writeString("Empfang", "Port", "4713");
    QCOMPARE(IniFile(m_path).readString("Empfang", "Port", "x"), "4713");
}

void TestIniFile::notASettingsFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addRow("pipe") << "fifo";
    QTest::addRow("link to a pipe") << "link to fifo";
    QTest::addRow("socket") << "socket";
    QTest::addRow("link to /dev/zero") << "/dev/zero";
    QTest::addRow("link to /dev/null") << "/dev/null";
    QTest::addRow("link to /dev/tty") << "/dev/tty";
    QTest::addRow("file over 1 MiB") << "large";
}

// Whatever stands at the settings file's name, reading never waits and never reads without end:
// what is no regular file of a sane size reads as a missing file, and a save onto it fails and
// writes nothing into it.
void TestIniFile::notASettingsFile()
{
    QFETCH(QString, what);
    const QByteArray name = QFile::encodeName(m_path);
    const QByteArray fifo = QFile::encodeName(m_dir->filePath(QStringLiteral("pipe")));
    const QByteArray large = "[Remote]\nIP=10.0.0.5\n;" + QByteArray(1 << 20, 'x') + '\n';
    int socketFd = -1;
    if (what == u"fifo" || what == u"link to fifo") {
        QVERIFY(::mkfifo(what == u"fifo" ? name.constData() : fifo.constData(), 0644) == 0);
        if (what == u"link to fifo")
            QVERIFY(::symlink(fifo.constData(), name.constData()) == 0);
    } else if (what == u"socket") {
        socketFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QVERIFY2(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                 std::strerror(errno));
    } else if (what == u"large") {
        write(large);
    } else {
        QVERIFY(::symlink(QFile::encodeName(what).constData(), name.constData()) == 0);
    }
    // Whatever a save might push into the pipe stays there to be seen.
    const int pipeReader =
        what.contains(u"fifo") ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (what == u"fifo")
        QVERIFY(pipeReader < 0); // the pipe itself is at the settings file's name
    const int ownReader =
        what == u"fifo" ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : pipeReader;
    struct stat was;
    QVERIFY(::lstat(name.constData(), &was) == 0);

    IniFile ini(m_path);
    QCOMPARE(ini.readString("Remote", "IP", "192.168.1.202"), "192.168.1.202");
    QCOMPARE(ini.readBool("Battery", "aktiv", false), false);
    try {
        ini.writeString("Remote", "IP", "9.9.9.9");
        QFAIL("the save did not fail");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
    }

    struct stat is;
    QVERIFY(::lstat(name.constData(), &is) == 0);
    QCOMPARE(is.st_mode, was.st_mode);
    QCOMPARE(is.st_ino, was.st_ino);
    if (what == u"large")
        QVERIFY(contents() == large);
    if (what.contains(u"fifo")) {
        QVERIFY(ownReader >= 0);
        char byte;
        QVERIFY2(::read(ownReader, &byte, 1) <= 0, "the save wrote into the pipe");
        ::close(ownReader);
    }
    if (socketFd >= 0)
        ::close(socketFd);
    QStringList expected{QStringLiteral("vindrel.ini")};
    if (what == u"link to fifo")
        expected.prepend(QStringLiteral("pipe"));
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        expected);
}

void TestIniFile::lineBreaksEndTheValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("readBack");
    const QByteArray lf = "[Empfang]\nMonON=Tablet_ON\nPort=4712\n[APP]\nminimize=0\n";
    const auto with = [&](const char* line) { return QByteArray(lf).replace("MonON=Tablet_ON", line); };
    QTest::addRow("LF, a key behind it") << lf << "MonON"
                                         << "Licht\nX=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("CR, a section behind it")
        << lf << "MonON"
        << "Licht\r[APP]\rminimize=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("CR LF") << lf << "MonON"
                           << "Licht\r\nPort=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("line break first") << lf << "MonON"
                                      << "\nPort=1" << with("MonON=") << QString("");
    QTest::addRow("vertical tab") << lf << "MonON"
                                  << "Licht\vPort=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("form feed") << lf << "MonON"
                               << "Licht\fPort=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("next line (NEL)") << lf << "MonON"
                                     << "Licht\u0085Port=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("line separator") << lf << "MonON"
                                    << "Licht\u2028Port=1" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("paragraph separator") << lf << "MonON"
                                         << "Licht\u2029[Remote]" << with("MonON=Licht") << QString("Licht");
    QTest::addRow("new key") << lf << "MonOFF"
                             << "aus\n[Remote]\nIP=6.6.6.6"
                             << QByteArray(lf).replace("4712\n", "4712\nMonOFF=aus\n") << QString("aus");
    QTest::addRow("UTF-16") << QByteArray("\xFF\xFE[\0A\0]\0\n\0x\0=\0\x31\0\n\0", 18) << "x"
                            << "2\u2028y=3" << QByteArray("\xFF\xFE[\0A\0]\0\n\0x\0=\0\x32\0\n\0", 18)
                            << QString("2");
}

// A text with a line break may reach an edit box (pasted, or set through the accessibility
// interface); only the text up to the break is saved, so it cannot add keys or sections, and
// reading the file back gives what was saved.
void TestIniFile::lineBreaksEndTheValue()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QFETCH(QString, readBack);
    write(file);
    const QString section = file.startsWith("\xFF\xFE") ? QStringLiteral("A") : QStringLiteral("Empfang");
    IniFile ini(m_path);
    ini.writeString(section, key, value);
    QCOMPARE(contents(), expected);
    QCOMPARE(ini.readString(section, key, "<missing>"), readBack);
    // Saved again as the box still holds it: nothing changes.
    ini.writeString(section, key, value);
    QCOMPARE(contents(), expected);
}

void TestIniFile::lineEndsAgree_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray lf = "[Remote]\nIP=10.0.0.5\nPort=4711\n[Battery]\nPrefix=Akku\n";
    const auto ends = [](QByteArray text, const char* end) { return text.replace("\n", end); };
    // The key written is given the value "new".
    QTest::addRow("LF") << lf << "Remote"
                        << "Port" << QByteArray(lf).replace("4711", "new");
    QTest::addRow("CR LF") << ends(lf, "\r\n") << "Remote"
                           << "Port" << ends(QByteArray(lf).replace("4711", "new"), "\r\n");
    QTest::addRow("lone CR") << ends(lf, "\r") << "Remote"
                             << "Port" << ends(QByteArray(lf).replace("4711", "new"), "\r");
    QTest::addRow("lone CR, new section") << ends(lf, "\r") << "APP"
                                          << "minimize" << ends(lf + "[APP]\nminimize=new\n", "\r");
    QTest::addRow("lone CR, new key")
        << ends(lf, "\r") << "Remote"
        << "MonON" << ends(QByteArray(lf).replace("4711\n", "4711\nMonON=new\n"), "\r");
    // A lone CR ends a line: what follows it is a line of its own, for the reader and the save alike.
    const QByteArray loneCr = "[Remote]\nIP=10.0.0.5\rPort=1\nPort=4711\n[Battery]\nPrefix=Akku\n";
    QTest::addRow("lone CR inside a value") << loneCr << "Remote"
                                            << "IP" << QByteArray(loneCr).replace("10.0.0.5", "new");
    QTest::addRow("key after a lone CR") << loneCr << "Remote"
                                         << "Port" << QByteArray(loneCr).replace("Port=1", "Port=new");
    QTest::addRow("CR before CR LF") << QByteArray("[Remote]\r\nIP=10.0.0.5\r\r\nPort=4711\r\n") << "Remote"
                                     << "IP" << QByteArray("[Remote]\r\nIP=new\r\r\nPort=4711\r\n");
    QTest::addRow("mixed ends") << QByteArray("[Remote]\rIP=10.0.0.5\nPort=4711\r\n[Battery]\rPrefix=Akku")
                                << "Battery"
                                << "Prefix"
                                << QByteArray("[Remote]\rIP=10.0.0.5\nPort=4711\r\n[Battery]\rPrefix=new");
    QTest::addRow("line separator inside a UTF-8 value")
        << QByteArray("[Remote]\nIP=10.0.0.5\xE2\x80\xA8Port=1\nPort=4711\n") << "Remote"
        << "IP" << QByteArray("[Remote]\nIP=new\xE2\x80\xA8Port=1\nPort=4711\n");
    QTest::addRow("Windows-1252 ellipsis is no line break")
        << QByteArray("[Remote]\nIP=a\x85Port=1\nPort=4711\n") << "Remote"
        << "Port" << QByteArray("[Remote]\nIP=a\x85Port=1\nPort=new\n");
}

// Reading and saving agree on where each line ends: a save changes its key's line only, and every
// other key reads the same before and after it.
void TestIniFile::lineEndsAgree()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    const QList<QPair<QString, QString>> keys = {{"Remote", "IP"},
                                                 {"Remote", "Port"},
                                                 {"Remote", "MonON"},
                                                 {"Battery", "Prefix"},
                                                 {"APP", "minimize"}};
    write(file);
    IniFile ini(m_path);
    QStringList before;
    for (const auto& [s, k] : keys)
        before << ini.readString(s, k, "<missing>");
    ini.writeString(section, key, "new");
    QCOMPARE(contents(), expected);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto& [s, k] = keys[i];
        const bool written = s == section && k == key;
        QCOMPARE(ini.readString(s, k, "<missing>"), written ? QStringLiteral("new") : before[i]);
    }
}

void TestIniFile::readOnlyModeForRootToo_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("twoNames");
    QTest::addRow("0444") << 0444 << false;
    QTest::addRow("0400") << 0400 << false;
    QTest::addRow("0464: the group may write, the owner not") << 0464 << false;
    QTest::addRow("0444, file with two names") << 0444 << true;
    QTest::addRow("link to a 0444 file") << 0444 << false;
}

// A file whose mode gives its owner no write bit is read-only for everybody, as a file with the
// read-only attribute is on Windows for an administrator too. Only root shows it: any other user
// is stopped by the system itself.
void TestIniFile::readOnlyModeForRootToo()
{
    QFETCH(int, mode);
    QFETCH(bool, twoNames);
    if (::geteuid() != 0)
        QSKIP("only root may write a file its mode marks as read-only");
    const QByteArray before = "[Remote]\nIP=1.2.3.4\n";
    const bool link = QByteArray(QTest::currentDataTag()).startsWith("link");
    const QString real = link ? m_dir->filePath(QStringLiteral("real.ini")) : m_path;
    {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);
    if (link)
        QVERIFY(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(m_path).constData()) == 0);
    if (twoNames)
        QVERIFY(::link(QFile::encodeName(real).constData(),
                       QFile::encodeName(m_dir->filePath(QStringLiteral("other.ini"))).constData()) == 0);
    const QStringList entries = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);

    IniFile ini(m_path);
    try {
        ini.writeString("Remote", "IP", "9.9.9.9");
        QFAIL("a read-only file was written");
    } catch (const SettingsWriteError& e) {
        QCOMPARE(e.message(), QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
    }
    QCOMPARE(contents(), before);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), entries);
    // The mode, not the user, decides: with the owner's write bit the same save goes through.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode | 0200)) == 0);
    ini.writeString("Remote", "IP", "9.9.9.9");
    QCOMPARE(ini.readString("Remote", "IP", ""), "9.9.9.9");
}

namespace {

// A POSIX access control list as the kernel stores it in system.posix_acl_access: a version, then
// (tag, permissions, id) entries in order.
QByteArray posixAcl(std::initializer_list<std::tuple<quint16, quint16, quint32>> entries)
{
    QByteArray acl;
    const auto put = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += char(value >> (8 * i));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return acl;
}

QByteArray attribute(const QString& path, const char* name)
{
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

} // namespace

// A save keeps the file's extended attributes and its access control list.
void TestIniFile::keepsAttributesAndAcl()
{
    write("[Remote]\nIP=1.2.3.4\n");
    const QByteArray name = QFile::encodeName(m_path);
    if (::setxattr(name.constData(), "user.vindrel.note", "Flur", 4, 0) != 0)
        QSKIP(qPrintable(
            QStringLiteral("no user attributes here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    constexpr quint32 none = 0xFFFFFFFF;
    // Owner rw, user nobody r, group r, mask r, others nothing.
    const QByteArray acl =
        posixAcl({{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}});
    if (::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
        QSKIP(qPrintable(QStringLiteral("no access control lists here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const QByteArray aclBefore = attribute(m_path, "system.posix_acl_access");
    QVERIFY(!aclBefore.isEmpty());
    struct stat was;
    QVERIFY(::stat(name.constData(), &was) == 0);

    IniFile ini(m_path);
    ini.writeString("Remote", "IP", "5.6.7.8");
    QCOMPARE(contents(), QByteArray("[Remote]\nIP=5.6.7.8\n"));
    struct stat is;
    QVERIFY(::stat(name.constData(), &is) == 0);
    QVERIFY2(is.st_ino != was.st_ino, "the file was not replaced: the test shows nothing");
    QCOMPARE(attribute(m_path, "user.vindrel.note"), QByteArray("Flur"));
    QCOMPARE(attribute(m_path, "system.posix_acl_access"), aclBefore);
    QCOMPARE(is.st_mode, was.st_mode);
}

// A folder that gives new files an access control list (a default one, set after the file was
// made): the saved file must not take it, or a user it names could read what the file kept from him.
void TestIniFile::folderAclNotTaken()
{
    write("[Remote]\nIP=1.2.3.4\n");
    const QByteArray name = QFile::encodeName(m_path);
    QVERIFY(::chmod(name.constData(), 0640) == 0);
    constexpr quint32 none = 0xFFFFFFFF;
    // Owner rwx, user nobody rw, group r-x, mask rwx, others nothing.
    const QByteArray folderDefault =
        posixAcl({{0x01, 7, none}, {0x02, 6, 65534}, {0x04, 5, none}, {0x10, 7, none}, {0x20, 0, none}});
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (::setxattr(folder.constData(), "system.posix_acl_default", folderDefault.constData(),
                   size_t(folderDefault.size()), 0) != 0)
        QSKIP(qPrintable(QStringLiteral("no access control lists here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const auto dropDefault =
        qScopeGuard([&folder] { ::removexattr(folder.constData(), "system.posix_acl_default"); });
    struct stat was;
    QVERIFY(::stat(name.constData(), &was) == 0);

    IniFile(m_path).writeString("Remote", "IP", "5.6.7.8");
    QCOMPARE(contents(), QByteArray("[Remote]\nIP=5.6.7.8\n"));
    struct stat is;
    QVERIFY(::stat(name.constData(), &is) == 0);
    QVERIFY2(is.st_ino != was.st_ino, "the file was not replaced: the test shows nothing");
    QCOMPARE(attribute(m_path, "system.posix_acl_access"), QByteArray());
    QCOMPARE(is.st_mode, was.st_mode);
}

// The writer run as another user by anotherUser(): prints the failure's message.
static int writeAs(const QString& path)
{
    try {
        IniFile(path).writeString(QStringLiteral("Remote"), QStringLiteral("IP"), QStringLiteral("9.9.9.9"));
        printf("ok\n");
        return 0;
    } catch (const SettingsWriteError& e) {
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
