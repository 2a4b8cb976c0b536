#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "commandline.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// --help and --autostart as a user runs them: real files in a temporary configuration folder, what
// the program prints, and its exit code.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void windowArguments_data();
    void windowArguments();
    void help();
    void autostartOnAndOff();
    void autostartBadValue_data();
    void autostartBadValue();
    void autostartCannotWrite();
    void autostartRefused_data();
    void autostartRefused();
    void autostartOverLink_data();
    void autostartOverLink();
    void autostartWriteFails_data();
    void autostartWriteFails();
    void outputCannotBeWritten_data();
    void outputCannotBeWritten();
    void installedEntryIsTheMenuEntry();
    void portableEntryStartsThisExecutable_data();
    void portableEntryStartsThisExecutable();

private:
    struct Run
    {
        std::optional<int> exitCode;
        QString out, err;
    };
    Run run(const QStringList& arguments) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    CommandLineContext m_context;
};

void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_context = {QStringLiteral("vindrel"),
                 m_dir->filePath(QStringLiteral("config/vindrel/vindrel.ini")),
                 m_dir->filePath(QStringLiteral("config/autostart/de.vindrel.Vindrel.desktop")),
                 QByteArray("[Desktop Entry]\nType=Application\nName=Vindrel\nExec=vindrel\n"),
                 {}};
}

TestCommandLine::Run TestCommandLine::run(const QStringList& arguments) const
{
    Run result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.exitCode = runCommandLine(arguments, m_context, out, err);
    return result;
}

void TestCommandLine::windowArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("none") << QStringList();
    QTest::addRow("Qt's own") << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")};
    QTest::addRow("unknown") << QStringList{QStringLiteral("--verbose")};
}

