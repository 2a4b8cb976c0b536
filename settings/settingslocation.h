#pragma once

#include <QString>

// Where the settings file lies. The portable build (a copy run from its own folder, and the only
// kind on Windows) keeps it beside the executable; the installed build cannot write there and keeps
// it in the user's configuration folder. Which one a build is, is fixed when it is configured
// (VINDREL_PACKAGED), never guessed from where the program happens to run.
enum class SettingsLocation
{
    BesideExecutable,
    UserConfigFolder,
};

// The location of this build.
SettingsLocation buildSettingsLocation();

// The settings file's full path: "vindrel.ini" in the executable's folder, or
// $XDG_CONFIG_HOME/vindrel/vindrel.ini (~/.config when the variable is unset, empty or relative).
QString settingsFilePath(SettingsLocation location, const QString& executablePath);

// $XDG_CONFIG_HOME, or ~/.config where it is unset, empty or not an absolute path; "~" is HOME, or
// the user database's home folder where HOME is unset, empty or not an absolute path.
QString userConfigFolder();

// Makes the missing folders above a file in the user's configuration (the settings file, the
// autostart entry), each open to its owner only, as XDG's configuration folders are; an existing
// folder is left as it is. False when one cannot be made; then error, where given, names that
// folder and the reason.
bool makeFolderFor(const QString& filePath, QString* error = nullptr);
