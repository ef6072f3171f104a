/*
 * Draws the pictures for three image lists (pen styles, pen widths, series kinds), wraps each set
 * in a TImageList owned by the given QObject, and builds combo boxes whose entries show those
 * pictures. A PictureChoice finds a value's picture by the value's position in its values list, so
 * that list must keep the same order as the pictures.
 */
#include "chart/view/LinePictures.h"
#include <QComboBox>
#include <QPainter>

namespace vantrel {

namespace {

// Transparent, so only the drawn stroke covers whatever the picture is shown over.
QPixmap blank(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap penPicture(Qt::PenStyle style, int width)
{
    QPixmap pixmap = blank(48, 24);
    QPainter p(&pixmap);
    // A flat cap ends the line exactly at x 4 and 44, so every width draws the same length.
    QPen pen(Qt::black, width, style, Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(4, 12), QPointF(44, 12));
    return pixmap;
}

QPixmap seriesKindPicture(int kind)
{
    QPixmap pixmap = blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(30, 90, 170);
    // The area kind closes this same wave down to the bottom edge at y 30.
    const QPolygonF wave{{2, 24}, {9, 12}, {16, 18}, {23, 6}, {30, 14}};
    switch (kind) {
    case 1: {
        QPolygonF area = wave;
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
            // Bars stand on y 30: for i = 1 the bar is at x 10 with height 22, so its top is at y
            // 8.
            p.drawRect(QRectF(3 + i * 7, 30 - h, 5, h));
        }
        break;
    case 3:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(ink);
        // Angles are in sixteenths of a degree. This slice starts at 90° and spans 250°, and the
        // next runs from 340° through 110° back to 90°, closing the disc.
        p.drawPie(QRectF(3, 3, 26, 26), 90 * 16, 250 * 16);
        p.setBrush(ink.lighter(150));
        p.drawPie(QRectF(3, 3, 26, 26), 340 * 16, 110 * 16);
        break;
    default:
        p.setPen(QPen(ink, 2));
        p.drawPolyline(wave);
        break;
    }
    return pixmap;
}

} // namespace

TImageList::TImageList(const QString &name, QSize size, const QList<QPixmap> &pictures,
                       QObject *owner)
    : QObject(owner), m_size(size), m_pictures(pictures)
{
    setObjectName(name);
}

QPixmap TImageList::picture(int index) const
{
    // An index of -1 from pictureOf, when a value is not in the choice's values, also gives a null
    // pixmap.
    return index >= 0 && index < count() ? m_pictures[index] : QPixmap();
}

TImageList *makeVonalStyle(QObject *owner)
{
    return new TImageList(
        QStringLiteral("VonalStyle"), {48, 24},
        {penPicture(Qt::SolidLine, 2), penPicture(Qt::DashLine, 2), penPicture(Qt::DotLine, 2)},
        owner);
}

TImageList *makeVonalWidth(QObject *owner)
{
    QList<QPixmap> widths;
    for (int width = 1; width <= 4; ++width)
        widths << penPicture(Qt::SolidLine, width);
    return new TImageList(QStringLiteral("VonalWidth"), {48, 24}, widths, owner);
}

PictureChoice lineStyleChoice(const TImageList *VonalStyle) { return {{0, 1, 2}, VonalStyle}; }

// Widths 1 to 4 map to pictures 0 to 3.
PictureChoice lineWidthChoice(const TImageList *VonalWidth) { return {{1, 2, 3, 4}, VonalWidth}; }

PictureChoice seriesKindChoice(const TImageList *kinds) { return {{0, 1, 2, 3}, kinds}; }

QComboBox *pictureList(const PictureChoice &choice, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    // choice.images is dereferenced here, so it must not be null.
    combo->setIconSize(choice.images->size());
    for (int v : choice.values)
        combo->addItem(QIcon(choice.pictureOf(v)), QString(), qint64(v));
    return combo;
}

TImageList *makeSeriesKinds(QObject *owner)
{
    QList<QPixmap> kinds;
    for (int kind = 0; kind < 4; ++kind)
        kinds << seriesKindPicture(kind);
    return new TImageList(QStringLiteral("GStyleImages"), {32, 32}, kinds, owner);
}

} // namespace vantrel
