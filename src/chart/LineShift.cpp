/*
 * Places a chart line by its value and time offsets. The constructor zeroes non-finite offsets and
 * turns days into whole microseconds of chart key. The shown functions add the offsets and the own
 * functions remove them. shownFigures works out each line's figures in its own keys and then
 * shifts them.
 */
#include "chart/LineShift.h"
#include "history/LineFigures.h"
#include <algorithm>
#include <cmath>

namespace vantrel {

LineShift::LineShift(double valueOffset, double timeOffsetDays)
    : m_value(std::isfinite(valueOffset) ? valueOffset : 0),
      m_days(std::isfinite(timeOffsetDays) ? timeOffsetDays : 0),
      m_seconds(std::round(m_days * 86400e6) / 1e6)
{
}

ShownValues LineShift::shown(ShownValues values) const
{
    // Only the extremes are shifted; the other fields of the values pass through unchanged.
    values.lowest = shownValue(values.lowest);
    values.highest = shownValue(values.highest);
    return values;
}

SpanFigures LineShift::shown(SpanFigures figures) const
{
    figures.shift(m_value);
    return figures;
}

SampleOverview::Columns LineShift::own(SampleOverview::Columns columns) const
{
    columns.keyLo = ownKey(columns.keyLo);
    columns.keyHi = ownKey(columns.keyHi);
    return columns;
}

std::vector<SpanFigures> shownFigures(const std::vector<ShiftedLine> &lines, double fromKey,
                                      double toKey)
{
    std::vector<SpanFigures> own(lines.size()), shown(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ShiftedLine &l = lines[i];
        const auto same = [&l](const ShiftedLine &o) {
            // Only the time shift is compared, so two entries of one line that differ only in
            // value offset share one computation and are each shifted by their own value.
            return o.line == l.line && o.shift.seconds() == l.shift.seconds();
        };
        const auto end = lines.begin() + std::ptrdiff_t(i);
        const auto before = std::find_if(lines.begin(), end, same);
        own[i] = before != end
                     ? own[std::size_t(before - lines.begin())]
                     : spanFigures(*l.line, l.shift.ownKey(fromKey), l.shift.ownKey(toKey));
        shown[i] = l.shift.shown(own[i]);
    }
    return shown;
}

} // namespace vantrel
