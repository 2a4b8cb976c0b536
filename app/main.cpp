#include <QApplication>
#include <QDir>

#include <clocale>

#include "commandline.h"
#include "germantexts.h"
#include "messageboxes.h"
#include "monitorpower.h"
#include "powersource.h"
#include "settingslocation.h"
#include "startupwork.h"
#include "terminationsignals.h"
#include "tform1.h"

int main(int argc, char* argv[])
{
#ifndef _WIN32
    // On Unix the application object sets the C library's locale from the environment as it starts;
    // it is set first here, so that the start-up work's thread reads it as it will stay.
    std::setlocale(LC_ALL, "");
    // --help and --autostart do their work here and end the program, without a display.
    if (const std::optional<int> exitCode = runCommandLine(argc, argv))
        return *exitCode;
#endif
    StartupWork startupWork;
    QApplication app(argc, argv);
    app.setWindowIcon(startupWork.applicationIcon());
    installGermanQtTexts(app, startupWork.germanTexts());
    QGuiApplication::setDesktopFileName(desktopEntryId());

    // Log-out, shutdown and Ctrl+C end the program as closing its window does: nothing is saved,
    // and the window, the endpoint and the display backend are released in order below.
    TerminationSignals termination;

    QtMessageBoxes boxes;
    const std::unique_ptr<PowerSource> power = createPowerSource();
    TForm1* window = nullptr;
    const std::unique_ptr<MonitorPower> monitor =
        createMonitorPower(QGuiApplication::platformName(),
                           [&window] { return window ? quintptr(window->winId()) : quintptr(0); });

    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [&window] {
        if (window)
            window->close();
        // Ends every event loop, a box's included, also during start-up before the main loop runs.
        QCoreApplication::exit(0);
    });

    const QString exeName = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    TForm1Platform platform{monitor.get(), power.get(), &boxes, exeName};
    platform.settingsPath = settingsFilePath(buildSettingsLocation(), exeName);
    {
        TForm1 Form1(platform);
        window = &Form1;
        if (termination.received()) {
            // It came while a start-up report was open: the window closes without having opened.
            Form1.close();
        } else {
            Form1.show();
            QApplication::exec();
        }
        window = nullptr;
    }
    return 0;
}
