#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The text of an INI file, read line by line as the Windows profile functions read it, and edited
// one line at a time so that everything the program does not write keeps its bytes.
//
// Lines end at LF, CR LF, a lone CR, VT, FF, NEL and the Unicode line and paragraph separators.
// Reading: a line "[name]" opens a section, "key=value" is an entry, blanks around names and
// values do not count, and a value in matching quotes is read without them. Lines starting with
// ";" or "#", blank lines and lines without "=" are kept but hold nothing. Names are matched
// without regard to case; a section that appears twice is read as one, and of two equal keys the
// first counts.
//
// Encodings: UTF-16 (with its byte-order mark), UTF-8 (with or without one) and, for a file that
// is no valid UTF-8, Windows-1252. An edited line is written in the file's own encoding and with
// the file's own line end.
class IniText
{
public:
    explicit IniText(QByteArray bytes);

    // The stored value, whole and without its quotes, or nothing when the section or key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // The file's bytes with the key set to valueLine(text): the key's line is rewritten, a missing
    // key gets a line at the end of its section, a missing section goes at the end of the file.
    // Every other byte stays. When the key already holds the value, the bytes are returned as they are.
    QByteArray withValue(const QString& section, const QString& key, const QString& text) const;

    // What of a text can be stored as a value: the text up to its first line break, which is
    // exactly what a read gives back.
    static QString valueLine(const QString& text);

private:
    enum class Encoding
    {
        Utf8,
        Utf8Bom,
        Windows1252,
        Utf16LE,
        Utf16BE
    };
    enum class Kind
    {
        Blank,
        Comment,
        Section,
        Entry,
        Other
    };

    struct Line
    {
        Kind kind;
        qsizetype begin;      // first unit
        qsizetype contentEnd; // first unit of the line end
        qsizetype end;        // first unit after the line end
        qsizetype valueBegin; // entries: first unit of the value's text
        int section;          // index of the line that opened its section, -1 before the first
        QString name;         // section or key
        QString value;        // entries: the value as read
    };

    static Encoding detect(const QByteArray& bytes);
    qsizetype lineBreakAt(qsizetype at) const; // units of the line break that starts there, or 0
    QString decode(qsizetype begin, qsizetype end) const;
    std::optional<QByteArray> encode(const QString& text) const;
    qsizetype byteOffset(qsizetype unit) const { return m_bodyStart + unit * m_unitSize; }
    int find(const QString& section, const QString& key) const;
    std::optional<QByteArray> edited(const QString& section, const QString& key, const QString& value) const;

    QByteArray m_bytes;
    Encoding m_encoding;
    qsizetype m_bodyStart = 0; // after the byte-order mark
    int m_unitSize = 1;
    QList<char16_t> m_units;
    QList<Line> m_lines;
    QString m_lineEnd;
};