// Arguments that are not the program's own open the window as before, and write nothing.
void TestCommandLine::windowArguments()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QVERIFY(!r.exitCode);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, QString());
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestCommandLine::help()
{
    Run r = run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Einstellungsdatei: ") + m_context.settingsPath + u'\n'),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("--autostart on")));
    QVERIFY(r.out.contains(QStringLiteral("noch nicht angelegt")));
    QCOMPARE(r.err, QString());

    // Once the file is there, the hint that it is not goes.
    QVERIFY(QDir().mkpath(QFileInfo(m_context.settingsPath).absolutePath()));
    QFile file(m_context.settingsPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    r = run({QStringLiteral("-h")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(m_context.settingsPath));
    QVERIFY(!r.out.contains(QStringLiteral("noch nicht angelegt")));
}

void TestCommandLine::autostartOnAndOff()
{
    const QString& path = m_context.autostartPath;
    Run r = run({QStringLiteral("--autostart"), QStringLiteral("on")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
             QStringLiteral("Autostart eingeschaltet: %1 angelegt; Vindrel startet bei jeder Anmeldung.\n")
                 .arg(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_context.autostartEntry);
    file.close();
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::ReadOther,
             QFileDevice::Permissions());

    // Again: the entry is written anew (an older copy is replaced), and it says so.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("stale");
    file.close();
    r = run({QStringLiteral("--autostart=on")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral(" erneuert;")), qPrintable(r.out));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_context.autostartEntry);
    file.close();

    r = run({QStringLiteral("--autostart"), QStringLiteral("off")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Autostart ausgeschaltet: %1 entfernt.\n").arg(path));
    QVERIFY(!QFileInfo::exists(path));

    r = run({QStringLiteral("--autostart"), QStringLiteral("off")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Autostart war nicht eingeschaltet: %1 gibt es nicht.\n").arg(path));
    QCOMPARE(r.err, QString());
}

void TestCommandLine::autostartBadValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("missing") << QStringList{QStringLiteral("--autostart")};
    QTest::addRow("unknown") << QStringList{QStringLiteral("--autostart"), QStringLiteral("yes")};
    QTest::addRow("case") << QStringList{QStringLiteral("--autostart=ON")};
}

void TestCommandLine::autostartBadValue()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QStringLiteral("--autostart braucht „on“ oder „off“.")));
    QVERIFY(r.err.contains(QStringLiteral("Aufruf: vindrel")));
    QCOMPARE(r.out, QString());
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestCommandLine::autostartCannotWrite()
{
    // A file where the autostart folder should be.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config"))));
    QFile blocker(m_dir->filePath(QStringLiteral("config/autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Run r = run({QStringLiteral("--autostart"), QStringLiteral("on")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("Autostart: ")), qPrintable(r.err));
    QVERIFY(r.err.contains(m_context.autostartPath));
    QVERIFY2(
        r.err.endsWith(QDir::toNativeSeparators(blocker.fileName()) + QStringLiteral(" ist kein Ordner\n")),
        qPrintable(r.err));
    QCOMPARE(r.out, QString());
}

void TestCommandLine::autostartRefused_data()
{
    QTest::addColumn<QString>("path");      // the executable's path as it reads
    QTest::addColumn<QByteArray>("system"); // the bytes the system gives for it
    QTest::addColumn<QString>("refusal");   // part of the reason, empty where an entry can name it
    QTest::addRow("UTF-8") << QStringLiteral("/opt/B\u00fccher/Vindrel")
                           << QByteArray("/opt/B\xc3\xbc"
                                         "cher/Vindrel")
                           << QString();
    QTest::addRow("Latin-1") << QStringLiteral("/opt/B\uFFFDcher/Vindrel")
                             << QByteArray("/opt/B\xfc"
                                           "cher/Vindrel")
                             << QStringLiteral("(/opt/B\uFFFDcher/Vindrel) ist kein UTF-8");
    QTest::addRow("no path (no /proc)")
        << QString() << QByteArray() << QStringLiteral("lässt sich nicht bestimmen");
    QTest::addRow("removed since") << QString() << QByteArray("/opt/app/Vindrel (deleted)")
                                   << QStringLiteral("lässt sich nicht bestimmen");
}

void TestCommandLine::autostartRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, system);
    QFETCH(QString, refusal);
    const QString given = autostartRefusal(path, system);
    QVERIFY2(refusal.isEmpty() ? given.isEmpty() : given.contains(refusal), qPrintable(given));
    if (refusal.isEmpty())
        return;
    // Refused before anything is made.
    m_context.autostartRefusal = given;
    const Run r = run({QStringLiteral("--autostart"), QStringLiteral("on")});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(
        r.err,
        QStringLiteral("Autostart: %1 kann nicht angelegt werden: %2\n").arg(m_context.autostartPath, given));
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestCommandLine::autostartOverLink_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addRow("link to a read-only menu entry") << true;
    QTest::addRow("link to nothing") << false;
}

// A link made by hand in the autostart folder: "off" removes the link, "on" puts the program's own
// file in its place; what the link points to stays as it was (for root too, who could write it).
void TestCommandLine::autostartOverLink()
{
    QFETCH(bool, targetExists);
    const QString& path = m_context.autostartPath;
    const QString target = m_dir->filePath(QStringLiteral("applications/de.vindrel.Vindrel.desktop"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray installed = "[Desktop Entry]\nName=Installed\n";
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(installed);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther));
    }
    const auto targetUnchanged = [&] {
        QFile file(target);
        return targetExists ? file.open(QIODevice::ReadOnly) && file.readAll() == installed : !file.exists();
    };

    QVERIFY(QFile::link(target, path));
    Run r = run({QStringLiteral("--autostart"), QStringLiteral("off")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Autostart ausgeschaltet: %1 entfernt.\n").arg(path));
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(targetUnchanged());

    QVERIFY(QFile::link(target, path));
    r = run({QStringLiteral("--autostart"), QStringLiteral("on")});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral(" erneuert;")), qPrintable(r.out));
    const QFileInfo entry(path);
    QVERIFY(entry.isFile() && !entry.isSymLink());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_context.autostartEntry);
    QVERIFY2(targetUnchanged(), "the file behind the link was written");
}

void TestCommandLine::autostartWriteFails_data()
{
    QTest::addColumn<bool>("linkBefore");
    QTest::addRow("no entry before") << false;
    QTest::addRow("a link to the menu entry before") << true;
}

// A write that fails (here: no file may grow, as on a full disk) is reported, and what was in the
// autostart folder stays as it was.
void TestCommandLine::autostartWriteFails()
{
    QFETCH(bool, linkBefore);
    const QString& path = m_context.autostartPath;
    const QString folder = QFileInfo(path).absolutePath();
    const QString target = m_dir->filePath(QStringLiteral("de.vindrel.Vindrel.desktop"));
    QVERIFY(QDir().mkpath(folder));
    QFile menuEntry(target);
    QVERIFY(menuEntry.open(QIODevice::WriteOnly));
    menuEntry.close();
    if (linkBefore)
        QVERIFY(QFile::link(target, path));

    // The limit holds for the child only; a write past it fails with EFBIG instead of a signal.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        std::signal(SIGXFSZ, SIG_IGN);
        const Run r = run({QStringLiteral("--autostart"), QStringLiteral("on")});
        const bool reported =
            r.exitCode == 1 && r.out.isEmpty() &&
            r.err.startsWith(QStringLiteral("Autostart: %1 kann nicht geschrieben werden: ").arg(path));
        if (!reported)
            QTextStream(stderr) << "exit code " << r.exitCode.value_or(-1) << ", out: " << r.out
                                << ", err: " << r.err;
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the failed write was not reported as such");

    const QStringList expected = linkBefore ? QStringList{QFileInfo(path).fileName()} : QStringList();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden), expected);
    if (linkBefore)
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    QCOMPARE(QFileInfo(target).size(), 0);
}

