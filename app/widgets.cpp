#include "widgets.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTimerEvent>

#include <algorithm>
#include <iterator>

namespace {

bool onlyDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Control characters (Backspace, Tab, Return, Esc, Ctrl+letter) are never inserted into an edit;
// anything else in a key's text may be, depending on the modifiers and on Qt's own rules (AltGr
// arrives as Ctrl+Alt, and Ctrl+Shift still inserts formatting characters).
bool typesCharacters(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() != QChar::Other_Control; });
}

// The editing shortcuts act on the text as they do in any edit, whatever text the platform sends
// along with them.
bool isEditingShortcut(QKeyEvent* event)
{
    static constexpr QKeySequence::StandardKey shortcuts[] = {QKeySequence::Undo,  QKeySequence::Redo,
                                                              QKeySequence::Cut,   QKeySequence::Copy,
                                                              QKeySequence::Paste, QKeySequence::SelectAll};
    return std::any_of(std::begin(shortcuts), std::end(shortcuts),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

void DigitsEdit::keyPressEvent(QKeyEvent* event)
{
    // A key is judged by the text it would insert, not by how it was produced: dead keys, AltGr
    // and compose sequences all end in a key whose text is the character.
    if (!isEditingShortcut(event) && typesCharacters(event->text()) && !onlyDigits(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DigitsEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // An input method's text is refused as a whole; what it is still composing passes on, so that
    // the edit and the input method agree about it.
    if (!onlyDigits(event->commitString())) {
        QInputMethodEvent composing(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&composing);
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void RotatedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, height(), width()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (m_width < 0 || text != m_text || option.font != m_font) {
        m_width = QStyledItemDelegate::sizeHint(option, index).width();
        m_text = text;
        m_font = option.font;
    }
    return {m_width, m_height};
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* const model = dynamic_cast<const LogLinesModel*>(index.model());
    if (!model || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))) {
        QStyledItemDelegate::paint(painter, option, index); // not the log's plain rows
        return;
    }
    const QStaticText& text = model->staticText(index.row(), option.font);
    // Where the style puts an item's text: after its text margin, centred in the row's height.
    const QStyle* const style = option.widget ? option.widget->style() : nullptr;
    const int margin = style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1 : 0;
    const QRect& row = option.rect;
    const QPointF at(row.left() + margin, row.top() + (row.height() - text.size().height()) / 2);
    const bool spills = text.size().height() > row.height(); // a text of several lines
    if (spills) {
        painter->save();
        painter->setClipRect(row, Qt::IntersectClip);
    }
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->setFont(option.font);
    painter->drawStaticText(at, text);
    if (spills)
        painter->restore();
}

int LogLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return m_lines[size_t(index.row())];
}

const QStaticText& LogLinesModel::staticText(int row, const QFont& font) const
{
    static const QStaticText none;
    if (row < 0 || row >= m_count)
        return none;
    if (font != m_laidOutFont) {
        m_laidOut.clear();
        m_laidOutFont = font;
    }
    const QString& line = m_lines[size_t(row)];
    const auto kept = std::find_if(m_laidOut.rbegin(), m_laidOut.rend(),
                                   [&line](const auto& laidOut) { return laidOut.first == line; });
    if (kept != m_laidOut.rend())
        return kept->second;

    if (m_laidOut.size() >= LaidOutKept)
        m_laidOut.erase(m_laidOut.begin());
    // As the style draws an item's text: a line feed starts a new line.
    QString text = line;
    text.replace(u'\n', QChar::LineSeparator);
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    m_laidOut.emplace_back(line, std::move(laidOut));
    return m_laidOut.back().second;
}

void LogLinesModel::show(const Lines& lines, int count, bool appended)
{
    if (appended && count > m_count) {
        // Only rows at the end: the view and a screen reader hear of the new rows alone.
        beginInsertRows(QModelIndex(), m_count, count - 1);
        std::copy(lines.begin() + m_count, lines.begin() + count, m_lines.begin() + m_count);
        m_count = count;
        endInsertRows();
    } else if (!appended || count != m_count) {
        beginResetModel();
        std::copy(lines.begin(), lines.begin() + count, m_lines.begin());
        std::fill(m_lines.begin() + count, m_lines.end(), QString());
        m_count = count;
        endResetModel();
    }
}

namespace {

// The view hears of new lines at most 30 times a second (every second frame of a 60 Hz display):
// often enough to look immediate, and half the cost of every frame under a stream.
constexpr int frameMs = 34;

} // namespace

ReceiveLog::ReceiveLog(int rowHeight, QWidget* parent) : QListView(parent), m_model(new LogLinesModel(this))
{
    setModel(m_model);
    setUniformItemSizes(true);
    setItemDelegate(new LogRowDelegate(rowHeight, this));
}

void ReceiveLog::clear()
{
    if (m_count == 0)
        return;
    std::fill(m_lines.begin(), m_lines.begin() + m_count, QString());
    m_count = 0;
    m_clearedSincePublished = true;
    changed();
}

void ReceiveLog::addItem(const QString& line)
{
    if (m_count == MaxLines)
        clear();
    m_lines[size_t(m_count++)] = line;
    changed();
}

void ReceiveLog::changed()
{
    // When a frame is due, the view takes the lines in the next turn of the event loop, right
    // after the handler that added them, so that the paint lies between two datagrams rather than
    // in the way of one. Lines added sooner wait for the first line after the frame is due, or,
    // when none comes, for a second frame to pass.
    const qint64 since = m_sincePublished.isValid() ? m_sincePublished.elapsed() : frameMs;
    if (since >= frameMs) {
        if (!m_frame.isActive() || !m_frameDue)
            m_frame.start(0, this);
        m_frameDue = true;
    } else if (!m_frame.isActive()) {
        m_frame.start(int(2 * frameMs - since), Qt::PreciseTimer, this);
        m_frameDue = false;
    }
}

void ReceiveLog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frame.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    m_frame.stop();
    m_frameDue = false;
    publish();
}

void ReceiveLog::publish()
{
    m_sincePublished.start();
    m_model->show(m_lines, m_count, !m_clearedSincePublished);
    m_clearedSincePublished = false;
}
