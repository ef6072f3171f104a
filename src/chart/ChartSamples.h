#pragma once
#include "chart/LineShift.h"
#include "history/LineData.h"
#include "import/CsvExport.h"
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QLocale;

namespace vantrel {

struct DrawingPlan;

// One exported value: its time (days since 1899-12-30, wall clock), the
// value and its type.
struct ExportPoint {
    double idopont;
    double avalue;
    ValueKind kind;
};

// Receives a line's points, a piece at a time; false when it takes no more.
using PointSink = std::function<bool(const ExportPoint *points, std::size_t count)>;
// Hands over a line's points with chart keys in [fromKey, toKey), in table
// order, to the sink until it takes no more; false, and why, when they
// could not all be had. Each
// line's points come through one such function: whatever changes a line's
// values or times on the chart changes them here too.
using LinePoints =
    std::function<bool(double fromKey, double toKey, const PointSink &sink, QString *why)>;

// The points of a line as logged, read from its files one at a time.
LinePoints loggedPoints(std::shared_ptr<const LineData> line);

// One shown line of a chart for the CSV export.
struct CsvLine {
    QString name;                         // ValueName
    std::shared_ptr<const LineData> data; // its files: what the size is estimated from
    LineShift shift;                      // how it lies on the chart
    LinePoints points;                    // what is written: times and values as drawn
};
// A line whose points are its logged samples, shifted as the chart draws
// them: a value that was moved is a computed one, printed as a double.
CsvLine csvLine(const QString &name, std::shared_ptr<const LineData> data, LineShift shift = {});

// The field separator and the decimal mark. The documented format is ','
// and '.'; where the regional settings write numbers with a decimal comma,
// fields are parted by ';' so that a spreadsheet of that region reads them.
struct CsvFormat {
    char separator = ',';
    char decimal = '.';
};
CsvFormat regionalFormat(const QLocale &locale);

// Long: a row per sample, "Grafikon,idopont,avalue", line after line in
// table order. Wide: a row per time, "idopont" and a column per line, the
// union of the lines' times in ascending order with an empty cell where a
// line has no sample at that time (a line with several samples at one time
// fills as many rows of it).
enum class CsvLayout { Long, Wide };

struct CsvJob {
    QList<CsvLine> lines;
    double fromKey = 0, toKey = 0; // closed range of chart keys; infinite ends for everything
    CsvLayout layout = CsvLayout::Long;
    CsvFormat format;
};

// How an export running elsewhere is watched and stopped: `cancelled` is
// asked often (between pieces of at most 64 KiB), `progress` told the
// points written so far.
struct CsvControl {
    std::function<bool()> cancelled;
    std::function<void(std::uint64_t points)> progress;
};

// A CSV field: quoted, with its quotes doubled, only when it holds the
// separator, a quote, a carriage return or a line feed.
QString csvField(const QString &text, char separator = ',');

// Writes the job as CSV, UTF-8 with line feeds; the lines' files are read
// one at a time. Returns false, and why, when a file could not be read,
// the device refused to write or the control cancelled (then *cancelled).
bool writeChartCsv(QIODevice &out, const CsvJob &job, QString *why = nullptr,
                   const CsvControl *control = nullptr, bool *cancelled = nullptr);

// What the job will write, from the lines' summaries: the points within its
// range (files cut by the range counted by their share of it) and bytes.
std::uint64_t estimatePoints(const CsvJob &job);
std::uint64_t estimateBytes(const CsvJob &job);

// The lines of a planned drawing that it shows, in line order: those with
// samples that their Visible flag does not hide.
QList<CsvLine> shownLines(const DrawingPlan &plan);
// The job of a planned drawing: its shown lines within its window, or all
// their samples.
CsvJob planJob(const DrawingPlan &plan, bool wholeSpan);
// Writes a job to a file whole or not at all; why not, empty when it was.
QString saveCsv(const CsvJob &job, const QString &path);
// The plan's shown lines within its window, long and in the documented format.
inline QString savePlanCsv(const DrawingPlan &plan, const QString &path)
{
    return saveCsv(planJob(plan, false), path);
}

} // namespace vantrel
