#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QString>

#include "loglinesmodel.h"

// The receive log: at most eleven lines, oldest first, never scrolled; a line beyond the eleventh
// clears it first. Lines may come thousands of times a second, so the view hears of them at most
// 30 times a second, and 5 times a second while a stream lasts: the log keeps the lines itself and
// hands their latest state to the view when a frame is due, and the view lays out and paints once
// for all the lines added since. What the view shows after the last line is the same either way.
class ReceiveLog : public QListView
{
public:
    static constexpr int MaxLines = LogLinesModel::MaxLines;

    ReceiveLog(int rowHeight, QWidget* parent);

    int count() const { return m_count; }
    QString text(int row) const { return row >= 0 && row < m_count ? m_lines[size_t(row)] : QString(); }
    void clear();
    void addItem(const QString& line);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void changed();
    int frameInterval() const;
    void publish();
    // Tells assistive technology that the rows are going, before a clear is shown.
    void retireRows();
    // Tells assistive technology of the rows from `first` on as new.
    void announceRows(int first);

    LogLinesModel* m_model;
    LogLinesModel::Lines m_lines;
    int m_count = 0;
    bool m_clearedSincePublished = false;
    QBasicTimer m_frame;
    bool m_frameDue = false; // m_frame runs out at the next turn of the event loop
    int m_busyFrames = 0;    // frames in a row that found a line waiting for them
    QElapsedTimer m_sincePublished;
};
