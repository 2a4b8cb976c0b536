#include "logrowdelegate.h"

#include <QAbstractItemView>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QStyle>

#include <algorithm>

#include "loglinesmodel.h"

namespace {

// The picture of a character that would break the line or draw nothing, or a null character for
// one that draws as itself. https://www.unicode.org/charts/PDF/U2400.pdf
char16_t picture(char16_t c)
{
    if (c < 0x20)
        return char16_t(0x2400 + c); // NUL ... US: ␀ ... ␟, line feed ␊, carriage return ␍
    if (c == 0x7f)
        return u'\u2421'; // DEL: ␡
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return u'\u2424'; // next line, line and paragraph separator: ␤
    return 0;
}

// The lines kept laid out: twice the log's lines.
constexpr size_t laidOutKept = 2 * LogLinesModel::MaxLines;

} // namespace

QString LogRowDelegate::visibleText(const QString& text, Marks marks)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t p = picture(c.unicode());
        if (!p)
            shown += c;
        else if (marks == Marks::Pictures)
            shown += QChar(p);
        else if (c.unicode() < 0x20)
            shown += u'^' + QChar(c.unicode() + 0x40); // caret notation: ^@ ... ^_, line feed ^J
        else if (c.unicode() == 0x7f)
            shown += u"^?";
        else
            shown += c.unicode() == 0x85 ? u"<NEL>" : c.unicode() == 0x2028 ? u"<LS>" : u"<PS>";
    }
    return shown;
}

LogRowDelegate::Marks LogRowDelegate::marksFor(const QFont& font)
{
    // Laid out as the row lays it out, with the fallback faces the system gives: does any face draw
    // the pictures? (Tahoma has none, nor have the faces of a bare Wine prefix.)
    QTextLayout layout(QStringLiteral(u"\u2400\u240a\u240d\u2409\u2421\u2424"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (glyphs.contains(0))
            return Marks::Carets;
    }
    return Marks::Pictures;
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const auto* const view = qobject_cast<const QAbstractItemView*>(option.widget);
    return {view ? view->viewport()->width() : 0, m_height};
}

const QStaticText& LogRowDelegate::laidOut(const QString& line, const QFont& font) const
{
    if (!m_marks || font != m_laidOutFont) {
        m_laidOut.clear();
        m_laidOutFont = font;
        m_marks = marksFor(font);
    }
    const auto kept = std::find_if(m_laidOut.rbegin(), m_laidOut.rend(),
                                   [&line](const auto& laidOut) { return laidOut.first == line; });
    if (kept != m_laidOut.rend())
        return kept->second;
    if (m_laidOut.size() >= laidOutKept)
        m_laidOut.erase(m_laidOut.begin());
    QStaticText text(visibleText(line, *m_marks));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    m_laidOut.emplace_back(line, std::move(text));
    return m_laidOut.back().second;
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    if (!dynamic_cast<const LogLinesModel*>(index.model()) ||
        (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))) {
        QStyledItemDelegate::paint(painter, option, index); // not the log's plain rows
        return;
    }
    const QStaticText& text = laidOut(index.data(Qt::DisplayRole).toString(), option.font);
    // Where the style puts an item's text: after its text margin, centred in the row's height.
    const QStyle* const style = option.widget ? option.widget->style() : nullptr;
    const int margin =
        style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1 : 0;
    const QRect& row = option.rect;
    const QPointF at(row.left() + margin, row.top() + (row.height() - text.size().height()) / 2);
    // The row's own rectangle, and no more: a long line ends at the list's edge, and no glyph reaches
    // into the rows above or below.
    painter->save();
    painter->setClipRect(row, Qt::IntersectClip);
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->setFont(option.font);
    painter->drawStaticText(at, text);
    painter->restore();
}
