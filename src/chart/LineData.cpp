/*
 * Remembers a line's visible points for the view columns asked last, and builds a shared LineData
 * by moving a table and an overview into it, then finishing the statistics from the overview.
 */
#include "LineData.h"

namespace vantrel {

const std::vector<SampleOverview::Point> &
LineData::viewPoints(const SampleOverview::Columns &columns, std::size_t &inView) const
{
    // The points are recomputed only on the first call or when the columns differ from the
    // previous call. Otherwise the stored points and in-view count are returned as they are.
    if (!m_viewKept || !(m_viewColumns == columns)) {
        m_inView = overview.visiblePoints(table, columns, m_viewPoints);
        m_viewColumns = columns;
        m_viewKept = true;
    }
    inView = m_inView;
    return m_viewPoints;
}

std::shared_ptr<LineData> prepareLine(SampleTable table)
{
    SampleOverview overview;
    // Feeds the overview the whole table, rows 0 to size, before delegating to the two-argument
    // overload.
    overview.add(table, 0, table.size());
    return prepareLine(std::move(table), std::move(overview));
}

std::shared_ptr<LineData> prepareLine(SampleTable table, SampleOverview overview)
{
    auto line = std::make_shared<LineData>();
    line->table = std::move(table); // the rows keep their places
    line->overview = std::move(overview);
    // finish runs only after both members have been moved in, so it works on the table the line
    // keeps.
    line->stats = line->overview.finish(line->table);
    return line;
}

} // namespace vantrel
