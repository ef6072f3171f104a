#include "ChartSamples.h"
#include "ChartLogic.h"
#include "import/CsvExport.h"
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {

std::optional<Sample> sampleAt(const SampleTable &table, double t, Pick pick)
{
    const std::size_t n = table.size();
    if (n == 0)
        return std::nullopt;
    // A filler stands out of order by one place at most: the span's ends
    // lie within the first two and the last two rows.
    const double first = n > 1 ? std::min(table.time(0), table.time(1)) : table.time(0);
    const double last = n > 1 ? std::max(table.time(n - 2), table.time(n - 1)) : table.time(0);
    if (t < first || t > last)
        return std::nullopt;
    std::size_t low = 0, high = n; // the first row later than t lies in [low, high]
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (table.time(middle) <= t)
            low = middle + 1;
        else
            high = middle;
    }
    const std::size_t from = low >= 2 ? low - 2 : 0, to = std::min(n, low + 2);
    std::optional<std::size_t> best;
    for (std::size_t i = from; i < to; ++i) {
        const double time = table.time(i);
        const bool better = !best || [&] {
            const double was = table.time(*best);
            switch (pick) {
            case Pick::Previous: return time >= was;
            case Pick::Next: return time < was;
            default: return std::abs(time - t) < std::abs(was - t);
            }
        }();
        const bool fits = pick == Pick::Previous ? time <= t
                          : pick == Pick::Next   ? time >= t
                                                 : true;
        if (fits && better)
            best = i;
    }
    if (!best)
        return std::nullopt;
    return table[*best];
}

QString csvField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool writeChartCsv(QIODevice &out, const QList<CsvLine> &lines, double fromKey, double toKey)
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
        if (!line.table)
            continue;
        const QByteArray name = csvField(line.name).toUtf8() + ',';
        for (const Sample s : *line.table) {
            const double key = chartKey(s.idopont); // the axis' own unit: its ends match exactly
            if (key < fromKey || key > toKey)
                continue;
            put(name);
            if (used + kMaxRowText > buf.size())
                flush();
            used = std::size_t(formatRow(s, buf.data() + used) - buf.data());
        }
    }
    flush();
    return ok;
}

} // namespace vantrel
