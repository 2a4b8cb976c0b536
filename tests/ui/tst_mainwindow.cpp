#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QFontInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>
#include <QtEndian>
#include <QTimer>

#include <signal.h>

#include "appicon.h"
#include "apptitle.h"
#include "exception.h"
#include "fakeservices.h"
#include "germantexts.h"
#include "messageboxes.h"
#include "startupwork.h"
#include "displaypowercontrol.h"
#include "terminationsignals.h"
#include "refreshtimer.h"
#include "reporttimer.h"
#include "udpendpoint.h"
#include "digitsedit.h"
#include "receivelog.h"
#include "rotatedlabel.h"

using namespace Qt::StringLiterals;

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void components_data();
    void components();
    void windowProperties();
    void title_data();
    void title();
    void reportRule_data();
    void reportRule();
    void focusAndKeys();
    void monitorButtons_data();
    void monitorButtons();
    void digitsOnlyEdits_data();
    void digitsOnlyEdits();
    void digitsBoxesRefuseEveryTypedCharacter_data();
    void digitsBoxesRefuseEveryTypedCharacter();
    void digitsBoxesKeepTheEditingShortcuts_data();
    void digitsBoxesKeepTheEditingShortcuts();
    void qtTextsAreGerman();
    void terminationSignalsReachTheEventLoop_data();
    void terminationSignalsReachTheEventLoop();
    void startupFailureIsReportedAndTheWindowOpens();
    void minimisedAtStart();
    void realBoxes();
    void turnedLabelPaints();
    void receiveLog_data();
    void receiveLog();
    void receiveLogDrawsItsRows();
    void iconBitmaps();
    void iconFileDamaged();
    void endStopsTimersAndEndpoint();
    void displayRefresh_data();
    void displayRefresh();
    void refreshGoesOnAfterAFailureAndBehindABox();
};

// Every visual component: parent, geometry (labels size themselves: only their place counts),
// design text and place in the tab order (-1: never focused).
// What the program does before its window: Wine's Tahoma registered where the system has no Tahoma,
// Qt's German texts read on a thread of their own, then installed.
void TestMainWindow::initTestCase()
{
    StartupWork work;
    QVERIFY(installGermanQtTexts(*QCoreApplication::instance(), work.germanTexts()));
}

void TestMainWindow::components_data()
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

void TestMainWindow::components()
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

    // The tab chain from Speichern: the place of this component in it.
    QList<QWidget*> chain{controls(window).saveButton};
    for (QWidget* next = controls(window).saveButton->nextInFocusChain(); next != controls(window).saveButton;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->window() == &window)
            chain << next;
    }
    QCOMPARE(chain.indexOf(w), tab);
}

void TestMainWindow::windowProperties()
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
    QVERIFY(controls(window).sendReportsCheck->isChecked() == false); // the read clears the design-time tick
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

void TestMainWindow::title_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("title");
    QTest::addRow("ours") << "C:\\Programme\\Vindrel\\Vindrel.exe"
                          << "Vindrel";
    QTest::addRow("linux") << "/opt/vindrel/Vindrel"
                           << "Vindrel";
    QTest::addRow("upper case, two dots") << "C:\\x\\MY.TOOL.EXE"
                                          << "My";
    QTest::addRow("first letter kept") << "D:\\tablet.exe"
                                       << "tablet";
    QTest::addRow("mixed") << "D:\\uDp-Tool.exe"
                           << "udp-tool";
    QTest::addRow("dot in the folder") << "C:\\my.folder\\Tool"
                                       << "Tool";
}

void TestMainWindow::title()
{
    QFETCH(QString, exe);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(exe), title);
}

void TestMainWindow::reportRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addRow("letter") << "Fehler"
                            << "Fehler.";
    QTest::addRow("digit") << "Fehler 7"
                           << "Fehler 7.";
    QTest::addRow("colon") << "Fehler:"
                           << "Fehler:.";
    QTest::addRow("question mark") << "Warum?"
                                   << "Warum?.";
    QTest::addRow("full stop") << "Fehler."
                               << "Fehler.";
    QTest::addRow("exclamation mark") << "Fehler!"
                                      << "Fehler!";
    QTest::addRow("parenthesis") << "(0 bis 65535)"
                                 << "(0 bis 65535)";
    QTest::addRow("apostrophe") << "'x'"
                                << "'x'";
    QTest::addRow("comma") << "a,"
                           << "a,";
    QTest::addRow("blank") << "a "
                           << "a ";
    QTest::addRow("empty") << ""
                           << "";
    QTest::addRow("conversion") << "'abc' ist kein gültiger Integerwert"
                                << "'abc' ist kein gültiger Integerwert.";
}

