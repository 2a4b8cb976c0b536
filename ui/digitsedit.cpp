#include "digitsedit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <iterator>

namespace {

bool onlyDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Control characters (Backspace, Tab, Return, Esc, Ctrl+letter) are never inserted into an edit;
// anything else in a key's text may be, depending on the modifiers and on Qt's own rules (AltGr
// arrives as Ctrl+Alt, and Ctrl+Shift still inserts formatting characters).
bool typesCharacters(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() != QChar::Other_Control; });
}

// The editing shortcuts act on the text as they do in any edit, whatever text the platform sends
// along with them.
bool isEditingShortcut(QKeyEvent* event)
{
    static constexpr QKeySequence::StandardKey shortcuts[] = {QKeySequence::Undo,  QKeySequence::Redo,
                                                              QKeySequence::Cut,   QKeySequence::Copy,
                                                              QKeySequence::Paste, QKeySequence::SelectAll};
    return std::any_of(std::begin(shortcuts), std::end(shortcuts),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

void DigitsEdit::keyPressEvent(QKeyEvent* event)
{
    // A key is judged by the text it would insert, not by how it was produced: dead keys, AltGr
    // and compose sequences all end in a key whose text is the character.
    if (!isEditingShortcut(event) && typesCharacters(event->text()) && !onlyDigits(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DigitsEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // An input method's text is refused as a whole; what it is still composing passes on, so that
    // the edit and the input method agree about it.
    if (!onlyDigits(event->commitString())) {
        QInputMethodEvent composing(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&composing);
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}
