/*
 * Draws the small transparent pictures that preview a line's settings. Pen styles and widths are
 * drawn as a black horizontal stroke on 48 x 24, and series kinds as a blue 32 x 32 icon. Each
 * values list pairs with its picture function, which draws values outside the list clamped or as
 * the default.
 */
#include "LinePictures.h"
#include <QPainter>

namespace vantrel {

namespace {

QPixmap blank(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap's contents are undefined, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap penPicture(Qt::PenStyle style, int width)
{
    QPixmap pixmap = blank(48, 24);
    QPainter p(&pixmap);
    QPen pen(Qt::black, width, style, Qt::FlatCap);
    p.setPen(pen);
    // FlatCap keeps the stroke's ends exactly at x 4 and 44, a 4-pixel margin on each side, along
    // the middle row.
    p.drawLine(QPointF(4, 12), QPointF(44, 12));
    return pixmap;
}

} // namespace

QList<int> lineStyleValues() { return {0, 1, 2}; }

QPixmap lineStylePicture(int style)
{
    // Style 1 is dashed and 2 is dotted; any other value draws solid, always 2 pixels wide.
    return penPicture(style == 1 ? Qt::DashLine : style == 2 ? Qt::DotLine : Qt::SolidLine, 2);
}

QList<int> lineWidthValues() { return {1, 2, 3, 4}; }

// A width of 7 draws as 4, and 0 draws as 1.
QPixmap lineWidthPicture(int width) { return penPicture(Qt::SolidLine, qBound(1, width, 4)); }

QList<int> seriesKindValues() { return {0, 1, 2, 3}; }

QPixmap seriesKindPicture(int kind)
{
    QPixmap pixmap = blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(30, 90, 170);
    const QPolygonF wave{{2, 24}, {9, 12}, {16, 18}, {23, 6}, {30, 14}};
    switch (kind) {
    case 1: {
        QPolygonF area = wave;
        // Closing the wave down to the bottom row (y 30) lets the brush fill the area beneath it.
        area << QPointF(30, 30) << QPointF(2, 30);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 110));
        p.drawPolygon(area);
        break;
    }
    case 2:
        p.setPen(QPen(ink.darker(130), 1));
        p.setBrush(ink);
        for (int i = 0; i < 4; ++i) {
            const int h = QList<int>{12, 22, 16, 26}[i];
            // The bars are 5 wide at x 3, 10, 17 and 24, standing on y 30 with heights 12, 22, 16
            // and 26.
            p.drawRect(QRectF(3 + i * 7, 30 - h, 5, h));
        }
        break;
    case 3:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(ink);
        // Pie angles are in sixteenths of a degree: 90° plus 250° ends at 340°, where the lighter
        // slice of 110° starts, closing the circle.
        p.drawPie(QRectF(3, 3, 26, 26), 90 * 16, 250 * 16);
        p.setBrush(ink.lighter(150));
        p.drawPie(QRectF(3, 3, 26, 26), 340 * 16, 110 * 16);
        break;
    // Kind 0 and any unknown kind draw the plain wave.
    default:
        p.setPen(QPen(ink, 2));
        p.drawPolyline(wave);
        break;
    }
    return pixmap;
}

} // namespace vantrel
