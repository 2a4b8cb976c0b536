// The reference for footprint and start-up: a bare Qt Widgets window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("87%"));
    label.resize(547, 654);
    label.show();
    return QApplication::exec();
}
