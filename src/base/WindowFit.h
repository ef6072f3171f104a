#pragma once
#include <QMargins>
#include <QRect>

namespace vantrel {

// Where a window of client rectangle `wanted` goes on a screen whose
// available area (without panels) is `available`, its frame adding `frame`
// around the client: as wanted when the area holds it, frame included;
// moved into the area when only its place lies outside; else the largest
// client that fits, in the area's top-left corner. Returns the client
// rectangle.
QRect fitWindow(const QRect &available, const QRect &wanted, const QMargins &frame = {});

} // namespace vantrel
