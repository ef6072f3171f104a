#include "ChartSamples.h"
#include "ChartLogic.h"
#include "base/SaveFile.h"
#include "usecases/PlanDrawing.h"
#include <QIODevice>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vantrel {

QString csvField(const QString &text, char separator)
{
    const auto special = [separator](QChar c) {
        return c == QLatin1Char(separator) || c == QLatin1Char('"') || c == QLatin1Char('\r')
               || c == QLatin1Char('\n');
    };
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CsvFormat regionalFormat(const QLocale &locale)
{
    const QString mark = locale.decimalPoint();
    if (mark == QLatin1String(","))
        return {';', ','};
    return {',', mark.size() == 1 && mark.at(0).unicode() < 128 ? char(mark.at(0).unicode()) : '.'};
}

namespace {

// Keys made of days round a little differently from the summaries' own:
// files this close to a range are read, their rows then taken by their keys.
constexpr double kKeySlack = 1e-3;
constexpr std::size_t kPiece = 4096; // points handed over at once

// The rows of a table within [fromKey, toKey) to the sink, a piece at a time.
bool handOver(const SampleTable &table, double fromKey, double toKey, const PointSink &sink,
              std::vector<ExportPoint> &piece)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double t = table.time(i);
        const double key = chartKey(t);
        if (key < fromKey || key >= toKey)
            continue;
        piece.push_back({t, table.value(i), kindAt(table, i)});
        if (piece.size() == kPiece) {
            if (!sink(piece.data(), piece.size()))
                return false;
            piece.clear();
        }
    }
    return true;
}

} // namespace

LinePoints loggedPoints(std::shared_ptr<const LineData> line)
{
    // The file read last is kept: a range that ends inside it (the wide
    // layout goes a day at a time) finds it at hand for the next range.
    struct Kept {
        const LineData::File *file = nullptr;
        DecodedFile rows;
    };
    auto kept = std::make_shared<Kept>();
    return [line = std::move(line), kept](double fromKey, double toKey, const PointSink &sink,
                                          QString *why) {
        std::vector<ExportPoint> piece;
        piece.reserve(kPiece);
        for (const LineData::File &file : line->files()) {
            const FileSummary &s = *file.summary;
            if (s.empty() || s.whole.firstKey >= toKey + kKeySlack
                || s.whole.lastKey < fromKey - kKeySlack)
                continue;
            const SampleTable *table = file.held ? &file.held->table : nullptr;
            QString failure;
            if (!table && kept->file != &file) {
                kept->file = nullptr;
                if (!kept->rows.read(file.path, s.stamp) && kept->rows.table.empty()) {
                    if (why)
                        *why = kept->rows.failure;
                    return false;
                }
                failure = kept->rows.failure;
                if (failure.isEmpty())
                    kept->file = &file;
            }
            if (!table)
                table = &kept->rows.table;
            if (!handOver(*table, fromKey, toKey, sink, piece))
                return true;
            if (!failure.isEmpty()) {
                if (why)
                    *why = failure;
                return false;
            }
        }
        return piece.empty() || sink(piece.data(), piece.size());
    };
}

namespace {

LinePoints shiftedPoints(LinePoints logged, LineShift shift)
{
    return [logged = std::move(logged), shift](double fromKey, double toKey, const PointSink &sink,
                                               QString *why) {
        std::vector<ExportPoint> moved;
        const auto move = [&](const ExportPoint *points, std::size_t count) {
            moved.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                moved[i] = {shift.shownTime(points[i].idopont), shift.shownValue(points[i].avalue),
                            shift.value() == 0 ? points[i].kind : ValueKind::Double};
            return sink(moved.data(), count);
        };
        return logged(shift.ownKey(fromKey), shift.ownKey(toKey), move, why);
    };
}

} // namespace

CsvLine csvLine(const QString &name, std::shared_ptr<const LineData> data, LineShift shift)
{
    LinePoints points = data ? loggedPoints(data) : LinePoints();
    if (points && !shift.none())
        points = shiftedPoints(std::move(points), shift);
    return {name, std::move(data), shift, std::move(points)};
}

