#include "initext.h"

#include <QStringDecoder>

namespace {

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); the five unassigned bytes keep their code.
constexpr char16_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t fromWindows1252(char16_t byte)
{
    return byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : byte;
}

std::optional<char> toWindows1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == c)
            return char(0x80 + i);
    }
    return std::nullopt;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && isBlank(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// A value in matching quotes is read without them, so that blanks at its ends survive.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// What a value looks like in the file so that it reads back as it is.
QString quotedIfNeeded(const QString& value)
{
    const bool blankAtEnd =
        !value.isEmpty() && (isBlank(value.front().unicode()) || isBlank(value.back().unicode()));
    if (blankAtEnd || unquoted(value) != value)
        return u'"' + value + u'"';
    return value;
}

// The characters that end a line: LF, VT, FF, CR, NEL and the Unicode line and paragraph
// separators.
bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniText::Encoding IniText::detect(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? Encoding::Windows1252 : Encoding::Utf8;
}

IniText::IniText(QByteArray bytes) : m_bytes(std::move(bytes)), m_encoding(detect(m_bytes))
{
    switch (m_encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        m_bodyStart = 2;
        m_unitSize = 2;
        const bool le = m_encoding == Encoding::Utf16LE;
        // A stray last byte belongs to no character; it stays where it is, after everything.
        for (qsizetype i = 2; i + 1 < m_bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(m_bytes[i]),
                       b = static_cast<unsigned char>(m_bytes[i + 1]);
            m_units.append(char16_t(le ? a | b << 8 : b | a << 8));
        }
        break;
    }
    case Encoding::Utf8Bom: m_bodyStart = 3; [[fallthrough]];
    case Encoding::Utf8:
    case Encoding::Windows1252:
        m_units.reserve(m_bytes.size() - m_bodyStart);
        for (qsizetype i = m_bodyStart; i < m_bytes.size(); ++i)
            m_units.append(char16_t(static_cast<unsigned char>(m_bytes[i])));
        break;
    }

    // Lines end at LF, CR LF, a lone CR and every other character that ends a line in Unicode;
    // a value written is cut at the first of them (valueLine), so it reads back as written.
    const qsizetype n = m_units.size();
    int section = -1;
    for (qsizetype i = 0; i < n;) {
        Line line{};
        line.begin = i;
        qsizetype at = i, breakLength = 0;
        while (at < n && (breakLength = lineBreakAt(at)) == 0)
            ++at;
        line.contentEnd = at;
        line.end = at + breakLength;
        // New lines take the file's own line end: the first LF, CR LF or CR it has.
        if (m_lineEnd.isEmpty() && at < n && (m_units[at] == u'\n' || m_units[at] == u'\r'))
            m_lineEnd = breakLength == 2       ? QStringLiteral("\r\n")
                        : m_units[at] == u'\r' ? QStringLiteral("\r")
                                               : QStringLiteral("\n");

        qsizetype b = line.begin, e = line.contentEnd;
        while (b < e && isBlank(m_units[b]))
            ++b;
        while (e > b && isBlank(m_units[e - 1]))
            --e;
        const auto indexIn = [&](char16_t c, qsizetype from) {
            for (qsizetype j = from; j < e; ++j) {
                if (m_units[j] == c)
                    return j;
            }
            return qsizetype(-1);
        };
        at = -1;
        if (b == e) {
            line.kind = Kind::Blank;
        } else if (m_units[b] == u';' || m_units[b] == u'#') {
            line.kind = Kind::Comment;
        } else if (m_units[b] == u'[' && (at = indexIn(u']', b + 1)) >= 0) {
            line.kind = Kind::Section;
            line.name = trimmedBlanks(decode(b + 1, at));
            section = int(m_lines.size());
        } else if ((at = indexIn(u'=', b)) >= 0) {
            line.kind = Kind::Entry;
            line.name = trimmedBlanks(decode(b, at));
            line.valueBegin = at + 1;
            while (line.valueBegin < e && isBlank(m_units[line.valueBegin]))
                ++line.valueBegin;
            line.value = unquoted(decode(line.valueBegin, e));
        } else {
            line.kind = Kind::Other;
        }
        line.section = section;
        m_lines.append(line);
        i = line.end;
    }
    if (m_lineEnd.isEmpty()) {
#ifdef Q_OS_WIN
        m_lineEnd = QStringLiteral("\r\n");
#else
        m_lineEnd = QStringLiteral("\n");
#endif
    }
}

