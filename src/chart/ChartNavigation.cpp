/*
 * Works out what a chart view shows and how the view moves. shownValues collects the values lines
 * show in a time span into ShownValues, and fitValueAxes turns them through fittedRange into axis
 * ranges. zoomedAround and pannedBy move the span within the size limits. ViewHistory keeps the
 * state before each step, merging quick wheel turns into one step.
 */
#include "ChartNavigation.h"
#include "db/DateTime.h"
#include "import/SampleTable.h"
#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

bool sameRange(const std::optional<ValueRange> &a, const std::optional<ValueRange> &b)
{
    // Two missing ranges are equal; one missing and one present are not.
    if (!a || !b)
        return !a && !b;
    return a->minimum == b->minimum && a->maximum == b->maximum;
}

// The value of a straight line from a to b at key.
double between(const SampleOverview::Point &a, const SampleOverview::Point &b, double key)
{
    // Equal keys would divide by zero; b's value is taken instead.
    if (b.key == a.key)
        return b.value;
    return a.value + (b.value - a.value) * (key - a.key) / (b.key - a.key);
}

} // namespace

bool ChartViewState::operator==(const ChartViewState &o) const
{
    return keys == o.keys && sameRange(left, o.left) && sameRange(right, o.right);
}

void ShownValues::add(double value)
{
    // Values that are not finite are skipped, so found stays false when no finite value comes.
    if (!std::isfinite(value))
        return;
    // The first value sets both ends.
    lowest = found ? std::min(lowest, value) : value;
    highest = found ? std::max(highest, value) : value;
    found = true;
}

void ShownValues::merge(const ShownValues &other)
{
    // An empty other changes nothing; its two ends are enough, since add keeps only the extremes.
    if (other.found) {
        add(other.lowest);
        add(other.highest);
    }
}

ShownValues shownValues(const std::vector<SampleOverview::Point> &points, const KeySpan &view,
                        LineShape shape)
{
    ShownValues shown;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SampleOverview::Point &b = points[i];
        if (b.key >= view.lower && b.key <= view.upper)
            shown.add(b.value);
        if (i == 0 || shape == LineShape::Points)
            continue;
        // The piece of line from the point before to this one, where it
        // lies in the view; its ends inside the view were taken above.
        const SampleOverview::Point &a = points[i - 1];
        if (!std::isfinite(a.value) || !std::isfinite(b.value) || a.key >= view.upper
            || b.key <= view.lower)
            continue;
        switch (shape) {
        case LineShape::Line:
            // A piece from key 5 to 15 in a view starting at 10 adds the line's value at 10,
            // halfway between its ends.
            if (a.key < view.lower)
                shown.add(between(a, b, view.lower));
            if (b.key > view.upper)
                shown.add(between(a, b, view.upper));
            break;
        // The earlier value holds across the piece, so it is shown even when its point lies before
        // the view.
        case LineShape::Stairs: shown.add(a.value); break;
        case LineShape::InvertedStairs: shown.add(b.value); break;
        case LineShape::Points: break;
        }
    }
    return shown;
}

ValueRange fittedRange(const ShownValues &shown)
{
    const double spread = shown.highest - shown.lowest;
    // Values 10 to 20 give a margin of 0.5 and the range 9.5 to 20.5; a single 4 gives 3.8 to 4.2;
    // a single 0 gives -1 to 1.
    const double margin = spread > 0          ? spread * kFitMargin
                          : shown.lowest != 0 ? std::abs(shown.lowest) * kFitMargin
                                              : 1.0;
    return {shown.lowest - margin, shown.highest + margin};
}

FittedAxes fitValueAxes(const AxisValues &left, const AxisValues &right, bool rightMirrorsLeft)
{
    const auto fit = [](const AxisValues &axis) -> std::optional<ValueRange> {
        // A fixed range wins; values in view come before those over all samples.
        if (axis.fixed)
            return axis.fixed;
        if (axis.inView.found)
            return fittedRange(axis.inView);
        if (axis.overall.found)
            return fittedRange(axis.overall);
        return std::nullopt;
    };
    FittedAxes fitted;
    fitted.left = fit(left);
    // The right axis copies the left one, including having no range.
    fitted.right = rightMirrorsLeft ? fitted.left : fit(right);
    return fitted;
}

double maxViewSeconds(const KeySpan &full)
{
    constexpr double kDaySeconds = 86400;
    // A full view of an hour gives 36000 s, which is raised to a day, 86400 s.
    return std::max(full.size() * 10, kDaySeconds);
}

KeySpan zoomedAround(const KeySpan &view, double key, double factor, const KeySpan &full)
{
    const double size = std::clamp(view.size() * factor, kMinViewSeconds, maxViewSeconds(full));
    // The view 0 to 100, key 25 and factor 0.5 give size 50 and share 0.25, so the new view is
    // 12.5 to 62.5. The key stays a quarter in, and an empty view zooms around its centre.
    const double share = view.size() > 0 ? (key - view.lower) / view.size() : 0.5;
    const double lower = key - share * size;
    return {lower, lower + size};
}

KeySpan pannedBy(const KeySpan &view, double seconds)
{
    return {view.lower + seconds, view.upper + seconds};
}

double wheelZoomFactor(double notches) { return std::pow(0.8, notches); }

void ViewHistory::clear()
{
    m_views.clear();
    m_last.reset();
}

void ViewHistory::record(const ChartViewState &before, Step step, qint64 atMs)
{
    const bool wheel = step == Step::WheelZoom || step == Step::WheelPan;
    // Only a wheel step of the same kind within mergeMs of the previous one merges. The time is
    // measured from that previous step, so a long steady turn stays one step that keeps its first
    // view.
    const bool merges = wheel && m_last == step && atMs - m_lastMs <= mergeMs;
    m_last = step;
    m_lastMs = atMs;
    if (merges)
        return;
    m_views.push_back(before);
    // Past kKept views, the oldest is forgotten.
    if (m_views.size() > kKept)
        m_views.erase(m_views.begin());
}

std::optional<ChartViewState> ViewHistory::back()
{
    // After stepping back, the next wheel turn starts a step of its own.
    m_last.reset();
    if (m_views.empty())
        return std::nullopt;
    ChartViewState view = m_views.back();
    m_views.pop_back();
    return view;
}

QString viewSpanText(const KeySpan &keys)
{
    const StoredWindow w = windowOfView(keys);
    const QString format = QStringLiteral("yyyy.MM.dd. HH:mm:ss");
    return formatDays(w.StartTime, format) + QStringLiteral(" – ") + formatDays(w.EndTime, format);
}

StoredWindow windowOfView(const KeySpan &keys)
{
    // Rounding to whole seconds first makes the stored window match the figures viewSpanText
    // shows.
    return {daysOfKey(std::round(keys.lower)), daysOfKey(std::round(keys.upper))};
}

} // namespace vantrel
