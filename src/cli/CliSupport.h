#pragma once
#include "download/ConnectionCheck.h"
#include "download/ProgressList.h"
#include <QCommandLineParser>
#include <QRegularExpressionMatch>
#include <QStringList>
#include <cstdio>

namespace vantrel {
class Table;
}

namespace vantrel::cli {

// Prints every progress line to a stream as it is added, and keeps it.
class StreamProgress : public ProgressList {
public:
    explicit StreamProgress(std::FILE *to) : m_to(to) {}
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override
    {
        std::fprintf(m_to, "%s\n", line.toLocal8Bit().constData());
        std::fflush(m_to);
        m_lines << line;
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}

private:
    std::FILE *m_to;
    QStringList m_lines;
};

// The database file a command works on: --db FILE, or the program's own
// beside the executable.
QString databasePath(const QString &dbOption);

// --size WxH of a chart picture (the chart tab's size when not given):
// captures 1 and 2 are the width and the height; no match when malformed.
QRegularExpressionMatch chartSize(const QCommandLineParser &args);

// What is wrong with a connection's values, in the tool's words; empty when
// nothing. Only add stores a name, so the other commands pass none.
QString connectionProblem(const QString &name, const QString &url, const QString &address,
                          const QString &port);
// The same for the address of the current connection record.
QString connectionProblem(const Table &record);

// The statistics panel's rows as CSV on stdout; an empty figure stays empty.
void printStatistics(const Table &GMinMaxT);

} // namespace vantrel::cli
