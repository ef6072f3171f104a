#include "ChartSamples.h"
#include "ChartLogic.h"
#include "import/CsvExport.h"
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {

const Sample *sampleAt(const SampleTable &table, double t, Pick pick)
{
    const std::size_t n = table.size();
    if (n == 0)
        return nullptr;
    // A filler stands out of order by one place at most: the span's ends
    // lie within the first two and the last two rows.
    const auto time = [&table](std::size_t i) { return table[i].idopont; };
    const double first = n > 1 ? std::min(time(0), time(1)) : time(0);
    const double last = n > 1 ? std::max(time(n - 2), time(n - 1)) : time(0);
    if (t < first || t > last)
        return nullptr;
    const std::size_t found =
        std::size_t(std::partition_point(table.begin(), table.end(),
                                         [t](const Sample &s) { return s.idopont <= t; }) -
                    table.begin());
    const std::size_t from = found >= 2 ? found - 2 : 0, to = std::min(n, found + 2);
    const Sample *best = nullptr;
    for (std::size_t i = from; i < to; ++i) {
        const Sample *s = &table[i];
        switch (pick) {
        case Pick::Previous:
            if (s->idopont <= t && (!best || s->idopont >= best->idopont))
                best = s;
            break;
        case Pick::Next:
            if (s->idopont >= t && (!best || s->idopont < best->idopont))
                best = s;
            break;
        case Pick::Nearest:
            if (!best || std::abs(s->idopont - t) < std::abs(best->idopont - t))
                best = s;
            break;
        }
    }
    return best;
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
        for (const Sample &s : *line.table) {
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
