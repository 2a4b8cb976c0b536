// "Speichern" on a disk that is full or under a file size limit: the save fails with the error
// for the file, the file keeps every byte, no confirmation comes and the window stays open.
//
// The full disk is a small tmpfs mounted as the program's folder, in a mount namespace of the
// test's own (so nothing outside the test sees it); that needs root.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "fakeservices.h"

namespace {

// Why the test has no mount namespace of its own; empty when it has one.
QString noPrivateMounts;

constexpr qsizetype page = 4096;
constexpr int tmpfsPages = 16;

// Every key the window saves, with the values the window shows for them, so that a save changes
// only what a test changes; a comment pads the file to exactly three pages, so that any longer
// value needs a fourth.
QByteArray completeFile()
{
    const QByteArray keys =
        "[Remote]\nIP=10.0.0.5\nPort=4711\n[Battery]\nPrefix=Batt_Tablet_EG\nIntervall=60\n"
        "aktiv=0\n[Empfang]\nPort=4712\nMonON=Tablet_ON\nMonOFF=Tablet_OFF\n"
        "MonSTBY=Tablet_STBY\naktiv=0\n[APP]\nminimize=0\n";
    return "; " + QByteArray(3 * page - keys.size() - 3, 'x') + '\n' + keys;
}

// Fills the file system the folder is on, then gives back pages until `free` of them are free.
bool fill(const QString& folder, int free)
{
    const QByteArray name = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(page, 'f');
    off_t size = 0;
    while (::write(fd, block.constData(), size_t(block.size())) == block.size())
        size += page;
    const bool full = errno == ENOSPC;
    const bool ok = full && ::ftruncate(fd, size - free * page) == 0;
    return ::close(fd) == 0 && ok;
}

// A tmpfs over the folder for as long as the object lives.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& folder) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(tmpfsPages * page) + ",mode=0755";
        m_mounted =
            ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// The file size limit for as long as the object lives; the limit stops every write of the
// process, so it is set only around the save. SIGXFSZ takes its default action meanwhile, which
// ends the process, as in the program itself (the test framework may have a handler for it).
class SizeLimit
{
public:
    explicit SizeLimit(qint64 bytes)
    {
        struct sigaction byDefault
        {
        };
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &byDefault, &m_action);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = rlim_t(bytes);
        m_set = bytes >= 0 && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~SizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::sigaction(SIGXFSZ, &m_action, nullptr);
    }

private:
    struct sigaction m_action
    {
    };
    rlimit m_before{};
    bool m_set = false;
};

} // namespace

class TestSaveFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_data();
    void save();
};

void TestSaveFailures::save_data()
{
    QTest::addColumn<int>("freePages"); // on a small disk; -1: the ordinary disk
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<bool>("twoNames");
    QTest::addColumn<bool>("saved");

    QTest::addRow("full disk") << 0 << qint64(-1) << false << false;
    QTest::addRow("room for part of the new file") << 2 << qint64(-1) << false << false;
    QTest::addRow("full disk, file with two names") << 0 << qint64(-1) << true << false;
    QTest::addRow("two names, room for a copy of the file only") << 3 << qint64(-1) << true << false;
    QTest::addRow("file size limit") << -1 << qint64(3 * page) << false << false;
    QTest::addRow("file size limit, file with two names") << -1 << qint64(3 * page) << true << false;
    // The same saves where there is just room enough, to show that the failures above are the disk's.
    QTest::addRow("room enough") << 4 << qint64(-1) << false << true;
    QTest::addRow("room enough, file with two names") << 4 << qint64(-1) << true << true;
    QTest::addRow("size limit high enough, two names") << -1 << qint64(4 * page) << true << true;
}

void TestSaveFailures::save()
{
    QFETCH(int, freePages);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, twoNames);
    QFETCH(bool, saved);

    WindowFixture f;
    std::optional<SmallDisk> disk;
    if (freePages >= 0) {
        if (!noPrivateMounts.isEmpty())
            QSKIP(qPrintable(noPrivateMounts));
        disk.emplace(f.dir.path());
        QVERIFY2(disk->mounted(), std::strerror(errno));
    }
    const QByteArray before = completeFile();
    f.writeIni(before);
    QCOMPARE(f.readIni(), before);
    const QString otherName = f.dir.filePath(QStringLiteral("settings-too.ini"));
    if (twoNames)
        QVERIFY(::link(QFile::encodeName(f.iniPath()).constData(),
                       QFile::encodeName(otherName).constData()) == 0);
    if (freePages >= 0)
        QVERIFY2(fill(f.dir.path(), freePages), std::strerror(errno));
    const QStringList entries = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);

    MainWindow& window = f.create();
    QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxes.errors().join(u'|')));
    window.show();
    controls(window).miniserverAddressEdit->setText(QStringLiteral("192.168.100.200"));
    {
        const SizeLimit limit(sizeLimit);
        controls(window).saveButton->click();
    }

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), entries);
    const QByteArray after = QByteArray(before).replace("IP=10.0.0.5", "IP=192.168.100.200");
    if (saved) {
        QVERIFY(!f.boxes.shown[0].error);
        QCOMPARE(f.readIni(), after);
        QVERIFY(!window.isVisible());
    } else {
        QVERIFY(f.boxes.shown[0].error);
        QCOMPARE(f.boxes.shown[0].text,
                 QStringLiteral("In %1 kann nicht geschrieben werden.").arg(f.iniPath()));
        QCOMPARE(f.readIni(), before);
        QVERIFY(window.isVisible());
        QVERIFY(window.settingsFile());
    }
    if (twoNames) {
        QFile other(otherName);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), saved ? after : before);
    }
    f.window.reset();
}

int main(int argc, char* argv[])
{
    // A mount namespace of the process's own, with no mount shared back, made while the process
    // has only this one thread (unshare refuses it later). Without root the full-disk cases skip.
    if (::unshare(CLONE_NEWNS) != 0)
        noPrivateMounts = QStringLiteral("no mount namespace of our own (needs root): %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        noPrivateMounts = QStringLiteral("mounts cannot be made private: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QApplication app(argc, argv);
    TestSaveFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefailures.moc"
