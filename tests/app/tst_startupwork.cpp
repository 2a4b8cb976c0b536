#include <QApplication>
#include <QScopeGuard>
#include <QTest>

#include <sched.h>

#include "startupwork.h"

// The start-up work runs on a thread of its own, which on Linux may move itself off the processor
// of the thread that made it: that thread keeps the processors it may use, and the work gets done
// wherever the process may run, on one processor as on several.
class TestStartupWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainThreadKeepsItsProcessors_data();
    void mainThreadKeepsItsProcessors();
};

namespace {

cpu_set_t allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    (void)::sched_getaffinity(0, sizeof set, &set);
    return set;
}

} // namespace

void TestStartupWork::mainThreadKeepsItsProcessors_data()
{
    QTest::addColumn<int>("processors"); // those the main thread may use; 0: all it was given
    QTest::addRow("all") << 0;
    QTest::addRow("two") << 2;
    QTest::addRow("one") << 1;
}

void TestStartupWork::mainThreadKeepsItsProcessors()
{
    QFETCH(int, processors);
    const cpu_set_t given = allowedProcessors();
    if (processors > CPU_COUNT(&given))
        QSKIP("this machine gives the test fewer processors");
    const auto restore = qScopeGuard([&given] { (void)::sched_setaffinity(0, sizeof given, &given); });
    cpu_set_t confined = given;
    if (processors > 0) {
        // The one it runs on among them: the kernel tends to start a new thread there.
        CPU_ZERO(&confined);
        CPU_SET(::sched_getcpu(), &confined);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&confined) < processors; ++cpu) {
            if (CPU_ISSET(cpu, &given))
                CPU_SET(cpu, &confined);
        }
        QCOMPARE(::sched_setaffinity(0, sizeof confined, &confined), 0);
    }

    {
        StartupWork work;
        QVERIFY(!work.applicationIcon().availableSizes().isEmpty()); // waits for the work
        QVERIFY(work.germanTexts() != nullptr);
    }
    const cpu_set_t after = allowedProcessors();
    QVERIFY(CPU_EQUAL(&after, &confined));
}

QTEST_MAIN(TestStartupWork)
#include "tst_startupwork.moc"
