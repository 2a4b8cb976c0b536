#pragma once

#include <QLabel>

// A label whose text is drawn turned 90 degrees counter-clockwise, reading from bottom to top.
class RotatedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
