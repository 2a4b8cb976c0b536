#pragma once

#include <QFont>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>
#include <vector>

// Draws the receive log's rows: one fixed height in pixels, whatever the font, each datagram on a
// row of its own, in the list's text colour, cut off at the list's right edge. A control character
// (a line feed, a carriage return, a tab ...) is drawn as a visible mark within the row, its
// picture or its caret notation as a terminal shows it, never as a line break; the text a screen
// reader reads stays the datagram's own (but for a NUL, see LogLineAccessible). The view draws
// every visible row at each paint, and a stream of datagrams brings the same line many times (its
// clock shows seconds): the lines laid out last are kept, and a line is laid out again only when
// none of them is equal.
class LogRowDelegate : public QStyledItemDelegate
{
public:
    LogRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    // How a control character is shown: as its picture (U+2400 ...), or, where no face of the
    // system draws the pictures, in caret notation (^J for a line feed, ^M for a carriage return).
    enum class Marks
    {
        Pictures,
        Carets
    };
    static QString visibleText(const QString& text, Marks marks);
    static Marks marksFor(const QFont& font);

    // As high as the log's rows and as wide as the list, however long the text: a long line never
    // asks the view for a horizontal scroll bar, and is cut at the list's edge.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const QStaticText& laidOut(const QString& line, const QFont& font) const;

    int m_height;
    mutable std::vector<std::pair<QString, QStaticText>> m_laidOut; // the newest last
    mutable QFont m_laidOutFont;
    mutable std::optional<Marks> m_marks; // decided for m_laidOutFont
};
