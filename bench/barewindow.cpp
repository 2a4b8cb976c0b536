// The reference for footprint and start-up: a bare Qt Widgets window with one label.
//
// With BARE_WINDOW_SIZED set, the window takes at least its label's size before it is shown, as a
// window whose controls size themselves to their text must: it then loads its font before it is
// mapped instead of in its first paint.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("87%"));
    const QSize size(547, 654);
    label.resize(qEnvironmentVariableIsSet("BARE_WINDOW_SIZED") ? label.sizeHint().expandedTo(size) : size);
    label.show();
    return QApplication::exec();
}
