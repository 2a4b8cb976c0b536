#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QMenu>
#include <QTest>

#include "digitsedit.h"
#include "fakeservices.h"
#include "germantexts.h"
#include "startupwork.h"

using namespace Qt::StringLiterals;

// The window as the user sees it: where each control stands, its text at start, the tab order, the
// window's size and face, and Qt's own texts in German.
class TestLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlLayout_data();
    void controlLayout();
    void windowProperties();
    void turnedLabelPaints();
    void qtTextsAreGerman();
};

// What the program does before its window: Wine's Tahoma registered where the system has no Tahoma,
// Qt's German texts read on a thread of their own, then installed.
void TestLayout::initTestCase()
{
    StartupWork work;
    QVERIFY(installGermanQtTexts(*QCoreApplication::instance(), work.germanTexts()));
}

void TestLayout::controlLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tab");
    const auto row = [](const char* name, const char* parent, QRect r, const char* text, int tab) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << r
                            << QString::fromUtf8(text) << tab;
    };
    row("saveButton", "window", {16, 615, 107, 25}, "Speichern", 0);
    row("reportPanel", "window", {16, 76, 513, 136}, "", -1);
    row("reportHeading", "reportPanel", {30, 32, 0, 0}, "Battery Status senden:", -1);
    row("intervalLabel", "reportPanel", {290, 67, 0, 0}, "Intervall:", -1);
    row("secondsLabel", "reportPanel", {383, 67, 0, 0}, "Sek.", -1);
    row("prefixLabel", "reportPanel", {111, 67, 0, 0}, "Prefix:", -1);
    row("sendReportsCheck", "reportPanel", {52, 66, 35, 17}, "", 1);
    row("prefixEdit", "reportPanel", {149, 64, 121, 21}, "Batt_Tablet_EG", 2);
    row("intervalEdit", "reportPanel", {336, 64, 41, 21}, "60", 3);
    row("miniserverPanel", "window", {16, 8, 513, 62}, "", -1);
    row("miniserverPortLabel", "miniserverPanel", {246, 28, 0, 0}, "Port:", -1);
    row("miniserverAddressLabel", "miniserverPanel", {37, 28, 0, 0}, "MiniserverIP:", -1);
    row("miniserverPortEdit", "miniserverPanel", {276, 25, 61, 21}, "4711", 4);
    row("miniserverAddressEdit", "miniserverPanel", {106, 25, 93, 21}, "192.168.1.202", 5);
    row("receivePanel", "window", {16, 224, 513, 329}, "", -1);
    row("localPortLabel", "receivePanel", {84, 69, 0, 0}, "LocalPort:", -1);
    row("receiveLogLabel", "receivePanel", {30, 220, 0, 0}, "Receive:", -1);
    row("receiveHeading", "receivePanel", {30, 24, 0, 0}, "UDP emfangen:", -1);
    row("driverNote", "receivePanel", {16, 112, 17, 80}, "Treiberabhängig", -1);
    row("displayOnButton", "receivePanel", {52, 116, 75, 21}, "Monitor ON", 6);
    row("displayOffButton", "receivePanel", {52, 143, 75, 21}, "Monitor OFF", 7);
    row("displayStandbyButton", "receivePanel", {52, 170, 75, 21}, "Monitor STBY", 8);
    row("receiveCommandsCheck", "receivePanel", {52, 68, 20, 17}, "", 9);
    row("localPortEdit", "receivePanel", {138, 66, 61, 21}, "4712", 10);
    row("onCommandEdit", "receivePanel", {149, 116, 121, 21}, "Tablet_ON", 11);
    row("offCommandEdit", "receivePanel", {149, 143, 121, 21}, "Tablet_OFF", 12);
    row("standbyCommandEdit", "receivePanel", {149, 170, 121, 21}, "Tablet_STBY", 13);
    row("receiveLog", "receivePanel", {78, 224, 407, 97}, "", -1);
    row("startMinimisedCheck", "window", {46, 576, 131, 17}, "nach Start minimieren", 14);
}

