#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QStaticText>
#include <QString>

#include <array>
#include <utility>
#include <vector>

// The lines the receive log's view shows, and what a screen reader reads as its list items.
class LogLinesModel : public QAbstractListModel
{
public:
    static constexpr int MaxLines = 11;
    using Lines = std::array<QString, MaxLines>;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows the first `count` of `lines`; `appended`: they extend what is shown now.
    void show(const Lines& lines, int count, bool appended);

    // A row's text laid out for drawing in `font`. The view draws every visible row at each paint,
    // and a stream of datagrams brings the same line many times (the clock in it shows seconds): the
    // texts laid out last are kept, and a line is laid out again only when none of them is equal.
    const QStaticText& staticText(int row, const QFont& font) const;

private:
    static constexpr int LaidOutKept = 2 * MaxLines;

    Lines m_lines;
    int m_count = 0;
    mutable std::vector<std::pair<QString, QStaticText>> m_laidOut; // the newest last
    mutable QFont m_laidOutFont;
};
