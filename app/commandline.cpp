#include "commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "settingslocation.h"

namespace {

// An argument of the Exec key: always quoted, with the characters that desktop entries reserve
// inside quotes (", `, $, \) escaped, then the backslashes doubled once more for the key's string
// value; a percent sign is a field code unless doubled.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // Must follow the loop, as it also doubles the backslashes added there: a$b becomes a\$b, then
    // a\\$b, and a single backslash ends up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

// Each arg() binds to the literal directly before it, not to the whole chain, so every %1 is
// filled on its own.
void printUsage(const CommandLineContext& context, QTextStream& out)
{
    out << QStringLiteral("Aufruf: %1 [--autostart on|off]\n\n").arg(context.programName)
        << QStringLiteral("Ohne Argumente öffnet sich das Fenster; es hält alle Einstellungen.\n\n")
        << QStringLiteral("  --autostart on   Vindrel bei jeder Anmeldung starten (legt %1 an)\n")
               .arg(context.autostartPath)
        << QStringLiteral("  --autostart off  nicht mehr bei der Anmeldung starten (entfernt die Datei)\n")
        << QStringLiteral("  -h, --help       diese Hilfe\n\n")
        << QStringLiteral("Einstellungsdatei: %1\n").arg(context.settingsPath);
    if (!QFileInfo::exists(context.settingsPath))
        out << QStringLiteral("(noch nicht angelegt: „Speichern“ im Fenster legt sie an)\n");
}

// Writes the entry whole under a temporary name beside path, on the disk, then renames it over
// path. A link there is replaced itself: writing through it would change the file it points to,
// the installed menu entry among them. A write that fails leaves whatever was there.
bool writeEntry(const QString& path, const QByteArray& contents, QString* error)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    // Each step is checked: a write only fills a buffer, and the flush is where a full disk shows.
    if (file.write(contents) != contents.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
#ifndef _WIN32
    if (::fsync(file.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) !=
        0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

int switchAutostart(bool on, const CommandLineContext& context, QTextStream& out, QTextStream& err)
{
    const QString& path = context.autostartPath;
    // A link counts as the entry even where it points nowhere: "off" removes the link itself.
    const QFileInfo entry(path);
    const bool existed = entry.exists() || entry.isSymLink();
    if (!on) {
        if (!existed) {
            out << QStringLiteral("Autostart war nicht eingeschaltet: %1 gibt es nicht.\n").arg(path);
            return 0;
        }
        QFile file(path);
        if (!file.remove()) {
            err << QStringLiteral("Autostart: %1 kann nicht entfernt werden: %2\n")
                       .arg(path, file.errorString());
            return 1;
        }
        out << QStringLiteral("Autostart ausgeschaltet: %1 entfernt.\n").arg(path);
        return 0;
    }

    QString error;
    if (!context.autostartRefusal.isEmpty()) {
        err << QStringLiteral("Autostart: %1 kann nicht angelegt werden: %2\n")
                   .arg(path, context.autostartRefusal);
        return 1;
    }
    if (!makeFolderFor(path, &error)) {
        err << QStringLiteral("Autostart: der Ordner von %1 kann nicht angelegt werden: %2\n")
                   .arg(path, error);
        return 1;
    }
    if (context.autostartEntry.isEmpty() || !writeEntry(path, context.autostartEntry, &error)) {
        err << QStringLiteral("Autostart: %1 kann nicht geschrieben werden: %2\n").arg(path, error);
        return 1;
    }
    out << QStringLiteral("Autostart eingeschaltet: %1 %2; Vindrel startet bei jeder Anmeldung.\n")
               .arg(path, existed ? QStringLiteral("erneuert") : QStringLiteral("angelegt"));
    return 0;
}

std::optional<int> runSwitches(const QStringList& arguments, const CommandLineContext& context,
                               QTextStream& out, QTextStream& err)
{
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        printUsage(context, out);
        return 0;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString value;
        if (arguments[i] == QStringLiteral("--autostart"))
            value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else if (arguments[i].startsWith(QStringLiteral("--autostart=")))
            value = arguments[i].mid(qsizetype(sizeof("--autostart=") - 1));
        else
            continue;
        if (value == QStringLiteral("on") || value == QStringLiteral("off"))
            return switchAutostart(value == QStringLiteral("on"), context, out, err);
        err << QStringLiteral("--autostart braucht „on“ oder „off“.\n\n");
        printUsage(context, err);
        return 2;
    }
    return std::nullopt;
}

} // namespace

QString autostartRefusal(const QString& executablePath, const QByteArray& systemPath)
{
    if (executablePath.isEmpty())
        return QStringLiteral("der Pfad von Vindrel lässt sich nicht bestimmen");
    if (QFile::encodeName(executablePath) != systemPath)
        return QStringLiteral("der Pfad von Vindrel (%1) ist kein UTF-8, kein Starter kann ihn nennen")
            .arg(executablePath);
    return {};
}

QString desktopEntryId()
{
    return QStringLiteral("de.vindrel.Vindrel");
}

QByteArray autostartEntry(const QString& executablePath, bool installed)
{
    QFile file(QStringLiteral(":/packaging/%1.desktop").arg(desktopEntryId()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray entry = file.readAll();
    if (installed)
        return entry;
    // The window's class on X11, by which a desktop ties it to its entry, is the name of the file
    // that was started.
    QByteArray windowClass = QFileInfo(executablePath).fileName().toUtf8();
    windowClass.replace('\\', "\\\\").replace('\n', "\\n").replace('\t', "\\t").replace('\r', "\\r");
    QList<QByteArray> lines = entry.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("Exec="))
            line = "Exec=" + quotedExecArgument(executablePath).toUtf8();
        else if (line.startsWith("StartupWMClass="))
            line = "StartupWMClass=" + windowClass;
    }
    return lines.join('\n');
}

std::optional<int> runCommandLine(const QStringList& arguments, const CommandLineContext& context,
                                  QTextStream& out, QTextStream& err)
{
    const std::optional<int> exitCode = runSwitches(arguments, context, out, err);
    if (!exitCode)
        return exitCode;
    // What was printed must reach its reader: where it cannot (a full disk, a closed terminal),
    // the run ends with an error, also after a switch that did its work.
    out.flush();
    if (out.status() == QTextStream::Ok)
        return exitCode;
    err << QStringLiteral("Die Ausgabe kann nicht geschrieben werden: %1\n")
               .arg(out.device() ? out.device()->errorString() : QString());
    err.flush();
    return *exitCode == 0 ? 1 : *exitCode;
}

std::optional<int> runCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // An ordinary start asks for nothing here: it does none of the work below, which the window
    // would only wait for.
    const bool forUs = std::any_of(arguments.begin(), arguments.end(), [](const QString& argument) {
        return argument == u"-h" || argument == u"--help" || argument.startsWith(u"--autostart");
    });
    if (!forUs)
        return std::nullopt;
    // The application object is not made yet (--help needs no display), so the executable's path
    // comes from the system. A path that is not UTF-8 reads with replacement characters, as the
    // window's does; no entry could name it, so a portable copy there gets none.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#ifndef _WIN32
    char link[4096];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
    const QByteArray systemPath = length > 0 ? QByteArray(link, length) : QByteArray();
#else
    const QByteArray systemPath = QFile::encodeName(executable);
#endif
    const bool installed = buildSettingsLocation() == SettingsLocation::UserConfigFolder;
    CommandLineContext context{
        argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("vindrel"),
        settingsFilePath(buildSettingsLocation(), executable),
        QDir(userConfigFolder())
            .filePath(QStringLiteral("autostart/") + desktopEntryId() + QStringLiteral(".desktop")),
        autostartEntry(executable, installed),
        {}};
    if (!installed)
        context.autostartRefusal = autostartRefusal(executable, systemPath);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCommandLine(arguments, context, out, err);
}
