#pragma once

#include <QLabel>
#include <QLineEdit>

// A single-line edit that refuses every typed character but the digits 0 to 9. A text set by the
// program is shown as it is, letters included, and digits can still be typed into it.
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
