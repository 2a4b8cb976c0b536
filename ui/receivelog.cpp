#include "receivelog.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "accessibility.h"
#include "logaccessible.h"
#include "logrowdelegate.h"

namespace {

// The view hears of new lines at most 30 times a second (every second frame of a 60 Hz display):
// often enough to look immediate, and half the cost of every frame under a stream.
constexpr int frameMs = 34;
// While lines keep coming frame after frame, no eye reads them one by one any more: the view hears
// of them 5 times a second, as long as the stream lasts. Laying out and drawing the log costs far
// more than taking a datagram, so this decides what a stream costs.
constexpr int streamFrameMs = 200;
// Frames in a row that found new lines waiting, after which lines are taken for a stream.
constexpr int framesToStream = 3;

} // namespace

ReceiveLog::ReceiveLog(int rowHeight, QWidget* parent) : QListView(parent), m_model(new LogLinesModel(this))
{
    // Described before anything it does can make Qt's own interface for it (a list and a table).
    Accessibility::setLog(this);
    setModel(m_model);
    setUniformItemSizes(true);
    setItemDelegate(new LogRowDelegate(rowHeight, this));
}

bool ReceiveLog::event(QEvent* event)
{
    // The log's own paint event draws its frame (the lines draw on the viewport). At a fractional
    // display scaling (125 %) the log's left or top side can fall between two device pixels; the
    // style then draws that side's line on the pixel before the first one the log may paint, and
    // the line is lost. The half of the frame along such a side is drawn moved by the fraction,
    // onto the log's first whole pixel; the lines stay straight.
    if (event->type() != QEvent::Paint)
        return QListView::event(event);
    const qreal scale = devicePixelRatioF();
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * scale;
    const qreal right = (std::ceil(origin.x()) - origin.x()) / scale;
    const qreal down = (std::ceil(origin.y()) - origin.y()) / scale;
    QPainter painter(this);
    if (right == 0 && down == 0) {
        drawFrame(&painter);
        return true;
    }
    const int halfWidth = width() / 2, halfHeight = height() / 2;
    for (const bool leftHalf : {true, false}) {
        for (const bool topHalf : {true, false}) {
            painter.save();
            painter.setClipRect(leftHalf ? 0 : halfWidth, topHalf ? 0 : halfHeight,
                                leftHalf ? halfWidth : width() - halfWidth,
                                topHalf ? halfHeight : height() - halfHeight);
            painter.translate(leftHalf ? right : 0, topHalf ? down : 0);
            drawFrame(&painter);
            painter.restore();
        }
    }
    return true;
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
    const int interval = frameInterval();
    const qint64 since = m_sincePublished.isValid() ? m_sincePublished.elapsed() : interval;
    if (since >= interval) {
        if (!m_frame.isActive() || !m_frameDue)
            m_frame.start(0, this);
        m_frameDue = true;
    } else if (!m_frame.isActive()) {
        m_frame.start(int(interval + frameMs - since), Qt::PreciseTimer, this);
        m_frameDue = false;
    }
}

int ReceiveLog::frameInterval() const
{
    return m_busyFrames >= framesToStream ? streamFrameMs : frameMs;
}

void ReceiveLog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_frame.timerId()) {
        QListView::timerEvent(event);
        return;
    }
    m_frame.stop();
    // A line that came after the frame was due keeps a stream going; lines that waited for the
    // clock end it.
    const int interval = frameInterval();
    const bool inARow = m_sincePublished.isValid() && !m_sincePublished.hasExpired(interval + frameMs);
    m_busyFrames = m_frameDue && inARow ? m_busyFrames + 1 : 0;
    m_frameDue = false;
    publish();
}

void ReceiveLog::publish()
{
    m_sincePublished.start();
    const int shown = m_model->rowCount();
    const bool appended = !m_clearedSincePublished;
    if (!appended)
        retireRows();
    m_model->show(m_lines, m_count, appended);
    m_clearedSincePublished = false;
    // The view would lay its rows out in a turn of the event loop of its own; done here, the
    // layout, the scroll bar and the repaint request all come out of this one turn.
    executeDelayedItemsLayout();
    announceRows(appended ? shown : 0);
}

void ReceiveLog::retireRows()
{
    // The log is cleared: a screen reader hears each row go while it still reads its line, and the
    // rows after the clear are new objects.
    if (!QAccessible::isActive())
        return;
    if (auto* const log = dynamic_cast<LogAccessible*>(QAccessible::queryAccessibleInterface(this)))
        log->linesReplaced();
}

void ReceiveLog::announceRows(int first)
{
    // Qt tells its own accessibility of the rows the model inserted, but its bridge to the
    // accessibility bus passes nothing of that on: a screen reader hears of each new line as a row
    // added to the list here, with the frame that draws it, so a stream costs a few events a second.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* const list = QAccessible::queryAccessibleInterface(this);
    if (!list)
        return;
    for (int row = first; row < m_count; ++row) {
        if (QAccessibleInterface* const item = list->child(row)) {
            QAccessibleEvent event(item, QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&event);
        }
    }
}
