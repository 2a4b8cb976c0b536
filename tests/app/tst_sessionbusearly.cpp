#include <QTest>

#include "sessionbusearly.h"

// Whether the session bus is worth connecting before the application object depends on the
// platform the user asked Qt for, in the forms Qt takes it.
class TestSessionBusEarly : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void platformRequest_data();
    void platformRequest();
};

void TestSessionBusEarly::platformRequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("bridge");
    QTest::newRow("Qt's default") << QString() << true;
    QTest::newRow("X11") << "xcb" << true;
    QTest::newRow("X11 with options") << "xcb:nograb" << true;
    QTest::newRow("Wayland") << "wayland" << true;
    QTest::newRow("Wayland's EGL variant") << "wayland-egl" << true;
    QTest::newRow("fallback list") << "wayland;xcb" << true;
    QTest::newRow("X11 as the fallback") << "eglfs;xcb" << true;
    QTest::newRow("offscreen") << "offscreen" << false;
    QTest::newRow("offscreen with options") << "offscreen:fontengine=freetype" << false;
    QTest::newRow("VNC") << "vnc:size=800x600" << false;
    QTest::newRow("list without either") << "eglfs;minimal" << false;
    QTest::newRow("an option is not a platform") << "offscreen:xcb" << false;
}

void TestSessionBusEarly::platformRequest()
{
    QFETCH(QString, request);
    QFETCH(bool, bridge);
    QCOMPARE(SessionBusEarly::hasAccessibilityBridge(request), bridge);
}

QTEST_APPLESS_MAIN(TestSessionBusEarly)
#include "tst_sessionbusearly.moc"