void TestMainWindow::reportRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(reportText(Exception(message)), shown);
    // Where one failure wraps another, the innermost message counts, unless it is empty.
    const auto inner = std::make_shared<Exception>(message);
    QCOMPARE(reportText(Exception(QStringLiteral("outer"), inner)),
             message.isEmpty() ? QStringLiteral("outer.") : shown);
    QCOMPARE(reportText(std::runtime_error(message.toStdString())), shown);
}

void TestMainWindow::focusAndKeys()
{
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), controls(window).saveButton);

    const QList<QWidget*> order{controls(window).sendReportsCheck,
                                controls(window).prefixEdit,
                                controls(window).intervalEdit,
                                controls(window).miniserverPortEdit,
                                controls(window).miniserverAddressEdit,
                                controls(window).displayOnButton,
                                controls(window).displayOffButton,
                                controls(window).displayStandbyButton,
                                controls(window).receiveCommandsCheck,
                                controls(window).localPortEdit,
                                controls(window).onCommandEdit,
                                controls(window).offCommandEdit,
                                controls(window).standbyCommandEdit,
                                controls(window).startMinimisedCheck,
                                controls(window).saveButton};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    for (auto it = order.crbegin() + 1; it != order.crend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), *it);
    }

    // Enter and space click the focused button; Esc clicks nothing, also on another control.
    controls(window).displayOffButton->setFocus();
    QTest::keyClick(controls(window).displayOffButton, Qt::Key_Return);
    QTest::keyClick(controls(window).displayOffButton, Qt::Key_Enter);
    QTest::keyClick(controls(window).displayOffButton, Qt::Key_Space);
    QTest::keyClick(controls(window).displayOffButton, Qt::Key_Escape);
    controls(window).onCommandEdit->setFocus();
    QTest::keyClick(controls(window).onCommandEdit, Qt::Key_Return);
    QTest::keyClick(controls(window).onCommandEdit, Qt::Key_Escape);
    QCOMPARE(f.display.requests,
             (QList<DisplayPower>{DisplayPower::Off, DisplayPower::Off, DisplayPower::Off}));
    QVERIFY(window.isVisible());
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestMainWindow::monitorButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<DisplayPower>("state");
    QTest::addRow("Monitor ON") << "displayOnButton" << DisplayPower::On;
    QTest::addRow("Monitor OFF") << "displayOffButton" << DisplayPower::Off;
    QTest::addRow("Monitor STBY") << "displayStandbyButton" << DisplayPower::Standby;
}

void TestMainWindow::monitorButtons()
{
    QFETCH(QString, button);
    QFETCH(DisplayPower, state);
    WindowFixture f;
    MainWindow& window = f.create();
    QPushButton* b = button == u"displayOnButton"    ? controls(window).displayOnButton
                     : button == u"displayOffButton" ? controls(window).displayOffButton
                                                     : controls(window).displayStandbyButton;
    window.show();
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(f.display.requests, QList<DisplayPower>{state});
    // Each click is one request, also when nothing changed and while the window is minimised.
    window.showMinimized();
    b->click();
    b->click();
    QCOMPARE(f.display.requests, (QList<DisplayPower>{state, state, state}));
    QVERIFY(b->isEnabled());
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestMainWindow::digitsOnlyEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("digitsOnly");
    for (const char* name : {"miniserverPortEdit", "localPortEdit", "intervalEdit"})
        QTest::addRow("%s", name) << QString::fromLatin1(name) << true;
    for (const char* name :
         {"miniserverAddressEdit", "prefixEdit", "onCommandEdit", "offCommandEdit", "standbyCommandEdit"})
        QTest::addRow("%s", name) << QString::fromLatin1(name) << false;
}

