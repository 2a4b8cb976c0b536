#include "accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextLayout>
#include <QValidator>

namespace {

// The widgets this file describes, each with the widget that labels it (none for a group without a
// heading and for a label of its own). An entry goes with its widget.
enum class Kind
{
    Group,
    Edit,
    LiveText
};
struct Described
{
    Kind kind;
    QPointer<QWidget> label;
};

QHash<const QObject*, Described>& described()
{
    static QHash<const QObject*, Described> widgets;
    return widgets;
}

void describe(QWidget* widget, Kind kind, QWidget* label)
{
    const bool known = described().contains(widget);
    described().insert(widget, {kind, label});
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { described().remove(widget); });
}

// A label's text as a name: where the text carries a mnemonic (a button's, a buddy's label's), its
// '&' taken out and a doubled one kept as one, as Qt names them.
QString labelText(const QWidget* label)
{
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(label)) {
        if (!l->buddy())
            return l->text();
        text = l->text();
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(label)) {
        text = b->text();
    }
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        name += text[i];
    }
    return name;
}

using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// Qt's relations of the widget, and the label this file knows for it.
Relations withLabel(Relations relations, QAccessible::Relation match, QWidget* label)
{
    if ((match & QAccessible::Label) && label) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            relations.append({iface, QAccessible::Label});
    }
    return relations;
}

// A raised panel: a group of controls, named by its heading.
class GroupAccessible : public QAccessibleWidget
{
public:
    GroupAccessible(QWidget* panel, QWidget* heading)
        : QAccessibleWidget(panel, QAccessible::Grouping), m_heading(heading)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return labelText(m_heading);
        return QAccessibleWidget::text(t);
    }

    Relations relations(QAccessible::Relation match) const override
    {
        return withLabel(QAccessibleWidget::relations(match), match, m_heading);
    }

private:
    QPointer<QWidget> m_heading;
};

// A label whose changes are news: its text as its name (as for any label) and as text, readable
// character by character as a screen reader reads any text, without caret or selection.
class LiveTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LiveTextAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return labelText(widget());
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return QString();
        return labelText(widget()).mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(labelText(widget()).size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // No text attributes: one run, the whole text. (A run ending at the offset asked for makes a
        // screen reader that reads by runs leave the last character out.)
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }
};

// A single-line edit: what Qt tells of any line edit (its text, caret and selection, and its
// editing), and, for an edit labelled by a button, the button's text as its name and the button as
// its label. It reads the text by words and sentences as Qt does, but answers for the end of the
// text, where Qt 6.4's own reading never returns and a screen reader's question (the word at the
// caret after the last character) would hang the program.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    LineEditAccessible(QLineEdit* edit, QWidget* label)
        : QAccessibleWidget(edit, QAccessible::EditableText), m_label(label)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            text = labelText(m_label);
        else if (t == QAccessible::Value)
            text = shownText();
        if (text.isEmpty())
            text = QAccessibleWidget::text(t);
        if (text.isEmpty() && t == QAccessible::Description)
            text = edit()->placeholderText();
        return text;
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        QString accepted = text;
        int position = 0;
        if (!edit()->validator() ||
            edit()->validator()->validate(accepted, position) == QValidator::Acceptable)
            edit()->setText(accepted);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = edit()->isReadOnly();
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }
    Relations relations(QAccessible::Relation match) const override
    {
        return withLabel(QAccessibleWidget::relations(match), match, m_label);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text, as far as the edit shows it.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset || edit()->echoMode() != QLineEdit::Normal)
            return QString();
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override
    {
        if (!readable(offset, startOffset, endOffset))
            return QString();
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override
    {
        if (!readable(offset, startOffset, endOffset))
            return QString();
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        if (!readable(offset, startOffset, endOffset))
            return QString();
        // Past the last character there is no character, word or sentence: nothing, as Qt answers
        // for a character there (-1 stands for the end as well).
        if ((offset == -1 || offset == characterCount()) && boundaryType != QAccessible::LineBoundary &&
            boundaryType != QAccessible::ParagraphBoundary && boundaryType != QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Where the character lies in the line of text, as Qt gives it for any other line edit.
        const QString text = this->text(offset, offset + 1);
        if (text.isEmpty())
            return QRect();
        QTextLayout layout(edit()->text(), edit()->font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QFontMetrics metrics(edit()->font());
        QRect rect(int(line.cursorToX(offset)), edit()->textMargins().top(), metrics.horizontalAdvance(text),
                   metrics.height());
        rect.moveTo(edit()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // No text attributes: one run, the whole text. (A run ending at the offset asked for makes a
        // screen reader that reads by runs leave the last character out.)
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    void deleteText(int startOffset, int endOffset) override
    {
        edit()->setText(edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override
    {
        edit()->setText(edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        edit()->setText(edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QString shownText() const
    {
        switch (edit()->echoMode()) {
        case QLineEdit::Normal: return edit()->text();
        case QLineEdit::NoEcho: return QString();
        default: return QString(edit()->text().size(), u'*');
        }
    }
    // Hidden text is not read by parts; offset -2 stands for the caret.
    bool readable(int& offset, int* startOffset, int* endOffset) const
    {
        if (edit()->echoMode() != QLineEdit::Normal) {
            *startOffset = *endOffset = -1;
            return false;
        }
        if (offset == -2)
            offset = cursorPosition();
        return true;
    }

    QPointer<QWidget> m_label;
};

QAccessibleInterface* windowInterfaces(const QString& className, QObject* object)
{
    // Asked for the widget's own class first, then for each base class: the answer comes for the
    // Qt class whose interface it takes the place of.
    // Only widgets described here, which leave the list as they start to go: Qt's own factory
    // answers for a widget being destroyed.
    const auto found = described().constFind(object);
    if (found == described().constEnd())
        return nullptr;
    auto* const widget = static_cast<QWidget*>(object);
    switch (found->kind) {
    case Kind::Group:
        if (className == u"QFrame")
            return new GroupAccessible(widget, found->label);
        break;
    case Kind::Edit:
        if (className == u"QLineEdit")
            return new LineEditAccessible(static_cast<QLineEdit*>(widget), found->label);
        break;
    case Kind::LiveText:
        if (className == u"QLabel")
            return new LiveTextAccessible(static_cast<QLabel*>(widget));
        break;
    }
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    // Qt asks the factory installed last first, so this one comes before Qt's own for widgets,
    // which the application object installs.
    static const bool installed = [] {
        QAccessible::installFactory(windowInterfaces);
        return true;
    }();
    Q_UNUSED(installed);
}

void Accessibility::setGroup(QFrame* panel, QLabel* heading)
{
    describe(panel, Kind::Group, heading);
}

void Accessibility::setEdit(QLineEdit* edit, QAbstractButton* labelledBy)
{
    describe(edit, Kind::Edit, labelledBy);
}

void Accessibility::setLiveText(QLabel* label)
{
    describe(label, Kind::LiveText, nullptr);
}

void Accessibility::setText(QLabel* label, const QString& text)
{
    const QString old = label->text();
    if (text == old)
        return;
    label->setText(text);
    label->adjustSize();
    // QLabel itself tells of its new name; this tells of the text that changed, once.
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(label, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}
