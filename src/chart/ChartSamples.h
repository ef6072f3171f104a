#pragma once
#include "import/SampleTable.h"
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

namespace vantrel {

// Which row a line shows at a time: the nearest one (a plain line), the
// last one at or before it (a stair line holds each value until the next
// sample), or the first one at or after it (an inverted stair).
enum class Pick { Nearest, Previous, Next };

// The row of a line's samples that the line shows at time t (days), found
// by binary search; none outside the line's span. Rows ascend in time but
// for the gap fillers, each of which follows the later sample it precedes
// by one second, so the search looks at the rows around the place it finds.
std::optional<Sample> sampleAt(const SampleTable &table, double t, Pick pick);

// One shown line of a chart for the CSV export.
struct CsvLine {
    QString name; // ValueName
    const SampleTable *table = nullptr;
};

// A CSV field: quoted, with its quotes doubled, only when it holds a comma,
// a quote, a carriage return or a line feed.
QString csvField(const QString &text);

// Writes "Grafikon,idopont,avalue" and then, line after line, every row
// whose time lies in the closed range of the bottom axis (chart keys), in
// table order; UTF-8 with line feeds, rows formatted as export-csv does.
// Returns false when the device refused to write.
bool writeChartCsv(QIODevice &out, const QList<CsvLine> &lines, double fromKey, double toKey);

} // namespace vantrel
