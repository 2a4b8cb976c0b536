#include "powersource_linux.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Contents that stand for a file that is there but cannot be read (file modes do not stop root).
const QString kFolder = u"<folder>"_s;
const QString kDanglingLink = u"<dangling link>"_s;

// One folder of the power-supply class: its name and its attribute files.
struct Supply
{
    QString name;
    QList<std::pair<QString, QString>> files;
};
using Supplies = QList<Supply>;

Supply battery(const QString& name, QList<std::pair<QString, QString>> files)
{
    files.prepend({u"type"_s, u"Battery"_s});
    return {name, files};
}

Supply battery(const QString& name, const QString& capacity, const QString& status)
{
    return battery(name, {{u"capacity"_s, capacity}, {u"status"_s, status}});
}

void writeFile(const QString& path, const QString& content)
{
    if (content == kFolder) {
        QVERIFY(QDir().mkdir(path));
    } else if (content == kDanglingLink) {
        QVERIFY(QFile::link(path + u".missing"_s, path));
    } else {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
        // The kernel ends each attribute with a newline.
        QVERIFY(file.write(content.toUtf8() + '\n') > 0);
    }
}

void writeSupplies(const QString& root, const Supplies& supplies)
{
    for (const Supply& supply : supplies) {
        const QString folder = root + u'/' + supply.name;
        QVERIFY(QDir().mkpath(folder));
        for (const auto& [name, content] : supply.files) {
            writeFile(folder + u'/' + name, content);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

int openFileCount()
{
    return int(
        QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

Q_DECLARE_METATYPE(Supplies)

class TestPowerSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void changesOnDiskShowAtTheNextRead();
};

void TestPowerSource::read_data()
{
    QTest::addColumn<Supplies>("supplies");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("percent");

    const Supply mains{u"AC"_s, {{u"type"_s, u"Mains"_s}, {u"online"_s, u"1"_s}}};
    const Supply mouse =
        battery(u"hidpp_battery_0"_s,
                {{u"scope"_s, u"Device"_s}, {u"capacity"_s, u"10"_s}, {u"status"_s, u"Charging"_s}});

    QTest::addRow("no entries") << Supplies{} << 128 << 255;
    QTest::addRow("mains only") << Supplies{mains} << 128 << 255;
    QTest::addRow("discharging at 50")
        << Supplies{mains, battery(u"BAT0"_s, u"50"_s, u"Discharging"_s)} << 0 << 50;
    QTest::addRow("charging at 90") << Supplies{mains, battery(u"BAT0"_s, u"90"_s, u"Charging"_s)} << 9 << 90;
    QTest::addRow("critical at 3") << Supplies{battery(u"BAT0"_s, u"3"_s, u"Discharging"_s)} << 4 << 3;
    QTest::addRow("critical at 3, charging")
        << Supplies{battery(u"BAT0"_s, u"3"_s, u"Charging"_s)} << 12 << 3;
    QTest::addRow("full on mains") << Supplies{mains, battery(u"BAT0"_s, u"100"_s, u"Full"_s)} << 1 << 100;

    // The level bits around their thresholds: high above 66, low below 33, critical (alone) below 5.
    for (const auto& [percent, flag] :
         {std::pair{67, 1}, {66, 0}, {33, 0}, {32, 2}, {5, 2}, {4, 4}, {0, 4}}) {
        QTest::addRow("discharging at %d", percent)
            << Supplies{battery(u"BAT0"_s, QString::number(percent), u"Discharging"_s)} << flag << percent;
    }

    QTest::addRow("a mouse's battery does not count")
        << Supplies{mouse, battery(u"BAT0"_s, u"80"_s, u"Discharging"_s)} << 1 << 80;
    QTest::addRow("a mouse's battery alone") << Supplies{mains, mouse} << 128 << 255;
    QTest::addRow("a mouse's battery with unreadable files")
        << Supplies{battery(u"hid-mouse"_s, {{u"scope"_s, u"Device"_s}, {u"capacity"_s, kFolder}}),
                    battery(u"BAT0"_s, u"50"_s, u"Discharging"_s)}
        << 0 << 50;
    QTest::addRow("a battery that is not present")
        << Supplies{battery(u"BAT0"_s, {{u"present"_s, u"0"_s}, {u"capacity"_s, u"0"_s}}),
                    battery(u"BAT1"_s, {{u"present"_s, u"1"_s}, {u"capacity"_s, u"80"_s}})}
        << 1 << 80;
    QTest::addRow("the only battery is not present")
        << Supplies{mains, battery(u"BAT0"_s, {{u"present"_s, u"0"_s}, {u"capacity"_s, u"0"_s}})} << 128
        << 255;

    QTest::addRow("capacity missing, by energy")
        << Supplies{battery(u"BAT0"_s, {{u"energy_now"_s, u"45000000"_s}, {u"energy_full"_s, u"60000000"_s}})}
        << 1 << 75;
    QTest::addRow("capacity missing, by charge")
        << Supplies{battery(u"BAT0"_s, {{u"charge_now"_s, u"1000000"_s}, {u"charge_full"_s, u"4000000"_s}})}
        << 2 << 25;
    QTest::addRow("capacity missing, no energy when full is 0, by charge")
        << Supplies{battery(u"BAT0"_s, {{u"energy_now"_s, u"5"_s},
                                        {u"energy_full"_s, u"0"_s},
                                        {u"charge_now"_s, u"3000000"_s},
                                        {u"charge_full"_s, u"4000000"_s}})}
        << 1 << 75;
    QTest::addRow("energy above full is 100")
        << Supplies{battery(u"BAT0"_s, {{u"energy_now"_s, u"61000000"_s}, {u"energy_full"_s, u"60000000"_s}})}
        << 1 << 100;
    QTest::addRow("energy far above full is 100")
        << Supplies{battery(u"BAT0"_s, {{u"energy_now"_s, u"90000000000"_s}, {u"energy_full"_s, u"1"_s}})}
        << 1 << 100;
    QTest::addRow("no charge figures at all")
        << Supplies{battery(u"BAT0"_s, {{u"status"_s, u"Discharging"_s}})} << 255 << 255;

    // 18 of 20 Wh and 8 of 80 Wh hold 26 %; the mean of the two percentages would be 50.
    QTest::addRow("two batteries by energy, one charging")
        << Supplies{battery(u"BAT0"_s, {{u"capacity"_s, u"90"_s},
                                        {u"energy_now"_s, u"18000000"_s},
                                        {u"energy_full"_s, u"20000000"_s},
                                        {u"status"_s, u"Discharging"_s}}),
                    battery(u"BAT1"_s, {{u"capacity"_s, u"10"_s},
                                        {u"energy_now"_s, u"8000000"_s},
                                        {u"energy_full"_s, u"80000000"_s},
                                        {u"status"_s, u"Charging"_s}})}
        << 10 << 26;
    QTest::addRow("two batteries by charge")
        << Supplies{battery(u"BAT0"_s, {{u"charge_now"_s, u"1000000"_s}, {u"charge_full"_s, u"2000000"_s}}),
                    battery(u"BAT1"_s, {{u"charge_now"_s, u"1000000"_s}, {u"charge_full"_s, u"8000000"_s}})}
        << 2 << 20;
    // Nothing to weigh the first one by: each battery counts alike, (90 + 10) / 2.
    QTest::addRow("two batteries, one giving only its capacity")
        << Supplies{battery(u"BAT0"_s, {{u"capacity"_s, u"90"_s}}),
                    battery(u"BAT1"_s, {{u"energy_now"_s, u"8000000"_s}, {u"energy_full"_s, u"80000000"_s}})}
        << 0 << 50;

    QTest::addRow("a UPS counts as a system battery")
        << Supplies{mains, Supply{u"ups"_s, {{u"type"_s, u"UPS"_s}, {u"capacity"_s, u"70"_s}}}} << 1 << 70;
    QTest::addRow("a UPS beside a battery")
        << Supplies{Supply{u"ups"_s, {{u"type"_s, u"UPS"_s}, {u"capacity"_s, u"100"_s}}},
                    battery(u"BAT0"_s, u"20"_s, u"Discharging"_s)}
        << 0 << 60;

    // Files that cannot be read count as absent: the figures that do read still give the charge.
    QTest::addRow("capacity reads, charge_now unreadable")
        << Supplies{battery(u"BAT0"_s, {{u"capacity"_s, u"42"_s},
                                        {u"charge_now"_s, kFolder},
                                        {u"charge_full"_s, u"4000000"_s},
                                        {u"status"_s, u"Discharging"_s}})}
        << 0 << 42;
    QTest::addRow("capacity unreadable, by energy")
        << Supplies{battery(u"BAT0"_s, {{u"capacity"_s, kDanglingLink},
                                        {u"energy_now"_s, u"45000000"_s},
                                        {u"energy_full"_s, u"60000000"_s}})}
        << 1 << 75;
    QTest::addRow("capacity not a number, energy unreadable, by charge")
        << Supplies{battery(u"BAT0"_s, {{u"capacity"_s, u"n/a"_s},
                                        {u"energy_now"_s, kFolder},
                                        {u"energy_full"_s, u"60000000"_s},
                                        {u"charge_now"_s, u"1000000"_s},
                                        {u"charge_full"_s, u"4000000"_s}})}
        << 2 << 25;
    QTest::addRow("status, scope and present unreadable")
        << Supplies{battery(u"BAT0"_s, {{u"scope"_s, kFolder},
                                        {u"present"_s, kDanglingLink},
                                        {u"status"_s, kFolder},
                                        {u"capacity"_s, u"50"_s}})}
        << 0 << 50;
    QTest::addRow("status a dangling link, beside a good battery")
        << Supplies{battery(u"BAT0"_s, u"50"_s, u"Charging"_s), battery(u"BAT1"_s, u"30"_s, kDanglingLink)}
        << 8 << 40;

    // A battery none of whose figures reads is left out; it neither drags the others into an average
    // nor makes the state unknown while another battery gives its charge.
    const Supply deadBay = battery(u"BAT1"_s, {{u"present"_s, u"1"_s},
                                               {u"capacity"_s, kFolder},
                                               {u"energy_now"_s, kDanglingLink},
                                               {u"energy_full"_s, u"60000000"_s},
                                               {u"charge_now"_s, u"1000000"_s},
                                               {u"charge_full"_s, kFolder}});
    QTest::addRow("a good battery beside a bay whose files fail")
        << Supplies{mains, battery(u"BAT0"_s, u"80"_s, u"Discharging"_s), deadBay} << 1 << 80;
    const Supply unknownType{u"BAT2"_s, {{u"type"_s, kFolder}, {u"capacity"_s, u"10"_s}}};
    QTest::addRow("a good battery beside a supply whose type fails")
        << Supplies{unknownType, battery(u"BAT0"_s, u"80"_s, u"Discharging"_s)} << 1 << 80;

    // Unknown only when no system battery gives its charge at all.
    QTest::addRow("the only battery's figures all fail") << Supplies{mains, deadBay} << 255 << 255;
    QTest::addRow("capacity not a number, nothing else")
        << Supplies{battery(u"BAT0"_s, u"n/a"_s, u"Discharging"_s)} << 255 << 255;
    QTest::addRow("the only supply's type fails") << Supplies{unknownType} << 255 << 255;
}

void TestPowerSource::read()
{
    QFETCH(Supplies, supplies);
    QFETCH(int, flag);
    QFETCH(int, percent);

    QTemporaryDir root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    writeSupplies(root.path(), supplies);
    if (QTest::currentTestFailed())
        return;

    const PowerRecord record = LinuxPowerSource(root.path()).read();
    QCOMPARE(int(record.batteryFlag), flag);
    QCOMPARE(int(record.lifePercent), percent);
}

void TestPowerSource::changesOnDiskShowAtTheNextRead()
{
    QTemporaryDir root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    writeSupplies(root.path(), {battery(u"BAT0"_s, u"50"_s, u"Discharging"_s)});
    if (QTest::currentTestFailed())
        return;

    LinuxPowerSource source(root.path());
    const int filesBefore = openFileCount();
    PowerRecord record = source.read();
    QCOMPARE(int(record.batteryFlag), 0);
    QCOMPARE(int(record.lifePercent), 50);

    writeFile(root.filePath(u"BAT0/capacity"_s), u"90"_s);
    writeFile(root.filePath(u"BAT0/status"_s), u"Charging"_s);
    if (QTest::currentTestFailed())
        return;
    record = source.read();
    QCOMPARE(int(record.batteryFlag), 9);
    QCOMPARE(int(record.lifePercent), 90);

    // The files are opened for each read and closed again, not held open between reads.
    QCOMPARE(openFileCount(), filesBefore);

    QVERIFY(QDir(root.filePath(u"BAT0"_s)).removeRecursively());
    record = source.read();
    QCOMPARE(int(record.batteryFlag), 128);
    QCOMPARE(int(record.lifePercent), 255);
}

QTEST_APPLESS_MAIN(TestPowerSource)

#include "tst_powersource.moc"
