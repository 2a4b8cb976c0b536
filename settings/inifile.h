#pragma once

#include <QString>

#include "exception.h"

// The settings file could not be written.
class SettingsWriteError : public Exception
{
public:
    using Exception::Exception;
};

// A settings file in INI format. It holds nothing but the path: every read and every write goes
// to the file at the moment of the call. Section and key names are matched without regard to case,
// and of two equal keys the first counts. A write changes the one line of its key and keeps every
// other byte of the file (see IniText), and the file keeps its owner, mode and links (see
// FileUpdate).
class IniFile
{
public:
    explicit IniFile(QString path);

    // The stored value (at most 2047 characters), or def when the file, section or key is
    // missing. A key with an empty value gives an empty text.
    QString readString(const QString& section, const QString& key, const QString& def) const;

    // The value by the integer rule: non-zero is on, zero is off; missing, empty or no integer
    // gives def.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Stores the text up to its first line break (CR, LF or any other character that ends a line),
    // creating file, section and key where needed: what follows a line break would make keys and
    // sections of its own, and is not written. Raises SettingsWriteError when the file cannot be
    // read or written, or is read-only by its mode, and then leaves it exactly as it was.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value);

private:
    QString m_path;
};