namespace {

// Collects the text in 64 KiB pieces and writes each out; between them it
// tells the progress and asks whether to go on.
class CsvBuffer {
public:
    // room: the most a row may take.
    CsvBuffer(QIODevice &out, const CsvControl *control, std::size_t room)
        : m_out(out), m_control(control), m_buf(std::max(std::size_t(1) << 16, 2 * room))
    {
    }
    bool stopped() const { return !m_ok || m_cancelled; }
    bool cancelled() const { return m_cancelled; }
    bool writeFailed() const { return !m_ok; }
    // Room for n more bytes (at most a piece): where to write them.
    char *room(std::size_t n)
    {
        if (m_used + n > m_buf.size())
            flush();
        return m_buf.data() + m_used;
    }
    void wrote(char *end) { m_used = std::size_t(end - m_buf.data()); }
    void put(const QByteArray &bytes)
    {
        if (std::size_t(bytes.size()) > m_buf.size()) {
            flush();
            m_ok = m_ok && m_out.write(bytes) == bytes.size();
            return;
        }
        char *p = room(std::size_t(bytes.size()));
        wrote(std::copy(bytes.begin(), bytes.end(), p));
    }
    void counted(std::uint64_t points) { m_points += points; }
    void flush()
    {
        m_ok = m_ok && m_out.write(m_buf.data(), qint64(m_used)) == qint64(m_used);
        m_used = 0;
        if (!m_control)
            return;
        if (m_control->progress)
            m_control->progress(m_points);
        if (m_control->cancelled && m_control->cancelled())
            m_cancelled = true;
    }

private:
    QIODevice &m_out;
    const CsvControl *m_control;
    std::vector<char> m_buf;
    std::size_t m_used = 0;
    std::uint64_t m_points = 0;
    bool m_ok = true;
    bool m_cancelled = false;
};

// The end of a half-open range that holds the closed range's end.
double pastEnd(double toKey)
{
    return std::nextafter(toKey, std::numeric_limits<double>::infinity());
}

bool writeLong(CsvBuffer &buf, const CsvJob &job, QString *why)
{
    const char sep = job.format.separator, mark = job.format.decimal;
    buf.put(QByteArray("Grafikon") + sep + "idopont" + sep + "avalue\n");
    for (const CsvLine &line : job.lines) {
        if (!line.points)
            continue;
        const QByteArray name = csvField(line.name, sep).toUtf8() + sep;
        const auto sink = [&](const ExportPoint *points, std::size_t count) {
            for (std::size_t i = 0; i < count && !buf.stopped(); ++i) {
                char *p = buf.room(std::size_t(name.size()) + kMaxRowText);
                p = std::copy(name.begin(), name.end(), p);
                p = formatTimeText(points[i].idopont, mark, p);
                *p++ = sep;
                p = formatValueText(points[i].avalue, points[i].kind, mark, p);
                *p++ = '\n';
                buf.wrote(p);
            }
            buf.counted(count);
            return !buf.stopped();
        };
        if (!line.points(job.fromKey, pastEnd(job.toKey), sink, why))
            return false;
        if (buf.stopped())
            break;
    }
    return true;
}

// The keys the job's lines' files span, within the job's range; false when
// there are none.
bool spannedKeys(const CsvJob &job, double &lower, double &upper)
{
    lower = std::numeric_limits<double>::infinity();
    upper = -lower;
    for (const CsvLine &line : job.lines)
        if (line.data)
            for (const LineData::File &file : line.data->files())
                if (!file.summary->empty()) {
                    lower = std::min(lower, line.shift.shownKey(file.summary->whole.firstKey));
                    upper = std::max(upper, line.shift.shownKey(file.summary->whole.lastKey));
                }
    lower = std::max(lower - 1, job.fromKey);
    upper = std::min(upper + 1, job.toKey);
    return lower <= upper;
}

// One row per time of a day's points of every line (each sorted by time).
void writeWideRows(CsvBuffer &buf, const CsvJob &job,
                   const std::vector<std::vector<ExportPoint>> &points)
{
    const char sep = job.format.separator, mark = job.format.decimal;
    std::vector<std::size_t> next(points.size(), 0);
    const std::size_t rowRoom = kMaxRowText + points.size() * 34; // a value takes at most 33
    std::uint64_t written = 0;
    while (!buf.stopped()) {
        double t = std::numeric_limits<double>::infinity();
        for (std::size_t l = 0; l < points.size(); ++l)
            if (next[l] < points[l].size())
                t = std::min(t, points[l][next[l]].idopont);
        if (std::isinf(t))
            break;
        char *p = formatTimeText(t, mark, buf.room(rowRoom));
        for (std::size_t l = 0; l < points.size(); ++l) {
            *p++ = sep;
            if (next[l] < points[l].size() && points[l][next[l]].idopont == t) {
                const ExportPoint &point = points[l][next[l]++];
                p = formatValueText(point.avalue, point.kind, mark, p);
                ++written;
            }
        }
        *p++ = '\n';
        buf.wrote(p);
    }
    buf.counted(written);
}

bool writeWide(CsvBuffer &buf, const CsvJob &job, QString *why)
{
    const char sep = job.format.separator;
    QByteArray header("idopont");
    for (const CsvLine &line : job.lines)
        header += sep + csvField(line.name, sep).toUtf8();
    buf.put(header + '\n');
    double lower, upper;
    if (!spannedKeys(job, lower, upper))
        return true;
    // A day at a time, from the half second before a midnight: rows a
    // second apart are never near a border, so each day's file is read once.
    constexpr double kDay = 86400;
    const auto orderByTime = [](const ExportPoint &a, const ExportPoint &b) {
        return a.idopont < b.idopont;
    };
    std::vector<std::vector<ExportPoint>> points(std::size_t(job.lines.size()));
    for (double day = std::floor((lower + 0.5) / kDay) * kDay - 0.5; day <= upper && !buf.stopped();
         day += kDay) {
        const double from = std::max(day, lower), to = std::min(day + kDay, pastEnd(upper));
        for (qsizetype l = 0; l < job.lines.size(); ++l) {
            std::vector<ExportPoint> &taken = points[std::size_t(l)];
            taken.clear();
            const auto sink = [&taken, &buf](const ExportPoint *p, std::size_t count) {
                taken.insert(taken.end(), p, p + count);
                return !buf.cancelled();
            };
            if (job.lines[l].points && !job.lines[l].points(from, to, sink, why))
                return false;
            if (!std::is_sorted(taken.begin(), taken.end(), orderByTime))
                std::stable_sort(taken.begin(), taken.end(), orderByTime);
        }
        writeWideRows(buf, job, points);
    }
    return true;
}

} // namespace

