#pragma once

#include <QAccessible>
#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// What the window's own accessible interfaces share: a label's text as a name, and the label as
// a relation.

using AccessibleRelations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// A label's text as a name: where the text carries a mnemonic (a button's, a buddy's label's), its
// '&' taken out and a doubled one kept as one, as Qt names them.
QString accessibleLabelText(const QWidget* label);

// Qt's relations of a widget, with the label that the window gives it where `match` asks for labels.
AccessibleRelations withLabelRelation(AccessibleRelations relations, QAccessible::Relation match,
                                      QWidget* label);
