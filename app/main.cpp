#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>

#include <algorithm>

#include <clocale>

#include "commandline.h"
#include "germantexts.h"
#include "messageboxes.h"
#include "displaypowercontrol.h"
#include "powersource.h"
#include "sessionbusearly.h"
#include "settingslocation.h"
#include "startupwork.h"
#include "terminationsignals.h"
#include "mainwindow.h"

namespace {

// As the last animation of the window goes (the Windows style animates its push buttons), Qt stops
// its animation timer through two queued calls, the second queued by the first. They are delivered
// here, while the application object lives. Left pending, the timer is stopped only as the main
// thread's storage is torn down at exit, after Qt for Windows has let go of its per-thread data: Qt
// then starts a thread of its own, which races the end of the process (an abort on std::bad_alloc
// was seen under Wine).
void finishQueuedCalls()
{
    constexpr int queuedSteps = 2;
    for (int step = 0; step < queuedSteps; ++step)
        QCoreApplication::sendPostedEvents();
}

// The native handle of the program's window, through which the display is switched on Windows. A
// command can come in while the window is still being made: behind a start-up box, once a battery
// report has opened the endpoint. The window is then found among the top-level ones.
quintptr windowHandle(MainWindow* window)
{
    if (!window) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (auto it = windows.cbegin(); !window && it != windows.cend(); ++it)
            window = dynamic_cast<MainWindow*>(*it);
    }
    return window ? quintptr(window->winId()) : quintptr(0);
}

// The running executable. Qt gives no path where the executable's is not UTF-8 (a folder named in
// Latin-1, say), and the settings file would then be looked for in the working folder, someone
// else's file: the system's path is taken instead, as far as it reads. No file lies under that
// name, so none is read, and "Speichern" reports that it cannot write.
QString executablePath()
{
    const QString path = QCoreApplication::applicationFilePath();
#ifndef _WIN32
    if (path.isEmpty())
        return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
    return path;
}

} // namespace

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
#ifdef _WIN32
    // Text is drawn by Qt's FreeType engine, from the outlines of the fonts the system lists,
    // greyscale antialiased: the same crisp glyphs at every size and display scaling. Qt's GDI engine
    // asks GDI for antialiased glyphs, and a font that carries 1-bit bitmaps for some sizes (Wine's
    // Tahoma) then comes out with strokes missing (docs/windows.md). A platform chosen by the user
    // (QT_QPA_PLATFORM, or -platform, which wins over it) is left as it is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
    SessionBusEarly::refuseMissingSessionBus();
    StartupWork startupWork;
    SessionBusEarly sessionBus(argc, argv);
    QApplication app(argc, argv);
    sessionBus.applicationCreated();
#ifdef _WIN32
    // Where a display is scaled, the text is laid out in the window's own pixels and drawn scaled:
    // glyph widths rounded to whole pixels at 100 % would leave uneven gaps between letters at 150 %.
    // There, as Qt's own Windows engines do (design metrics), the glyphs are hinted vertically only;
    // at 100 % they are fully hinted, the crispest at that size.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::any_of(screens.cbegin(), screens.cend(),
                    [](QScreen* s) { return s->devicePixelRatio() != 1; })) {
        QFont font = QApplication::font();
        font.setHintingPreference(QFont::PreferVerticalHinting);
        QApplication::setFont(font);
    }
    // The FreeType engine finds a font's file through the system's list of installed fonts (the
    // registry's Fonts key). A Tahoma copied by hand into a Wine prefix's font folder is not on that
    // list, though GDI draws it: the window's face is then taken from the folder itself.
    // (The family is known from GDI's list all the same: what is missing is a font file for it.)
    if (QFontDatabase::styles(QStringLiteral("Tahoma")).isEmpty()) {
        const QString fonts = qEnvironmentVariable("windir") + QStringLiteral("\\Fonts\\");
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
            if (QFile::exists(fonts + QLatin1String(file)))
                QFontDatabase::addApplicationFont(fonts + QLatin1String(file));
        }
    }
#endif
    app.setWindowIcon(startupWork.applicationIcon());
    installGermanQtTexts(app, startupWork.germanTexts());
    QGuiApplication::setDesktopFileName(desktopEntryId());

    // Log-out, shutdown and Ctrl+C end the program as closing its window does: nothing is saved,
    // and the window, the endpoint and the display backend are released in order below.
    TerminationSignals termination;

    QtMessageBoxes boxes;
    const std::unique_ptr<PowerSource> power = createPowerSource();
    MainWindow* window = nullptr;
    const std::unique_ptr<DisplayPowerControl> display = createDisplayPowerControl(
        QGuiApplication::platformName(), [&window] { return windowHandle(window); });

    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [&window] {
        if (window)
            window->close();
        // Ends every event loop, a box's included, also during start-up before the main loop runs.
        QCoreApplication::exit(0);
    });

    MainWindow::Services services;
    services.display = display.get();
    services.power = power.get();
    services.boxes = &boxes;
    services.exePath = QDir::toNativeSeparators(executablePath());
    services.settingsPath = settingsFilePath(buildSettingsLocation(), services.exePath);
    services.settingsFolderMadeOnSave = buildSettingsLocation() == SettingsLocation::UserConfigFolder;
    {
        MainWindow mainWindow(services);
        window = &mainWindow;
        if (termination.received()) {
            // It came while a start-up report was open: the window closes without having opened.
            mainWindow.close();
        } else {
            mainWindow.show();
            QApplication::exec();
        }
        window = nullptr;
    }
    finishQueuedCalls();
    return 0;
}
