#include "inifile.h"

#include <QFile>

#include <algorithm>

#include "exception.h"
#include "fileupdate.h"
#include "initext.h"
#include "integerrule.h"

namespace {

// The longest value a read returns, as with the 2048-character buffer of the Windows profile API.
constexpr qsizetype maxValueLength = 2047;

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    // A missing file reads as an empty one, and so does one that cannot be read, and anything at
    // the path that is no settings file (a pipe, a device, a file of a gigabyte): the program
    // starts on its defaults.
    const std::optional<QByteArray> bytes = readRegularFile(m_path);
    if (!bytes)
        return def;
    const std::optional<QString> value = IniText(*bytes).value(section, key);
    if (!value)
        return def;
    // A character beyond the first 65536 takes two units of the text; one that the cut would halve
    // is left out whole, or a save would write a broken character in its place.
    qsizetype length = std::min(value->size(), maxValueLength);
    if (length < value->size() && value->at(length - 1).isHighSurrogate())
        --length;
    return value->left(length);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto value = parseInteger(readString(section, key, QString()));
    return value ? *value != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // The file is read and written through one handle opened for both, so a file that cannot be
    // read is not written, and one that may not be written is refused before anything changes.
    FileUpdate file(m_path);
    if (file.isUpdatable()) {
        const QByteArray bytes = IniText(file.contents()).withValue(section, key, value);
        // A value the file already holds leaves it byte for byte as it is.
        if (file.exists() && bytes == file.contents())
            return;
        // A file grown beyond what is read as a settings file would read as missing at the next
        // start: such a save fails, and the file stays as it was.
        if (bytes.size() <= maxSettingsFileSize && file.replace(bytes))
            return;
    }
    throw SettingsWriteError(QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
