#pragma once
#include "history/LineData.h"
#include "history/SummaryStore.h"
#include "import/LogReader.h"
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

namespace vantrel {

// Loads chart lines from the summaries of their log files and keeps those
// of the chart drawn last. A file is read only when neither the lines kept
// nor the summary store know it with its present stamp; what is read is
// summarised, stored, and its rows let go, so memory holds summaries, not
// rows. Only one chart's lines are kept: lines no longer asked for are let
// go before anything is read.
class LineCache {
public:
    struct Line {
        std::shared_ptr<LineData> data;
        LoadSpan span; // of the samples read
    };
    // Without a store nothing is kept between runs.
    explicit LineCache(std::shared_ptr<SummaryStore> store = std::make_shared<SummaryStore>());

    // One line per folder, in the order given; a folder named twice is read
    // once. `check` lists the folders and asks every file's stamp; without
    // it the lines kept are taken as they are (a redraw after an edit of the
    // window), and only folders not kept are looked at. Reads on up to
    // `threads` threads (0 = one per core); filesTotal is set to the number
    // of files to read once that is known, and filesDone counts those read.
    std::vector<Line> load(const QStringList &folders, int threads, bool check = true,
                           std::atomic<int> *filesDone = nullptr,
                           std::atomic<int> *filesTotal = nullptr);
    void clear() { m_kept.clear(); }
    // Where the lines read rows from; its reporter tells of unreadable files.
    const std::shared_ptr<RowSource> &rows() const { return m_rows; }
    SummaryStore *store() const { return m_store.get(); }

private:
    struct Kept {
        QString folder;
        std::vector<LineData::File> files;
        std::vector<char> partial; // a file not read whole, or changed while read: read again
        Line line;
    };
    void look(Kept &k, const Kept *was) const;
    // Reads one of the line's files and summarises it, storing the summary
    // when the file was read whole and unchanged.
    void summarise(Kept &k, std::size_t file) const;

    std::shared_ptr<SummaryStore> m_store;
    std::shared_ptr<RowSource> m_rows;
    std::vector<Kept> m_kept;
};

} // namespace vantrel
