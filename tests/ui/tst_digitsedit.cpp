#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

#include "fakeservices.h"

using namespace Qt::StringLiterals;

// The port and interval edits take typed digits only, whatever the keyboard or input method sends,
// and keep their editing shortcuts; the other edits take any text.
class TestDigitsEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digitsOnlyEdits_data();
    void digitsOnlyEdits();
    void digitsEditsRefuseEveryTypedCharacter_data();
    void digitsEditsRefuseEveryTypedCharacter();
    void digitsEditsKeepTheEditingShortcuts_data();
    void digitsEditsKeepTheEditingShortcuts();
};

void TestDigitsEdit::digitsOnlyEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("digitsOnly");
    for (const char* name : {"miniserverPortEdit", "localPortEdit", "intervalEdit"})
        QTest::addRow("%s", name) << QString::fromLatin1(name) << true;
    for (const char* name :
         {"miniserverAddressEdit", "prefixEdit", "onCommandEdit", "offCommandEdit", "standbyCommandEdit"})
        QTest::addRow("%s", name) << QString::fromLatin1(name) << false;
}

void TestDigitsEdit::digitsOnlyEdits()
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

void TestDigitsEdit::digitsEditsRefuseEveryTypedCharacter_data()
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

void TestDigitsEdit::digitsEditsRefuseEveryTypedCharacter()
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

void TestDigitsEdit::digitsEditsKeepTheEditingShortcuts_data()
{
    // Platforms differ in the text that comes with Ctrl+letter: a control character (X11, Windows)
    // or the letter itself (what Qt Test and some platforms send).
    QTest::addColumn<bool>("controlCharacters");
    QTest::addRow("shortcuts carry control characters") << true;
    QTest::addRow("shortcuts carry their letters") << false;
}

void TestDigitsEdit::digitsEditsKeepTheEditingShortcuts()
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

QTEST_MAIN(TestDigitsEdit)
#include "tst_digitsedit.moc"
