#include "loglinesmodel.h"

int LogLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return m_lines[size_t(index.row())];
}

void LogLinesModel::show(const Lines& lines, int count, bool appended)
{
    if (appended && count > m_count) {
        // Only rows at the end: the view and a screen reader hear of the new rows alone.
        beginInsertRows(QModelIndex(), m_count, count - 1);
        std::copy(lines.begin() + m_count, lines.begin() + count, m_lines.begin() + m_count);
        m_count = count;
        endInsertRows();
    } else if (!appended || count != m_count) {
        beginResetModel();
        std::copy(lines.begin(), lines.begin() + count, m_lines.begin());
        std::fill(m_lines.begin() + count, m_lines.end(), QString());
        m_count = count;
        endResetModel();
    }
}
