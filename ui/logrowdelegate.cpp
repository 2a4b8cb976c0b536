#include "logrowdelegate.h"

#include <QPainter>
#include <QStaticText>
#include <QStyle>

#include "loglinesmodel.h"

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

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    const auto* const model = dynamic_cast<const LogLinesModel*>(index.model());
    if (!model || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))) {
        QStyledItemDelegate::paint(painter, option, index); // not the log's plain rows
        return;
    }
    const QStaticText& text = model->staticText(index.row(), option.font);
    // Where the style puts an item's text: after its text margin, centred in the row's height.
    const QStyle* const style = option.widget ? option.widget->style() : nullptr;
    const int margin =
        style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1 : 0;
    const QRect& row = option.rect;
    const QPointF at(row.left() + margin, row.top() + (row.height() - text.size().height()) / 2);
    const bool spills = text.size().height() > row.height(); // a text of several lines
    if (spills) {
        painter->save();
        painter->setClipRect(row, Qt::IntersectClip);
    }
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->setFont(option.font);
    painter->drawStaticText(at, text);
    if (spills)
        painter->restore();
}
