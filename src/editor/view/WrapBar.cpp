/*
 * Places widgets left to right and starts a new row where the next one would not fit. setGeometry
 * and heightForWidth both run arrange, one placing the items and one only measuring, so the height
 * Qt reserves matches the rows drawn. WrapBar owns one FlowLayout and puts each caption with its
 * editor in a nested widget, so a pair never splits across rows.
 */
#include "WrapBar.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QStyle>

namespace vantrel {

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop; the layout owns its
    // items and deletes each one.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // At the minimum width each item may sit alone on a row, so the minimum is the largest single
    // item's minimum plus the margins.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything: what the bar asks for when it has the room.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        width += item->sizeHint().width() + spacing();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // A negative spacing is treated as no gap.
    const int gap = qMax(spacing(), 0);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        const QSize size = item->sizeHint();
        // A new row starts only when the current row already holds an item, so an item wider than
        // the area still gets a row of its own. Example: area x 0..99, x = 60, width 50: 110 >
        // 100, so the item wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gap;
        rowHeight = qMax(rowHeight, size.height());
    }
    const QMargins m = contentsMargins();
    // The height runs from rect's top to the last row's bottom plus the bottom margin; the top
    // margin is included because y started at area.y().
    return y + rowHeight - rect.y() + m.bottom();
}

WrapBar::WrapBar(QWidget *parent) : QWidget(parent), m_flow(new FlowLayout(this))
{
    m_flow->setContentsMargins(2, 2, 2, 2);
    m_flow->setSpacing(4);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // This lets a parent layout ask for the height at a given width and give the bar as many rows
    // as it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapBar::addWidget(QWidget *widget) { m_flow->addWidget(widget); }

void WrapBar::addPair(QWidget *caption, QWidget *editor)
{
    auto *pair = new QWidget(this);
    auto *row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(caption);
    row->addWidget(editor);
    m_flow->addWidget(pair);
}

void WrapBar::addSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_flow->addWidget(line);
}

} // namespace vantrel