void TestCommandLine::outputCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("--help") << QStringList{QStringLiteral("--help")} << 1;
    QTest::addRow("--autostart on") << QStringList{QStringLiteral("--autostart"), QStringLiteral("on")} << 1;
    QTest::addRow("--autostart off, not on") << QStringList{QStringLiteral("--autostart=off")} << 1;
    QTest::addRow("a bad value") << QStringList{QStringLiteral("--autostart=an")} << 2;
}

// Output to a full disk: the run says so and does not end as a success. A switch that did its
// work has still done it.
void TestCommandLine::outputCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    QString errText;
    QTextStream out(&full);
    QTextStream err(&errText);
    QCOMPARE(runCommandLine(arguments, m_context, out, err), exitCode);
    if (exitCode == 1)
        QVERIFY2(errText.startsWith(QStringLiteral("Die Ausgabe kann nicht geschrieben werden: ")),
                 qPrintable(errText));
    QCOMPARE(QFileInfo::exists(m_context.autostartPath), arguments.contains(QStringLiteral("on")));
}

void TestCommandLine::installedEntryIsTheMenuEntry()
{
    QFile menuEntry(QStringLiteral(VINDREL_DESKTOP_ENTRY));
    QVERIFY(menuEntry.open(QIODevice::ReadOnly));
    QCOMPARE(autostartEntry(QStringLiteral("/usr/bin/vindrel"), true), menuEntry.readAll());
}

void TestCommandLine::portableEntryStartsThisExecutable_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<QByteArray>("windowClass");
    QTest::addRow("plain") << QStringLiteral("/home/anna/vindrel/build/bin/Vindrel")
                           << QByteArray(R"(Exec="/home/anna/vindrel/build/bin/Vindrel")")
                           << QByteArray("StartupWMClass=Vindrel");
    QTest::addRow("blank") << QStringLiteral("/opt/my tablet/Vindrel Test")
                           << QByteArray(R"(Exec="/opt/my tablet/Vindrel Test")")
                           << QByteArray("StartupWMClass=Vindrel Test");
    QTest::addRow("reserved") << QStringLiteral("/opt/a$b`c\"d/Vindrel")
                              << QByteArray(R"(Exec="/opt/a\\$b\\`c\\"d/Vindrel")")
                              << QByteArray("StartupWMClass=Vindrel");
    QTest::addRow("backslash") << QStringLiteral("/opt/a\\b/Vin\\drel")
                               << QByteArray(R"(Exec="/opt/a\\\\b/Vin\\\\drel")")
                               << QByteArray(R"(StartupWMClass=Vin\\drel)");
    QTest::addRow("percent") << QStringLiteral("/opt/100%/Vindrel")
                             << QByteArray(R"(Exec="/opt/100%%/Vindrel")")
                             << QByteArray("StartupWMClass=Vindrel");
}

// The copy in the autostart folder starts the executable it was made by and names the window class
// that executable's window has; the rest is the menu entry.
void TestCommandLine::portableEntryStartsThisExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QByteArray, exec);
    QFETCH(QByteArray, windowClass);
    const QByteArray entry = autostartEntry(executable, false);
    const QByteArray installed = autostartEntry(executable, true);
    QCOMPARE(entry.split('\n').size(), installed.split('\n').size());
    QVERIFY2(entry.contains('\n' + exec + '\n'), entry.constData());
    QVERIFY2(entry.contains('\n' + windowClass + '\n'), entry.constData());
    QCOMPARE(QByteArray(entry).replace(exec, "Exec=vindrel").replace(windowClass, "StartupWMClass=vindrel"),
             installed);

    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        return;
    QFile file(m_dir->filePath(QStringLiteral("de.vindrel.Vindrel.desktop")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(entry);
    file.close();
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validate, {file.fileName()});
    QVERIFY(check.waitForFinished());
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