void TestMainWindow::digitsOnlyEdits()
{
    QFETCH(QString, edit);
    QFETCH(bool, digitsOnly);
    WindowFixture f;
    f.writeIni("[Remote]\nPort=47a1\nIP=x\n[Battery]\nPrefix=x\nIntervall=6b\n[Empfang]\nPort=z\nMonON="
               "x\nMonOFF=x\nMonSTBY=x\n");
    MainWindow& window = f.create();
    const QHash<QString, QLineEdit*> edits{{"miniserverPortEdit", controls(window).miniserverPortEdit},
                                           {"localPortEdit", controls(window).localPortEdit},
                                           {"prefixEdit", controls(window).prefixEdit},
                                           {"intervalEdit", controls(window).intervalEdit},
                                           {"onCommandEdit", controls(window).onCommandEdit},
                                           {"offCommandEdit", controls(window).offCommandEdit},
                                           {"standbyCommandEdit", controls(window).standbyCommandEdit},
                                           {"miniserverAddressEdit", controls(window).miniserverAddressEdit}};
    QLineEdit* e = edits.value(edit);
    QVERIFY(e);
    window.show();
    e->setFocus();
    const QString before = e->text(); // a text set from the file is shown as it stands, letters and all
    QVERIFY(!before.isEmpty());
    e->end(false);
    QTest::keyClicks(e, QStringLiteral("a1-. 2"));
    QCOMPARE(e->text(), before + (digitsOnly ? QStringLiteral("12") : QStringLiteral("a1-. 2")));
    // Editing keys still work.
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(e->text().size(), before.size() + (digitsOnly ? 1 : 5));
}

void TestMainWindow::digitsBoxesRefuseEveryTypedCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("inputMethod");
    QTest::addColumn<bool>("taken");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers altGr = Qt::ControlModifier | Qt::AltModifier; // as Windows sends it
    const auto key = [](const char* name, const QString& text, int key, Qt::KeyboardModifiers modifiers,
                        bool taken) { QTest::newRow(name) << text << key << modifiers << false << taken; };
    const auto composed = [](const char* name, const QString& text, bool taken) {
        QTest::newRow(name) << text << 0 << Qt::KeyboardModifiers() << true << taken;
    };

    key("digit", u"7"_s, Qt::Key_7, none, true);
    key("keypad digit", u"5"_s, Qt::Key_5, Qt::KeypadModifier, true);
    key("letter", u"a"_s, Qt::Key_A, none, false);
    key("capital", u"A"_s, Qt::Key_A, Qt::ShiftModifier, false);
    key("space", u" "_s, Qt::Key_Space, none, false);
    key("AltGr+Q gives @", u"@"_s, Qt::Key_At, altGr, false);
    key("AltGr+E gives the euro sign", u"\u20ac"_s, Qt::Key_unknown, altGr, false);
    key("AltGr+7 gives {", u"{"_s, Qt::Key_BraceLeft, altGr, false);
    key("AltGr as the group switch of X11", u"@"_s, Qt::Key_At, Qt::GroupSwitchModifier, false);
    key("Alt with a letter", u"x"_s, Qt::Key_X, Qt::AltModifier, false);
    key("dead key then e", u"\u00e9"_s, Qt::Key_Eacute, none, false);
    key("dead key twice", u"\u00b4"_s, Qt::Key_Dead_Acute, none, false);
    // Qt inserts formatting characters even with Ctrl+Shift, which Windows uses to type them.
    key("zero-width joiner with Ctrl+Shift", u"\u200d"_s, Qt::Key_unknown,
        Qt::ControlModifier | Qt::ShiftModifier, false);
    key("character outside the basic plane", u"\U0001F600"_s, Qt::Key_unknown, none, false);
    key("private use character", u"\ue000"_s, Qt::Key_unknown, none, false);
    key("full-width digit", u"\uff11"_s, Qt::Key_unknown, none, false);
    key("Arabic-Indic digit", u"\u0663"_s, Qt::Key_unknown, none, false);
    key("a digit and a letter in one key", u"1a"_s, Qt::Key_unknown, none, false);

    composed("input method: digits", u"42"_s, true);
    composed("input method: letters", u"abc"_s, false);
    composed("input method: composed accent", u"\u00e9"_s, false);
    composed("input method: full-width digits", u"\uff11\uff12"_s, false);
}

