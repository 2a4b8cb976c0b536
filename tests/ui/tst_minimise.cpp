#include <QTest>

#include "fakeservices.h"

// "nach Start minimieren": the window comes up minimised the first time it is shown, and only then.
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
    window.showNormal();
    window.hide();
    window.show(); // only the first showing minimises
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
}

QTEST_MAIN(TestMinimise)
#include "tst_minimise.moc"
