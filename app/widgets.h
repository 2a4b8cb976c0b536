#pragma once

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <array>
#include <utility>
#include <vector>

// A single-line edit that refuses every typed character but the digits 0 to 9, however it was typed
// (AltGr, dead keys, an input method). The editing shortcuts work as in any edit; pasted text and a
// text set by the program go in as they are, letters included, and digits can still be typed into it.
class DigitsEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

// A label whose text is drawn turned 90 degrees counter-clockwise, reading from bottom to top.
class RotatedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Draws the receive log's rows: one fixed height in pixels, whatever the font, and each row's text
// laid out once (see LogLinesModel::staticText) and drawn as a list box draws it, in the list's text
// colour, cut off where the list ends.
class LogRowDelegate : public QStyledItemDelegate
{
public:
    LogRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
    // The view asks at each layout, and measuring lays the text out: the last answer is kept.
    mutable QString m_text;
    mutable QFont m_font;
    mutable int m_width = -1;
};

// The lines the receive log's view shows, and what a screen reader reads as its list items.
class LogLinesModel : public QAbstractListModel
{
public:
    static constexpr int MaxLines = 11;
    using Lines = std::array<QString, MaxLines>;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows the first `count` of `lines`; `appended`: they extend what is shown now.
    void show(const Lines& lines, int count, bool appended);

    // A row's text laid out for drawing in `font`. The view draws every visible row at each paint,
    // and a stream of datagrams brings the same line many times (the clock in it shows seconds): the
    // texts laid out last are kept, and a line is laid out again only when none of them is equal.
    const QStaticText& staticText(int row, const QFont& font) const;

private:
    static constexpr int LaidOutKept = 2 * MaxLines;

    Lines m_lines;
    int m_count = 0;
    mutable std::vector<std::pair<QString, QStaticText>> m_laidOut; // the newest last
    mutable QFont m_laidOutFont;
};

// The receive log: at most eleven lines, oldest first, never scrolled; a line beyond the eleventh
// clears it first. Lines may come thousands of times a second, so the view hears of them at most
// 30 times a second: the log keeps the lines itself and hands their latest state to the
// view when a frame is due, and the view lays out and paints once for all the lines added since.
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
    void timerEvent(QTimerEvent* event) override;

private:
    void changed();
    void publish();

    LogLinesModel* m_model;
    LogLinesModel::Lines m_lines;
    int m_count = 0;
    bool m_clearedSincePublished = false;
    QBasicTimer m_frame;
    bool m_frameDue = false; // m_frame runs out at the next turn of the event loop
    QElapsedTimer m_sincePublished;
};
