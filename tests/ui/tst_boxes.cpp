#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "apptitle.h"
#include "exception.h"
#include "messageboxes.h"

// The boxes the window reports in: their caption (from the executable's name), the text of an error
// as the box shows it, and the real boxes.
class TestBoxes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data();
    void title();
    void reportRule_data();
    void reportRule();
    void realBoxes();
};

void TestBoxes::title_data()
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

void TestBoxes::title()
{
    QFETCH(QString, exe);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(exe), title);
}

void TestBoxes::reportRule_data()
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

void TestBoxes::reportRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(reportText(Exception(message)), shown);
    QCOMPARE(reportText(std::runtime_error(message.toStdString())), shown);
}

void TestBoxes::realBoxes()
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

QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
