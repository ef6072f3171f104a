#pragma once
#include "LineData.h"
#include "SpanFigures.h"
#include <vector>

namespace vantrel {

// The figures of a line's rows whose chart keys lie in [fromKey, toKey]:
// those of every file inside the span from its summary; of a file an end
// cuts, its overview entries inside and only the rows of the entries the
// end cuts, read from the rows at hand or, when its records ascend, from
// the file around the end alone. Reads a file whole only when it cannot be
// read around an end.
SpanFigures spanFigures(const LineData &line, double fromKey, double toKey);
// The figures of several lines over one span, in their order; a line named
// twice (an emphasised line and its companion) is figured once.
std::vector<SpanFigures> spanFigures(const std::vector<const LineData *> &lines, double fromKey,
                                     double toKey);

} // namespace vantrel
