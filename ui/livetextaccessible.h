#pragma once

#include <QAccessibleWidget>
#include <QLabel>

#include "accessiblenames.h"
#include "textitems.h"

// A label whose changes are news: its text as its name (as for any label) and as text, readable
// character by character as a screen reader reads any text, without caret or selection, and read
// by words and sentences without the questions that Qt 6.4's own reading never answers.
class LiveTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LiveTextAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return accessibleLabelText(widget());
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
        return accessibleLabelText(widget()).mid(startOffset, endOffset - startOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        if (offset == -2) // the caret's, which a label has at its start
            offset = cursorPosition();
        if (const std::optional<QString> item =
                textItemAt(accessibleLabelText(widget()), offset, boundaryType, startOffset, endOffset))
            return *item;
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    }
    int characterCount() const override { return int(accessibleLabelText(widget()).size()); }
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