void TestMainWindow::digitsBoxesRefuseEveryTypedCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, inputMethod);
    QFETCH(bool, taken);

    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    for (QLineEdit* e : {controls(window).miniserverPortEdit, controls(window).localPortEdit,
                         controls(window).intervalEdit}) {
        e->setText(u"12"_s);
        e->setFocus();
        e->end(false);
        if (inputMethod) {
            // What the input method is still composing shows in the box; its result then replaces it.
            QInputMethodEvent composing(text.left(1), {});
            QApplication::sendEvent(e, &composing);
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(e, &commit);
        } else {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(e, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QApplication::sendEvent(e, &release);
        }
        QCOMPARE(e->text(), taken ? u"12"_s + text : u"12"_s);
    }
    // The other edits take any text.
    controls(window).prefixEdit->setText(QString());
    controls(window).prefixEdit->setFocus();
    if (inputMethod) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(controls(window).prefixEdit, &commit);
        QCOMPARE(controls(window).prefixEdit->text(), text);
    }
}

void TestMainWindow::digitsBoxesKeepTheEditingShortcuts_data()
{
    // Platforms differ in the text that comes with Ctrl+letter: a control character (X11, Windows)
    // or the letter itself (what Qt Test and some platforms send).
    QTest::addColumn<bool>("controlCharacters");
    QTest::addRow("shortcuts carry control characters") << true;
    QTest::addRow("shortcuts carry their letters") << false;
}

void TestMainWindow::digitsBoxesKeepTheEditingShortcuts()
{
    QFETCH(bool, controlCharacters);
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QLineEdit* const e = controls(window).miniserverPortEdit;
    e->setFocus();
    e->setText(u"4711"_s);
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        const QString text = controlCharacters ? QString(QChar(key - Qt::Key_A + 1)) : QString(letter);
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(e, &event);
    };
    QClipboard* clipboard = QGuiApplication::clipboard();

    press(Qt::Key_A);
    QCOMPARE(e->selectedText(), u"4711"_s);
    press(Qt::Key_C);
    QCOMPARE(clipboard->text(), u"4711"_s);
    press(Qt::Key_X);
    QCOMPARE(e->text(), QString());
    QCOMPARE(clipboard->text(), u"4711"_s);
    press(Qt::Key_Z);
    QCOMPARE(e->text(), u"4711"_s);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(e->text(), QString());
    press(Qt::Key_V);
    QCOMPARE(e->text(), u"4711"_s);
    // Pasted text goes in as it is, as a text from the settings file does; only typing is judged.
    clipboard->setText(u"80a"_s);
    press(Qt::Key_V);
    QCOMPARE(e->text(), u"471180a"_s);
}

// Qt's own texts come in German whatever the system's language (the tests run under C.UTF-8): here
// the edits' context menu, with its key names (installed as start-up does, in initTestCase).
void TestMainWindow::qtTextsAreGerman()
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

void TestMainWindow::terminationSignalsReachTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGINT") << SIGINT;
    QTest::addRow("SIGHUP") << SIGHUP;
}

// The signal does not end the process: it arrives on the main thread through the event loop, where
// the program ends in order. The old handling comes back with the object.
void TestMainWindow::terminationSignalsReachTheEventLoop()
{
    QFETCH(int, signal);
    struct sigaction before = {};
    QCOMPARE(::sigaction(signal, nullptr, &before), 0);
    // A test runner may have started us with the signal ignored; the program would leave it so.
    ::signal(signal, SIG_DFL);
    {
        TerminationSignals termination;
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signal);
        QVERIFY(termination.received());
        // Again, also twice before the event loop comes round: it wakes it at least once.
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(spy.wait(5000));
        QTest::qWait(50);
        QCOMPARE(spy.size(), 2);
    }
    struct sigaction after = {};
    QCOMPARE(::sigaction(signal, nullptr, &after), 0);
    QVERIFY(after.sa_handler == SIG_DFL);

    // One that the process was started with ignored (nohup) stays ignored.
    ::signal(signal, SIG_IGN);
    {
        TerminationSignals termination;
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(signal), 0);
        QVERIFY(!spy.wait(200));
        QVERIFY(!termination.received());
    }
    QCOMPARE(::sigaction(signal, &before, nullptr), 0);
}

