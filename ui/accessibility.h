#pragma once

#include <QString>

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;

// What the window tells assistive technology (a screen reader on the accessibility bus, UI
// Automation on Windows) beyond what Qt's own widgets tell: Qt draws the widgets, and these
// interfaces only describe them, so nothing here changes a pixel. Qt hands the interfaces to the
// platform's bridge, the same on Linux and on Windows.
namespace Accessibility {

// Puts the window's interfaces before Qt's own; takes effect for widgets that have none yet. Needs
// the application object; installing twice does nothing.
void install();

// A raised panel: exposed as a group of controls named by its heading (no heading: an unnamed
// group), where Qt would expose a plain QFrame as a frame, which screen readers take for a window
// and do not follow the focus into.
void setGroup(QFrame* panel, QLabel* heading);

// A line edit, read as Qt reads any line edit but safe at the end of its text (where Qt 6.4's
// reading by words never returns). An edit whose label is a button beside it rather than a label
// is named by the button's text and labelled by it (QLabel::setBuddy does the same for a label).
void setEdit(QLineEdit* edit, QAbstractButton* labelledBy = nullptr);

// A log of lines: a list whose items are its lines, with no table beside it (Qt's bridge reads a
// table's cells unchecked).
void setLog(QListView* log);

// A label whose text is news (the charge): its text readable as text, and each change of it sent
// as one text change, through showLiveText below.
void setLiveText(QLabel* label);
// Shows a new text in such a label, sized to it; tells assistive technology when the text really
// changes.
void showLiveText(QLabel* label, const QString& text);

} // namespace Accessibility
