#pragma once

#include <QString>

// A settings file in INI format. It holds nothing but the path: every read and every write goes
// to the file at the moment of the call. Section and key names are matched without regard to case;
// comments, unknown sections and keys and their order survive a write.
class IniFile
{
public:
    explicit IniFile(QString path);

    // The stored value (at most 2047 characters), or def when the file, section or key is
    // missing. A key with an empty value gives an empty text.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

    // The value by the integer rule: non-zero is on, zero is off; missing, empty or no integer
    // gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Stores the text, creating file, section and key where needed. The file is replaced as a
    // whole, so it is never left half written. Raises EIniFileException when it cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString m_path;
};
