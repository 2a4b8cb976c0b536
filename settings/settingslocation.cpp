#include "settingslocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifndef _WIN32
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

const QString settingsFileName = QStringLiteral("vindrel.ini");

// The user's home folder: HOME where it is an absolute path, else the one the user database gives
// (a program started without HOME, by a service manager say). Qt would take the root folder, and a
// program run as root would then make /.config.
QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return home;
#ifndef _WIN32
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    // An entry larger than the buffer (a long comment field, say) is asked for again with more room.
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (rc == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
#endif
    return QDir::homePath();
}

} // namespace

SettingsLocation buildSettingsLocation()
{
#ifdef VINDREL_PACKAGED
    return SettingsLocation::UserConfigFolder;
#else
    return SettingsLocation::BesideExecutable;
#endif
}

QString userConfigFolder()
{
    // XDG_CONFIG_HOME counts only as an absolute path; a relative one is ignored, as desktops do.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome);
    return QDir::cleanPath(homeFolder() + QStringLiteral("/.config"));
}

QString settingsFilePath(SettingsLocation location, const QString& executablePath)
{
    // QDir::filePath adds no separator after one that ends the folder's path: the root folder, or a
    // drive's root on Windows ("C:/").
    if (location == SettingsLocation::UserConfigFolder)
        return QDir::toNativeSeparators(
            QDir(userConfigFolder()).filePath(QStringLiteral("vindrel/") + settingsFileName));
    return QDir::toNativeSeparators(
        QDir(QFileInfo(executablePath).absolutePath()).filePath(settingsFileName));
}

bool makeFolderFor(const QString& filePath, QString* error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    // From the top down, so that each folder made gets the owner-only mode, not just the last one.
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path); path = QFileInfo(path).absolutePath()) {
        missing.prepend(path);
        if (QDir(path).isRoot())
            break;
    }
    for (const QString& path : std::as_const(missing)) {
#ifndef _WIN32
        const bool made = ::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0;
        const int reason = errno;
#else
        const bool made =
            QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const int reason = -1; // the system's last error
#endif
        if (!made) {
            if (error)
                *error =
                    QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), qt_error_string(reason));
            return false;
        }
    }
    if (QFileInfo(folder).isDir())
        return true;
    if (error)
        *error = QStringLiteral("%1 ist kein Ordner").arg(QDir::toNativeSeparators(folder));
    return false;
}
