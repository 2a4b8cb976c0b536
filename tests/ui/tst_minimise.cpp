#include <QAccessible>
#include <QTest>

#include "fakeservices.h"

// "nach Start minimieren": the window comes up minimised the first time it is shown, and only then;
// minimised, it keeps its name (a taskbar and a screen reader name it by its icon text then).
class TestMinimise : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void minimisedAtStart();
};

void TestMinimise::minimisedAtStart()
{
    WindowFixture f;
    f.writeIni("[APP]\nminimize=1\n");
    MainWindow& window = f.create();
    QVERIFY(window.startSettings().startMinimised);
    QVERIFY(controls(window).startMinimisedCheck->isChecked());
    window.show();
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name),
             QStringLiteral("UDP zum/vom Miniserver   1.1"));
    QCOMPARE(window.windowIconText(), QStringLiteral("UDP zum/vom Miniserver   1.1"));
    window.showNormal();
    window.hide();
    window.show(); // only the first showing minimises
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
}

QTEST_MAIN(TestMinimise)
#include "tst_minimise.moc"
