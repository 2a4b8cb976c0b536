#pragma once

#include <QFont>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

#include <utility>
#include <vector>

// Draws the receive log's rows: one fixed height in pixels, whatever the font, each datagram on a row
// of its own, in the list's text colour, cut off at the list's right edge. A control character (a
// line feed, a carriage return, a tab ...) is drawn as its visible picture within the row, as a
// terminal shows it, never as a line break; the text a screen reader reads stays the datagram's own.
// Each row's text is laid out once (see LogLinesModel::staticText) and kept while it is shown.
class LogRowDelegate : public QStyledItemDelegate
{
public:
    LogRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    // The text as a row shows it: each control character replaced by its picture (U+2400 ...).
    static QString visibleText(const QString& text);

    // As high as the log's rows and as wide as the list, however long the text: a long line never
    // asks the view for a horizontal scroll bar, and is cut at the list's edge.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const QStaticText& laidOutWithPictures(const QString& line, const QFont& font) const;

    int m_height;
    // The lines with control characters laid out last, the newest last (a stream of datagrams
    // brings the same line many times).
    mutable std::vector<std::pair<QString, QStaticText>> m_laidOut;
    mutable QFont m_laidOutFont;
};
