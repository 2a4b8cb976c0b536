#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

// A single-line edit that refuses every typed character but the digits 0 to 9, however it was typed
// (AltGr, dead keys, an input method). The editing shortcuts work as in any edit; pasted text and a
// text set by the program go in as they are, letters included, and digits can still be typed into it.
class DigitsEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

// A label whose text is drawn turned 90 degrees counter-clockwise, reading from bottom to top.
class RotatedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Draws list rows of one fixed height in pixels, whatever the font.
class FixedRowHeight : public QStyledItemDelegate
{
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};
