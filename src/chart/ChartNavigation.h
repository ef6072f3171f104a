#pragma once
#include "chart/ChartLogic.h"
#include "history/SampleOverview.h"
#include <QString>
#include <optional>
#include <vector>

namespace vantrel {

// A span of the chart's keys: seconds of the logs' own time.
struct KeySpan {
    double lower = 0;
    double upper = 0;
    double size() const { return upper - lower; }
    bool operator==(const KeySpan &) const = default;
};

// What a chart shows: a time span, and the value ranges a rectangle zoom of
// both axes chose. Without them the value axes follow the view: automatic
// ones fit what is shown, fixed ones keep the chart's range.
struct ChartViewState {
    KeySpan keys;
    std::optional<ValueRange> left, right; // both or neither
    bool valuesZoomed() const { return left.has_value(); }
    bool operator==(const ChartViewState &o) const;
};

// How a line goes from one point to the next, which decides the values it
// shows where it enters and leaves a view.
enum class LineShape {
    Line,           // straight from point to point
    Stairs,         // each value holds until the next point
    InvertedStairs, // each value holds back to the previous point
    Points,         // no line between the points (bars)
};

// The lowest and highest of some values.
struct ShownValues {
    bool found = false;
    double lowest = 0;
    double highest = 0;
    void add(double value);
    void merge(const ShownValues &other);
};

// The values a line shows within a view, from the points that draw it (see
// SampleOverview::visiblePoints: in time order, the last before the view
// first and the first after it last; a value that is not finite breaks the
// line): the points inside, and where the line crosses an edge of the view,
// the value it has there.
ShownValues shownValues(const std::vector<SampleOverview::Point> &points, const KeySpan &view,
                        LineShape shape);

// The range an automatic axis takes for what it shows: a margin of
// kFitMargin of the values' spread above and below; a single value gets
// that share of itself (1 for 0) on either side.
constexpr double kFitMargin = 0.05;
ValueRange fittedRange(const ShownValues &shown);

// One value axis as the fit sees it: its fixed range (the chart's, or a
// rectangle zoom's) if any, the values its shown lines show in the view, and
// the values they hold over all their samples, which count when none is in
// view.
struct AxisValues {
    std::optional<ValueRange> fixed;
    ShownValues inView;
    ShownValues overall;
};
// The ranges of the two value axes; none where an axis has neither a fixed
// range nor a value to fit. When no line uses the right axis it shows the
// left axis' range.
struct FittedAxes {
    std::optional<ValueRange> left, right;
};
FittedAxes fitValueAxes(const AxisValues &left, const AxisValues &right, bool rightMirrorsLeft);

// Zooming and panning the time. A view spans at least kMinViewSeconds and
// at most maxViewSeconds() of a chart whose full view spans `full`.
constexpr double kMinViewSeconds = 10;
double maxViewSeconds(const KeySpan &full);
// The view scaled by factor (below 1 zooms in) around key, which stays where
// it was in the view.
KeySpan zoomedAround(const KeySpan &view, double key, double factor, const KeySpan &full);
KeySpan pannedBy(const KeySpan &view, double seconds);
// The zoom factor of a turn of the wheel by `notches` (positive: away from
// the user, zooming in), and the share of the view one notch pans by.
double wheelZoomFactor(double notches);
constexpr double kWheelPanShare = 0.1;
// The zoom factor of one key press (+ zooms in by it, - out).
constexpr double kKeyZoomFactor = 0.5;

// The views a user stepped through since the chart was drawn, for stepping
// back one at a time; the full view is the bottom. Turns of the wheel that
// follow each other within mergeMs are one step.
class ViewHistory {
public:
    enum class Step { Zoom, WheelZoom, WheelPan, Pan, KeyZoom, FullView };
    qint64 mergeMs = 400;

    // A new drawing: nothing to step back to.
    void clear();
    // The user leaves `before` by a step taken at `atMs`.
    void record(const ChartViewState &before, Step step, qint64 atMs);
    // The view before the latest step, forgotten; none when there is none.
    std::optional<ChartViewState> back();
    int size() const { return int(m_views.size()); }

private:
    static constexpr std::size_t kKept = 1000;
    std::vector<ChartViewState> m_views;
    std::optional<Step> m_last; // the latest step, while it may merge
    qint64 m_lastMs = 0;
};

// The view's span in figures, as the chart tab writes dates
// ("2025.12.07. 10:00:00 – 2025.12.08. 10:00:00"), and the same span as a
// chart's StartTime and EndTime: whole seconds, the figures shown.
QString viewSpanText(const KeySpan &keys);
struct StoredWindow {
    double StartTime = 0;
    double EndTime = 0;
};
StoredWindow windowOfView(const KeySpan &keys);

} // namespace vantrel
