#include "LineFigures.h"
#include <algorithm>

namespace vantrel {

namespace {

using Entry = SampleOverview::Entry;

// The part of a file in [lo, hi] from its fine level and, where an end of
// the span cuts an entry, from the file's records around that end. Entries
// are split by keys: the entries taken whole begin and end where the keys
// step up between two entries, so that the rows before (or after) them are
// exactly those with smaller (or larger) keys. False when the file cannot be
// read so.
bool addFromFine(const QString &path, const FileSummary &s, const std::vector<Entry> &fine,
                 double lo, double hi, SpanFigures &into)
{
    const std::size_t n = fine.size();
    for (std::size_t k = 1; k < n; ++k)
        if (fine[k].firstKey < fine[k - 1].lastKey)
            return false; // not in time order: keys do not tell the entries apart
    const auto strict = [&](std::size_t k) { return fine[k - 1].lastKey < fine[k].firstKey; };
    // Entries [first, last) are taken whole.
    std::size_t first =
        std::size_t(std::partition_point(fine.begin(), fine.end(),
                                         [lo](const Entry &e) { return e.firstKey < lo; })
                    - fine.begin());
    while (first > 0 && first < n && !strict(first))
        ++first;
    std::size_t last =
        std::size_t(std::partition_point(fine.begin(), fine.end(),
                                         [hi](const Entry &e) { return e.lastKey <= hi; })
                    - fine.begin());
    while (last > 0 && last < n && !strict(last))
        --last;
    SpanFigures part;
    const auto rows = [&](double from, double to, auto keep) {
        const qint64 read = rowsBetween(path, s, from, to, [&](double key, double value) {
            if (keep(key))
                part.add(value);
        });
        part.rowsRead += std::size_t(std::max<qint64>(read, 0));
        return read >= 0;
    };
    const auto any = [](double) { return true; };
    if (first >= last) {
        if (!rows(lo, hi, any))
            return false;
    } else {
        for (std::size_t k = first; k < last; ++k)
            part.add(fine[k].count, fine[k].sum, fine[k].lo, fine[k].hi);
        const double begin = fine[first].firstKey, end = fine[last - 1].lastKey;
        if (first > 0 && fine[first - 1].lastKey >= lo
            && !rows(lo, begin, [begin](double key) { return key < begin; }))
            return false;
        if (last < n && fine[last].firstKey <= hi
            && !rows(end, hi, [end](double key) { return key > end; }))
            return false;
    }
    into.add(part);
    return true;
}

// The part of a file an end of the span cuts.
void addCutFile(const LineData &line, const LineData::File &file, double lo, double hi,
                SpanFigures &into)
{
    if (file.held) {
        file.held->overview.addSpan(file.held->table, lo, hi, into);
        return;
    }
    RowSource *source = line.source();
    if (!source)
        return;
    const FileSummary &s = *file.summary;
    const auto fromRows = [&](const std::shared_ptr<const DecodedFile> &rows) {
        if (!rows || rows->table.size() != s.rows)
            return false;
        rows->overview.addSpan(rows->table, lo, hi, into);
        return true;
    };
    if (fromRows(source->atHand(file.path, s)))
        return;
    if (s.recordsAscending)
        if (const auto fine = source->fine(file.path, s);
            fine && fine->size() == s.fineCount && addFromFine(file.path, s, *fine, lo, hi, into))
            return;
    // What cannot be read at all stays out; the source tells why.
    fromRows(source->rows(file.path, s));
}

} // namespace

SpanFigures spanFigures(const LineData &line, double fromKey, double toKey)
{
    SpanFigures figures;
    if (!(fromKey <= toKey))
        return figures;
    for (const LineData::File &file : line.files()) {
        const FileSummary &s = *file.summary;
        if (s.empty() || s.whole.lastKey < fromKey || s.whole.firstKey > toKey)
            continue;
        if (fromKey <= s.whole.firstKey && s.whole.lastKey <= toKey)
            figures.add(s.whole.count, s.whole.sum, s.whole.lo, s.whole.hi);
        else
            addCutFile(line, file, fromKey, toKey, figures);
    }
    return figures;
}

std::vector<SpanFigures> spanFigures(const std::vector<const LineData *> &lines, double fromKey,
                                     double toKey)
{
    std::vector<SpanFigures> figures(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto end = lines.begin() + std::ptrdiff_t(i);
        const auto before = std::find(lines.begin(), end, lines[i]);
        figures[i] = before != end ? figures[std::size_t(before - lines.begin())]
                                   : spanFigures(*lines[i], fromKey, toKey);
    }
    return figures;
}

} // namespace vantrel
