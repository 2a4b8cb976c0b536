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

const QStaticText& LogLinesModel::staticText(int row, const QFont& font) const
{
    static const QStaticText none;
    if (row < 0 || row >= m_count)
        return none;
    if (font != m_laidOutFont) {
        m_laidOut.clear();
        m_laidOutFont = font;
    }
    const QString& line = m_lines[size_t(row)];
    const auto kept = std::find_if(m_laidOut.rbegin(), m_laidOut.rend(),
                                   [&line](const auto& laidOut) { return laidOut.first == line; });
    if (kept != m_laidOut.rend())
        return kept->second;

    if (m_laidOut.size() >= LaidOutKept)
        m_laidOut.erase(m_laidOut.begin());
    // As the style draws an item's text: a line feed starts a new line.
    QString text = line;
    text.replace(u'\n', QChar::LineSeparator);
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    m_laidOut.emplace_back(line, std::move(laidOut));
    return m_laidOut.back().second;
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
