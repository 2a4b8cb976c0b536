#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include "fakeservices.h"
#include "settingslocation.h"

// Where the settings file lies in each build, and that the installed build's first save makes the
// folder it needs.
class TestSettingsLocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void path_data();
    void path();
    void homeFromUserDatabase_data();
    void homeFromUserDatabase();
    void foldersMadeForTheOwner();
    void folderThatCannotBeMade();
    void firstSaveMakesTheFolder();
    void saveBesideAGoneExecutable();

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedConfigHome;
    bool m_hadConfigHome = false;
};

void TestSettingsLocation::init()
{
    m_savedHome = qgetenv("HOME");
    m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestSettingsLocation::cleanup()
{
    qputenv("HOME", m_savedHome);
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void TestSettingsLocation::path_data()
{
    QTest::addColumn<SettingsLocation>("location");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("configHome"); // a null array: the variable is unset
    QTest::addColumn<QString>("expected");      // "~" stands for the home folder

    const QString executable = QStringLiteral("/opt/tablet/Vindrel");
    const QByteArray unset;
    QTest::addRow("portable: beside the executable")
        << SettingsLocation::BesideExecutable << executable << QByteArray("/elsewhere")
        << QStringLiteral("/opt/tablet/vindrel.ini");
    QTest::addRow("portable: in the root folder")
        << SettingsLocation::BesideExecutable << QStringLiteral("/Vindrel") << unset
        << QStringLiteral("/vindrel.ini");
    QTest::addRow("installed, variable unset") << SettingsLocation::UserConfigFolder << executable << unset
                                               << QStringLiteral("~/.config/vindrel/vindrel.ini");
    QTest::addRow("installed, variable empty")
        << SettingsLocation::UserConfigFolder << executable << QByteArray("")
        << QStringLiteral("~/.config/vindrel/vindrel.ini");
    QTest::addRow("installed, relative variable ignored")
        << SettingsLocation::UserConfigFolder << executable << QByteArray("conf")
        << QStringLiteral("~/.config/vindrel/vindrel.ini");
    QTest::addRow("installed, variable set")
        << SettingsLocation::UserConfigFolder << executable << QByteArray("/srv/conf/")
        << QStringLiteral("/srv/conf/vindrel/vindrel.ini");
    QTest::addRow("installed, variable the root folder")
        << SettingsLocation::UserConfigFolder << executable << QByteArray("/")
        << QStringLiteral("/vindrel/vindrel.ini");
}

// The path as the user reads it in boxes and in --help: one separator between folders, also after
// the root folder (a drive's root on Windows).
void TestSettingsLocation::path()
{
    QFETCH(SettingsLocation, location);
    QFETCH(QString, executable);
    QFETCH(QByteArray, configHome);
    QFETCH(QString, expected);
    if (!configHome.isNull())
        qputenv("XDG_CONFIG_HOME", configHome);
    expected.replace(u'~', m_home.path());
    QCOMPARE(settingsFilePath(location, executable), QDir::toNativeSeparators(expected));
}

void TestSettingsLocation::homeFromUserDatabase_data()
{
    QTest::addColumn<QByteArray>("home"); // a null array: the variable is unset
    QTest::addRow("HOME unset") << QByteArray();
    QTest::addRow("HOME empty") << QByteArray("");
    QTest::addRow("HOME relative") << QByteArray("home/user");
}

// Without a usable HOME the folder is the user's home from the user database, never the root folder
// or one relative to wherever the program was started.
void TestSettingsLocation::homeFromUserDatabase()
{
    QFETCH(QByteArray, home);
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);
    const passwd* user = getpwuid(getuid());
    QVERIFY(user && user->pw_dir);
    QCOMPARE(settingsFilePath(SettingsLocation::UserConfigFolder, QStringLiteral("/usr/bin/vindrel")),
             QDir::cleanPath(QFile::decodeName(user->pw_dir)) +
                 QStringLiteral("/.config/vindrel/vindrel.ini"));
}

void TestSettingsLocation::foldersMadeForTheOwner()
{
    // ~/.config is there with the user's own mode; vindrel/ and the folder above it are not.
    const QString config = m_home.filePath(QStringLiteral(".config"));
    QVERIFY(QDir().mkdir(config));
    const QFileDevice::Permissions configMode = QFileInfo(config).permissions();
    const QString file = config + QStringLiteral("/a/vindrel/vindrel.ini");

    QVERIFY(makeFolderFor(file));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(QFileInfo(config + QStringLiteral("/a")).permissions(), ownerOnly);
    QCOMPARE(QFileInfo(config + QStringLiteral("/a/vindrel")).permissions(), ownerOnly);
    QCOMPARE(QFileInfo(config).permissions(), configMode);
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(makeFolderFor(file)); // already there
}

void TestSettingsLocation::folderThatCannotBeMade()
{
    // A file where the folder should be.
    QFile blocker(m_home.filePath(QStringLiteral("vindrel")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = QDir::toNativeSeparators(blocker.fileName());
    QString error;
    QVERIFY(!makeFolderFor(m_home.filePath(QStringLiteral("vindrel/vindrel.ini")), &error));
    QCOMPARE(error, blocked + QStringLiteral(" ist kein Ordner"));
    // The folder that failed, and the system's reason.
    QVERIFY(!makeFolderFor(m_home.filePath(QStringLiteral("vindrel/sub/vindrel.ini")), &error));
    QCOMPARE(error, QDir::toNativeSeparators(blocker.fileName() + QStringLiteral("/sub")) +
                        QStringLiteral(": ") + qt_error_string(ENOTDIR));
}

void TestSettingsLocation::firstSaveMakesTheFolder()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    WindowFixture f;
    f.services.settingsPath = settingsFilePath(SettingsLocation::UserConfigFolder, f.services.exePath);
    f.services.settingsFolderMadeOnSave = true;
    MainWindow& window = f.create();
    QVERIFY(f.boxes.errors().isEmpty()); // a missing file is no failure at start
    QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("config"))));

    window.saveSettingsAndQuit();
    QCOMPARE(f.boxes.errors(), QStringList());
    QFile saved(m_home.filePath(QStringLiteral("config/vindrel/vindrel.ini")));
    QVERIFY2(saved.open(QIODevice::ReadOnly), "the first save made no settings file in the folder");
    QVERIFY(saved.readAll().contains("[Remote]\nIP=192.168.1.202\n"));
    QVERIFY2(!QFileInfo::exists(f.iniPath()), "the installed build wrote beside the executable");
}

// The executable's folder moved or removed while the program runs (Windows holds it; Linux does not):
// a save must not make it again, where the next start would not look, and call that a success.
void TestSettingsLocation::saveBesideAGoneExecutable()
{
    WindowFixture f;
    const QString folder = m_home.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkdir(folder));
    f.services.exePath = folder + QStringLiteral("/Vindrel");
    f.services.settingsPath = settingsFilePath(SettingsLocation::BesideExecutable, f.services.exePath);
    MainWindow& window = f.create();
    QVERIFY(QDir(folder).removeRecursively());

    controls(window).saveButton->click();
    QCOMPARE(f.boxes.errors(),
             QStringList{QStringLiteral("In %1 kann nicht geschrieben werden.")
                             .arg(QDir::toNativeSeparators(folder + QStringLiteral("/vindrel.ini")))});
    QCOMPARE(f.boxes.shown.size(), 1); // and no confirmation
    QVERIFY2(!QFileInfo::exists(folder), "the save made the executable's folder again");
}

QTEST_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
