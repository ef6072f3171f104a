#pragma once
#include <QList>
#include <QPixmap>

namespace vantrel {

// The pictures that stand for a line's settings in the line grid and the
// line properties dialog: each shows what its value draws.
QList<int> lineStyleValues();        // 0 solid, 1 dashed, 2 dotted
QPixmap lineStylePicture(int style); // the image list VonalStyle, 48 x 24
QList<int> lineWidthValues();        // 1 to 4
QPixmap lineWidthPicture(int width); // the image list VonalWidth, 48 x 24
QList<int> seriesKindValues();       // 0 line, 1 area, 2 bar, 3 pie
QPixmap seriesKindPicture(int kind); // 32 x 32

} // namespace vantrel
