#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "inifile.h"
#include "savedvalue.h"

// A process that saves the settings file is killed at random moments; each time the file must hold
// the last complete save or the one after it, never a part of one, and nothing else in it changes.
// A file with a second name is saved in place rather than replaced; it must hold up as well.
class TestKillSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSaving_data();
    void killedWhileSaving();
};

namespace {

// Reads the numbers the saver has printed so far; the last one is the last save that returned.
int lastReported(QProcess& saver, int previous)
{
    int last = previous;
    while (saver.canReadLine()) {
        bool ok = false;
        const int n = saver.readLine().trimmed().toInt(&ok);
        if (ok)
            last = n;
    }
    return last;
}

} // namespace

void TestKillSave::killedWhileSaving_data()
{
    QTest::addColumn<bool>("twoNames");
    QTest::addRow("one name") << false;
    QTest::addRow("two names") << true;
}

void TestKillSave::killedWhileSaving()
{
    QFETCH(bool, twoNames);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vindrel.ini"));
    const QString otherName = dir.filePath(QStringLiteral("other-name.ini"));
    const QByteArray seed =
        "; kept\r\n[Remote]\r\nIP=10.0.0.5\r\n[Battery]\r\nIntervall=60\r\n[APP]\r\nminimize=1\r\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(seed);
    }
    if (twoNames)
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()) == 0);

    const quint32 seedValue = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seedValue);
    QRandomGenerator rng(seedValue);

    const int rounds = 150;
    int saved = 0;             // the number the file held after the last kill
    int killedAfterCommit = 0; // kills that fell between a finished save and its report
    int leftovers = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QStringLiteral(INISAVER_PATH), {path});
        QVERIFY2(saver.waitForStarted(), qPrintable(saver.errorString()));

        // A few whole saves, then the kill somewhere inside the next one.
        const int saves = rng.bounded(1, 6);
        int reported = saved;
        while (reported < saved + saves) {
            QVERIFY2(saver.waitForReadyRead(10000), "the saver stopped reporting");
            reported = lastReported(saver, reported);
        }
        // The delay only picks the moment of the kill; nothing is waited for.
        std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(0, 4000)));
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
        reported = lastReported(saver, reported);

        const IniFile ini(path);
        const QString value = ini.readString(savedSection(), savedKey(), QString());
        const int n = savedNumber(value);
        QVERIFY2(
            n == reported || n == reported + 1,
            qPrintable(QStringLiteral("round %1: last save reported %2, the file holds %3 (%4 characters)")
                           .arg(round)
                           .arg(reported)
                           .arg(value.left(12))
                           .arg(value.size())));
        killedAfterCommit += n == reported + 1;
        saved = n;

        // Everything around the key is still there.
        QCOMPARE(ini.readString(QStringLiteral("Remote"), QStringLiteral("IP"), QString()),
                 QStringLiteral("10.0.0.5"));
        QCOMPARE(ini.readString(QStringLiteral("Battery"), QStringLiteral("Intervall"), QString()),
                 QStringLiteral("60"));
        QCOMPARE(ini.readString(QStringLiteral("APP"), QStringLiteral("minimize"), QString()),
                 QStringLiteral("1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("; kept"));
        if (twoNames) {
            QFile other(otherName);
            QVERIFY(other.open(QIODevice::ReadOnly));
            QCOMPARE(other.readAll(), text);
        }

        // A killed save may leave a file beside the settings file: the new contents in the moment
        // between getting a name and taking the file's place (or all along, where the file system
        // has no unnamed files), or, for a file saved in place, the copy of its old contents.
        // Nothing else may appear.
        QStringList others = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        others.removeOne(QStringLiteral("vindrel.ini"));
        others.removeOne(QStringLiteral("other-name.ini"));
        for (const QString& name : others)
            QVERIFY2(name.startsWith(QStringLiteral("vindrel.ini.")), qPrintable(name));
        leftovers = int(others.size());
    }
    qInfo("%d kills, the file reached save %d; %d kills came after the file was replaced; %d temporary files "
          "left beside it",
          rounds, saved, killedAfterCommit, leftovers);
}

QTEST_GUILESS_MAIN(TestKillSave)
#include "tst_killsave.moc"
