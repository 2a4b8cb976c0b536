#pragma once

#include <QLineEdit>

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
