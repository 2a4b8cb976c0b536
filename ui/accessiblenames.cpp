#include "accessiblenames.h"

#include <QAbstractButton>
#include <QLabel>

QString accessibleLabelText(const QWidget* label)
{
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(label)) {
        if (!l->buddy())
            return l->text();
        text = l->text();
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(label)) {
        text = b->text();
    }
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        name += text[i];
    }
    return name;
}

AccessibleRelations withLabelRelation(AccessibleRelations relations, QAccessible::Relation match,
                                      QWidget* label)
{
    if ((match & QAccessible::Label) && label) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            relations.append({iface, QAccessible::Label});
    }
    return relations;
}
