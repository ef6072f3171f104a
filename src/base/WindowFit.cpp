#include "WindowFit.h"
#include <algorithm>

namespace vantrel {

QRect fitWindow(const QRect &available, const QRect &wanted, const QMargins &frame)
{
    const QRect outer = wanted.marginsAdded(frame);
    if (available.contains(outer))
        return wanted;
    const QSize room = available.marginsRemoved(frame).size();
    const QSize size(std::min(wanted.width(), room.width()),
                     std::min(wanted.height(), room.height()));
    if (size != wanted.size()) // too big: the largest that fits, at the corner
        return QRect(available.topLeft() + QPoint(frame.left(), frame.top()), size);
    // It fits, somewhere else: the nearest place inside the area.
    const int x = std::clamp(outer.x(), available.x(), available.right() + 1 - outer.width());
    const int y = std::clamp(outer.y(), available.y(), available.bottom() + 1 - outer.height());
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

} // namespace vantrel