void TestMainWindow::startupFailureIsReportedAndTheWindowOpens()
{
    WindowFixture f;
    f.writeIni("[Battery]\nIntervall=abc\naktiv=1\n[Empfang]\naktiv=1\n[APP]\nminimize=1\n");
    bool visibleWhenReported = true;
    f.boxes.onShow = [&](const FakeBoxes::Shown&) {
        visibleWhenReported = f.window && f.window->isVisible();
    };
    MainWindow& window = f.create();
    QCOMPARE(f.boxes.shown.size(), 1);
    QVERIFY(f.boxes.shown[0].error);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Vindrel"));
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("'abc' ist kein gültiger Integerwert."));
    QVERIFY(!visibleWhenReported);

    // The rest of the start-up was skipped: design states, nothing started, not minimised.
    QCOMPARE(controls(window).intervalEdit->text(), QStringLiteral("abc"));
    QVERIFY(controls(window).sendReportsCheck->isChecked());
    QVERIFY(!controls(window).receiveCommandsCheck->isChecked());
    QVERIFY(!controls(window).startMinimisedCheck->isChecked());
    QVERIFY(!window.reportTimer().isEnabled());
    QCOMPARE(window.reportTimer().interval(), 30000);
    QVERIFY(!window.endpoint().isOpen());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.isMinimized());
}

void TestMainWindow::minimisedAtStart()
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

void TestMainWindow::realBoxes()
{
    QtMessageBoxes boxes;
    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
    } seen;
    bool ticked = false;
    // A timer behind the box keeps running, and the box closes on its OK button.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticked = true; });
    ticker.start(10);
    const auto closeBox = [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        seen = {box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        ticked = false;
        QTRY_VERIFY(ticked);
        box->defaultButton()->click();
    };

    QTimer::singleShot(0, this, closeBox);
    boxes.showError(QStringLiteral("Vindrel"), QStringLiteral("Kaputt."));
    QCOMPARE(seen.title, QStringLiteral("Vindrel"));
    QCOMPARE(seen.text, QStringLiteral("Kaputt."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});

    QTimer::singleShot(0, this, closeBox);
    boxes.showMessage(QStringLiteral("Vindrel"), QStringLiteral("Gespeichert!"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.text, QStringLiteral("Gespeichert!"));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

void TestMainWindow::turnedLabelPaints()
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

// At the end the timers and the endpoint stop before the widgets go: a tick or a datagram that is
// due while the window is being destroyed must not reach a half-destroyed window.
// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void TestMainWindow::receiveLog_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("oneByOne"); // each line shown before the next comes, or all in one burst
    QTest::newRow("3 one by one") << 3 << true;
    QTest::newRow("12 one by one: the twelfth clears") << 12 << true;
    QTest::newRow("23 one by one") << 23 << true;
    QTest::newRow("burst of 11") << 11 << false;
    QTest::newRow("burst of 12") << 12 << false;
    QTest::newRow("burst of 500") << 500 << false;
}

// What the log's view shows, and what a screen reader reads from it, are the log's lines: oldest
// first, at most eleven, the twelfth clearing them, in rows 13 pixels high, never scrolled. However
// many lines come at once, the view takes them in one step and paints once.
void TestMainWindow::receiveLog()
{
    QFETCH(int, lines);
    QFETCH(bool, oneByOne);

    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ReceiveLog* const log = controls(window).receiveLog;
    QAbstractItemModel* const shown = log->model();
    const auto lineText = [](int n) { return QStringLiteral("15.12.2026 05:51:21 : Datagram %1").arg(n); };
    const auto expected = [](int n) { return (n - 1) % 11 + 1; };
    QTRY_VERIFY(!log->viewport()->size().isEmpty());
    QTest::qWait(50); // the window's first paints are over

    int steps = 0;
    const auto step = [&steps] { ++steps; };
    connect(shown, &QAbstractItemModel::rowsInserted, log, step);
    connect(shown, &QAbstractItemModel::modelReset, log, step);
    PaintCounter counter(log->viewport());
    for (int n = 1; n <= lines; ++n) {
        log->addItem(lineText(n));
        QCOMPARE(log->count(), expected(n));
        if (oneByOne)
            QTRY_COMPARE(shown->rowCount(), expected(n));
    }
    QTRY_COMPARE(shown->rowCount(), expected(lines));
    QTRY_VERIFY(counter.paints > 0);
    QTest::qWait(50); // whatever else would be painted
    if (!oneByOne) {
        QCOMPARE(steps, 1);
        QCOMPARE(counter.paints, 1);
    }

    const int count = expected(lines);
    QAccessibleInterface* const reader = QAccessible::queryAccessibleInterface(log);
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::List);
    QVERIFY(reader->state().disabled);
    QCOMPARE(reader->childCount(), count);
    for (int row = 0; row < count; ++row) {
        const QString line = lineText(lines - count + 1 + row);
        QCOMPARE(log->text(row), line);
        QCOMPARE(shown->index(row, 0).data().toString(), line);
        QAccessibleInterface* const item = reader->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), line);
        QCOMPARE(log->visualRect(shown->index(row, 0)),
                 QRect(0, 13 * row, log->visualRect(shown->index(row, 0)).width(), 13));
    }
    QCOMPARE(log->verticalScrollBar()->value(), 0);
    QCOMPARE(log->indexAt(QPoint(1, 1)).row(), 0);
}

