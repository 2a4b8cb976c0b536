#pragma once

#include <QAccessibleWidget>
#include <QListView>

#include <utility>

#include "loglineaccessible.h"

// The receive log: a list whose items are its lines (LogLineAccessible). Qt's own interface for a
// list view is a table as well, and Qt 6.4's bridge to the accessibility bus takes the cell that a
// table question names without checking it: a question about a cell outside the lines (row -1, a
// row past the last, any cell of the empty log) ended the program. A list needs no table: a screen
// reader reads its items.
class LogAccessible : public QAccessibleWidget
{
public:
    explicit LogAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~LogAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_lines) + std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
    }
    LogAccessible(const LogAccessible&) = delete;
    LogAccessible& operator=(const LogAccessible&) = delete;

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // One interface a row, made when first asked for, so that a row keeps its identity.
        while (m_lines.size() <= index)
            m_lines.append(
                QAccessible::registerAccessibleInterface(new LogLineAccessible(view(), int(m_lines.size()))));
        return QAccessible::accessibleInterface(m_lines[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (QAccessible::accessibleInterface(m_lines[i]) == child)
                return i < childCount() ? int(i) : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(at))
            return nullptr;
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    // The log is about to be cleared: its rows go, each told of as it goes, and the rows that show
    // the lines after the clear get new interfaces as they are asked for. The old ones stay known, as
    // no longer valid, until the next clear, so that no new row is handed the id of one that a screen
    // reader may still hold.
    void linesReplaced()
    {
        for (const QAccessible::Id id : std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
        for (const QAccessible::Id id : std::as_const(m_lines)) {
            QAccessibleEvent event(QAccessible::accessibleInterface(id), QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&event);
        }
        m_retired = std::exchange(m_lines, {});
        for (const QAccessible::Id id : std::as_const(m_retired))
            static_cast<LogLineAccessible*>(QAccessible::accessibleInterface(id))->retire();
    }

private:
    QListView* view() const { return static_cast<QListView*>(widget()); }

    mutable QList<QAccessible::Id> m_lines; // row by row
    QList<QAccessible::Id> m_retired;       // the rows' interfaces before the last clear
};
