#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "exceptions.h"
#include "strtoint.h"

namespace {

// The longest value a read returns, as with the 2048-character buffer of the Windows profile API.
constexpr qsizetype maxValueLength = 2047;

using Ini = CSimpleIniA;

// An unreadable or missing file reads as an empty one, so every key gives its default.
void load(Ini& ini, const QString& path)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetSpaces(false); // key=value, as Windows writes it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    // The parser stops at a NUL byte; a damaged file is read as far as it makes sense.
    data.replace('\0', ' ');
    ini.LoadData(data.constData(), size_t(data.size()));
}

// A value in matching quotes is read without them, so that blanks at its ends survive.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

QByteArray quotedIfNeeded(const QString& value)
{
    const bool blankAtEnd = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    if (blankAtEnd || unquoted(value) != value)
        return '"' + value.toUtf8() + '"';
    return value.toUtf8();
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    Ini ini;
    load(ini, m_path);
    const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!value)
        return def;
    return unquoted(QString::fromUtf8(value)).left(maxValueLength);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const auto value = tryStrToInt(ReadString(section, key, QString()));
    return value ? *value != 0 : def;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const auto cannotWrite = [this] {
        return EIniFileException(QStringLiteral("In %1 kann nicht geschrieben werden").arg(m_path));
    };

    // A file that exists but may not be written stays as it is, even where the folder would let a
    // new file be renamed over it.
    const QFileInfo info(m_path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        throw cannotWrite();

    Ini ini;
    load(ini, m_path);
    const QByteArray s = section.toUtf8(), k = key.toUtf8(), v = quotedIfNeeded(value);
    if (ini.SetValue(s.constData(), k.constData(), v.constData()) < 0)
        throw cannotWrite();
    std::string data;
    if (ini.Save(data) < 0)
        throw cannotWrite();

    // Written to a new file beside the old one, flushed to disk and renamed over it: a crash or a
    // full disk leaves either the old file or the new one, never a truncated one.
    QSaveFile file(m_path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(data.data(), qint64(data.size())) != qint64(data.size()) || !file.commit())
        throw cannotWrite();
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
