#pragma once
#include <QList>
#include <QObject>
#include <QPixmap>

class QComboBox;
class QWidget;

namespace vantrel {

// An image list: pictures of one size, taken by their index.
class TImageList : public QObject {
    Q_OBJECT
public:
    TImageList(const QString &name, QSize size, const QList<QPixmap> &pictures, QObject *owner);
    QSize size() const { return m_size; }
    int count() const { return int(m_pictures.size()); }
    QPixmap picture(int index) const; // none outside the list

private:
    QSize m_size;
    QList<QPixmap> m_pictures;
};

// A picture list of a chart line's setting: the values it offers, in order,
// the i-th value shown as the i-th picture of its image list.
struct PictureChoice {
    QList<int> values;
    const TImageList *images;
    QPixmap pictureOf(int value) const { return images->picture(int(values.indexOf(value))); }
};

// The pen pictures of the line grid and the line properties dialog, each
// showing what its value draws: VonalStyle (48 x 24) solid, dashed and
// dotted for the pen styles 0, 1, 2; VonalWidth (48 x 24) the widths 1 to 4.
TImageList *makeVonalStyle(QObject *owner);
TImageList *makeVonalWidth(QObject *owner);
// The series kinds (32 x 32) for the kind codes 0 line, 1 area, 2 bar, 3 pie.
TImageList *makeSeriesKinds(QObject *owner);

PictureChoice lineStyleChoice(const TImageList *VonalStyle);
PictureChoice lineWidthChoice(const TImageList *VonalWidth);
PictureChoice seriesKindChoice(const TImageList *kinds);

// A drop-down of a choice's pictures, each entry carrying its value.
QComboBox *pictureList(const PictureChoice &choice, QWidget *parent);

} // namespace vantrel
