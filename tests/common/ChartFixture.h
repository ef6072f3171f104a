#pragma once
// Builds chart definitions, chart lines and their log folders in a real database.
#include "LogFiles.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QVariantMap>

namespace testchart {

// One chart line: its column values and the samples of its folder.
struct Line {
    QVariantMap columns;
    QList<testlog::Record> records;
    bool isInt = true;
};

// Appends a chart definition with its lines; each line gets its own folder
// below root holding one log file. Returns the chart's id.
inline qint64 addChart(vantrel::Workspace &core, const QString &root, const QString &name,
                       const QVariantMap &chart, const QList<Line> &lines)
{
    using vantrel::Table;
    Table &G = core.GrafikonT();
    G.append();
    G.setValue(QStringLiteral("Grafikon"), name);
    for (auto it = chart.begin(); it != chart.end(); ++it)
        G.setValue(it.key(), it.value());
    G.post();
    const qint64 id = G.asInt64(QStringLiteral("id"));
    Table &L = core.GrafikonLinesT();
    L.close();
    L.open();
    int n = 0;
    for (const Line &line : lines) {
        const QString folder = QDir(root).filePath(QStringLiteral("%1/V%2/").arg(name).arg(n++));
        QDir().mkpath(folder);
        if (!line.records.isEmpty())
            testlog::writeFile(folder + QStringLiteral("a.dat"),
                               testlog::logBytes(line.isInt, line.records));
        L.append();
        L.setValue(QStringLiteral("ValueName"), QStringLiteral("V%1").arg(n - 1));
        L.setValue(QStringLiteral("Directory"), folder);
        L.setValue(QStringLiteral("LineWidth"), 2);
        for (auto it = line.columns.begin(); it != line.columns.end(); ++it)
            L.setValue(it.key(), it.value());
        L.post();
    }
    return id;
}

// Samples one second apart with the given integer values, from a start time.
inline QList<testlog::Record> series(qint32 start, const QList<int> &values)
{
    QList<testlog::Record> r;
    for (int i = 0; i < values.size(); ++i)
        r << testlog::Record(start + i, quint32(values[i]));
    return r;
}

} // namespace testchart
