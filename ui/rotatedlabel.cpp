/*
 * Draws a label's text through a turned painter.
 */
#include "rotatedlabel.h"

#include <QPainter>

void RotatedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    // Without this shift the turned text would lie above the widget.
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, height(), width()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
