#include "accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>

#include "groupaccessible.h"
#include "lineeditaccessible.h"
#include "livetextaccessible.h"
#include "logaccessible.h"

namespace {

// The widgets this file describes, each with the widget that labels it (none for a group without a
// heading and for a label of its own). An entry goes with its widget.
enum class Kind
{
    Group,
    Edit,
    LiveText,
    Log
};
struct Described
{
    Kind kind;
    QPointer<QWidget> label;
};

QHash<const QObject*, Described>& described()
{
    static QHash<const QObject*, Described> widgets;
    return widgets;
}

void describe(QWidget* widget, Kind kind, QWidget* label)
{
    Accessibility::install();
    const bool known = described().contains(widget);
    described().insert(widget, {kind, label});
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { described().remove(widget); });
}

QAccessibleInterface* windowInterfaces(const QString& className, QObject* object)
{
    // Asked for the widget's own class first, then for each base class: the answer comes for the
    // Qt class whose interface it takes the place of.
    // Only widgets described here, which leave the list as they start to go: Qt's own factory
    // answers for a widget being destroyed.
    const auto found = described().constFind(object);
    if (found == described().constEnd())
        return nullptr;
    auto* const widget = static_cast<QWidget*>(object);
    switch (found->kind) {
    case Kind::Group:
        if (className == u"QFrame")
            return new GroupAccessible(widget, found->label);
        break;
    case Kind::Edit:
        if (className == u"QLineEdit")
            return new LineEditAccessible(static_cast<QLineEdit*>(widget), found->label);
        break;
    case Kind::LiveText:
        if (className == u"QLabel")
            return new LiveTextAccessible(static_cast<QLabel*>(widget));
        break;
    case Kind::Log:
        if (className == u"QListView")
            return new LogAccessible(static_cast<QListView*>(widget));
        break;
    }
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    // Qt asks the factory installed last first, so this one comes before Qt's own for widgets,
    // which the application object installs.
    static const bool installed = [] {
        QAccessible::installFactory(windowInterfaces);
        return true;
    }();
    Q_UNUSED(installed);
}

void Accessibility::setGroup(QFrame* panel, QLabel* heading)
{
    describe(panel, Kind::Group, heading);
}

void Accessibility::setEdit(QLineEdit* edit, QAbstractButton* labelledBy)
{
    describe(edit, Kind::Edit, labelledBy);
}

void Accessibility::setLiveText(QLabel* label)
{
    describe(label, Kind::LiveText, nullptr);
}

void Accessibility::setLog(QListView* log)
{
    describe(log, Kind::Log, nullptr);
}

void Accessibility::showLiveText(QLabel* label, const QString& text)
{
    const QString old = label->text();
    if (text == old)
        return;
    label->setText(text);
    label->adjustSize();
    // QLabel itself tells of its new name; this tells of the text that changed, once.
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(label, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}
