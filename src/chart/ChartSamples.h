#pragma once
#include "chart/LineShift.h"
#include "history/LineData.h"
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

namespace vantrel {

struct DrawingPlan;

// One shown line of a chart for the CSV export, with the offsets it is
// drawn with.
struct CsvLine {
    QString name; // ValueName
    const LineData *line = nullptr;
    LineShift shift;
};

// A CSV field: quoted, with its quotes doubled, only when it holds a comma,
// a quote, a carriage return or a line feed.
QString csvField(const QString &text);

// Writes "Grafikon,idopont,avalue" and then, line after line, every row
// whose time as drawn lies in the closed range of the bottom axis (chart
// keys), in table order, its time and value as drawn; UTF-8 with line
// feeds, rows formatted as export-csv does.
// The lines' files are read one at a time. Returns false, and why, when a
// file could not be read or the device refused to write.
bool writeChartCsv(QIODevice &out, const QList<CsvLine> &lines, double fromKey, double toKey,
                   QString *why = nullptr);

// The lines of a planned drawing that it shows, in line order: those with
// samples that their Visible flag does not hide.
QList<CsvLine> shownLines(const DrawingPlan &plan);
// The samples of a planned drawing's shown lines within its window as CSV
// (see writeChartCsv), written whole or not at all; why not, empty when
// it was written.
QString savePlanCsv(const DrawingPlan &plan, const QString &path);

} // namespace vantrel