// Every control: parent, geometry (labels size themselves: only their place counts), text at start
// (no settings file) and place in the tab order (-1: never focused).
void TestLayout::controlLayout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, tab);

    WindowFixture f; // no settings file: the edits show their defaults
    MainWindow& window = f.create();
    const QHash<QString, QWidget*> widgets{
        {"window", &window},
        {"saveButton", controls(window).saveButton},
        {"reportPanel", controls(window).reportPanel},
        {"reportHeading", controls(window).reportHeading},
        {"intervalLabel", controls(window).intervalLabel},
        {"secondsLabel", controls(window).secondsLabel},
        {"prefixLabel", controls(window).prefixLabel},
        {"sendReportsCheck", controls(window).sendReportsCheck},
        {"prefixEdit", controls(window).prefixEdit},
        {"intervalEdit", controls(window).intervalEdit},
        {"miniserverPanel", controls(window).miniserverPanel},
        {"miniserverPortLabel", controls(window).miniserverPortLabel},
        {"miniserverAddressLabel", controls(window).miniserverAddressLabel},
        {"miniserverPortEdit", controls(window).miniserverPortEdit},
        {"miniserverAddressEdit", controls(window).miniserverAddressEdit},
        {"receivePanel", controls(window).receivePanel},
        {"localPortLabel", controls(window).localPortLabel},
        {"receiveLogLabel", controls(window).receiveLogLabel},
        {"receiveHeading", controls(window).receiveHeading},
        {"driverNote", controls(window).driverNote},
        {"displayOnButton", controls(window).displayOnButton},
        {"displayOffButton", controls(window).displayOffButton},
        {"displayStandbyButton", controls(window).displayStandbyButton},
        {"receiveCommandsCheck", controls(window).receiveCommandsCheck},
        {"localPortEdit", controls(window).localPortEdit},
        {"onCommandEdit", controls(window).onCommandEdit},
        {"offCommandEdit", controls(window).offCommandEdit},
        {"standbyCommandEdit", controls(window).standbyCommandEdit},
        {"receiveLog", controls(window).receiveLog},
        {"startMinimisedCheck", controls(window).startMinimisedCheck}};
    QWidget* w = widgets.value(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), widgets.value(parent));
    QCOMPARE(w->pos(), geometry.topLeft());
    auto* label = qobject_cast<QLabel*>(w);
    if (label && name != u"driverNote") {
        // A label is as large as its text, so nothing of it is cut off.
        QCOMPARE(w->size(), label->sizeHint());
    } else {
        QCOMPARE(w->size(), geometry.size());
    }

    QString shown;
    if (label)
        shown = label->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    QCOMPARE(shown, text);

    // The tab chain from Speichern: the place of this control in it.
    QList<QWidget*> chain{controls(window).saveButton};
    for (QWidget* next = controls(window).saveButton->nextInFocusChain(); next != controls(window).saveButton;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->window() == &window)
            chain << next;
    }
    QCOMPARE(chain.indexOf(w), tab);
}

void TestLayout::windowProperties()
{
    WindowFixture f;
    MainWindow& window = f.create();
    QCOMPARE(window.windowTitle(), QStringLiteral("UDP zum/vom Miniserver   1.1"));
    QCOMPARE(window.size(), QSize(547, 654));
    // Sizeable, with system menu, minimise and maximise buttons (the platform's default frame).
    QCOMPARE(window.windowType(), Qt::Window);
    QVERIFY(!(window.windowFlags() &
              (Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint)));
    QCOMPARE(window.minimumSize(), QSize(0, 0));
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(window.font().pixelSize(), 11);
    QCOMPARE(QFontInfo(window.font()).family(),
             u"Tahoma"_s); // Wine's (fonts-wine), which start-up registered
    QCOMPARE(controls(window).reportHeading->font().pixelSize(), 16);
    QCOMPARE(controls(window).receiveHeading->font().pixelSize(), 16);
    QCOMPARE(controls(window).reportPanel->frameShadow(), QFrame::Raised);
    QVERIFY(!controls(window).receiveLog->isEnabled());
    QVERIFY(controls(window).sendReportsCheck->isChecked() ==
            false); // reading clears the tick it is made with
    QVERIFY(dynamic_cast<DigitsEdit*>(controls(window).miniserverPortEdit) &&
            dynamic_cast<DigitsEdit*>(controls(window).localPortEdit) &&
            dynamic_cast<DigitsEdit*>(controls(window).intervalEdit));
    QVERIFY(!dynamic_cast<DigitsEdit*>(controls(window).miniserverAddressEdit) &&
            !dynamic_cast<DigitsEdit*>(controls(window).prefixEdit));

    // Resizing moves and resizes nothing.
    window.resize(900, 900);
    QCOMPARE(controls(window).receivePanel->geometry(), QRect(16, 224, 513, 329));
    QCOMPARE(controls(window).saveButton->geometry(), QRect(16, 615, 107, 25));
}

void TestLayout::turnedLabelPaints()
{
    WindowFixture f;
    MainWindow& window = f.create();
    const QImage image = controls(window).driverNote->grab().toImage();
    // The text runs along the label's height: ink in most rows, but within its narrow width.
    int rowsWithInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++rowsWithInk;
                break;
            }
        }
    }
    QVERIFY2(rowsWithInk > image.height() / 2, qPrintable(QString::number(rowsWithInk)));
}

// Qt's own texts come in German whatever the system's language (the tests run under C.UTF-8): here
// the edits' context menu, with its key names (installed as start-up does, in initTestCase).
void TestLayout::qtTextsAreGerman()
{
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (QLineEdit* e : {controls(window).miniserverPortEdit, controls(window).prefixEdit}) {
        e->setText(u"4711"_s);
        e->selectAll();
        const QPoint at = e->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, e->mapToGlobal(at));
        QApplication::sendEvent(e, &event);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList seen;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                seen << action->text();
        menu->close();
        const QStringList expected{u"&Rückgängig\tStrg+Z"_s,    u"Wieder&herstellen\tStrg+Y"_s,
                                   u"&Ausschneiden\tStrg+X"_s,  u"&Kopieren\tStrg+C"_s,
                                   u"Einf&ügen\tStrg+V"_s,      u"Löschen"_s,
                                   u"Alles auswählen\tStrg+A"_s};
        QCOMPARE(seen, expected);
    }
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
