#pragma once

#include <QAbstractListModel>
#include <QString>

#include <array>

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

private:
    Lines m_lines;
    int m_count = 0;
};
