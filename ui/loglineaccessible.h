#pragma once

#include <QAccessible>
#include <QListView>
#include <QPointer>

// One line of the receive log: a list item named by its text, in its row. Lines added to the log
// take the next rows; when the log is cleared, its rows get new interfaces, and the old ones are
// retired: a screen reader that keeps the names it has read meets the lines after the clear as new
// objects, never under the name of the line the row showed before.
class LogLineAccessible : public QAccessibleInterface
{
public:
    LogLineAccessible(QListView* view, int row) : m_view(view), m_row(row) {}

    bool isValid() const override
    {
        return !m_retired && m_view && m_view->model() && m_row < m_view->model()->rowCount();
    }
    void retire() { m_retired = true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        // The line as it came, but for a NUL, which ends a text on the accessibility bus (AT-SPI
        // strings are C strings): read as its picture, ␀, the rest of the line still reaches the
        // screen reader.
        return index().data(Qt::DisplayRole).toString().replace(QChar(0), QChar(0x2400));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect row = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.disabled = !m_view->isEnabled();
        state.invisible =
            !m_view->isVisible() || !m_view->viewport()->rect().intersects(m_view->visualRect(index()));
        return state;
    }

private:
    QModelIndex index() const { return m_view->model()->index(m_row, 0); }

    QPointer<QListView> m_view;
    int m_row;
    bool m_retired = false;
};
