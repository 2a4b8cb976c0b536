#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// The desktop entry's id: the name of the menu entry's file and of its copy in the autostart
// folder, and the application id by which a Wayland desktop ties the window to that entry.
QString desktopEntryId();

// The desktop entry for the autostart folder. The installed build's entry starts "vindrel" from the
// PATH; a portable copy's entry starts that very executable (executablePath, quoted as an Exec key
// must quote it), wherever it lies.
QByteArray autostartEntry(const QString& executablePath, bool installed);

// Why no autostart entry can start a portable copy at executablePath (empty where one can): the
// path could not be found, or is not the one the system gives (systemPath, its bytes), as a path
// that is not UTF-8 reads with replacement characters, and a desktop entry is UTF-8.
QString autostartRefusal(const QString& executablePath, const QByteArray& systemPath);

// What the command line works with, gathered by the caller so that a test can set each part.
struct CommandLineContext
{
    QString programName;   // as the user typed it, for the usage line
    QString settingsPath;  // the settings file this copy reads and writes
    QString autostartPath; // $XDG_CONFIG_HOME/autostart/<id>.desktop
    QByteArray autostartEntry;
    // Why no entry can start this copy, where none can (empty: one can).
    QString autostartRefusal;
};

// The switches that do their work and end the program without a window: --help (-h) and
// --autostart on|off. Gives the exit code when one of them is given, and nothing when the window is
// to open; arguments it does not know are left to the application object.
std::optional<int> runCommandLine(const QStringList& arguments, const CommandLineContext& context,
                                  QTextStream& out, QTextStream& err);

// The same for main(): the process's own arguments, executable and environment, on its standard
// output and error.
std::optional<int> runCommandLine(int argc, char* argv[]);
