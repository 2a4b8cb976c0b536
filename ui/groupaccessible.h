#pragma once

#include <QAccessibleWidget>
#include <QPointer>

#include "accessiblenames.h"

// A raised panel: a group of controls, named by its heading.
class GroupAccessible : public QAccessibleWidget
{
public:
    GroupAccessible(QWidget* panel, QWidget* heading)
        : QAccessibleWidget(panel, QAccessible::Grouping), m_heading(heading)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return accessibleLabelText(m_heading);
        return QAccessibleWidget::text(t);
    }

    AccessibleRelations relations(QAccessible::Relation match) const override
    {
        return withLabelRelation(QAccessibleWidget::relations(match), match, m_heading);
    }

private:
    QPointer<QWidget> m_heading;
};