bool writeChartCsv(QIODevice &out, const CsvJob &job, QString *why, const CsvControl *control,
                   bool *cancelled)
{
    CsvBuffer buf(out, control, kMaxRowText + std::size_t(job.lines.size()) * 34);
    QString failure;
    const bool read = job.layout == CsvLayout::Wide ? writeWide(buf, job, &failure)
                                                    : writeLong(buf, job, &failure);
    if (!buf.stopped())
        buf.flush();
    if (cancelled)
        *cancelled = buf.cancelled();
    if (why)
        *why = !read               ? failure
               : buf.writeFailed() ? out.errorString()
               : buf.cancelled()   ? QStringLiteral("cancelled")
                                   : QString();
    return read && !buf.stopped();
}

namespace {

// The rows of a file within [fromKey, toKey], by its share of its span.
double rowsWithin(const FileSummary &s, double fromKey, double toKey)
{
    if (s.empty() || s.whole.lastKey < fromKey || s.whole.firstKey > toKey)
        return 0;
    const double span = s.whole.lastKey - s.whole.firstKey;
    if (span <= 0)
        return double(s.rows);
    const double inside = std::min(toKey, s.whole.lastKey) - std::max(fromKey, s.whole.firstKey);
    return double(s.rows) * std::clamp(inside / span, 0.0, 1.0);
}

struct LineEstimate {
    double points = 0;
    double valueBytes = 0; // of all its values
};

LineEstimate estimateLine(const CsvLine &line, double fromKey, double toKey)
{
    LineEstimate e;
    if (!line.data)
        return e;
    for (const LineData::File &file : line.data->files()) {
        const FileSummary &s = *file.summary;
        const double rows = rowsWithin(s, line.shift.ownKey(fromKey), line.shift.ownKey(toKey));
        // An integer as wide as the larger of its ends; a float's shortest
        // text has up to nine digits, a point and a sign.
        const double widest = std::max(std::abs(s.lowest), std::abs(s.highest));
        const double width = s.isInt ? std::floor(std::log10(std::max(widest, 1.0))) + 2 : 10;
        e.points += rows;
        e.valueBytes += rows * width;
    }
    return e;
}

} // namespace

std::uint64_t estimatePoints(const CsvJob &job)
{
    double points = 0;
    for (const CsvLine &line : job.lines)
        points += estimateLine(line, job.fromKey, job.toKey).points;
    return std::uint64_t(std::llround(points));
}

std::uint64_t estimateBytes(const CsvJob &job)
{
    constexpr double kTime = 23, kEnds = 2; // the time's text; a separator and the line feed
    double bytes = 0, rows = 0;
    for (const CsvLine &line : job.lines) {
        const LineEstimate e = estimateLine(line, job.fromKey, job.toKey);
        if (job.layout == CsvLayout::Long)
            bytes += e.points * (double(csvField(line.name).toUtf8().size()) + 1 + kTime + kEnds)
                     + e.valueBytes;
        else
            bytes += e.points + e.valueBytes; // a separator and the value
        rows = std::max(rows, e.points);
    }
    if (job.layout == CsvLayout::Wide)
        bytes += rows * (kTime + 1); // lines logged at the same times share their rows
    return std::uint64_t(std::llround(bytes));
}

QList<CsvLine> shownLines(const DrawingPlan &plan)
{
    QList<CsvLine> lines;
    for (const PlannedLine &l : plan.lines)
        if (l.drawn() && l.shown)
            lines.append(csvLine(l.record.ValueName, l.drawn(),
                                 LineShift(l.record.Offset, l.record.TimeOffset)));
    return lines;
}

CsvJob planJob(const DrawingPlan &plan, bool wholeSpan)
{
    CsvJob job;
    job.lines = shownLines(plan);
    if (wholeSpan) {
        job.fromKey = -std::numeric_limits<double>::infinity();
        job.toKey = std::numeric_limits<double>::infinity();
    } else {
        // The bottom axis' range: its ends in its own unit, the lower first.
        const double from = chartKey(plan.window.from), to = chartKey(plan.window.to);
        job.fromKey = std::min(from, to);
        job.toKey = std::max(from, to);
    }
    return job;
}

QString saveCsv(const CsvJob &job, const QString &path)
{
    return saveFile(path, [&job](QIODevice &out) {
        QString why;
        return writeChartCsv(out, job, &why) ? QString() : why;
    });
}

} // namespace vantrel