// Each line is drawn in its own row of 13 pixels, and nothing below the rows there are, not even
// the second line of a datagram that holds a line feed.
void TestMainWindow::receiveLogDrawsItsRows()
{
    WindowFixture f;
    MainWindow& window = f.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ReceiveLog* const log = controls(window).receiveLog;
    log->addItem(u"15.12.2026 05:51:21 : Tablet_ON"_s);
    log->addItem(u"15.12.2026 05:51:22 : two\nlines"_s);
    QTRY_COMPARE(log->model()->rowCount(), 2);

    const QImage image = log->viewport()->grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    const auto inkIn = [&](int top) {
        int ink = 0;
        for (int y = top; y < top + 13 && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixel(x, y) != background;
        return ink;
    };
    QVERIFY2(inkIn(0) > 20, qPrintable(QString::number(inkIn(0))));
    QVERIFY2(inkIn(13) > 20, qPrintable(QString::number(inkIn(13))));
    QCOMPARE(inkIn(26), 0);
}

namespace {

QByteArray iconFile()
{
    QFile file(QStringLiteral(VINDREL_ICO));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The window's icon: the bitmap images of the executable's icon, pixel for pixel as Qt's own icon
// reader sees them.
void TestMainWindow::iconBitmaps()
{
    const QByteArray ico = iconFile();
    QVERIFY(!ico.isEmpty());
    const QList<QImage> images = icoBitmaps(ico);
    QList<int> sizes;
    for (const QImage& image : images) {
        QCOMPARE(image.width(), image.height());
        sizes << image.width();
    }
    QCOMPARE(sizes, (QList<int>{48, 32, 24, 16}));

    QImageReader reader(QStringLiteral(VINDREL_ICO), "ico");
    if (!reader.canRead())
        QSKIP("Qt's ICO image format plugin is not installed");
    int compared = 0;
    do {
        // Qt's reader premultiplies, which rounds away colour where alpha is low: compared as such.
        const QImage theirs = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (const QImage& ours : images) {
            if (ours.size() == theirs.size()) {
                QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32_Premultiplied), theirs);
                ++compared;
            }
        }
    } while (reader.jumpToNextImage());
    QCOMPARE(compared, 4);
}

// A damaged icon file gives fewer images or none, never a read outside it.
void TestMainWindow::iconFileDamaged()
{
    const QByteArray ico = iconFile();
    QVERIFY(ico.size() > 100);
    QVERIFY(icoBitmaps(QByteArray()).isEmpty());
    QVERIFY(icoBitmaps(QByteArray("\0\0\2\0\1\0", 6)).isEmpty()); // a cursor file, not an icon
    for (qsizetype cut = 0; cut < ico.size(); cut += 97) {
        // A copy of exactly `cut` bytes, so that a read beyond it is caught by the sanitizers.
        const QByteArray head(ico.constData(), cut);
        for (const QImage& image : icoBitmaps(head))
            QVERIFY(!image.isNull() && image.width() <= 48);
    }
    QByteArray offsets = ico;
    for (int i = 0; i < 5; ++i)
        qToLittleEndian<quint32>(0xfffffff0u, offsets.data() + 6 + 16 * i + 12); // image offsets past the end
    QVERIFY(icoBitmaps(offsets).isEmpty());
}

void TestMainWindow::endStopsTimersAndEndpoint()
{
    WindowFixture f;
    f.writeIni("[Empfang]\naktiv=1\nPort=0\n[Battery]\naktiv=1\nIntervall=1\n");
    MainWindow& window = f.create();
    QVERIFY(window.endpoint().isOpen());
    QVERIFY(window.reportTimer().isEnabled());
    const int readsBefore = f.power.reads;
    QTRY_VERIFY(f.power.reads > readsBefore);
    const quint16 port = window.endpoint().localPort();

    // Seen when the first widget goes: by then nothing may run any more.
    struct Seen
    {
        bool timersStopped = false, endpointClosed = false;
    } seen;
    const QPointer<RefreshTimer> display = &window.refreshTimer();
    const QPointer<ReportTimer> send = &window.reportTimer();
    const QPointer<UdpEndpoint> endpoint = &window.endpoint();
    connect(controls(window).saveButton, &QObject::destroyed, this, [&] {
        seen.timersStopped = (!display || !display->isEnabled()) && (!send || !send->isEnabled());
        seen.endpointClosed = !endpoint || !endpoint->isOpen();
    });
    window.close();
    QVERIFY(!window.settingsFile()); // released on close
    f.window.reset();
    QVERIFY(seen.timersStopped);
    QVERIFY(seen.endpointClosed);

    // The port is free again, and nothing reads the power any more.
    UdpEndpoint again;
    again.setPort(port);
    again.setOpen(true);
    QCOMPARE(again.localPort(), port);
    const int reads = f.power.reads;
    QTest::qWait(1200);
    QCOMPARE(f.power.reads, reads);
}

void TestMainWindow::displayRefresh_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("charge");
    QTest::addColumn<QString>("state");
    QTest::addRow("discharging 50") << 0 << 50 << "50%"
                                    << "";
    QTest::addRow("high") << 1 << 87 << "87%"
                          << "Hoher Ladezustand";
    QTest::addRow("low") << 2 << 20 << "20%"
                         << "Niedriger Ladezustand";
    QTest::addRow("critical") << 4 << 3 << "3%"
                              << "Kritischer Ladezustand";
    QTest::addRow("charging alone") << 8 << 50 << "50%"
                                    << "Die Batterie wird geladen";
    QTest::addRow("high and charging") << 9 << 90 << "90%"
                                       << "";
    QTest::addRow("low and charging") << 10 << 7 << "7%"
                                      << "";
    QTest::addRow("critical and charging") << 12 << 2 << "2%"
                                           << "";
    QTest::addRow("no battery") << 128 << 255 << "0%"
                                << "Es existiert keine System-Batterie";
    QTest::addRow("unknown") << 255 << 255 << "0%"
                             << "Unbekannter Status";
    QTest::addRow("full") << 1 << 100 << "100%"
                          << "Hoher Ladezustand";
    QTest::addRow("empty") << 4 << 0 << "0%"
                           << "Kritischer Ladezustand";
}

