#include <QApplication>
#include <QDir>

#include "appicon.h"
#include "messageboxes.h"
#include "monitorpower.h"
#include "powersource.h"
#include "tform1.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setWindowIcon(applicationIcon());

    QtMessageBoxes boxes;
    const std::unique_ptr<PowerSource> power = createPowerSource();
    TForm1* window = nullptr;
    const std::unique_ptr<MonitorPower> monitor =
        createMonitorPower(QGuiApplication::platformName(),
                           [&window] { return window ? quintptr(window->winId()) : quintptr(0); });

    const TForm1Platform platform{monitor.get(), power.get(), &boxes,
                                  QDir::toNativeSeparators(QCoreApplication::applicationFilePath())};
    {
        TForm1 Form1(platform);
        window = &Form1;
        Form1.show();
        QApplication::exec();
        window = nullptr;
    }
    return 0;
}
