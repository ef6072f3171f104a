#pragma once
#include "ChartLogic.h"
#include "history/SampleOverview.h"
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace vantrel {

// A chart line's samples as the chart holds them: the sample table in append
// order, its statistics and its overview. Shared by the line's series and
// never changed once built, but for the points of the view drawn last.
struct LineData {
    SampleTable table;
    SampleStats stats;
    SampleOverview overview;

    // The points of a view (see SampleOverview::visiblePoints), kept from
    // the last call: a repaint of the same view, by the line's other series
    // or after a redraw that read no file, walks the overview no more. Not
    // to be called from two threads at once.
    const std::vector<SampleOverview::Point> &viewPoints(const SampleOverview::Columns &columns,
                                                         std::size_t &inView) const;

private:
    mutable SampleOverview::Columns m_viewColumns;
    mutable std::vector<SampleOverview::Point> m_viewPoints;
    mutable std::size_t m_inView = 0;
    mutable bool m_viewKept = false;
};

// Builds the statistics and the overview in one pass over the table, or
// finishes an overview that was fed the table's rows as they were read;
// safe on any thread.
std::shared_ptr<LineData> prepareLine(SampleTable table);
std::shared_ptr<LineData> prepareLine(SampleTable table, SampleOverview overview);

} // namespace vantrel
