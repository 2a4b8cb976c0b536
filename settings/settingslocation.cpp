#include "settingslocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const QString settingsFileName = QStringLiteral("vindrel.ini");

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
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

QString settingsFilePath(SettingsLocation location, const QString& executablePath)
{
    if (location == SettingsLocation::UserConfigFolder)
        return QDir::toNativeSeparators(userConfigFolder() + QStringLiteral("/vindrel/") + settingsFileName);
    return QDir::toNativeSeparators(QFileInfo(executablePath).absolutePath() + u'/' + settingsFileName);
}

bool makeFolderFor(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    // From the top down, so that each folder made gets the owner-only mode, not just the last one.
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path); path = QFileInfo(path).absolutePath()) {
        missing.prepend(path);
        if (QDir(path).isRoot())
            break;
    }
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& path : std::as_const(missing))
        if (!QDir().mkdir(path, ownerOnly))
            return false;
    return QFileInfo(folder).isDir();
}
