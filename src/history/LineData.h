#pragma once
#include "FileSummary.h"
#include "SummaryStore.h"
#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vantrel {

// Which row a line shows at a time: the nearest one (a plain line), the
// last one at or before it (a stair line holds each value until the next
// sample), or the first one at or after it (an inverted stair).
enum class Pick { Nearest, Previous, Next };

// The row of a table that a line shows at time t (days), found by binary
// search; none outside the table's span. Rows ascend in time but for the
// gap fillers, each of which follows the later sample it precedes by one
// second, so the search looks at the rows around the place it finds.
std::optional<Sample> sampleAt(const SampleTable &table, double t, Pick pick);

// Where the rows of log files come from when a view, a lookup or an export
// needs them: read from the files on demand and kept, with the fine levels
// of their overviews, in bounded caches shared by the lines of a chart. A
// file that can no longer be read is none; its reason is reported once.
// Safe to call from several threads at once.
class RowSource {
public:
    using Entry = FileSummary::Entry;
    static constexpr std::size_t kRowBytes = std::size_t(160) << 20;
    static constexpr std::size_t kFineBytes = std::size_t(48) << 20;

    explicit RowSource(std::shared_ptr<SummaryStore> store = {});
    SummaryStore *store() const { return m_store.get(); }
    void setReporter(std::function<void(const QString &)> reporter);

    // The file's rows: read anew when not at hand; null when the file could
    // not be read at all.
    std::shared_ptr<const DecodedFile> rows(const QString &path, const FileSummary &s);
    // The file's rows when they are at hand, else none; reads nothing.
    std::shared_ptr<const DecodedFile> atHand(const QString &path, const FileSummary &s);
    // The fine level of the file's overview: from the store, else from its rows.
    std::shared_ptr<const std::vector<Entry>> fine(const QString &path, const FileSummary &s);
    // The file's minute table: from the store, else from its rows; none when
    // the file can no longer be read as summarised.
    std::optional<std::vector<MinuteEntry>> minutes(const QString &path, const FileSummary &s);

private:
    struct Kept {
        FileStamp stamp;
        std::shared_ptr<const void> data;
        std::size_t bytes = 0;
    };
    struct Cache {
        using Items = std::list<std::pair<QString, Kept>>;
        Items items; // most recently used first
        QHash<QString, Items::iterator> index;
        std::size_t bytes = 0, limit = 0;
        std::shared_ptr<const void> find(const QString &path, const FileStamp &stamp);
        void put(const QString &path, Kept kept);
    };
    void report(const QString &message);

    std::shared_ptr<SummaryStore> m_store;
    mutable std::mutex m_mutex;
    Cache m_rows, m_fine;
    std::function<void(const QString &)> m_reporter;
    std::set<QString> m_reported;
};

// A chart line's samples: the log files of its folder, each as its summary,
// in the order the reader reads them (the table order of the line's rows).
// Statistics, span and a view's points come from the summaries; rows are
// read only for the files a close view, a lookup or an export reaches.
// Shared by the line's series and never changed once made, but for the
// points of the view drawn last. Not to be used from two threads at once.
class LineData {
public:
    using Entry = SampleOverview::Entry;
    using Point = SampleOverview::Point;
    using Columns = SampleOverview::Columns;
    struct File {
        QString path;
        std::shared_ptr<const FileSummary> summary; // without its fine level
        std::shared_ptr<const DecodedFile> held;    // rows kept in memory, or none
    };

    LineData(std::vector<File> files, std::shared_ptr<RowSource> source);

    const std::vector<File> &files() const { return m_files; }
    // Where the rows of files not held come from; none for a line held whole.
    RowSource *source() const { return m_source.get(); }
    std::uint64_t rows() const { return m_rows; }
    bool empty() const { return m_rows == 0; }
    const SampleStats &stats() const { return m_stats; }
    const LoadSpan &span() const { return m_span; }
    // The chart keys of the first and last row with a finite value; false
    // when there is none.
    bool keyRange(double &lower, double &upper) const;

    // The points that draw the view (see SampleOverview::visiblePoints),
    // kept from the last call. Entries narrower than a pixel column are
    // drawn as they are, so rows are read only where a bucket of rows is
    // wider than a pixel. inView tells roughly how many rows lie in the view.
    const std::vector<Point> &viewPoints(const Columns &columns, std::size_t &inView) const;
    // The row shown at time t (days), as sampleAt() finds it in a table of
    // every row.
    std::optional<Sample> sampleAt(double t, Pick pick) const;
    // Hands over, file after file in table order, the rows of every file
    // that may hold keys in [fromKey, toKey]; false and why when a file
    // could not be read.
    bool forEachFile(double fromKey, double toKey,
                     const std::function<void(const SampleTable &)> &f,
                     QString *why = nullptr) const;

private:
    class View;
    void orderFiles();
    // The rows of files merged as they follow in table order; the file's
    // own when only one.
    std::shared_ptr<const DecodedFile> rowsOf(std::vector<std::size_t> files) const;
    std::shared_ptr<const DecodedFile> fileRows(std::size_t i) const;
    // The files in time order whose rows may reach `key` or beyond, from
    // the first one (a position in m_byTime).
    std::size_t firstReaching(double key) const;
    const FileSummary &summaryAt(std::size_t p) const { return *m_files[m_byTime[p]].summary; }

    std::vector<File> m_files;
    std::shared_ptr<RowSource> m_source;
    std::vector<std::size_t> m_byTime; // positions of the files with rows, by their first key
    std::vector<double> m_reach;       // the latest last key of the files up to each in m_byTime
    double m_firstTime = 0, m_lastTime = 0; // the span a look-up answers in (days)
    std::uint64_t m_rows = 0;
    SampleStats m_stats;
    LoadSpan m_span;
    bool m_anyFinite = false;
    double m_firstFinite = 0, m_lastFinite = 0;

    mutable Columns m_viewColumns;
    mutable std::vector<Point> m_viewPoints;
    mutable std::size_t m_inView = 0;
    mutable bool m_viewKept = false;
};

// A line of rows held in memory (one table), with its statistics and
// overview; safe on any thread.
std::shared_ptr<LineData> prepareLine(SampleTable table);

} // namespace vantrel
