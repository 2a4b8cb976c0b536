#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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
// A file with a second name is saved in place rather than replaced; it must hold up as well, also
// where a save makes it shorter: then at most blank lines may follow the text, never the tail of
// the text before.
class TestKillSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileSaving_data();
    void killedWhileSaving();
    void killedAtACall_data();
    void killedAtACall();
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

const QByteArray seed =
    "; kept\r\n[Remote]\r\nIP=10.0.0.5\r\n[Battery]\r\nIntervall=60\r\n[APP]\r\nminimize=1\r\n";

// What is wrong with the file's text for save n (none yet: 0): empty when it is that save's text
// whole, followed by nothing but line breaks.
QString damage(const QByteArray& text, int n)
{
    QByteArray whole = seed;
    if (n > 0)
        whole.replace("Intervall=60\r\n", "Intervall=60\r\nPrefix=" + savedValue(n).toLatin1() + "\r\n");
    const qsizetype padding = text.size() - whole.size();
    if (text.startsWith(whole) && text.mid(whole.size()) == QByteArray(padding, '\n'))
        return {};
    return QStringLiteral("the file is not save %1 whole (%2 bytes more, after it: %3)")
        .arg(n)
        .arg(padding)
        .arg(QString::fromLatin1(text.mid(whole.size()).left(40)));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        QByteArray whole = seed;
        if (n > 0)
            whole.replace("Intervall=60\r\n", "Intervall=60\r\nPrefix=" + value.toLatin1() + "\r\n");
        const qsizetype padding = text.size() - whole.size();
        QVERIFY2(
            text.startsWith(whole) && text.mid(whole.size()) == QByteArray(padding, '\n'),
            qPrintable(QStringLiteral("round %1: the file holds %2 bytes more than save %3, and not only "
                                      "line breaks: %4")
                           .arg(round)
                           .arg(padding)
                           .arg(n)
                           .arg(QString::fromLatin1(text.mid(whole.size()).left(40)))));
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

void TestKillSave::killedAtACall_data()
{
    QTest::addColumn<QByteArray>("call");
    // The file saved in place (it has a second name): killed before it is written, between the
    // write and the cut of a shorter text, and at each sync (of the copy, its folder, the file).
    QTest::addRow("before the write") << QByteArray("pwrite64");
    QTest::addRow("between the write and the cut") << QByteArray("ftruncate");
    QTest::addRow("at a sync") << QByteArray("fsync");
}

// The kill put at an exact moment: the saver runs under strace, which kills it as it enters the
// k-th call of one kind. Random kills seldom meet a moment that lasts microseconds.
void TestKillSave::killedAtACall()
{
    QFETCH(QByteArray, call);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vindrel.ini"));
    const QString otherName = dir.filePath(QStringLiteral("other-name.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(seed);
    }
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()) == 0);

    int saved = 0;
    for (int k = 1; k <= 12; ++k) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString name = QString::fromLatin1(call);
        saver.start(QStringLiteral("strace"),
                    {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                     QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=") + name,
                     QStringLiteral("-e"), QStringLiteral("inject=%1:signal=KILL:when=%2").arg(name).arg(k),
                     QStringLiteral(INISAVER_PATH), path});
        QVERIFY2(saver.waitForStarted(), qPrintable(saver.errorString()));
        QVERIFY2(saver.waitForFinished(20000), "the saver was not killed");
        const int reported = lastReported(saver, saved);

        const QByteArray text = readFile(path);
        const int n = savedNumber(IniFile(path).readString(savedSection(), savedKey(), QString()));
        QVERIFY2(n == reported || n == reported + 1,
                 qPrintable(QStringLiteral("call %1: last save reported %2, the file holds save %3")
                                .arg(k)
                                .arg(reported)
                                .arg(n)));
        const QString damaged = damage(text, n);
        QVERIFY2(damaged.isEmpty(), qPrintable(QStringLiteral("call %1: %2").arg(k).arg(damaged)));
        QCOMPARE(readFile(otherName), text);
        saved = n;
    }
    // The kills fell inside saves that shortened the file as well as ones that lengthened it.
    QVERIFY(saved >= 2);
}

QTEST_GUILESS_MAIN(TestKillSave)
#include "tst_killsave.moc"
