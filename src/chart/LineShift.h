#pragma once
#include "chart/ChartNavigation.h"
#include "history/SampleOverview.h"
#include "history/SpanFigures.h"
#include "import/SampleTable.h"
#include <vector>

namespace vantrel {

// How a chart line lies on the chart: its values raised by its value offset
// and its times moved by its time offset (days), so that last week's line
// can be laid over this week's, or a sensor's known error taken out. The
// line's samples stay as they are; whatever draws or shows them asks for a
// view in the line's own times and shows what it finds shifted, an add per
// value. Offsets that are not finite numbers shift nothing.
class LineShift {
public:
    LineShift() = default;
    LineShift(double valueOffset, double timeOffsetDays);

    double value() const { return m_value; }
    double days() const { return m_days; }
    // The time offset in chart keys, to the microsecond: a whole number of
    // hours or days moves a log's whole seconds onto whole seconds.
    double seconds() const { return m_seconds; }
    bool none() const { return m_value == 0 && m_seconds == 0; }

    // A value, time (days) or chart key of the line as the chart shows it.
    double shownValue(double v) const { return v + m_value; }
    double shownTime(double days) const { return days + m_days; }
    double shownKey(double key) const { return key + m_seconds; }
    Sample shown(const Sample &s) const { return {shownTime(s.idopont), shownValue(s.avalue)}; }
    SampleOverview::Point shown(const SampleOverview::Point &p) const
    {
        return {shownKey(p.key), shownValue(p.value)};
    }
    // Values gathered from the line's own, as shown.
    ShownValues shown(ShownValues values) const;
    SpanFigures shown(SpanFigures figures) const;

    // What the chart shows, in the line's own times.
    double ownTime(double shownDays) const { return shownDays - m_days; }
    double ownKey(double shownKey) const { return shownKey - m_seconds; }
    KeySpan own(const KeySpan &view) const { return {ownKey(view.lower), ownKey(view.upper)}; }
    // The same pixel columns, their keys the line's own: the pixel of an own
    // key is that of its shown key.
    SampleOverview::Columns own(SampleOverview::Columns columns) const;

private:
    double m_value = 0, m_days = 0, m_seconds = 0;
};

class LineData;

// A line as a chart draws it.
struct ShiftedLine {
    const LineData *line = nullptr;
    LineShift shift;
};
// The figures of each line's rows drawn within [fromKey, toKey] of the
// chart, values as drawn (see spanFigures); the rows of a line named twice
// with the same time offset (an emphasised line and its companion) are
// figured once.
std::vector<SpanFigures> shownFigures(const std::vector<ShiftedLine> &lines, double fromKey,
                                      double toKey);

} // namespace vantrel