// The labels follow the power record within about a second, and the charge holds the digits.
void TestMainWindow::displayRefresh()
{
    QFETCH(int, flag);
    QFETCH(int, percent);
    QFETCH(QString, charge);
    QFETCH(QString, state);
    WindowFixture f;
    f.power.record = {8, 61};
    MainWindow& window = f.create();
    QCOMPARE(controls(window).chargeLabel->text(), QString()); // until the event loop first serves the timer
    QTRY_COMPARE(controls(window).chargeLabel->text(), QStringLiteral("61%"));
    QCOMPARE(controls(window).batteryStateLabel->text(), QStringLiteral("Die Batterie wird geladen"));

    f.power.record = {std::uint8_t(flag), std::uint8_t(percent)};
    QTRY_COMPARE_WITH_TIMEOUT(controls(window).chargeLabel->text(), charge, 2500);
    QCOMPARE(controls(window).batteryStateLabel->text(), state);
    QCOMPARE(window.batteryStatus().charge, charge.chopped(1));
    QCOMPARE(window.batteryStatus().state, state);
    QCOMPARE(controls(window).chargeLabel->size(), controls(window).chargeLabel->sizeHint());
}

void TestMainWindow::refreshGoesOnAfterAFailureAndBehindABox()
{
    WindowFixture f;
    MainWindow& window = f.create();
    QTRY_COMPARE(controls(window).chargeLabel->text(), QStringLiteral("87%"));
    f.power.failNext = true;
    f.power.record = {1, 90};
    QTRY_COMPARE_WITH_TIMEOUT(controls(window).chargeLabel->text(), QStringLiteral("90%"), 3500);
    QVERIFY(f.boxes.shown.isEmpty()); // a failed refresh shows nothing

    // Behind a modal box the refresh goes on.
    f.boxes.stayOpenFor(2500);
    f.power.record = {2, 30};
    f.boxes.showMessage(QStringLiteral("Vindrel"), QStringLiteral("open"));
    QCOMPARE(controls(window).chargeLabel->text(), QStringLiteral("30%"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