qsizetype IniText::lineBreakAt(qsizetype at) const
{
    const char16_t c = m_units[at];
    const auto next = [&](qsizetype k) { return at + k < m_units.size() ? m_units[at + k] : char16_t(0); };
    if (c == u'\r')
        return next(1) == u'\n' ? 2 : 1;
    if (c >= 0x0A && c <= 0x0C)
        return 1;
    switch (m_encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: return isLineBreak(c) ? 1 : 0;
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        // NEL is C2 85; the line and paragraph separators are E2 80 A8 and E2 80 A9.
        if (c == 0xC2 && next(1) == 0x85)
            return 2;
        if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9))
            return 3;
        return 0;
    case Encoding::Windows1252: break; // 0x85 is an ellipsis there, and it has no separators
    }
    return 0;
}

QString IniText::valueLine(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (isLineBreak(value[i].unicode()))
            return value.left(i);
    }
    return value;
}

QString IniText::decode(qsizetype begin, qsizetype end) const
{
    // A text is decoded as it stands: a U+FEFF or U+FFFE at its start is a character of the value,
    // not a byte-order mark (the file's own mark, if any, is before the first line).
    switch (m_encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8Bom: {
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return utf8(QByteArrayView(m_bytes.constData() + byteOffset(begin), end - begin));
    }
    case Encoding::Windows1252: {
        QString text(end - begin, Qt::Uninitialized);
        for (qsizetype i = begin; i < end; ++i)
            text[i - begin] = QChar(fromWindows1252(m_units[i]));
        return text;
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: break;
    }
    return QStringView(m_units.constData() + begin, end - begin).toString();
}

std::optional<QByteArray> IniText::encode(const QString& text) const
{
    QByteArray bytes;
    switch (m_encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8Bom: return text.toUtf8();
    case Encoding::Windows1252:
        for (const QChar c : text) {
            const std::optional<char> byte = toWindows1252(c.unicode());
            if (!byte)
                return std::nullopt;
            bytes += *byte;
        }
        return bytes;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            if (m_encoding == Encoding::Utf16LE)
                bytes.append(low).append(high);
            else
                bytes.append(high).append(low);
        }
        return bytes;
    }
    return std::nullopt;
}

int IniText::find(const QString& section, const QString& key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Entry && line.section >= 0 && sameName(line.name, key) &&
            sameName(m_lines[line.section].name, section))
            return i;
    }
    return -1;
}

std::optional<QString> IniText::value(const QString& section, const QString& key) const
{
    const int at = find(section, key);
    if (at < 0)
        return std::nullopt;
    return m_lines[at].value;
}

std::optional<QByteArray> IniText::edited(const QString& section, const QString& key,
                                          const QString& value) const
{
    const QString stored = quotedIfNeeded(value);
    QByteArray bytes = m_bytes;

    const int at = find(section, key);
    if (at >= 0) {
        const Line& line = m_lines[at];
        if (line.value == value)
            return bytes;
        // The key keeps its spelling and the blanks around "="; the value and any blanks after
        // it are replaced.
        const std::optional<QByteArray> text = encode(stored);
        if (!text)
            return std::nullopt;
        const qsizetype begin = byteOffset(line.valueBegin);
        return bytes.replace(begin, byteOffset(line.contentEnd) - begin, *text);
    }

    const QString entry = key + u'=' + stored;
    int last = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (last < 0) {
            if (line.kind == Kind::Section && sameName(line.name, section))
                last = i;
        } else if (line.kind == Kind::Section) {
            break;
        } else if (line.kind == Kind::Entry || line.kind == Kind::Other) {
            last = i;
        }
    }

    // A new key goes after the last line its section holds, before blank lines and comments that
    // may belong to what follows; a new section goes at the end.
    std::optional<QByteArray> text;
    qsizetype insertAt = 0;
    if (last >= 0) {
        const Line& line = m_lines[last];
        insertAt = byteOffset(line.end);
        text = encode(line.end > line.contentEnd ? entry + m_lineEnd : m_lineEnd + entry);
    } else {
        const bool open = !m_lines.isEmpty() && m_lines.back().end == m_lines.back().contentEnd;
        insertAt = byteOffset(m_units.size());
        text = encode((open ? m_lineEnd : QString()) + u'[' + section + u']' + m_lineEnd + entry + m_lineEnd);
    }
    if (!text)
        return std::nullopt;
    return bytes.insert(insertAt, *text);
}

QByteArray IniText::withValue(const QString& section, const QString& key, const QString& text) const
{
    // Whatever follows a line break would stand on a line of its own: a key or a section that
    // nobody meant to write.
    const QString value = valueLine(text);
    const std::optional<QByteArray> bytes = edited(section, key, value);
    if (m_encoding != Encoding::Windows1252)
        return bytes.value_or(m_bytes); // UTF-8 and UTF-16 hold every character
    if (bytes && detect(*bytes) == m_encoding)
        return *bytes;
    // Windows-1252 has no byte for a character of the value, or the edit would make the file read
    // as UTF-8: then the whole text goes over to UTF-8, which holds every character.
    return IniText(decode(0, m_units.size()).toUtf8()).withValue(section, key, value);
}
