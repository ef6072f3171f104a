#include "ChartSamples.h"
#include "ChartLogic.h"
#include "base/SaveFile.h"
#include "import/CsvExport.h"
#include "usecases/PlanDrawing.h"
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {

QString csvField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool writeChartCsv(QIODevice &out, const QList<CsvLine> &lines, double fromKey, double toKey,
                   QString *why)
{
    std::vector<char> buf(1 << 16);
    std::size_t used = 0;
    bool ok = true;
    const auto flush = [&] {
        ok = ok && out.write(buf.data(), qint64(used)) == qint64(used);
        used = 0;
    };
    const auto put = [&](const QByteArray &bytes) {
        if (used + std::size_t(bytes.size()) > buf.size())
            flush();
        if (std::size_t(bytes.size()) > buf.size()) {
            ok = ok && out.write(bytes) == bytes.size();
            return;
        }
        std::copy(bytes.begin(), bytes.end(), buf.data() + used);
        used += std::size_t(bytes.size());
    };
    put(QByteArrayLiteral("Grafikon,idopont,avalue\n"));
    for (const CsvLine &line : lines) {
        if (!line.line)
            continue;
        const QByteArray name = csvField(line.name).toUtf8() + ',';
        const bool read = line.line->forEachFile(
            fromKey, toKey,
            [&](const SampleTable &table) {
                for (const Sample s : table) {
                    // the axis' own unit: its ends match exactly
                    const double key = chartKey(s.idopont);
                    if (key < fromKey || key > toKey)
                        continue;
                    put(name);
                    if (used + kMaxRowText > buf.size())
                        flush();
                    used = std::size_t(formatRow(s, buf.data() + used) - buf.data());
                }
            },
            why);
        if (!read) {
            flush();
            return false;
        }
    }
    flush();
    if (!ok && why)
        *why = out.errorString();
    return ok;
}

QList<CsvLine> shownLines(const DrawingPlan &plan)
{
    QList<CsvLine> lines;
    for (const PlannedLine &l : plan.lines)
        if (l.drawn() && l.shown)
            lines.append({l.record.ValueName, l.drawn().get()});
    return lines;
}

QString savePlanCsv(const DrawingPlan &plan, const QString &path)
{
    // The bottom axis' range: its ends in its own unit, the lower first.
    const double from = chartKey(plan.window.from), to = chartKey(plan.window.to);
    const QList<CsvLine> lines = shownLines(plan);
    return saveFile(path, [&](QIODevice &out) {
        QString why;
        return writeChartCsv(out, lines, std::min(from, to), std::max(from, to), &why) ? QString()
                                                                                       : why;
    });
}

} // namespace vantrel
