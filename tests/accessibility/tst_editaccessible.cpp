// The window's edits have an accessible interface of the window's own (three are labelled by
// buttons, which Qt has no public way to do). They must read and edit their text exactly as Qt's own
// interface does for any line edit (a plain QLineEdit of the same size and font beside them is the
// reference), and answer at the end of their text, where Qt 6.4's own reading never returns.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "fakeservices.h"
#include "windowcontrols.h"

namespace {

QAccessibleTextInterface* textOf(QLineEdit* edit)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    return iface ? iface->textInterface() : nullptr;
}

QAccessibleEditableTextInterface* editingOf(QLineEdit* edit)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    return iface ? iface->editableTextInterface() : nullptr;
}

// Everything a screen reader reads of a text, offset by offset, with rectangles relative to the edit.
QStringList reading(QLineEdit* edit, bool rects)
{
    QAccessibleTextInterface* text = textOf(edit);
    QStringList lines;
    const int count = text->characterCount();
    lines << QStringLiteral("count %1 caret %2 selections %3 all '%4'")
                 .arg(count)
                 .arg(text->cursorPosition())
                 .arg(text->selectionCount())
                 .arg(text->text(0, count));
    if (text->selectionCount()) {
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        lines << QStringLiteral("selection %1-%2").arg(start).arg(end);
    }
    const QPoint origin = edit->mapToGlobal(QPoint(0, 0));
    // Each character's offset, and -2 for the caret's. (Qt 6.4's own reading by words never returns
    // for an offset at the end of the text or for -1: those are left out.)
    QList<int> offsets;
    if (text->cursorPosition() < count)
        offsets << -2;
    for (int offset = 0; offset < count; ++offset)
        offsets << offset;
    for (const int offset : offsets) {
        for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                              QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
            int s = 0, e = 0;
            QString line = QStringLiteral("%1/%2:").arg(offset).arg(int(boundary));
            line += QStringLiteral(" at '") + text->textAtOffset(offset, boundary, &s, &e) +
                    QStringLiteral("' %1-%2").arg(s).arg(e);
            line += QStringLiteral(" before '") + text->textBeforeOffset(offset, boundary, &s, &e) +
                    QStringLiteral("' %1-%2").arg(s).arg(e);
            line += QStringLiteral(" after '") + text->textAfterOffset(offset, boundary, &s, &e) +
                    QStringLiteral("' %1-%2").arg(s).arg(e);
            lines << line;
        }
        if (rects && offset >= 0) {
            const QRect rect = text->characterRect(offset).translated(-origin);
            lines << QStringLiteral("%1: rect %2,%3 %4x%5")
                         .arg(offset)
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height());
            if (!rect.isEmpty())
                lines << QStringLiteral("%1: at its centre %2")
                             .arg(offset)
                             .arg(text->offsetAtPoint(rect.center() + origin));
        }
    }
    return lines;
}

} // namespace

class EditAccessibleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<WindowFixture>();
        MainWindow& window = m_fixture->create();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_controls = std::make_unique<WindowControls>(window);
        // Qt's own interface: an edit the window does not describe, like the command edits.
        m_reference = new QLineEdit(m_controls->receivePanel);
        m_reference->setGeometry(QRect(QPoint(149, 200), m_controls->onCommandEdit->size()));
        m_reference->show();
        m_edits = {
            m_controls->miniserverAddressEdit, m_controls->miniserverPortEdit, m_controls->prefixEdit,
            m_controls->intervalEdit,          m_controls->localPortEdit,      m_controls->onCommandEdit,
            m_controls->offCommandEdit,        m_controls->standbyCommandEdit};
    }
    void cleanup()
    {
        m_controls.reset();
        m_fixture.reset();
    }

    void readsAsQtsOwn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selectionStart"); // -1: none
        QTest::addColumn<int>("selectionLength");

        QTest::newRow("command") << QStringLiteral("Tablet_ON") << 3 << -1 << 0;
        QTest::newRow("empty") << QString() << 0 << -1 << 0;
        QTest::newRow("words and sentences") << QStringLiteral("Licht an. Bitte jetzt") << 21 << -1 << 0;
        QTest::newRow("selected") << QStringLiteral("Tablet_STBY") << 0 << 2 << 5;
        QTest::newRow("selected backwards") << QStringLiteral("Tablet_STBY") << 0 << 9 << -4;
        // Longer than the edit is wide, caret at the end: the edit has scrolled its text.
        QTest::newRow("scrolled") << QStringLiteral("ein sehr langer Befehl, breiter als das Feld selbst")
                                  << 51 << -1 << 0;
        QTest::newRow("not Latin") << QStringLiteral("Ünïcödé €") << 4 << -1 << 0;
    }
    void readsAsQtsOwn()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        // Each read while it has the focus: an edit that loses it drops its selection.
        const auto read = [&](QLineEdit* edit, bool rects) {
            edit->setText(text);
            edit->setFocus();
            edit->setCursorPosition(caret);
            if (selectionStart >= 0)
                edit->setSelection(selectionStart, selectionLength);
            return reading(edit, rects);
        };
        for (QLineEdit* edit : m_edits) {
            QVERIFY(textOf(edit));
            // Where characters lie is compared for the edits as wide as the reference.
            const bool rects = edit->width() == m_reference->width();
            const QStringList expected = read(m_reference, rects);
            QCOMPARE(read(edit, rects), expected);
        }
    }

    // What a screen reader may change, and how each edit stands afterwards.
    void editsAsQtsOwn()
    {
        QLineEdit* const reference = m_reference;
        QLineEdit* const edit = m_controls->offCommandEdit;
        QStringList steps;
        for (QLineEdit* e : {reference, edit}) {
            e->setText(QStringLiteral("Tablet_OFF"));
            QAccessibleEditableTextInterface* editing = editingOf(e);
            QAccessibleTextInterface* text = textOf(e);
            QVERIFY(editing && text);
            QStringList got;
            editing->insertText(6, QStringLiteral("123"));
            got << e->text();
            editing->deleteText(0, 2);
            got << e->text();
            editing->replaceText(1, 3, QStringLiteral("xyz"));
            got << e->text();
            text->setSelection(0, 1, 4);
            got << e->selectedText();
            text->addSelection(2, 3);
            got << e->selectedText();
            text->removeSelection(0);
            got << QString::number(e->hasSelectedText());
            text->setCursorPosition(5);
            got << QString::number(e->cursorPosition());
            text->scrollToSubstring(2, 4);
            got << QString::number(e->cursorPosition());
            QAccessible::queryAccessibleInterface(e)->setText(QAccessible::Value, QStringLiteral("neu"));
            got << e->text();
            if (steps.isEmpty())
                steps = got;
            else
                QCOMPARE(got, steps);
        }
    }

    void statesAsQtsOwn_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("echoMode");
        QTest::newRow("plain") << false << int(QLineEdit::Normal);
        QTest::newRow("read-only") << true << int(QLineEdit::Normal);
        QTest::newRow("password") << false << int(QLineEdit::Password);
        QTest::newRow("no echo") << false << int(QLineEdit::NoEcho);
    }
    void statesAsQtsOwn()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, echoMode);
        QLineEdit* const reference = m_reference;
        QLineEdit* const edit = m_controls->standbyCommandEdit;
        QStringList seen[2];
        int i = 0;
        for (QLineEdit* e : {reference, edit}) {
            e->setText(QStringLiteral("geheim wort"));
            e->setReadOnly(readOnly);
            e->setEchoMode(QLineEdit::EchoMode(echoMode));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e);
            const QAccessible::State state = iface->state();
            int s = 0, end = 0;
            seen[i++] << QString::number(iface->role()) << iface->text(QAccessible::Value)
                      << QString::number(state.editable) << QString::number(state.readOnly)
                      << QString::number(state.passwordEdit) << QString::number(state.selectableText)
                      << iface->textInterface()->text(0, 6)
                      << iface->textInterface()->textAtOffset(1, QAccessible::WordBoundary, &s, &end)
                      << QStringLiteral("%1-%2").arg(s).arg(end);
        }
        QCOMPARE(seen[1], seen[0]);
    }

    // A screen reader asks for the word at the caret after the last character, or at the end
    // (-1): nothing is there, and the answer comes. The same holds for the charge and the battery
    // state, the labels that are read as text.
    void answersAtTheEnd_data()
    {
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("expected");
        QTest::newRow("character") << int(QAccessible::CharBoundary) << QString();
        QTest::newRow("word") << int(QAccessible::WordBoundary) << QString();
        QTest::newRow("sentence") << int(QAccessible::SentenceBoundary) << QString();
        QTest::newRow("line") << int(QAccessible::LineBoundary) << QStringLiteral("Tablet_ON");
    }
    void answersAtTheEnd()
    {
        QFETCH(int, boundary);
        QFETCH(QString, expected);
        for (QLineEdit* edit : m_edits) {
            edit->setText(QStringLiteral("Tablet_ON"));
            edit->setFocus();
            edit->end(false);
            QAccessibleTextInterface* text = textOf(edit);
            for (const int offset : {-2, -1, 9}) {
                int start = 0, end = 0;
                QCOMPARE(text->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &start, &end),
                         expected);
                QCOMPARE(start, expected.isEmpty() ? -1 : 0);
                QCOMPARE(end, expected.isEmpty() ? -1 : 9);
            }
        }
        for (QLabel* label : {m_controls->chargeLabel, m_controls->batteryStateLabel}) {
            label->setText(QStringLiteral("Tablet_ON"));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            QVERIFY(iface && iface->textInterface());
            for (const int offset : {-1, 9}) {
                int start = 0, end = 0;
                QCOMPARE(iface->textInterface()->textAtOffset(offset, QAccessible::TextBoundaryType(boundary),
                                                              &start, &end),
                         expected);
                QCOMPARE(start, expected.isEmpty() ? -1 : 0);
                QCOMPARE(end, expected.isEmpty() ? -1 : 9);
            }
        }
    }

    // Whatever the text, every character, word and sentence is answered, and the answer is the
    // item that holds the offset (texts that begin with no word hung Qt 6.4's own reading at 0).
    void readsAnyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("sign first") << QStringLiteral("#Batt");
        QTest::newRow("in brackets") << QStringLiteral("(Batt)");
        QTest::newRow("a blank") << QStringLiteral(" ");
        QTest::newRow("emoji first") << QStringLiteral("\U0001F50BBatt");
        QTest::newRow("sentences") << QStringLiteral("Tablet an. Tablet aus!");
        QTest::newRow("sign last") << QStringLiteral("Batt 42 %");
        QTest::newRow("empty") << QString();
    }
    void readsAnyText()
    {
        QFETCH(QString, text);
        QList<QWidget*> objects(m_edits.cbegin(), m_edits.cend());
        objects << m_controls->chargeLabel << m_controls->batteryStateLabel;
        for (QWidget* object : objects) {
            if (auto* edit = qobject_cast<QLineEdit*>(object))
                edit->setText(text);
            else
                static_cast<QLabel*>(object)->setText(text);
            QAccessibleTextInterface* reading =
                QAccessible::queryAccessibleInterface(object)->textInterface();
            QVERIFY(reading);
            for (int offset = -1; offset <= text.size(); ++offset) {
                for (auto boundary :
                     {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
                    int start = 0, end = 0;
                    const QString item = reading->textAtOffset(offset, boundary, &start, &end);
                    const QString where = QStringLiteral("%1 at %2, boundary %3: '%4' %5-%6")
                                              .arg(object->objectName())
                                              .arg(offset)
                                              .arg(int(boundary))
                                              .arg(item)
                                              .arg(start)
                                              .arg(end);
                    if (offset == -1 || offset == text.size()) {
                        // Nothing, or the item that ends the text (" %" of "Batt 42 %", as Qt reads it).
                        QVERIFY2((item.isEmpty() && start == -1 && end == -1) ||
                                     (start < end && end == text.size() && item == text.mid(start)),
                                 qPrintable(where));
                    } else {
                        QVERIFY2(start <= offset && offset < end && item == text.mid(start, end - start),
                                 qPrintable(where));
                    }
                }
            }
        }
    }

private:
    QLineEdit* m_reference = nullptr;
    QList<QLineEdit*> m_edits;
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<WindowControls> m_controls;
};

QTEST_MAIN(EditAccessibleTest)
#include "tst_editaccessible.moc"
