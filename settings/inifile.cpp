#include "inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "exceptions.h"
#include "strtoint.h"

namespace {

// The longest value a read returns, as with the 2048-character buffer of the Windows profile API.
constexpr qsizetype maxValueLength = 2047;

using Ini = CSimpleIniA;

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); the five unassigned bytes keep their code.
constexpr char16_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The file's text as UTF-8. A file that Windows' own profile functions wrote is in the Windows code
// page, or in UTF-16 with a byte-order mark; both are read as the text they hold (and a save
// writes them back as UTF-8).
QByteArray asUtf8(const QByteArray& raw)
{
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(raw.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return QString(utf16(raw.mid(2))).toUtf8();
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(raw);
    if (!utf8.hasError())
        return raw;
    QString windows(raw.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        windows[i] = QChar(b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : char16_t(b));
    }
    return windows.toUtf8();
}

// An unreadable or missing file reads as an empty one, so every key gives its default.
void load(Ini& ini, const QString& path)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetSpaces(false); // key=value, as Windows writes it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = asUtf8(file.readAll());
    // The parser stops at a NUL byte; a damaged file is read as far as it makes sense.
    data.replace('\0', ' ');
    ini.LoadData(data.constData(), size_t(data.size()));
}

// A value in matching quotes is read without them, so that blanks at its ends survive.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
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

IniFile::IniFile(QString path) : m_path(std::move(path))
{}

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
    // Only where the folder takes no new file (the file itself being writable) is it written in place.
    QSaveFile file(m_path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(data.data(), qint64(data.size())) != qint64(data.size()) || !file.commit())
        throw cannotWrite();
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
