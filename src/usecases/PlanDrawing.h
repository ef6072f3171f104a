#pragma once
#include "db/DateTime.h"
#include "history/LineCache.h"
#include "records/ChartDefinition.h"
#include "records/ChartLineRecord.h"
#include <atomic>
#include <memory>
#include <vector>

namespace vantrel {

// The colour (COLORREF) of an emphasised line's companion band, and so of
// its row in the statistics.
constexpr qint64 kEmphasisColor = 65408;

// The bottom axis window (days): from the stored start to 3 s after the
// stored end, or 3 s after now when the end lies in the future.
struct TimeWindow {
    double from;
    double to;
};
TimeWindow timeWindow(double startTime, double endTime, double now);

// Whether a line is shown by its Visible flag: -1 hides a line of the line
// kinds (line and area); bars and pies are shown whatever it holds.
bool shownByFlag(const ChartLineRecord &line);

// A record of the statistics panel: a line's figures over all its samples
// (not only those in the window), hidden lines too.
struct StatisticsRow {
    std::size_t line = 0; // the position of its line in the plan
    QString name;         // the line's ValueName cut to 30 characters; empty for a companion
    bool figures = false; // false when no sample is a finite number: the figures stay empty
    double maximum = 0;
    double mean = 0;
    double minimum = 0;
    qint64 color = 0; // COLORREF
    int valueId = 0;  // the line's ValueID
};

// A line as it is to be drawn.
struct PlannedLine {
    ChartLineRecord record;
    std::shared_ptr<LineData> data; // its samples; none for a line without an id
    bool shown = true;              // by its Visible flag
    // The means of its clock intervals when the line is averaged.
    std::shared_ptr<LineData> averaged;
    // What its series draws, reads out and exports.
    const std::shared_ptr<LineData> &drawn() const { return averaged ? averaged : data; }
};

// What a drawing of a chart shows apart from pixels.
struct DrawingPlan {
    ChartDefinition chart;
    std::vector<PlannedLine> lines; // every line asked for, in that order
    LoadSpan span;                  // of the samples loaded: the window a start button stores
    TimeWindow window{0, 0};        // of the chart's stored start and end
    // One record per line with samples, in line order; an emphasised line
    // has its companion's record first: nameless, in the companion's colour.
    std::vector<StatisticsRow> statistics;
};

// The statistics records of lines with their data, by the panel's rules.
std::vector<StatisticsRow> statisticsRows(const std::vector<PlannedLine> &lines);

// Plans the drawing of a chart: reads every line's folder of logs (a line
// without an id is not read) through the cache of the lines drawn last,
// and works out the loaded span, the statistics and which lines are shown.
class PlanDrawing {
public:
    struct Options {
        double now = nowDays();                 // the window's "now"
        int threads = 0;                        // reading threads; 0 = one per core
        bool check = true;                      // ask every file's stamp (see LineCache::load)
        std::atomic<int> *filesDone = nullptr;  // counts the files read
        std::atomic<int> *filesTotal = nullptr; // set to the number of files to read
    };

    explicit PlanDrawing(std::shared_ptr<SummaryStore> store = std::make_shared<SummaryStore>())
        : m_cache(std::move(store))
    {
    }

    // Throws what reading the folders throws.
    DrawingPlan plan(const ChartDefinition &chart, const std::vector<ChartLineRecord> &lines,
                     const Options &options);
    LineCache &cache() { return m_cache; }

private:
    // An averaged line of the last plan: kept while its samples are.
    struct Averaged {
        std::shared_ptr<LineData> from;
        int minutes = 0;
        std::shared_ptr<LineData> line;
    };
    void average(DrawingPlan &plan, int threads);

    LineCache m_cache;
    std::vector<Averaged> m_averaged;
};

} // namespace vantrel
