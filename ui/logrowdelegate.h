#pragma once

#include <QFont>
#include <QString>
#include <QStyledItemDelegate>

// Draws the receive log's rows: one fixed height in pixels, whatever the font, and each row's text
// laid out once (see LogLinesModel::staticText) and drawn as a list box draws it, in the list's text
// colour, cut off where the list ends.
class LogRowDelegate : public QStyledItemDelegate
{
public:
    LogRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int m_height;
    // The view asks at each layout, and measuring lays the text out: the last answer is kept.
    mutable QString m_text;
    mutable QFont m_font;
    mutable int m_width = -1;
};
