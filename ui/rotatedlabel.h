#pragma once

#include <QLabel>

// A label whose text is drawn turned 90 degrees counter-clockwise, reading from bottom to top. It
// asks for the room a label asks for, turned: as wide as the text is high, as high as it is long.
class RotatedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override { return QLabel::sizeHint().transposed(); }
    QSize minimumSizeHint() const override { return QLabel::minimumSizeHint().transposed(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
