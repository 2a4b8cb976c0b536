#include "widgets.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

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

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (m_width < 0 || text != m_text || option.font != m_font) {
        m_width = QStyledItemDelegate::sizeHint(option, index).width();
        m_text = text;
        m_font = option.font;
    }
    return {m_width, m_height};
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

// A frame at 60 per second, rounded up: the view never hears of new lines more often.
constexpr int frameMs = 17;

} // namespace

ReceiveLog::ReceiveLog(int rowHeight, QWidget* parent) : QListView(parent), m_model(new LogLinesModel(this))
{
    setModel(m_model);
    setUniformItemSizes(true);
    setItemDelegate(new FixedRowHeight(rowHeight, this));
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
