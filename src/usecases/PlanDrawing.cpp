/*
 * Builds what a chart drawing needs: the time window, one planned line per chart line with its
 * loaded samples, statistics rows and averaged copies. plan loads the stored lines' folders in one
 * LineCache call, maps the results back by position, then averages. PlanDrawing keeps the averaged
 * lines of its last plan, so the next plan reuses those with the same data and minutes.
 */
#include "PlanDrawing.h"
#include "history/LineAverages.h"
#include <algorithm>

namespace vantrel {

TimeWindow timeWindow(double startTime, double endTime, double now)
{
    // Times here are in days: three seconds is 3000 ms over the 86400000 ms of a day. The window
    // ends at now while now is before endTime, otherwise at endTime, pushed three seconds later in
    // both cases.
    constexpr double threeSeconds = 3000.0 / 86400000.0;
    return {startTime, (now >= endTime ? endTime : now) + threeSeconds};
}

bool shownByFlag(const ChartLineRecord &line)
{
    const bool lineKind = line.GStyle != 2 && line.GStyle != 3;
    return !(lineKind && line.Visible == -1);
}

std::vector<StatisticsRow> statisticsRows(const std::vector<PlannedLine> &lines)
{
    std::vector<StatisticsRow> rows;
    for (std::size_t p = 0; p < lines.size(); ++p) {
        const PlannedLine &l = lines[p];
        // Lines not loaded or with no samples get no row. row.line keeps the position in lines, so
        // the rows may skip positions.
        if (!l.data || l.data->empty())
            continue;
        const SampleStats &st = l.data->stats();
        StatisticsRow row;
        row.line = p;
        row.figures = st.count > 0;
        if (row.figures) {
            row.maximum = st.maximum;
            row.mean = st.mean;
            row.minimum = st.minimum;
        }
        row.valueId = l.record.ValueID;
        // An emphasized line gives two rows sharing its figures and value id. First comes the
        // companion in kEmphasisColor with no name, then the line itself with its own colour and
        // its name cut to 30 characters.
        if (l.record.EmphaSized != 0) { // the companion precedes its line
            row.color = kEmphasisColor;
            rows.push_back(row);
        }
        row.name = l.record.ValueName.left(30);
        row.color = l.record.Color;
        rows.push_back(row);
    }
    return rows;
}

DrawingPlan PlanDrawing::plan(const ChartDefinition &chart,
                              const std::vector<ChartLineRecord> &lines, const Options &options)
{
    DrawingPlan plan;
    plan.chart = chart;
    plan.window = timeWindow(chart.StartTime, chart.EndTime, options.now);
    QStringList folders;
    std::vector<std::size_t> lineOf; // the line each folder read belongs to
    plan.lines.reserve(lines.size());
    for (std::size_t p = 0; p < lines.size(); ++p) {
        plan.lines.push_back({lines[p], nullptr, shownByFlag(lines[p]), nullptr});
        if (lines[p].stored) {
            folders << lines[p].Directory;
            lineOf.push_back(p);
        }
    }
    // The result is read in the order of folders, so loaded[i] belongs to plan line lineOf[i];
    // lines not stored keep null data.
    const std::vector<LineCache::Line> loaded = m_cache.load(
        folders, options.threads, options.check, options.filesDone, options.filesTotal);
    for (std::size_t i = 0; i < lineOf.size(); ++i) {
        plan.lines[lineOf[i]].data = loaded[i].data;
        plan.span.merge(loaded[i].span);
    }
    plan.statistics = statisticsRows(plan.lines);
    average(plan, options.threads);
    return plan;
}

void PlanDrawing::average(DrawingPlan &plan, int threads)
{
    std::vector<Averaged> now;
    for (PlannedLine &l : plan.lines) {
        l.averaged.reset();
        const int minutes = averagingMinutes(l.record.Average);
        // Lines without data, or with an averaging of 0 minutes, keep a null averaged line.
        if (!l.data || minutes == 0)
            continue;
        const auto same = [&](const Averaged &a) {
            return a.from == l.data && a.minutes == minutes;
        };
        // Looks first among the lines already averaged in this call, then among the last plan's,
        // and computes a new line only when neither has the same data and minutes.
        auto kept = std::find_if(now.begin(), now.end(), same);
        if (kept == now.end()) {
            kept = std::find_if(m_averaged.begin(), m_averaged.end(), same);
            now.push_back(kept != m_averaged.end()
                              ? *kept
                              : Averaged{l.data, minutes, averagedLine(*l.data, minutes, threads)});
            kept = now.end() - 1;
        }
        l.averaged = kept->line;
    }
    // Only the averaged lines this plan uses are kept, so the cache never holds more than one
    // plan's.
    m_averaged = std::move(now);
}

} // namespace vantrel
