// The settings file as the window reads and writes it, on arbitrary file content.
//
// Input: byte 0 picks the key to write, byte 1 is the length L of the value to write, the last L
// bytes are that value (UTF-8) and everything between is the file's content.
// Checks: every read gives at most 2047 characters; readBool agrees with the integer rule on the
// text; writing a key the value it already holds changes no byte of the file; the write succeeds
// on a writable file, reads back as written up to the value's first line break and leaves every
// other key as it read before; writing the same value once more changes no byte.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "fuzz_check.h"
#include "inifile.h"
#include "integerrule.h"

namespace {

struct Key
{
    const char16_t* section;
    const char16_t* key;
};

// Every key the program reads, and two case variants that must find the same entries.
constexpr Key keys[] = {
    {u"Remote", u"IP"},       {u"Remote", u"Port"},   {u"Battery", u"Prefix"}, {u"Battery", u"Intervall"},
    {u"Battery", u"aktiv"},   {u"Empfang", u"Port"},  {u"Empfang", u"MonON"},  {u"Empfang", u"MonOFF"},
    {u"Empfang", u"MonSTBY"}, {u"Empfang", u"aktiv"}, {u"APP", u"minimize"},   {u"remote", u"ip"},
    {u"EMPFANG", u"monon"},
};
constexpr size_t keyCount = std::size(keys);
constexpr size_t distinctKeys = 11; // the case variants are not written

const QString missing = QStringLiteral("\u0001missing\u0001");

QString readKey(const IniFile& ini, const Key& k)
{
    return ini.readString(QString::fromUtf16(k.section), QString::fromUtf16(k.key), missing);
}

bool sameEntry(const Key& a, const Key& b)
{
    return QString::fromUtf16(a.section).compare(QString::fromUtf16(b.section), Qt::CaseInsensitive) == 0 &&
           QString::fromUtf16(a.key).compare(QString::fromUtf16(b.key), Qt::CaseInsensitive) == 0;
}

const QString& filePath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("vindrel.ini"));
    return path;
}

QByteArray fileBytes()
{
    QFile file(filePath());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void write(IniFile& ini, const Key& k, const QString& value)
{
    try {
        ini.writeString(QString::fromUtf16(k.section), QString::fromUtf16(k.key), value);
    } catch (...) {
        FUZZ_CHECK(!"a write to a writable file failed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const Key& target = keys[data[0] % distinctKeys];
    const size_t valueLength = std::min<size_t>(data[1], size - 2);
    const QByteArray content(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2 - valueLength));
    QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + size - valueLength, qsizetype(valueLength));
    // An edit box holds no NUL. It may hold a line break; only the text before the first one is
    // stored, and must read back.
    text.remove(QChar(u'\0'));
    QString value = text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            value.truncate(i);
            break;
        }
    }

    {
        QFile file(filePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(content) == content.size());
    }

    IniFile ini(filePath());
    QString before[keyCount];
    for (size_t i = 0; i < keyCount; ++i) {
        before[i] = readKey(ini, keys[i]);
        FUZZ_CHECK(before[i] == missing || before[i].size() <= 2047);
        const QString text = before[i] == missing ? QString() : before[i];
        const std::optional<int> number = parseInteger(text);
        const bool flag =
            ini.readBool(QString::fromUtf16(keys[i].section), QString::fromUtf16(keys[i].key), false);
        FUZZ_CHECK(flag == (number ? *number != 0 : false));
    }

    const qsizetype targetIndex = &target - keys;
    if (before[targetIndex] != missing && before[targetIndex].size() < 2047) {
        write(ini, target, before[targetIndex]);
        FUZZ_CHECK(fileBytes() == content);
    }

    write(ini, target, text);

    for (size_t i = 0; i < keyCount; ++i) {
        const QString after = readKey(ini, keys[i]);
        if (sameEntry(keys[i], target)) {
            if (after != value.left(2047)) {
                std::fprintf(stderr, "wrote [%s] %s=\"%s\", read back \"%s\"\n",
                             qPrintable(QString::fromUtf16(target.section)),
                             qPrintable(QString::fromUtf16(target.key)), qPrintable(value),
                             qPrintable(after));
                FUZZ_CHECK(!"the written value does not read back");
            }
        } else if (after != before[i]) {
            std::fprintf(
                stderr, "writing [%s] %s changed [%s] %s from \"%s\" to \"%s\"\n",
                qPrintable(QString::fromUtf16(target.section)), qPrintable(QString::fromUtf16(target.key)),
                qPrintable(QString::fromUtf16(keys[i].section)), qPrintable(QString::fromUtf16(keys[i].key)),
                qPrintable(before[i]), qPrintable(after));
            FUZZ_CHECK(!"a write changed another key");
        }
    }

    const QByteArray written = fileBytes();
    write(ini, target, text);
    FUZZ_CHECK(fileBytes() == written);
    return 0;
}
