#include <QApplication>
#include <QTest>

#include "fakeservices.h"

// The buttons and keys: the tab order from "Speichern", Enter and the space bar on the focused
// button, and the three display buttons, each click one request.
class TestButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void focusAndKeys();
    void displayButtons_data();
    void displayButtons();
};

void TestButtons::focusAndKeys()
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

void TestButtons::displayButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<DisplayPower>("state");
    QTest::addRow("Monitor ON") << "displayOnButton" << DisplayPower::On;
    QTest::addRow("Monitor OFF") << "displayOffButton" << DisplayPower::Off;
    QTest::addRow("Monitor STBY") << "displayStandbyButton" << DisplayPower::Standby;
}

void TestButtons::displayButtons()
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

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
